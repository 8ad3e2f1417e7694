// Fuzzes the export the way the recorder and morvak-export drive it, and the GIF document model
// beneath it. Each input either records a sequence of grabs (sizes, changes, identical grabs,
// editor deletions and delays) and exports it in one of the five color modes, or builds a
// document of frames, extensions and reductions and saves it. Whatever is written must decode
// with giflib and show what went in; a failed check aborts, which libFuzzer keeps as a crash.
//
//   scripts/fuzz SECONDS        (or: build-fuzz/tests/fuzz/morvak_export_fuzz -help=1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include "GIFFixtures.h"
#include "TestSupport.h"
#include "core/BitmapCompare.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "gif/color/ReduceBitmap.h"
#include "gif/model/GIFException.h"
#include "recording/FrameStore.h"

namespace {

// The frames a store holds, noted as the export takes them.
class TNotedFrames final : public TFrameSequence {
public:
    TNotedFrames(const TFrameStore& Store, std::vector<std::shared_ptr<const TBitmap>>& Kept, std::int64_t& TotalDelay)
        : FHeld(Store), FKept(Kept), FTotalDelay(TotalDelay)
    {
    }
    int Total() const override { return FHeld.Total(); }
    std::optional<TTimedFrame> Next() override
    {
        std::optional<TTimedFrame> Frame = FHeld.Next();
        if (Frame) {
            FKept.push_back(Frame->Frame);
            FTotalDelay += Frame->Delay;
        }
        return Frame;
    }
    // What the export read before, to survey the frames, is taken back: the frames count once.
    void Rewind() override
    {
        FHeld.Rewind();
        FKept.clear();
        FTotalDelay = 0;
    }

private:
    THeldFrames FHeld;
    std::vector<std::shared_ptr<const TBitmap>>& FKept;
    std::int64_t& FTotalDelay;
};

void Require(bool Condition, const char* What)
{
    if (!Condition) {
        std::fprintf(stderr, "export fuzz: %s\n", What);
        std::abort();
    }
}

constexpr int MaxSide = 40;

// A viewer's picture: the logical screen in RGB, and which pixels some frame has painted.
struct TCanvas {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgb;
    std::vector<bool> Painted;

