#include "TestSupport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <sys/select.h>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gif_lib.h>

std::string HexDump(const std::uint8_t* Bytes, std::size_t Count)
{
    std::string Text;
    char Hex[4];
    for (std::size_t Index = 0; Index < Count; ++Index) {
        std::snprintf(Hex, sizeof(Hex), "%02X", Bytes[Index]);
        if (Index > 0)
            Text += ' ';
        Text += Hex;
    }
    return Text;
}

std::string HexDump(const std::vector<std::uint8_t>& Bytes)
{
    return HexDump(Bytes.data(), Bytes.size());
}

std::vector<std::uint8_t> SyntheticScreenIndices(int Width, int Height, unsigned Seed, int Colors)
{
    std::mt19937 Random(Seed);
    std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
    auto Pick = [&](int Limit) { return static_cast<int>(Random() % static_cast<unsigned>(Limit)); };
    std::fill(Pixels.begin(), Pixels.end(), static_cast<std::uint8_t>(Pick(Colors)));
    // Windows: flat panels with a border, text-like runs inside and a gradient title bar.
    const int Windows = 3 + Pick(5);
    for (int Window = 0; Window < Windows; ++Window) {
        const int W = std::max(1, Width / 4 + Pick(std::max(1, Width / 2)));
        const int H = std::max(1, Height / 4 + Pick(std::max(1, Height / 2)));
        const int X0 = Pick(std::max(1, Width)), Y0 = Pick(std::max(1, Height));
        const auto Panel = static_cast<std::uint8_t>(Pick(Colors));
        const auto Ink = static_cast<std::uint8_t>(Pick(Colors));
        for (int Y = Y0; Y < std::min(Height, Y0 + H); ++Y) {
            for (int X = X0; X < std::min(Width, X0 + W); ++X) {
                std::uint8_t Value = Panel;
                if (Y - Y0 < 12)
                    Value = static_cast<std::uint8_t>((X - X0) * std::min(Colors, 32) / std::max(1, W) % Colors);
                else if ((Y - Y0) % 14 < 9 && (X * 7 + Y * 3 + static_cast<int>(Seed)) % 11 < 4)
                    Value = Ink;
                Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)] = Value;
            }
        }
    }
    return Pixels;
}

std::vector<std::uint8_t> RandomIndices(int Width, int Height, unsigned Seed, int Colors)
{
    std::mt19937 Random(Seed);
    std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
    for (auto& Pixel : Pixels)
        Pixel = static_cast<std::uint8_t>(Random() % static_cast<unsigned>(Colors));
    return Pixels;
}

std::unique_ptr<TBitmap> ScreenLikeBitmap(int Width, int Height, unsigned Seed)
{
    static const TColor UIColors[] = {0xF0F0F0, 0xFFFFFF, 0x202020, 0xD77800, 0x3C3C3C, 0xE1E1E1, 0x1E90FF, 0x2E8B57, 0xCC6633, 0x999999};
    std::mt19937 Random(Seed);
    auto Pick = [&](int Limit) { return static_cast<int>(Random() % static_cast<unsigned>(std::max(1, Limit))); };
    auto Result = std::make_unique<TBitmap>(Width, Height, pfDevice);
    TBitmap& Bitmap = *Result;
    auto Put = [&](int X, int Y, TColor Color) {
        std::uint8_t* Pixel = Bitmap.Scanline(Y) + 4 * X;
        Pixel[0] = GetBValue(Color);
        Pixel[1] = GetGValue(Color);
        Pixel[2] = GetRValue(Color);
        Pixel[3] = 0;
    };
    // Desktop: a vertical gradient.
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Put(X, Y, RGB(static_cast<std::uint8_t>(30 + Y * 60 / std::max(1, Height)), static_cast<std::uint8_t>(60 + Y * 90 / std::max(1, Height)),
                          static_cast<std::uint8_t>(120 + Y * 100 / std::max(1, Height))));
    const int Windows = 4 + Pick(4);
    for (int Window = 0; Window < Windows; ++Window) {
        const int W = Width / 5 + Pick(Width / 2), H = Height / 5 + Pick(Height / 2);
        const int X0 = Pick(Width), Y0 = Pick(Height);
        const TColor Panel = UIColors[Pick(10)], Ink = UIColors[Pick(3) + 2], Title = UIColors[Pick(10)];
        for (int Y = Y0; Y < std::min(Height, Y0 + H); ++Y) {
            for (int X = X0; X < std::min(Width, X0 + W); ++X) {
                TColor Color = Panel;
                if (Y - Y0 < 24)
                    Color = Title;
                else if (X == X0 || Y == Y0 + H - 1 || X == X0 + W - 1)
                    Color = 0x808080;
                else if ((Y - Y0) % 18 > 5 && (Y - Y0) % 18 < 15 && ((X * 13 + (Y / 18) * 7 + static_cast<int>(Seed)) % 9) < 4 &&
                         (X - X0) % 120 < 100)
                    Color = Ink;  // text-like strokes
                Put(X, Y, Color);
            }
        }
    }
    return Result;
}

