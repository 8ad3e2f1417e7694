#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "GIFFixtures.h"
#include "gif/model/GIFException.h"
#include "gif/writer/IncrementalWriter.h"
#include "core/Exceptions.h"

namespace {

std::string Saved(TGIFImage& Image)
{
    return HexDump(SaveToBytes(Image));
}

TEST(FileWriterTest, OneBlackAndWhitePixelWithDelayAndLoop)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2, {clBlack, clWhite});
    AddExtension<TGIFGraphicControlExtension>(Frame)->SetDelay(10);
    AddExtension<TGIFAppExtNSLoop>(Frame);
    EXPECT_EQ(Saved(Image),
              "47 49 46 38 39 61 01 00 01 00 00 00 00 "
              "21 F9 04 00 0A 00 00 00 "
              "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00 "
              "2C 00 00 00 00 01 00 01 00 80 00 00 00 FF FF FF 02 02 44 01 00 3B");
    EXPECT_EQ(SaveToBytes(Image).size(), 62u);
}

TEST(FileWriterTest, SignatureFollowsTheVersion)
{
    TGIFImage Image;
    AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    EXPECT_THAT(Saved(Image), testing::StartsWith("47 49 46 38 37 61"));  // GIF87a
    Image.Images().SubImages(0)->ColorMap().SetOptimized(true);
    EXPECT_THAT(Saved(Image), testing::StartsWith("47 49 46 38 39 61"));  // GIF89a
}

struct ScreenCase {
    const char* Name;
    friend void PrintTo(const ScreenCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    std::vector<int> LocalColors;
    int GlobalColors;
    std::uint8_t Packed;
};
const ScreenCase kScreens[] = {
    {"AllLocal256", {256, 256}, 0, 0x77},
    {"DeepestTwenty", {20, 2}, 0, 0x44},
    {"OnlyTwoColors", {2, 2}, 0, 0x00},
    {"NoTableAnywhere", {0}, 0, 0x77},
    {"Global16Local256", {256}, 16, 0xF3},
};

class LogicalScreenTest : public testing::TestWithParam<ScreenCase> {};

TEST_P(LogicalScreenTest, PackedFields)
{
    TGIFImage Image;
    for (int Colors : GetParam().LocalColors)
        AddFrame(Image, 0, 0, 1, 1, {0}, Colors);
    for (int Entry = 0; Entry < GetParam().GlobalColors; ++Entry)
        Image.GlobalColorMap().Add(clBlack);
    const auto Bytes = SaveToBytes(Image);
    EXPECT_EQ(Bytes[10], GetParam().Packed);
}

INSTANTIATE_TEST_SUITE_P(Tables, LogicalScreenTest, testing::ValuesIn(kScreens),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FileWriterTest, GlobalTableFollowsTheDescriptor)
{
    TGIFImage Image;
    AddFrame(Image, 0, 0, 1, 1, {0}, 256);
    for (int Entry = 0; Entry < 16; ++Entry)
        Image.GlobalColorMap().Add(RGB(1, 2, static_cast<std::uint8_t>(Entry)));
    const auto Bytes = SaveToBytes(Image);
    EXPECT_EQ(HexDump(Bytes.data() + 13, 3), "01 02 00");
    EXPECT_EQ(HexDump(Bytes.data() + 13 + 45, 3), "01 02 0F");
    EXPECT_EQ(Bytes[13 + 48], 0x2C);  // the image descriptor right after 16 entries
}

TEST(FileWriterTest, LocalTableOfTwentyIsPaddedToThirtyTwo)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 20);
    auto Bytes = SaveToBytes(Image);
    EXPECT_EQ(Bytes[13 + 9], 0x84);
    EXPECT_TRUE(std::all_of(Bytes.begin() + 23 + 60, Bytes.begin() + 23 + 96, [](std::uint8_t Byte) { return Byte == 0; }));
    EXPECT_EQ(Bytes[23 + 96], 5);  // code size of a 32-entry table
    Frame.ColorMap().SetOptimized(true);
    Bytes = SaveToBytes(Image);
    EXPECT_EQ(Bytes[13 + 9], 0xA4);
}

TEST(FileWriterTest, AnEmptyFrameWritesOnlyItsExtensions)
{
    TGIFImage Image;
    AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    auto Empty = std::make_unique<TGIFSubImage>(&Image);
    AddExtension<TGIFGraphicControlExtension>(*Empty)->SetDelay(7);
    Image.Add(std::move(Empty));
    const auto Bytes = SaveToBytes(Image);
    const std::string Text = HexDump(Bytes);
    EXPECT_THAT(Text, testing::EndsWith("21 F9 04 00 07 00 00 00 3B"));
}