    TCanvas(int AWidth, int AHeight)
        : Width(AWidth), Height(AHeight), Rgb(static_cast<std::size_t>(AWidth * AHeight) * 3), Painted(static_cast<std::size_t>(AWidth * AHeight))
    {
    }
    void Draw(const TDecodedFrame& Frame)
    {
        for (int Y = 0; Y < Frame.Height; ++Y)
            for (int X = 0; X < Frame.Width; ++X) {
                const int Index = Frame.Indices[static_cast<std::size_t>(Y * Frame.Width + X)];
                const int ScreenX = Frame.Left + X, ScreenY = Frame.Top + Y;
                if (Index == Frame.TransparentIndex || ScreenX >= Width || ScreenY >= Height)
                    continue;
                Require(static_cast<std::size_t>(3 * Index + 2) < Frame.Colors.size(), "a pixel outside its color table");
                const auto At = static_cast<std::size_t>(ScreenY * Width + ScreenX);
                std::copy_n(&Frame.Colors[static_cast<std::size_t>(3 * Index)], 3, &Rgb[3 * At]);
                Painted[At] = true;
            }
    }
    // True when every pixel of Picture (top-left aligned) is shown, in its color give or take
    // Tolerance in each channel.
    bool Shows(const TBitmap& Picture, int Tolerance) const
    {
        if (Picture.Width() > Width || Picture.Height() > Height)
            return false;
        for (int Y = 0; Y < Picture.Height(); ++Y)
            for (int X = 0; X < Picture.Width(); ++X) {
                const auto At = static_cast<std::size_t>(Y * Width + X);
                const TColor Color = Picture.Pixel(X, Y);
                const auto Near = [Tolerance](int Shown, int Meant) { return std::abs(Shown - Meant) <= Tolerance; };
                if (!Painted[At] || !Near(Rgb[3 * At], GetRValue(Color)) || !Near(Rgb[3 * At + 1], GetGValue(Color)) ||
                    !Near(Rgb[3 * At + 2], GetBValue(Color)))
                    return false;
            }
        return true;
    }
};

TColor ConsumeColor(FuzzedDataProvider& Input)
{
    const auto Red = Input.ConsumeIntegral<std::uint8_t>();
    const auto Green = Input.ConsumeIntegral<std::uint8_t>();
    return RGB(Red, Green, Input.ConsumeIntegral<std::uint8_t>());
}

void FillRect(TBitmap& Picture, int Left, int Top, int Width, int Height, TColor Color)
{
    for (int Y = Top; Y < std::min(Picture.Height(), Top + Height); ++Y)
        for (int X = Left; X < std::min(Picture.Width(), Left + Width); ++X)
            Picture.SetPixel(X, Y, Color);
}

std::string TemporaryGifName()
{
    return (std::filesystem::temp_directory_path() / ("morvak-fuzz-" + std::to_string(::getpid()) + ".gif")).string();
}

// The stores' recording files, in a folder of this run's own that goes with the run.
const std::filesystem::path& RecordingsFolder()
{
    static const struct TFolder {
        std::filesystem::path Path = std::filesystem::temp_directory_path() / ("morvak-fuzz-recordings-" + std::to_string(::getpid()));
        ~TFolder()
        {
            std::error_code Ignored;
            std::filesystem::remove_all(Path, Ignored);
        }
    } Folder;
    return Folder.Path;
}

// Grabs as the screen gives them, through the frame store, trimmed in the editor, exported.
void FuzzRecording(FuzzedDataProvider& Input)
{
    const TColorReduction Modes[] = {rmQuantize, rmWindows256, rmWindows20, rmGrayScale, rmMonochrome};
    const TColorReduction Mode = Input.PickValueInArray(Modes);
    // Lime, the color unchanged pixels are shown in, is screen content like any other.
    std::vector<TColor> Colors(Input.ConsumeIntegralInRange<std::size_t>(1, 12));
    for (TColor& Color : Colors)
        Color = Input.ConsumeProbability<float>() < 0.2f ? clLime : ConsumeColor(Input);

    auto Store = std::make_unique<TFrameStore>(RecordingsFolder());
    int Width = Input.ConsumeIntegralInRange(1, MaxSide), Height = Input.ConsumeIntegralInRange(1, MaxSide);
    TBitmap Screen(Width, Height, pfDevice);
    Screen.Fill(Colors.front());
    const int Grabs = Input.ConsumeIntegralInRange(1, 10);
    for (int Grab = 0; Grab < Grabs; ++Grab) {
        if (Input.ConsumeProbability<float>() < 0.15f) {  // the capture window was resized
            Width = Input.ConsumeIntegralInRange(1, MaxSide);
            Height = Input.ConsumeIntegralInRange(1, MaxSide);
            Screen.SetSize(Width, Height);
        }
        for (int Change = Input.ConsumeIntegralInRange(0, 4); Change > 0; --Change)
            FillRect(Screen, Input.ConsumeIntegralInRange(0, Width - 1), Input.ConsumeIntegralInRange(0, Height - 1),
                     Input.ConsumeIntegralInRange(1, Width), Input.ConsumeIntegralInRange(1, Height), Colors[Input.ConsumeIntegralInRange<std::size_t>(0, Colors.size() - 1)]);
        Store->Add(Screen);
    }
    // The editor: some frames deleted, some delays changed.
    for (int Slot = 1; Slot <= Store->FrameCount; ++Slot) {
        if (Input.ConsumeProbability<float>() < 0.15f)
            Store->Delete(Slot);
        else if (Input.ConsumeProbability<float>() < 0.15f)
            Store->SetDelay(Slot, Input.ConsumeIntegralInRange(0, 300));
    }

    std::vector<std::shared_ptr<const TBitmap>> Kept;
    std::int64_t TotalDelay = 0;
    TNotedFrames Frames(*Store, Kept, TotalDelay);
    const std::string FileName = TemporaryGifName();
    TGIFExport Export(Mode, FileName);
    if (!ExportFrames(Frames, Export))
        return;
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(FileName));
    std::remove(FileName.c_str());
    Require(Decoded.Ok, "giflib cannot decode the export");
    Require(!Decoded.Frames.empty() && Decoded.Frames.size() <= Kept.size(), "the export has more images than frames");
    Require(Decoded.LoopCount == 0, "the export does not loop");

    std::int64_t WrittenDelay = 0;
    for (const TDecodedFrame& Frame : Decoded.Frames)
        WrittenDelay += std::max(0, Frame.Delay);
    // A lone image is shown for good: its delay may go with the extension that held it.
    Require(WrittenDelay == TotalDelay || Decoded.Frames.size() == 1, "the export's delays do not add up to the recording's");