std::unique_ptr<TBitmap> PhotoLikeBitmap(int Width, int Height, unsigned Seed)
{
    std::mt19937 Random(Seed);
    auto Result = std::make_unique<TBitmap>(Width, Height, pfDevice);
    TBitmap& Bitmap = *Result;
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t* Pixel = Bitmap.Scanline(Y);
        for (int X = 0; X < Width; ++X, Pixel += 4) {
            const double U = static_cast<double>(X) / std::max(1, Width), V = static_cast<double>(Y) / std::max(1, Height);
            const int Noise = static_cast<int>(Random() % 17) - 8;
            auto Channel = [&](double Value) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(Value) + Noise, 0, 255)); };
            Pixel[2] = Channel(128 + 100 * std::sin(6.0 * U + 2.0 * V));
            Pixel[1] = Channel(128 + 90 * std::sin(4.0 * V + 1.0 + 3.0 * U * V));
            Pixel[0] = Channel(128 + 110 * std::cos(5.0 * U * V + 3.0 * U));
            Pixel[3] = 0;
        }
    }
    return Result;
}

TTempDir::TTempDir()
{
    std::string Template = (std::filesystem::temp_directory_path() / "morvak-test-XXXXXX").string();
    if (::mkdtemp(Template.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    FPath = Template;
}

TTempDir::~TTempDir()
{
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

const char* BesideTheProgram(const char* Relative)
{
    static std::mutex Guard;
    static std::map<std::string, std::string> Made;  // each path once, for as long as the test runs
    const std::lock_guard Lock(Guard);
    auto [At, New] = Made.try_emplace(Relative);
    if (New)
        At->second = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / Relative).lexically_normal().string();
    return At->second.c_str();
}

std::vector<std::string> FolderEntries(const std::filesystem::path& Folder)
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& Path, const std::vector<std::uint8_t>& Bytes)
{
    std::ofstream File(Path, std::ios::binary);
    File.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TCommandResult RunCommand(const std::vector<std::string>& Arguments)
{
    TCommandResult Result;
    int Out[2], Err[2];
    if (::pipe(Out) != 0 || ::pipe(Err) != 0)
        return Result;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::dup2(Out[1], 1);
        ::dup2(Err[1], 2);
        ::close(Out[0]);
        ::close(Err[0]);
        std::vector<char*> Argv;
        for (const std::string& Argument : Arguments)
            Argv.push_back(const_cast<char*>(Argument.c_str()));
        Argv.push_back(nullptr);
        ::execvp(Argv[0], Argv.data());
        ::_exit(127);
    }
    ::close(Out[1]);
    ::close(Err[1]);
    // Read both pipes without letting either fill up.
    bool OutOpen = true, ErrOpen = true;
    char Buffer[65536];
    while (OutOpen || ErrOpen) {
        fd_set Ready;
        FD_ZERO(&Ready);
        if (OutOpen)
            FD_SET(Out[0], &Ready);
        if (ErrOpen)
            FD_SET(Err[0], &Ready);
        if (::select(std::max(Out[0], Err[0]) + 1, &Ready, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (auto [Fd, Open, Text] : {std::tuple{Out[0], &OutOpen, &Result.Output}, std::tuple{Err[0], &ErrOpen, &Result.Errors}}) {
            if (*Open && FD_ISSET(Fd, &Ready)) {
                const ssize_t Got = ::read(Fd, Buffer, sizeof(Buffer));
                if (Got <= 0)
                    *Open = false;
                else
                    Text->append(Buffer, static_cast<std::size_t>(Got));
            }
        }
    }
    ::close(Out[0]);
    ::close(Err[0]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

namespace {

struct TMemoryInput {
    const std::vector<std::uint8_t>* Bytes;
    std::size_t Position = 0;
};

int ReadMemory(GifFileType* File, GifByteType* Target, int Count)
{
    auto* Input = static_cast<TMemoryInput*>(File->UserData);
    const std::size_t Left = Input->Bytes->size() - Input->Position;
    const std::size_t Got = std::min(Left, static_cast<std::size_t>(Count));
    std::memcpy(Target, Input->Bytes->data() + Input->Position, Got);
    Input->Position += Got;
    return static_cast<int>(Got);
}

} // namespace

TDecodedGIF DecodeWithGiflib(const std::vector<std::uint8_t>& Bytes)
{
    TDecodedGIF Result;
    TMemoryInput Input{&Bytes};
    int Error = 0;
    GifFileType* File = DGifOpen(&Input, ReadMemory, &Error);
    if (File == nullptr) {
        Result.Error = GifErrorString(Error);
        return Result;
    }
    if (DGifSlurp(File) != GIF_OK) {
        Result.Error = GifErrorString(File->Error);
        DGifCloseFile(File, &Error);
        return Result;
    }
    Result.ScreenWidth = File->SWidth;
    Result.ScreenHeight = File->SHeight;
    for (int Index = 0; Index < File->ImageCount; ++Index) {
        const SavedImage& Image = File->SavedImages[Index];
        TDecodedFrame Frame;
        Frame.Left = Image.ImageDesc.Left;
        Frame.Top = Image.ImageDesc.Top;
        Frame.Width = Image.ImageDesc.Width;
        Frame.Height = Image.ImageDesc.Height;
        Frame.Indices.assign(Image.RasterBits, Image.RasterBits + static_cast<std::size_t>(Frame.Width) * static_cast<std::size_t>(Frame.Height));
        const ColorMapObject* Map = Image.ImageDesc.ColorMap != nullptr ? Image.ImageDesc.ColorMap : File->SColorMap;
        for (int Entry = 0; Map != nullptr && Entry < Map->ColorCount; ++Entry) {
            Frame.Colors.push_back(Map->Colors[Entry].Red);
            Frame.Colors.push_back(Map->Colors[Entry].Green);
            Frame.Colors.push_back(Map->Colors[Entry].Blue);
        }
        GraphicsControlBlock Control;
        if (DGifSavedExtensionToGCB(File, Index, &Control) == GIF_OK) {
            bool HasControl = false;
            for (int Block = 0; Block < Image.ExtensionBlockCount; ++Block)
                HasControl = HasControl || Image.ExtensionBlocks[Block].Function == GRAPHICS_EXT_FUNC_CODE;
            if (HasControl) {
                Frame.Delay = Control.DelayTime;
                Frame.TransparentIndex = Control.TransparentColor;
                Frame.Disposal = Control.DisposalMode;
            }
        }
        for (int Block = 0; Block + 1 < Image.ExtensionBlockCount; ++Block) {
            const ExtensionBlock& Ext = Image.ExtensionBlocks[Block];
            if (Ext.Function == APPLICATION_EXT_FUNC_CODE && Ext.ByteCount == 11 && std::memcmp(Ext.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& Data = Image.ExtensionBlocks[Block + 1];
                if (Data.ByteCount >= 3)
                    Result.LoopCount = Data.Bytes[1] | (Data.Bytes[2] << 8);
            }
        }
        Result.Frames.push_back(std::move(Frame));
    }
    DGifCloseFile(File, &Error);
    Result.Ok = true;
    return Result;
}

std::vector<std::vector<std::uint8_t>> ComposeWithImageMagick(const std::filesystem::path& Gif, int& Width, int& Height)
{
    const TCommandResult Size = RunCommand({"identify", "-format", "%W %H\n", Gif.string()});
    if (Size.ExitCode != 0 || std::sscanf(Size.Output.c_str(), "%d %d", &Width, &Height) != 2)
        throw std::runtime_error("identify failed: " + Size.Errors);
    const TCommandResult Frames = RunCommand({"convert", Gif.string(), "-coalesce", "-depth", "8", "rgb:-"});
    if (Frames.ExitCode != 0)
        throw std::runtime_error("convert failed: " + Frames.Errors);
    const std::size_t FrameBytes = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 3;
    std::vector<std::vector<std::uint8_t>> Result;
    for (std::size_t Offset = 0; FrameBytes > 0 && Offset + FrameBytes <= Frames.Output.size(); Offset += FrameBytes)
        Result.emplace_back(Frames.Output.begin() + static_cast<std::ptrdiff_t>(Offset),
                            Frames.Output.begin() + static_cast<std::ptrdiff_t>(Offset + FrameBytes));
    return Result;
}

#include "GIFFixtures.h"
#include "gif/writer/Encoders.h"

TGIFSubImage& AddFrame(TGIFImage& Image, int Left, int Top, int Width, int Height, const std::vector<std::uint8_t>& Pixels,
                       int Colors, const std::vector<TColor>& Table)
{
    auto Made = std::make_unique<TGIFSubImage>(&Image);
    TGIFSubImage& Frame = *Made;
    Image.Add(std::move(Made));
    Frame.SetBounds(Left, Top, Width, Height);
    for (int Entry = 0; Entry < Colors; ++Entry) {
        if (!Table.empty()) {
            Frame.ColorMap().Add(Table[static_cast<std::size_t>(Entry)]);
        } else {
            const auto Level = static_cast<std::uint8_t>(Colors == 1 ? 0 : Entry * 255 / (Colors - 1));
            Frame.ColorMap().Add(RGB(Level, static_cast<std::uint8_t>(255 - Level), static_cast<std::uint8_t>(Entry * 7)));
        }
    }
    if (!Pixels.empty())
        std::copy(Pixels.begin(), Pixels.end(), Frame.Data());
    return Frame;
}

std::vector<std::uint8_t> SaveToBytes(TGIFImage& Image)
{
    TMemoryStream Stream;
    Image.SaveToStream(Stream);
    return Stream.Bytes();
}

std::int64_t CodedSize(TGIFSubImage& Frame)
{
    TMemoryStream Coded;
    CompressFrame(Frame, Coded);
    return Coded.Size();
}

bool SameImage(const TBitmap& A, const TBitmap& B)
{
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return false;
    TBitmap First, Second;
    First.Assign(A);
    Second.Assign(B);
    First.SetPixelFormat(pf32bit);
    Second.SetPixelFormat(pf32bit);
    for (int Y = 0; Y < A.Height(); ++Y) {
        const std::uint8_t* P = First.Scanline(Y);
        const std::uint8_t* Q = Second.Scanline(Y);
        for (int X = 0; X < A.Width(); ++X)
            if (P[4 * X] != Q[4 * X] || P[4 * X + 1] != Q[4 * X + 1] || P[4 * X + 2] != Q[4 * X + 2])
                return false;
    }
    return true;
}

std::vector<int> DecodedDelays(const TDecodedGIF& Decoded)
{
    std::vector<int> Delays;
    for (const TDecodedFrame& Frame : Decoded.Frames)
        Delays.push_back(std::max(0, Frame.Delay));
    return Delays;
}
