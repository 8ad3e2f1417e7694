// What a viewer shows of a saved GIF, set against what was on the screen: the export's output is
// decoded and composed by ImageMagick, frame by frame, and compared with the grabs it was made of.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include <gtest/gtest.h>

#include <QImage>

#include "TestSupport.h"
#include "export/gif/ColorModes.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "gif/color/PaletteBuilder.h"
#include "gif/color/ReduceBitmap.h"
#include "core/BitmapCompare.h"
#include "recording/FrameStore.h"

namespace {

const std::filesystem::path DataFolder = MORVAK_TEST_DATA_DIR;

using TRGB = std::vector<std::uint8_t>;  // 3 bytes per pixel, rows top first

std::unique_ptr<TBitmap> LoadGrab(const std::filesystem::path& File)
{
    const QImage Image = QImage(QString::fromStdString(File.string())).convertToFormat(QImage::Format_RGB32);
    if (Image.isNull())
        throw std::runtime_error("cannot read " + File.string());
    auto Grab = std::make_unique<TBitmap>(Image.width(), Image.height(), pfDevice);
    for (int Y = 0; Y < Image.height(); ++Y) {
        // RGB32 lies in memory as blue, green, red, unused, as the screen's format does.
        std::uint8_t* Row = Grab->Scanline(Y);
        std::memcpy(Row, Image.constScanLine(Y), static_cast<std::size_t>(Image.width()) * 4);
        for (int X = 0; X < Image.width(); ++X)
            Row[4 * X + 3] = 0;
    }
    return Grab;
}

TRGB RGBOf(const TBitmap& Grab)
{
    TBitmap Copy;
    Copy.Assign(Grab);
    Copy.SetPixelFormat(pf32bit);
    TRGB Bytes(static_cast<std::size_t>(Copy.Width()) * static_cast<std::size_t>(Copy.Height()) * 3);
    std::uint8_t* Out = Bytes.data();
    for (int Y = 0; Y < Copy.Height(); ++Y) {
        const std::uint8_t* Pixel = Copy.Scanline(Y);
        for (int X = 0; X < Copy.Width(); ++X, Pixel += 4, Out += 3) {
            Out[0] = Pixel[2];
            Out[1] = Pixel[1];
            Out[2] = Pixel[0];
        }
    }
    return Bytes;
}

bool IsLime(const TRGB& Picture, std::size_t Pixel)
{
    return Picture[3 * Pixel] == 0 && Picture[3 * Pixel + 1] == 255 && Picture[3 * Pixel + 2] == 0;
}

double PSNR(const TRGB& Shown, const TRGB& Screen)
{
    double Sum = 0;
    for (std::size_t Index = 0; Index < Shown.size(); ++Index) {
        const double Difference = static_cast<double>(Shown[Index]) - static_cast<double>(Screen[Index]);
        Sum += Difference * Difference;
    }
    if (Sum == 0)
        return 99;  // identical: reported as 99 dB
    return 10 * std::log10(255.0 * 255.0 / (Sum / static_cast<double>(Shown.size())));
}

// Saves the grabs the way the recorder does (an identical grab lengthens the frame before it)
// and returns, per grab, what a viewer shows while that grab was the screen.
std::vector<TRGB> ShownWhileRecording(const std::vector<std::unique_ptr<TBitmap>>& Grabs, TColorReduction Mode,
                                      const std::filesystem::path& Gif, TLossiness Lossiness = {})
{
    std::vector<int> FrameOfGrab;
    std::vector<std::shared_ptr<const TBitmap>> Frames;
    std::vector<std::int32_t> Delays;
    for (const auto& Grab : Grabs) {
        if (!Frames.empty() && SameBitmap(*Grab, Frames.back().get())) {
            Delays.back() += 10;
        } else {
            auto Frame = std::make_shared<TBitmap>();
            Frame->Assign(*Grab);
            Frames.push_back(std::move(Frame));
            Delays.push_back(10);  // on screen for its first grab
        }
        FrameOfGrab.push_back(static_cast<int>(Frames.size()) - 1);
    }
    TGIFExport Export(*ColorModeOf(Mode), Gif.string(), {}, Lossiness);
    for (std::size_t Index = 0; Index < Frames.size() && Export.NeedsSurvey(); ++Index)
        Export.Survey(Frames[Index], Delays[Index]);
    for (std::size_t Index = 0; Index < Frames.size(); ++Index)
        Export.AddFrame(Frames[Index], Delays[Index]);
    if (!Export.Finish())
        throw std::runtime_error("nothing was written");

    int Width = 0, Height = 0;
    const auto Composed = ComposeWithImageMagick(Gif, Width, Height);
    if (Composed.size() != Frames.size())
        throw std::runtime_error("the GIF has " + std::to_string(Composed.size()) + " frames, the recording " +
                                 std::to_string(Frames.size()));
    std::vector<TRGB> Shown;
    for (const int Frame : FrameOfGrab)
        Shown.push_back(Composed[static_cast<std::size_t>(Frame)]);
    return Shown;
}

// The colors of a reduced (8-bit) bitmap's pixels.
TRGB ColorsOf(const TBitmap& Reduced)
{
    TRGB Bytes(static_cast<std::size_t>(Reduced.Width()) * static_cast<std::size_t>(Reduced.Height()) * 3);
    std::uint8_t* Out = Bytes.data();
    for (int Y = 0; Y < Reduced.Height(); ++Y)
        for (int X = 0; X < Reduced.Width(); ++X, Out += 3) {
            const TPaletteEntry& Entry = Reduced.Palette()[Reduced.Scanline(Y)[X]];
            Out[0] = Entry.peRed;
            Out[1] = Entry.peGreen;
            Out[2] = Entry.peBlue;
        }
    return Bytes;
}

// What the mode makes of each grab, laid over what it made before, without the export's cropping,
// merging and optimizing: the pixels equal to the grab before (found here, pixel by pixel) keep
// the picture, every other pixel shows the mode's own rendering of it. A mode that reduces every
// frame whole shows its rendering of every pixel.
std::vector<TRGB> RenderedWhileRecording(const std::vector<std::unique_ptr<TBitmap>>& Grabs, const TColorMode& Mode)
{
    // A mode with one palette for the whole recording: the palette of every grab as long as it
    // is shown (an identical grab shows the frame before for longer, as when recording).
    TPalette Whole;
    if (Mode.PaletteForTheWhole) {
        // Its entries ordered by the pixels that change, as the export orders them.
        TColorHistogram Shown, Changed;
        const TBitmap* Before = nullptr;
        for (const auto& Grab : Grabs) {
            Shown.Add(*Grab, 10);
            if (Before != nullptr)
                Changed.Add(*Grab, 1, Before);
            Before = Grab.get();
        }
        for (const std::uint32_t Color : OrderedByUse(BuildPalette(Shown.Colors(), 255), Changed))
            Whole.push_back({static_cast<std::uint8_t>(Color), static_cast<std::uint8_t>(Color >> 8), static_cast<std::uint8_t>(Color >> 16), 0});
    }
    std::vector<TRGB> Rendered;
    TRGB Canvas;
    const TBitmap* Previous = nullptr;
    for (const auto& Grab : Grabs) {
        if (Previous == nullptr || !SameBitmap(*Grab, Previous)) {
            TBitmap Copy;
            Copy.Assign(*Grab);
            const int Width = Grab->Width(), Height = Grab->Height();
            TPixelMask Unchanged(Width, Height);
            if (Previous != nullptr && Mode.KeysUnchangedPixels) {
                const TRGB Now = RGBOf(*Grab), Before = RGBOf(*Previous);
                for (std::size_t Pixel = 0; Pixel < Now.size() / 3; ++Pixel)
                    if (std::equal(&Now[3 * Pixel], &Now[3 * Pixel + 3], &Before[3 * Pixel]))
                        Unchanged.Set(static_cast<int>(Pixel) % Width, static_cast<int>(Pixel) / Width);
            }
            const TRGB Colors = Mode.PaletteForTheWhole ? ColorsOf(*ReduceToPaletteDitheringInexact(Copy, Whole, Unchanged, TLossiness{}.DitherShare).Bitmap)
                                : Mode.Prepare != nullptr ? ColorsOf(*ReduceBitmap(*Mode.Prepare(Copy), Mode.Reduction, dmBurkes, 8, nullptr))
                                                          : ColorsOf(*ReduceBitmapKeyed(Copy, Mode.Reduction, dmBurkes, 8, nullptr, Unchanged).Bitmap);
            Canvas.resize(Colors.size());
            for (std::size_t Pixel = 0; Pixel < Colors.size() / 3; ++Pixel)
                if (!Unchanged.Test(static_cast<int>(Pixel) % Width, static_cast<int>(Pixel) / Width))
                    std::copy_n(&Colors[3 * Pixel], 3, &Canvas[3 * Pixel]);
            Previous = Grab.get();
        }
        Rendered.push_back(Canvas);
    }
    return Rendered;
}

// ---- real screen content ----------------------------------------------------------------------

// How a mode's picture is held against the screen.
enum class TReference { Colors, GrayOfScreen, BlackAndWhite };

struct RecordingCase {
    const char* Name;
    TColorReduction Mode;
    TReference Reference;
    double MinimumPSNR;  // against the screen, for every grab (TReference::Colors)
    friend void PrintTo(const RecordingCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};
const RecordingCase kRecordingCases[] = {
    {"Quantize", rmQuantize, TReference::Colors, 45},
    {"Windows256", rmWindows256, TReference::Colors, 28},
    {"Windows20", rmWindows20, TReference::Colors, 12},
    {"Gray", rmGrayScale, TReference::GrayOfScreen, 0},
    {"Mono", rmMonochrome, TReference::BlackAndWhite, 0},
    {"Best", rmPalette, TReference::Colors, 45},
};

class RecordingViewerTest : public testing::TestWithParam<RecordingCase> {};

// A terminal session with green build output scrolling: every grab, as a viewer shows it.
// MORVAK_RECORDING names another folder of grabs to measure (the PSNR lines report it).
TEST_P(RecordingViewerTest, EveryGrabShowsWhatWasOnScreen)
{
    const RecordingCase& Case = GetParam();
    const char* Other = std::getenv("MORVAK_RECORDING");
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Other != nullptr ? Other : DataFolder / "terminal"))
        Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    ASSERT_FALSE(Files.empty());
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    for (const auto& File : Files)
        Grabs.push_back(LoadGrab(File));