    // Every image the viewer composes is one of the frames, in order, and the last is the last.
    // Gray is exact. Quantized colors are the screen's own, but the quantizer's lookup answers
    // for a bucket of 8 levels per channel with one of its colors, and dithering passes the
    // difference on: close, not exact. The fixed palettes of 256 and 20 colors are dithered.
    const bool Comparable = Mode == rmGrayScale || Mode == rmQuantize;
    const int Tolerance = Mode == rmGrayScale ? 0 : 24;
    std::vector<std::unique_ptr<TBitmap>> Grays;
    for (const auto& Frame : Kept) {
        if (Mode != rmGrayScale)
            break;
        TBitmap Copy;
        Copy.Assign(*Frame);
        Grays.push_back(ToGrayScale(Copy));
    }
    const auto Meant = [&](std::size_t Index) -> const TBitmap& { return Mode == rmGrayScale ? *Grays[Index] : *Kept[Index]; };

    TCanvas Canvas(Decoded.ScreenWidth, Decoded.ScreenHeight);
    std::size_t Next = 0;
    for (const TDecodedFrame& Frame : Decoded.Frames) {
        Require(Frame.Disposal <= 1, "an image the export disposes of");
        Canvas.Draw(Frame);
        if (Mode == rmMonochrome)
            for (const std::uint8_t Channel : Canvas.Rgb)
                Require(Channel == 0 || Channel == 255, "a black and white export shows another color");
        if (!Comparable)
            continue;
        while (Next < Kept.size() && !Canvas.Shows(Meant(Next), Tolerance))
            ++Next;
        Require(Next < Kept.size(), "the viewer shows a picture that was never on the screen");
    }
    if (Comparable)
        Require(Canvas.Shows(Meant(Kept.size() - 1), Tolerance), "the viewer does not end on the last frame");
}