TEST(FileWriterTest, FrameWithoutAnyTableUsesCodeSizeTwoAndOnlyIndexZero)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 2, 1, {0, 0}, 0);
    const auto Bytes = SaveToBytes(Image);
    EXPECT_EQ(Bytes[13 + 9], 0x00);
    EXPECT_EQ(Bytes[13 + 10], 2);
    Frame.Data()[1] = 1;
    EXPECT_THAT([&] { SaveToBytes(Image); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Color not in color table")));
}

TEST(FileWriterTest, ADocumentWithoutFramesWritesNothing)
{
    TGIFImage Image;
    TMemoryStream Stream;
    EXPECT_THAT([&] { Image.SaveToStream(Stream); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Unsupported GIF version")));
    EXPECT_EQ(Stream.Size(), 0);
}

TEST(FileWriterTest, ReportsProgressPerFrame)
{
    TGIFImage Image;
    for (int Frame = 0; Frame < 3; ++Frame)
        AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    std::vector<std::string> Reports;
    Image.OnProgress = [&](TObject* Sender, TProgressStage Stage, int Percent, bool Redraw, const TRect&, const std::string& Message) {
        const char* Who = Sender == &Image ? "image" : Sender == &Image.Images() ? "list" : "?";
        Reports.push_back(std::string(Who) + " " + std::to_string(Stage) + " " + std::to_string(Percent) + (Redraw ? " redraw " : " ") + Message);
    };
    SaveToBytes(Image);
    EXPECT_THAT(Reports, testing::ElementsAre("image 0 0 Saving...", "list 1 33 Saving...", "list 1 67 Saving...",
                                              "list 1 100 Saving...", "image 2 100 redraw Saving..."));

    Reports.clear();
    Image.Images().SubImages(1)->Data()[0] = 9;
    EXPECT_THROW(SaveToBytes(Image), GIFException);
    EXPECT_THAT(Reports, testing::ElementsAre("image 0 0 Saving...", "list 1 33 Saving...", "image 2 0 redraw Saving..."));
}

// Accepts Limit bytes, then nothing.
class TFullStream : public TMemoryStream {
public:
    explicit TFullStream(std::size_t Limit) : FLimit(Limit) {}
    std::size_t Write(const void* Buffer, std::size_t Count) override
    {
        const std::size_t Room = FLimit - std::min(FLimit, static_cast<std::size_t>(Size()));
        return TMemoryStream::Write(Buffer, std::min(Count, Room));
    }

private:
    std::size_t FLimit;
};

TEST(FileWriterTest, AStreamThatStopsAcceptingBytesRaisesTheWriteError)
{
    TGIFImage Image;
    AddFrame(Image, 0, 0, 64, 64, RandomIndices(64, 64, 1, 256), 256);
    TFullStream Stream(400);
    EXPECT_THAT([&] { Image.SaveToStream(Stream); }, testing::ThrowsMessage<EWriteError>(testing::StrEq("Stream write error")));
    EXPECT_EQ(Stream.Size(), 400);
}

TEST(FileWriterTest, CommentLinesAreCutIntoBlocks)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    auto* Comment = AddExtension<TGIFCommentExtension>(Frame);
    Comment->Text() = {std::string(600, 'a'), "", "b"};
    TMemoryStream Stream;
    Comment->SaveToStream(Stream);
    const auto& Bytes = Stream.Bytes();
    ASSERT_EQ(Bytes.size(), 2u + 256 + 256 + 91 + 2 + 1);
    EXPECT_EQ(HexDump(Bytes.data(), 3), "21 FE FF");
    EXPECT_EQ(Bytes[2 + 256], 255);
    EXPECT_EQ(Bytes[2 + 512], 90);
    EXPECT_EQ(HexDump(Bytes.data() + Bytes.size() - 3, 3), "01 62 00");
}

TEST(FileWriterTest, ACommentWithoutTextIsLeftOut)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    AddExtension<TGIFCommentExtension>(Frame)->Text() = {"", ""};
    const auto Bytes = SaveToBytes(Image);
    const std::uint8_t CommentIntroducer[] = {0x21, 0xFE};
    EXPECT_EQ(std::search(Bytes.begin(), Bytes.end(), std::begin(CommentIntroducer), std::end(CommentIntroducer)), Bytes.end());
    const TDecodedGIF Decoded = DecodeWithGiflib(Bytes);
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_EQ(Decoded.Frames.size(), 1u);
}

TEST(FileWriterTest, LoopingExtensionWithABufferSize)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    auto* Loop = AddExtension<TGIFAppExtNSLoop>(Frame);
    Loop->SetLoops(3);
    Loop->SetBufferSize(0x01020304);
    TMemoryStream Stream;
    Loop->SaveToStream(Stream);
    EXPECT_EQ(HexDump(Stream.Bytes()), "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 03 00 05 02 04 03 02 01 00");
}

