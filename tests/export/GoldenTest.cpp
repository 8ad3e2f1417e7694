// The export's exact bytes for a fixed recording, one file per color mode. These files guard
// against unintended changes (speed work must not change a byte); they are not the truth, the
// decoder tests are. After an intended change: MORVAK_UPDATE_GOLDEN=1 build/tests/export/golden_test
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"

namespace {

const std::filesystem::path GoldenFolder = MORVAK_GOLDEN_DIR;

// Six grabs of 320×200: a desktop, typing, a moving pointer, a dialog, one repeated grab.
std::vector<std::unique_ptr<TBitmap>> Recording()
{
    std::vector<std::unique_ptr<TBitmap>> Frames;
    const auto Desktop = ScreenLikeBitmap(320, 200, 11);
    for (int Index = 0; Index < 6; ++Index) {
        auto Frame = std::make_unique<TBitmap>();
        Frame->Assign(*Desktop);
        for (int Glyph = 0; Glyph <= Index * 3; ++Glyph)
            for (int Y = 150; Y < 158; ++Y)
                for (int X = 20 + Glyph * 7; X < 25 + Glyph * 7; ++X)
                    Frame->SetPixel(X, Y, RGB(20, 20, 20));
        for (int Y = 0; Y < 12; ++Y)
            for (int X = 0; X < 12 - Y; ++X)
                Frame->SetPixel(100 + Index * 9 + X, 60 + Index * 5 + Y, clWhite);
        if (Index >= 4)
            for (int Y = 40; Y < 100; ++Y)
                for (int X = 120; X < 260; ++X)
                    Frame->SetPixel(X, Y, Y < 52 ? RGB(40, 90, 170) : RGB(236, 236, 236));
        Frames.push_back(std::move(Frame));
    }
    return Frames;
}

struct GoldenCase {
    const char* Name;
    TColorReduction Mode;
    friend void PrintTo(const GoldenCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};
const GoldenCase kGolden[] = {
    {"quantize", rmQuantize}, {"256", rmWindows256}, {"20", rmWindows20}, {"gray", rmGrayScale}, {"mono", rmMonochrome},
};

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, ExportWritesTheRecordedBytes)
{
    auto Frames = Recording();
    TTempDir Folder;
    const auto Written = Folder / "out.gif";
    TGIFExport Export(GetParam().Mode, Written.string());
    const std::int32_t Delays[] = {10, 10, 30, 10, 20, 10};
    for (std::size_t Index = 0; Index < Frames.size(); ++Index)
        Export.AddFrame(std::move(Frames[Index]), Delays[Index]);
    ASSERT_TRUE(Export.Finish());
    const auto Golden = GoldenFolder / (std::string("recording-") + GetParam().Name + ".gif");
    if (std::getenv("MORVAK_UPDATE_GOLDEN") != nullptr)
        std::filesystem::copy_file(Written, Golden, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(std::filesystem::exists(Golden)) << Golden;
    EXPECT_TRUE(ReadFileBytes(Written) == ReadFileBytes(Golden)) << "the export of " << GetParam().Name << " changed";
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Golden));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_EQ(Decoded.ScreenWidth, 320);
}

INSTANTIATE_TEST_SUITE_P(Modes, GoldenTest, testing::ValuesIn(kGolden), [](const auto& Info) {
    return std::string(Info.param.Name) == "256" ? std::string("Windows256")
         : std::string(Info.param.Name) == "20"  ? std::string("Windows20")
                                                 : std::string(Info.param.Name);
});

} // namespace