// A document made by hand: frames with their own or reduced colors, extensions, optimization.
void FuzzDocument(FuzzedDataProvider& Input)
{
    TGIFImage Image;
    Image.SetEncodingMethod(Input.ConsumeBool() ? emLZW : emRLE);
    const int FrameCount = Input.ConsumeIntegralInRange(1, 4);
    for (int Made = 0; Made < FrameCount; ++Made) {
        const int Width = Input.ConsumeIntegralInRange(1, MaxSide), Height = Input.ConsumeIntegralInRange(1, MaxSide);
        TGIFSubImage* Frame = nullptr;
        if (Input.ConsumeBool()) {
            // Indices into a table of its own.
            const int Colors = Input.ConsumeIntegralInRange(1, 256);
            std::vector<TColor> Table(static_cast<std::size_t>(Colors));
            for (TColor& Color : Table)
                Color = ConsumeColor(Input);
            std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(Width * Height));
            for (auto& Pixel : Pixels)
                Pixel = static_cast<std::uint8_t>(Input.ConsumeIntegralInRange(0, Colors - 1));
            Frame = &AddFrame(Image, Input.ConsumeIntegralInRange(0, MaxSide), Input.ConsumeIntegralInRange(0, MaxSide), Width, Height,
                              Pixels, Colors, Table);
        } else {
            // A bitmap in any pixel format, reduced as the document is set to.
            const TPixelFormat Formats[] = {pfDevice, pf1bit, pf4bit, pf8bit, pf24bit, pf32bit};
            TBitmap Picture(Width, Height, pf32bit);
            for (int Rect = Input.ConsumeIntegralInRange(1, 6); Rect > 0; --Rect)
                FillRect(Picture, Input.ConsumeIntegralInRange(0, Width - 1), Input.ConsumeIntegralInRange(0, Height - 1),
                         Input.ConsumeIntegralInRange(1, Width), Input.ConsumeIntegralInRange(1, Height), ConsumeColor(Input));
            Picture.SetPixelFormat(Input.PickValueInArray(Formats));
            const TColorReduction Reductions[] = {rmNone, rmWindows20, rmWindows256, rmWindowsGray, rmMonochrome,
                                                  rmGrayScale, rmNetscape, rmQuantize, rmQuantizeWindows};
            const TDitherMode Dithers[] = {dmNearest, dmFloydSteinberg, dmStucki, dmSierra, dmJaJuNI, dmSteveArche, dmBurkes};
            Image.SetColorReduction(Input.PickValueInArray(Reductions));
            Image.SetDitherMode(Input.PickValueInArray(Dithers));
            Image.SetReductionBits(Input.ConsumeIntegralInRange(1, 8));
            Image.SetKeyColor(Input.ConsumeBool() ? std::optional<TColor>(Input.ConsumeBool() ? clLime : ConsumeColor(Input)) : std::nullopt);
            if (Input.ConsumeBool()) {
                Image.Add(Picture);
                Frame = Image.Images().SubImages(Image.Images().Count() - 1);
            } else {
                // Pixels picked by position keep the picture before: they, and only they, take
                // the frame's transparent entry.
                TPixelMask Unchanged(Width, Height);
                for (int Rect = Input.ConsumeIntegralInRange(0, 4); Rect > 0; --Rect) {
                    const int Left = Input.ConsumeIntegralInRange(0, Width - 1), Top = Input.ConsumeIntegralInRange(0, Height - 1);
                    const int Right = std::min(Width, Left + Input.ConsumeIntegralInRange(1, Width));
                    const int Bottom = std::min(Height, Top + Input.ConsumeIntegralInRange(1, Height));
                    for (int Y = Top; Y < Bottom; ++Y)
                        for (int X = Left; X < Right; ++X)
                            Unchanged.Set(X, Y);
                }
                try {
                    Image.AddChanges(Picture, Unchanged);
                } catch (const GIFException&) {
                    Require(Image.ColorReduction() == rmGrayScale, "only the full gray palette has no room for the key entry");
                    return;
                }
                Frame = Image.Images().SubImages(Image.Images().Count() - 1);
                const TGIFGraphicControlExtension* Control = Frame->GraphicControlExtension();
                const bool Keys = Unchanged.Any() && Image.ColorReduction() != rmNone;
                Require(Keys == (Control != nullptr && Control->Transparent()), "a frame with unchanged pixels has no transparent color");
                for (int Y = 0; Keys && Y < Height; ++Y)
                    for (int X = 0; X < Width; ++X)
                        Require(Unchanged.Test(X, Y) == (Frame->Pixels(X, Y) == Control->TransparentColorIndex()),
                                "a changed pixel is transparent, or an unchanged one is not");
            }
        }
        if (Input.ConsumeBool()) {
            TGIFGraphicControlExtension* Control = Frame->GraphicControlExtension();
            if (Control == nullptr)
                Control = AddExtension<TGIFGraphicControlExtension>(*Frame);
            Control->SetDelay(Input.ConsumeIntegral<std::uint16_t>());
            Control->SetDisposal(static_cast<TDisposalMethod>(Input.ConsumeIntegralInRange(0, 3)));
            if (Input.ConsumeBool() && Frame->ColorMap().Count() > 0) {
                Control->SetTransparent(true);
                Control->SetTransparentColorIndex(Input.ConsumeIntegralInRange(0, Frame->ColorMap().Count() - 1));
            }
        }
        if (Input.ConsumeBool())
            AddExtension<TGIFCommentExtension>(*Frame)->Text().push_back(Input.ConsumeRandomLengthString(600));
        if (Made == 0 && Input.ConsumeBool())
            AddExtension<TGIFAppExtNSLoop>(*Frame)->SetLoops(Input.ConsumeIntegral<std::uint16_t>());
    }

    // What each image shows, as colors, before any optimization changes how it is stored.
    const bool Optimized = Input.ConsumeBool();
    if (Optimized) {
        TGIFOptimizeOptions Options;
        for (const TGIFOptimizeOption Option : {ooCrop, ooMerge, ooCleanup, ooColorMap})
            if (Input.ConsumeBool())
                Options.Include(Option);
        Image.Optimize(Options, Image.ColorReduction(), Image.DitherMode(), Image.ReductionBits());
        if (Image.Images().Count() == 0)
            return;  // nothing showed: an empty document has nothing to save
    }
    const TDecodedGIF Decoded = DecodeWithGiflib(SaveToBytes(Image));
    Require(Decoded.Ok, "giflib cannot decode the document");
    Require(static_cast<int>(Decoded.Frames.size()) == Image.Images().Count(), "giflib finds another number of images");
    for (int Index = 0; Index < Image.Images().Count(); ++Index) {
        TGIFSubImage& Frame = *Image.Images().SubImages(Index);
        const TDecodedFrame& Read = Decoded.Frames[static_cast<std::size_t>(Index)];
        Require(Read.Left == Frame.Left() && Read.Top == Frame.Top() && Read.Width == Frame.Width() && Read.Height == Frame.Height(),
                "an image comes back with other bounds");
        const TGIFColorMap& Map = Frame.ActiveColorMap();
        const std::uint8_t* Pixels = Frame.Data();
        for (std::size_t At = 0; At < Read.Indices.size(); ++At) {
            const TColor Meant = TGIFColorMap::RGB2Color(Map.Data()[Pixels[At]]);
            const std::size_t Entry = 3 * static_cast<std::size_t>(Read.Indices[At]);
            Require(Entry + 2 < Read.Colors.size(), "a decoded pixel outside its color table");
            Require(RGB(Read.Colors[Entry], Read.Colors[Entry + 1], Read.Colors[Entry + 2]) == Meant, "a pixel comes back in another color");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    FuzzedDataProvider Input(Data, Size);
    if (Input.ConsumeBool())
        FuzzDocument(Input);
    else
        FuzzRecording(Input);
    return 0;
}