// The file stops taking bytes at a given place (a file size limit, as a full disk does): however
// the failing byte was written, the save fails and the file that was there stays as it was.
struct ShortFileCase {
    const char* Name;
    rlim_t Limit;  // bytes the file may hold; the 62-byte file's layout is in the first test
    friend void PrintTo(const ShortFileCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};
const ShortFileCase kShortFiles[] = {
    {"Header", 3}, {"GraphicControlExtension", 15}, {"LoopingExtension", 30}, {"ImageDescriptor", 44},
    {"ColorTable", 52}, {"ImageData", 58}, {"Trailer", 61},
};

class ShortFileTest : public testing::TestWithParam<ShortFileCase> {};

TEST_P(ShortFileTest, NothingIsSavedAndTheOldFileStays)
{
    TGIFImage Image;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2, {clBlack, clWhite});
    AddExtension<TGIFGraphicControlExtension>(Frame)->SetDelay(10);
    AddExtension<TGIFAppExtNSLoop>(Frame);
    ASSERT_EQ(SaveToBytes(Image).size(), 62u);
    TTempDir Folder;
    const auto Target = Folder / "clip.gif";
    const std::vector<std::uint8_t> Original = {'o', 'l', 'd'};
    WriteFileBytes(Target, Original);

    struct rlimit Saved {};
    ::getrlimit(RLIMIT_FSIZE, &Saved);
    const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Saved;
    Small.rlim_cur = GetParam().Limit;
    ::setrlimit(RLIMIT_FSIZE, &Small);
    std::string Message;
    try {
        Image.SaveToFile(Target.string());
    } catch (const EWriteError& Error) {
        Message = Error.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    ::signal(SIGXFSZ, OldHandler);

    EXPECT_EQ(Message, "Stream write error \"" + Target.string() + "\". File too large");
    EXPECT_EQ(ReadFileBytes(Target), Original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), std::filesystem::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Places, ShortFileTest, testing::ValuesIn(kShortFiles),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A document written as it is made: frames added after the header went out change what the
// header says (the signature with the first extension, the bits per pixel with a larger table),
// and frames taken out of the document once written still count.
TEST(IncrementalWriterTest, WritesWhatASaveOfTheWholeDocumentWrites)
{
    TGIFImage Image;
    TMemoryStream Stream;
    TGIFIncrementalWriter Writer(Image, Stream, true);
    AddFrame(Image, 0, 0, 2, 1, {0, 1}, 2, {clBlack, clWhite});
    Writer.Write(*Image.Images().SubImages(0));
    std::vector<std::uint8_t> Indices(16 * 4);
    for (std::size_t Index = 0; Index < Indices.size(); ++Index)
        Indices[Index] = static_cast<std::uint8_t>(Index);
    TGIFSubImage& Second = AddFrame(Image, 0, 0, 16, 4, Indices, 64);
    AddExtension<TGIFGraphicControlExtension>(Second)->SetDelay(30);
    Writer.Write(Second);
    Writer.Finish();
    EXPECT_EQ(HexDump(Stream.Bytes()), Saved(Image));

    TMemoryStream Streamed;
    TGIFIncrementalWriter FrameByFrame(Image, Streamed, true);
    auto Large = Image.Images().Remove(Image.Images().SubImages(1));
    FrameByFrame.Write(static_cast<TGIFSubImage&>(*Large));
    Large.reset();
    FrameByFrame.Write(*Image.Images().SubImages(0));
    FrameByFrame.Finish();
    Image.Images().Delete(0);
    EXPECT_EQ(HexDump(Streamed.Bytes()).substr(0, 38), HexDump(Stream.Bytes()).substr(0, 38)) << "the header forgot a frame written";

    // A stream that cannot go back cannot take a header that changed: an error, not a wrong file.
    TGIFImage Other;
    TMemoryStream Piped;
    TGIFIncrementalWriter OneWay(Other, Piped, false);
    OneWay.Write(AddFrame(Other, 0, 0, 1, 1, {0}, 2));
    TGIFSubImage& Grown = AddFrame(Other, 0, 0, 1, 1, {0}, 256);
    AddExtension<TGIFGraphicControlExtension>(Grown);
    OneWay.Write(Grown);
    EXPECT_THROW(OneWay.Finish(), GIFException);
}

} // namespace