    TTempDir Folder;
    const auto Shown = ShownWhileRecording(Grabs, Case.Mode, Folder / "terminal.gif");
    const auto Rendered = RenderedWhileRecording(Grabs, *ColorModeOf(Case.Mode));
    double Lowest = 99, Total = 0;
    // Pixels unlike the screen (the mode's colors and dithering), and those of them unlike the
    // mode's rendering of the screen (an earlier frame's pixels, holes).
    std::size_t UnlikeScreen = 0, UnlikeRendering = 0;
    for (std::size_t Grab = 0; Grab < Grabs.size(); ++Grab) {
        const TRGB Screen = RGBOf(*Grabs[Grab]);
        const TRGB& Picture = Shown[Grab];
        ASSERT_EQ(Picture.size(), Screen.size());
        std::size_t Stale = 0;
        for (std::size_t Pixel = 0; Pixel < Screen.size() / 3; ++Pixel) {
            UnlikeScreen += std::equal(&Picture[3 * Pixel], &Picture[3 * Pixel + 3], &Screen[3 * Pixel]) ? 0 : 1;
            Stale += std::equal(&Picture[3 * Pixel], &Picture[3 * Pixel + 3], &Rendered[Grab][3 * Pixel]) ? 0 : 1;
        }
        EXPECT_EQ(Stale, 0u) << "grab " << Grab << " shows pixels other than the mode's rendering of the screen";
        UnlikeRendering += Stale;

        if (Case.Reference == TReference::GrayOfScreen) {
            TBitmap Copy;
            Copy.Assign(*Grabs[Grab]);
            EXPECT_TRUE(Picture == RGBOf(*ToGrayScale(Copy))) << "grab " << Grab;
        } else if (Case.Reference == TReference::BlackAndWhite) {
            for (const std::uint8_t Byte : Picture)
                ASSERT_TRUE(Byte == 0 || Byte == 255) << "grab " << Grab;
        }
        const double Quality = PSNR(Picture, Screen);
        if (Case.Reference == TReference::Colors) {
            EXPECT_GE(Quality, Case.MinimumPSNR) << "grab " << Grab;
        }
        Lowest = std::min(Lowest, Quality);
        Total += Quality;
    }
    std::ostringstream Report;
    Report << std::fixed << std::setprecision(1) << Case.Name << ": PSNR against the screen, lowest " << Lowest << " dB, mean "
           << Total / static_cast<double>(Grabs.size()) << " dB over " << Grabs.size() << " grabs, "
           << std::filesystem::file_size(Folder / "terminal.gif") << " bytes; pixels unlike the screen " << UnlikeScreen
           << ", unlike the mode's rendering of it " << UnlikeRendering;
    RecordProperty("PSNR", Report.str());
    std::printf("%s\n", Report.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordingViewerTest, testing::ValuesIn(kRecordingCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- lossy coding -----------------------------------------------------------------------------

// The first ten grabs of the terminal recording: text typed and scrolled, enough to carry
// pixels from frame to frame.
std::vector<std::unique_ptr<TBitmap>> TerminalGrabs()
{
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(DataFolder / "terminal"))
        Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    Files.resize(std::min<std::size_t>(Files.size(), 10));
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    for (const auto& File : Files)
        Grabs.push_back(LoadGrab(File));
    return Grabs;
}

struct LossyCase {
    const char* Name;
    TColorReduction Mode;
    int ColorError;
};
const LossyCase kLossyCases[] = {{"BestSlightly", rmPalette, 12}, {"BestMost", rmPalette, 48}, {"QuantizeMost", rmQuantize, 48}};

class LossyViewerTest : public testing::TestWithParam<LossyCase> {};

// Colors let move for shorter codes: at every grab, every pixel a viewer shows lies within the
// allowed distance of what it shows of the exact GIF (also where a frame keeps what the frames
// before showed: the distance does not add up from frame to frame), and the file is smaller.
TEST_P(LossyViewerTest, EveryPixelShownStaysWithinTheAllowedDistance)
{
    const LossyCase& Case = GetParam();
    const auto Grabs = TerminalGrabs();
    TTempDir Folder;
    const auto Exact = ShownWhileRecording(Grabs, Case.Mode, Folder / "exact.gif");
    const auto Lossy = ShownWhileRecording(Grabs, Case.Mode, Folder / "lossy.gif", TLossiness{255, Case.ColorError});
    double Farthest = 0;
    std::size_t Moved = 0;
    for (std::size_t Grab = 0; Grab < Grabs.size(); ++Grab)
        for (std::size_t Pixel = 0; Pixel < Exact[Grab].size(); Pixel += 3) {
            double Squares = 0;
            for (std::size_t Channel = 0; Channel < 3; ++Channel) {
                const double Difference = static_cast<double>(Exact[Grab][Pixel + Channel]) - static_cast<double>(Lossy[Grab][Pixel + Channel]);
                Squares += Difference * Difference;
            }
            Farthest = std::max(Farthest, std::sqrt(Squares));
            Moved += Squares > 0 ? 1 : 0;
        }
    EXPECT_LE(Farthest, Case.ColorError);
    EXPECT_GT(Moved, 0u);
    const auto ExactSize = std::filesystem::file_size(Folder / "exact.gif"), LossySize = std::filesystem::file_size(Folder / "lossy.gif");
    EXPECT_LT(LossySize, ExactSize);
    std::printf("%s: %ju bytes exact, %ju lossy; %zu pixel-grabs moved, by %.1f at most\n", Case.Name, static_cast<std::uintmax_t>(ExactSize),
                static_cast<std::uintmax_t>(LossySize), Moved, Farthest);
}

INSTANTIATE_TEST_SUITE_P(Errors, LossyViewerTest, testing::ValuesIn(kLossyCases), [](const auto& Info) { return std::string(Info.param.Name); });

// ---- unchanged pixels beside changed ones -----------------------------------------------------

constexpr int FixtureWidth = 64, FixtureHeight = 48;
constexpr TColor Background = clBlack;  // exact in every palette, so unchanged pixels show it exactly

// The second grab of each fixture; the first is all background.
struct FixtureCase {
    const char* Name;
    void (*Paint)(TBitmap& Grab);
    friend void PrintTo(const FixtureCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};

// Nearly 900 greens around lime (but not lime itself), with unchanged pixels between them: the
// octree folds them, and lime with them when lime is fed to it.
void PaintGreensNearLime(TBitmap& Grab)
{
    for (int Index = 0; Index < 1024; ++Index)
        if (Index % 7 != 3)  // unchanged pixels between them
            Grab.SetPixel(16 + Index % 32, 8 + Index / 32,
                          RGB(static_cast<std::uint8_t>(Index % 8), static_cast<std::uint8_t>(239 + (Index / 8) % 16),
                              static_cast<std::uint8_t>(Index / 128)));
}

// A 4×4 square of (3, 250, 5) inside a changed area: nearest to lime in the fixed palettes.
void PaintNearLimeSquare(TBitmap& Grab)
{
    for (int Y = 10; Y < 30; ++Y)
        for (int X = 10; X < 40; ++X)
            Grab.SetPixel(X, Y, RGB(static_cast<std::uint8_t>(X * 6), static_cast<std::uint8_t>(100 + Y * 3), 90));
    for (int Y = 18; Y < 22; ++Y)
        for (int X = 20; X < 24; ++X)
            Grab.SetPixel(X, Y, RGB(3, 250, 5));
}

// One unchanged pixel in the middle of colors that all leave dithering error around it.
void PaintHoleInChangedArea(TBitmap& Grab)
{
    for (int Y = 5; Y < 40; ++Y)
        for (int X = 5; X < 60; ++X)
            Grab.SetPixel(X, Y, RGB(static_cast<std::uint8_t>(37 + X * 3), static_cast<std::uint8_t>(211 - Y * 2),
                                    static_cast<std::uint8_t>(13 + (X * Y) % 97)));
    Grab.SetPixel(30, 20, Background);
}

const FixtureCase kFixtures[] = {
    {"GreensNearLime", PaintGreensNearLime},
    {"NearLimeSquare", PaintNearLimeSquare},
    {"HoleInChangedArea", PaintHoleInChangedArea},
};

struct FixtureMode {
    const char* Name;
    TColorReduction Mode;
    friend void PrintTo(const FixtureMode& Case, std::ostream* Stream) { *Stream << Case.Name; }
};
const FixtureMode kFixtureModes[] = {{"Quantize", rmQuantize}, {"Windows256", rmWindows256}, {"Windows20", rmWindows20}, {"Best", rmPalette}};

class UnchangedPixelsTest : public testing::TestWithParam<std::tuple<FixtureCase, FixtureMode>> {};

TEST_P(UnchangedPixelsTest, ShowTheOldPictureAndNothingElseDoes)
{
    const auto& [Fixture, Mode] = GetParam();
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    Grabs.push_back(std::make_unique<TBitmap>(FixtureWidth, FixtureHeight, pfDevice));
    Grabs.back()->Fill(Background);
    Grabs.push_back(std::make_unique<TBitmap>());
    Grabs.back()->Assign(*Grabs.front());
    Fixture.Paint(*Grabs.back());

    TTempDir Folder;
    const auto Gif = Folder / "fixture.gif";
    const auto Shown = ShownWhileRecording(Grabs, Mode.Mode, Gif);
    const TRGB Screen = RGBOf(*Grabs[1]);
    int Left = FixtureWidth, Right = -1, Top = FixtureHeight, Bottom = -1;
    for (std::size_t Pixel = 0; Pixel < Screen.size() / 3; ++Pixel) {
        const int X = static_cast<int>(Pixel) % FixtureWidth, Y = static_cast<int>(Pixel) / FixtureWidth;
        const bool Unchanged = Grabs[1]->Pixel(X, Y) == Background;
        if (!Unchanged) {
            Left = std::min(Left, X), Right = std::max(Right, X);
            Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
        }
        const TColor Color = RGB(Shown[1][3 * Pixel], Shown[1][3 * Pixel + 1], Shown[1][3 * Pixel + 2]);
        if (Unchanged)
            ASSERT_EQ(Color, Background) << "an unchanged pixel at (" << X << ", " << Y << ")";
        else
            ASSERT_NE(Color, Background) << "a changed pixel that never appeared at (" << X << ", " << Y << ")";
    }
    // Where unchanged pixels lie among the changed ones, the old picture shows through the second
    // frame: it has a transparent color.
    bool HoleInside = false;
    for (int Y = Top; Y <= Bottom; ++Y)
        for (int X = Left; X <= Right; ++X)
            HoleInside = HoleInside || Grabs[1]->Pixel(X, Y) == Background;
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    ASSERT_EQ(Decoded.Frames.size(), 2u);
    if (HoleInside) {
        EXPECT_GE(Decoded.Frames[1].TransparentIndex, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnchangedPixelsTest, testing::Combine(testing::ValuesIn(kFixtures), testing::ValuesIn(kFixtureModes)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// ---- lime on the screen ------------------------------------------------------------------------

// Lime is the color the editor shows unchanged pixels in; on the screen (xterm's bold green) it
// is a color like any other, and so are the colors of the fixtures here, which every palette
// holds exactly: the viewer must show the screen as it was.
class LimeOnScreenTest : public testing::TestWithParam<FixtureMode> {};

// Strokes of Color in a box, like the letters of a line of text.
void PaintText(TBitmap& Grab, int Left, int Top, TColor Color)
{
    for (int Y = Top; Y < Top + 7; ++Y)
        for (int X = Left; X < Left + 24; ++X)
            if (X % 4 != 3 && (Y == Top || Y == Top + 6 || (X + Y) % 3 == 0))
                Grab.SetPixel(X, Y, Color);
}

TEST_P(LimeOnScreenTest, IsShownAsLime)
{
    const TColor Blue = RGB(0, 0, 255);
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    const auto Next = [&Grabs] {
        auto Grab = std::make_unique<TBitmap>(FixtureWidth, FixtureHeight, pfDevice);
        if (Grabs.empty())
            Grab->Fill(Background);
        else
            Grab->Assign(*Grabs.back());
        Grabs.push_back(std::move(Grab));
        return Grabs.back().get();
    };
    // First frame: lime text and white text.
    TBitmap* Grab = Next();
    PaintText(*Grab, 2, 2, clLime);
    PaintText(*Grab, 34, 2, clWhite);
    // The lime text stays; new lime text over the background, lime over the white text, and a
    // blue line beside the unchanged lime.
    Grab = Next();
    PaintText(*Grab, 2, 14, clLime);
    PaintText(*Grab, 34, 2, clLime);
    PaintText(*Grab, 2, 24, Blue);
    // The first lime text goes; lime over the blue line.
    Grab = Next();
    PaintText(*Grab, 2, 2, Background);
    PaintText(*Grab, 2, 24, clLime);

    TTempDir Folder;
    const auto Gif = Folder / "lime.gif";
    const auto Shown = ShownWhileRecording(Grabs, GetParam().Mode, Gif);
    for (std::size_t Index = 0; Index < Grabs.size(); ++Index) {
        const TRGB Screen = RGBOf(*Grabs[Index]);
        std::size_t Lime = 0, Unlike = 0;
        for (std::size_t Pixel = 0; Pixel < Screen.size() / 3; ++Pixel) {
            Lime += IsLime(Screen, Pixel) ? 1 : 0;
            Unlike += std::equal(&Shown[Index][3 * Pixel], &Shown[Index][3 * Pixel + 3], &Screen[3 * Pixel]) ? 0 : 1;
        }
        ASSERT_GT(Lime, 0u);
        EXPECT_EQ(Unlike, 0u) << "grab " << Index << " is not shown as it was on the screen";
    }
    // The first image covers the screen and shows every pixel: no hole to what lies behind.
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    ASSERT_EQ(Decoded.Frames.size(), Grabs.size());
    const TDecodedFrame& First = Decoded.Frames[0];
    EXPECT_EQ(First.Width * First.Height, FixtureWidth * FixtureHeight);
    EXPECT_EQ(First.TransparentIndex, -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, LimeOnScreenTest, testing::ValuesIn(kFixtureModes), [](const auto& Info) { return std::string(Info.param.Name); });

// ---- photos and gradients ----------------------------------------------------------------------

constexpr int SceneWidth = 192, SceneHeight = 96, SquareSize = 12, PanelFrom = 144;

// A photo (top) over a smooth gradient (bottom), more colors than a palette holds, beside a flat
// panel (right); a white square moves one step a grab along the photo and the gradient's border.
bool InSquare(int Grab, int X, int Y)
{
    const int Left = 8 + Grab * 20, Top = SceneHeight / 2 - SquareSize / 2;
    return X >= Left && X < Left + SquareSize && Y >= Top && Y < Top + SquareSize;
}

std::vector<std::unique_ptr<TBitmap>> PhotoAndGradientGrabs(int Count)
{
    const std::unique_ptr<TBitmap> Photo = PhotoLikeBitmap(SceneWidth, SceneHeight, 7);
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    for (int Grab = 0; Grab < Count; ++Grab) {
        auto Screen = std::make_unique<TBitmap>();
        Screen->Assign(*Photo);
        for (int Y = 0; Y < SceneHeight; ++Y)
            for (int X = 0; X < SceneWidth; ++X)
                if (InSquare(Grab, X, Y))
                    Screen->SetPixel(X, Y, clWhite);
                else if (X >= PanelFrom)
                    Screen->SetPixel(X, Y, Y % 12 < 2 ? RGB(0x30, 0x60, 0xC0) : RGB(0xF0, 0xF0, 0xF0));
                else if (Y >= SceneHeight / 2)
                    Screen->SetPixel(X, Y, RGB(static_cast<std::uint8_t>(16 + X * 224 / PanelFrom), static_cast<std::uint8_t>(16 + (Y - SceneHeight / 2) * 4),
                                               static_cast<std::uint8_t>(240 - X * 224 / PanelFrom)));
        Grabs.push_back(std::move(Screen));
    }
    return Grabs;
}

// How far the mean color shown of each 8 × 8 block left of the panel in rows From to To lies from
// the screen's, in the channel where it lies farthest: on average over the blocks, and at worst.
// A band the eye sees in a gradient.
struct TBlockOff {
    double Mean = 0, Worst = 0;
};
TBlockOff BlockOff(const TRGB& Shown, const TRGB& Screen, int From, int To)
{
    TBlockOff Off;
    int Blocks = 0;
    for (int Top = From; Top < To; Top += 8)
        for (int Left = 0; Left < PanelFrom; Left += 8, ++Blocks) {
            double Farthest = 0;
            for (std::size_t Channel = 0; Channel < 3; ++Channel) {
                double Difference = 0;
                for (int Y = Top; Y < Top + 8; ++Y)
                    for (int X = Left; X < Left + 8; ++X) {
                        const std::size_t At = 3 * (static_cast<std::size_t>(Y) * SceneWidth + static_cast<std::size_t>(X)) + Channel;
                        Difference += static_cast<double>(Shown[At]) - static_cast<double>(Screen[At]);
                    }
                Farthest = std::max(Farthest, std::abs(Difference) / 64);
            }
            Off.Mean += Farthest;
            Off.Worst = std::max(Off.Worst, Farthest);
        }
    Off.Mean /= Blocks;
    return Off;
}

// Colors the whole recording's palette lacks are dithered where their nearest entries would make
// bands; colors it holds are shown exactly; and a pixel the screen did not change shows exactly
// what it showed (no dither noise from frame to frame).
TEST(DitheredViewerTest, PhotosAndGradientsAreDitheredOnceAndFlatColorsNever)
{
    const auto Grabs = PhotoAndGradientGrabs(6);
    TTempDir Folder;
    const auto Shown = ShownWhileRecording(Grabs, rmPalette, Folder / "dithered.gif");
    for (std::size_t Grab = 0; Grab < Grabs.size(); ++Grab) {
        const TRGB Screen = RGBOf(*Grabs[Grab]);
        std::size_t Noisy = 0, PanelWrong = 0;
        for (int Y = 0; Y < SceneHeight; ++Y)
            for (int X = 0; X < SceneWidth; ++X) {
                const std::size_t At = 3 * (static_cast<std::size_t>(Y) * SceneWidth + static_cast<std::size_t>(X));
                const auto Same = [At](const TRGB& A, const TRGB& B) { return std::equal(&A[At], &A[At + 3], &B[At]); };
                const int G = static_cast<int>(Grab);
                if (Grab > 0 && !InSquare(G, X, Y) && !InSquare(G - 1, X, Y) && !Same(Shown[Grab], Shown[Grab - 1]))
                    ++Noisy;
                if ((X >= PanelFrom || InSquare(G, X, Y)) && !Same(Shown[Grab], Screen))
                    ++PanelWrong;
            }
        EXPECT_EQ(Noisy, 0u) << "grab " << Grab << ": pixels the screen kept changed";
        EXPECT_EQ(PanelWrong, 0u) << "grab " << Grab << ": flat colors unlike the screen";
        // The photo's grain spreads the error of its nearest colors; the gradient is dithered
        // where they would band.
        const TBlockOff Photo = BlockOff(Shown[Grab], Screen, 0, SceneHeight / 2);
        const TBlockOff Gradient = BlockOff(Shown[Grab], Screen, SceneHeight / 2, SceneHeight);
        EXPECT_LE(std::max(Photo.Mean, Gradient.Mean), 2.0) << "grab " << Grab;
        EXPECT_LE(std::max(Photo.Worst, Gradient.Worst), 5.0) << "grab " << Grab;
        EXPECT_GE(PSNR(Shown[Grab], Screen), 30.0) << "grab " << Grab;
        std::printf("grab %zu: 8x8 blocks off by %.2f on average, %.2f at worst in the photo; %.2f, %.2f in the gradient; PSNR %.1f dB\n",
                    Grab, Photo.Mean, Photo.Worst, Gradient.Mean, Gradient.Worst, PSNR(Shown[Grab], Screen));
    }
}

// A gradient of more colors than a palette holds, the whole screen: its nearest entries make
// bands, which dithering takes out.
TEST(DitheredViewerTest, AGradientShowsNoBands)
{
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    Grabs.push_back(std::make_unique<TBitmap>(SceneWidth, SceneHeight, pfDevice));
    for (int Y = 0; Y < SceneHeight; ++Y)
        for (int X = 0; X < SceneWidth; ++X)
            Grabs[0]->SetPixel(X, Y, RGB(static_cast<std::uint8_t>(32 + X), static_cast<std::uint8_t>(40 + 2 * Y), 90));
    TTempDir Folder;
    const TRGB Screen = RGBOf(*Grabs[0]);
    const TBlockOff Dithered = BlockOff(ShownWhileRecording(Grabs, rmPalette, Folder / "dithered.gif")[0], Screen, 0, SceneHeight);
    const TBlockOff Banded = BlockOff(ShownWhileRecording(Grabs, rmPalette, Folder / "nearest.gif", TLossiness{255, 0, 0})[0], Screen, 0, SceneHeight);
    std::printf("8x8 blocks off by %.2f on average, %.2f at worst; with nearest colors %.2f, %.2f\n", Dithered.Mean, Dithered.Worst,
                Banded.Mean, Banded.Worst);
    EXPECT_LT(Dithered.Mean, Banded.Mean * 0.6);
    EXPECT_LE(Dithered.Worst, 2.5);
}

} // namespace
