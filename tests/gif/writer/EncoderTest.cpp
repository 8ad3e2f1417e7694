#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "GIFFixtures.h"
#include "TestSupport.h"
#include "gif/model/GIFException.h"
#include "gif/writer/Encoders.h"

namespace {

enum class Coder { LZW, RLE };
void PrintTo(Coder Kind, std::ostream* Stream) { *Stream << (Kind == Coder::LZW ? "LZW" : "RLE"); }

std::vector<std::uint8_t> Compress(Coder Kind, int Bits, int Width, int Height, const std::vector<std::uint8_t>& Pixels, int MaxColor,
                                   bool Interlace = false)
{
    TMemoryStream Stream;
    if (Kind == Coder::LZW)
        TLZWEncoder().Compress(Stream, Bits, Width, Height, Interlace, Pixels.data(), MaxColor);
    else
        TRLEEncoder().Compress(Stream, Bits, Width, Height, Interlace, Pixels.data(), MaxColor);
    return Stream.Bytes();
}

// A plain GIF LZW decoder, written from the format, that also records the codes it read.
struct TDecoded {
    bool Ok = false;
    std::vector<std::uint8_t> Pixels;
    std::vector<int> Codes;
    std::vector<int> Widths;
    std::vector<int> FreeAtClear;  // the decoder's next free code at every clear after the first
    std::vector<int> BlockSizes;
};

TDecoded DecodeImageData(const std::vector<std::uint8_t>& Bytes)
{
    TDecoded Result;
    const int CodeSize = Bytes.at(0);
    std::vector<std::uint8_t> Data;
    std::size_t Position = 1;
    for (;;) {
        const int Size = Bytes.at(Position++);
        if (Size == 0)
            break;
        Result.BlockSizes.push_back(Size);
        Data.insert(Data.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Position), Bytes.begin() + static_cast<std::ptrdiff_t>(Position + static_cast<std::size_t>(Size)));
        Position += static_cast<std::size_t>(Size);
    }
    if (Position != Bytes.size())
        return Result;

    const int Clear = 1 << CodeSize, End = Clear + 1;
    std::vector<std::vector<std::uint8_t>> Table;
    int Width = CodeSize + 1, Next = Clear + 2, Previous = -1;
    auto Reset = [&] {
        Table.assign(4096, {});
        for (int Code = 0; Code < Clear; ++Code)
            Table[static_cast<std::size_t>(Code)] = {static_cast<std::uint8_t>(Code)};
        Width = CodeSize + 1;
        Next = Clear + 2;
        Previous = -1;
    };
    Reset();
    std::size_t Bit = 0;
    bool First = true;
    while (Bit + static_cast<std::size_t>(Width) <= Data.size() * 8) {
        int Code = 0;
        for (int Index = 0; Index < Width; ++Index, ++Bit)
            Code |= ((Data[Bit / 8] >> (Bit % 8)) & 1) << Index;
        Result.Codes.push_back(Code);
        Result.Widths.push_back(Width);
        if (Code == Clear) {
            if (!First)
                Result.FreeAtClear.push_back(Next);
            First = false;
            Reset();
            continue;
        }
        if (Code == End) {
            Result.Ok = true;
            return Result;
        }
        std::vector<std::uint8_t> Entry;
        if (Code < Next && !Table[static_cast<std::size_t>(Code)].empty())
            Entry = Table[static_cast<std::size_t>(Code)];
        else if (Code == Next && Previous >= 0) {
            Entry = Table[static_cast<std::size_t>(Previous)];
            Entry.push_back(Entry[0]);
        } else
            return Result;
        Result.Pixels.insert(Result.Pixels.end(), Entry.begin(), Entry.end());
        if (Previous >= 0 && Next < 4096) {
            auto Added = Table[static_cast<std::size_t>(Previous)];
            Added.push_back(Entry[0]);
            Table[static_cast<std::size_t>(Next++)] = Added;
            if (Next == (1 << Width) && Width < 12)
                ++Width;
        }
        Previous = Code;
    }
    return Result;
}

struct ExampleCase {
    const char* Name;
    friend void PrintTo(const ExampleCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    Coder Kind;
    int Bits, Width, Height;
    std::vector<std::uint8_t> Pixels;
    const char* Expected;
};
const ExampleCase kExamples[] = {
    {"LZWOnePixel", Coder::LZW, 1, 1, 1, {0}, "02 02 44 01 00"},
    {"RLEOnePixel", Coder::RLE, 1, 1, 1, {0}, "02 02 44 01 00"},
    {"LZWSixPixels", Coder::LZW, 1, 6, 1, {1, 0, 1, 0, 1, 0}, "02 03 0C 6C 05 00"},
    {"RLESixPixels", Coder::RLE, 1, 6, 1, {1, 0, 1, 0, 1, 0}, "02 04 0C 02 01 05 00"},
    {"OneColorTableStillUsesCodeSizeTwo", Coder::LZW, 0, 1, 1, {0}, "02 02 44 01 00"},
    {"NoPixelsWriteOnlyTheEndCode", Coder::LZW, 1, 0, 0, {}, "02 01 05 00"},
};

class EncoderExampleTest : public testing::TestWithParam<ExampleCase> {};

TEST_P(EncoderExampleTest, WritesExpectedImageData)
{
    const ExampleCase& Case = GetParam();
    EXPECT_EQ(HexDump(Compress(Case.Kind, Case.Bits, Case.Width, Case.Height, Case.Pixels, 2)), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, EncoderExampleTest, testing::ValuesIn(kExamples),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct RoundTripCase {
    const char* Name;
    friend void PrintTo(const RoundTripCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    int Bits, Width, Height;
    bool Random;
    bool Interlace;
};
const RoundTripCase kRoundTrips[] = {
    {"TwoColorsScreen", 1, 200, 150, false, false},  {"FourColorsRandom", 2, 97, 31, true, false},
    {"SixteenColorsScreen", 4, 640, 480, false, false}, {"FullTableRandom", 8, 300, 200, true, false},
    {"FullTableScreen", 8, 1024, 768, false, false},  {"InterlacedHeightThree", 8, 5, 3, true, true},
    {"InterlacedScreen", 4, 64, 37, false, true},
};

class EncoderRoundTripTest : public testing::TestWithParam<std::tuple<RoundTripCase, Coder>> {};

TEST_P(EncoderRoundTripTest, DecodesToThePixelsInWalkOrder)
{
    const auto& [Case, Kind] = GetParam();
    const int Colors = 1 << Case.Bits;
    const auto Pixels = Case.Random ? RandomIndices(Case.Width, Case.Height, 7, Colors)
                                    : SyntheticScreenIndices(Case.Width, Case.Height, 7, Colors);
    const TDecoded Decoded = DecodeImageData(Compress(Kind, Case.Bits, Case.Width, Case.Height, Pixels, Colors, Case.Interlace));
    ASSERT_TRUE(Decoded.Ok);
    std::vector<std::uint8_t> Expected;
    if (!Case.Interlace) {
        Expected = Pixels;
    } else {
        for (const auto& [Start, Step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int Y = Start; Y < Case.Height; Y += Step)
                Expected.insert(Expected.end(), Pixels.begin() + Y * Case.Width, Pixels.begin() + (Y + 1) * Case.Width);
    }
    EXPECT_TRUE(Decoded.Pixels == Expected);
    for (int Size : Decoded.BlockSizes)
        EXPECT_TRUE(Size >= 1 && Size <= 255);
    for (std::size_t Block = 0; Block + 1 < Decoded.BlockSizes.size(); ++Block)
        EXPECT_EQ(Decoded.BlockSizes[Block], 255);
}

INSTANTIATE_TEST_SUITE_P(Pictures, EncoderRoundTripTest,
                         testing::Combine(testing::ValuesIn(kRoundTrips), testing::Values(Coder::LZW, Coder::RLE)),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) == Coder::LZW ? "LZW" : "RLE");
                         });

TEST(LZWEncoderTest, ClearsWhenTheNextCodeWouldBe4095)
{
    const auto Pixels = RandomIndices(400, 300, 11, 256);
    const TDecoded Decoded = DecodeImageData(Compress(Coder::LZW, 8, 400, 300, Pixels, 256));
    ASSERT_TRUE(Decoded.Ok);
    ASSERT_TRUE(Decoded.Pixels == Pixels);
    ASSERT_GE(Decoded.FreeAtClear.size(), 3u);
    // The decoder has assigned 4094 when the clear arrives, and the clear comes at 12 bits.
    for (int Free : Decoded.FreeAtClear)
        EXPECT_EQ(Free, 4095);
    for (std::size_t Index = 1; Index < Decoded.Codes.size(); ++Index) {
        if (Decoded.Codes[Index] == 256) {
            EXPECT_EQ(Decoded.Widths[Index], 12);
            EXPECT_EQ(Decoded.Widths[Index - 1], 12);
            EXPECT_EQ(Decoded.Widths[Index + 1], 9);
        }
    }
}

// A full table kept: a screen of text whose rows repeat what filled the table codes in fewer
// bytes than with the table started over, and still decodes (with giflib's decoder too, which
// reads past a full table) to the same pixels; noise, where the kept table codes worse, makes
// it start over, and told to start over when its first table coded few pixels per bit, it is
// coded exactly as by a coder that never keeps a table, where the text still keeps it.
TEST(LZWEncoderTest, AFullTableKeptCodesRepeatsShorterAndDecodesTheSame)
{
    constexpr int Width = 640, Height = 200;
    // Words of a few hundred kinds (runs of letter pixels) between gaps of background: once the
    // table is full it holds the words, which a new table must learn again.
    const auto Letters = RandomIndices(12, 250, 5, 16);
    const auto Words = RandomIndices(1000, 100, 9, 250);
    std::vector<std::uint8_t> Text;
    for (std::size_t Next = 0; Text.size() < static_cast<std::size_t>(Width) * Height; ++Next) {
        const std::size_t Word = Words[Next];
        Text.insert(Text.end(), Letters.begin() + static_cast<std::ptrdiff_t>(Word * 12),
                    Letters.begin() + static_cast<std::ptrdiff_t>(Word * 12 + 6 + Word % 6));
        Text.insert(Text.end(), 3, 0);
    }
    Text.resize(static_cast<std::size_t>(Width) * Height);
    for (const auto& [Name, Pixels] : {std::pair{"text", Text}, std::pair{"noise", RandomIndices(Width, Height, 6, 16)}}) {
        SCOPED_TRACE(Name);
        TMemoryStream Kept, Cleared;
        TLZWEncoder KeepsFull(true);
        KeepsFull.Compress(Kept, 4, Width, Height, false, Pixels.data(), 16);
        TLZWEncoder().Compress(Cleared, 4, Width, Height, false, Pixels.data(), 16);
        EXPECT_TRUE(KeepsFull.FilledTable());
        const TDecoded Decoded = DecodeImageData(Kept.Bytes());
        ASSERT_TRUE(Decoded.Ok);
        EXPECT_TRUE(Decoded.Pixels == Pixels);
        const bool IsText = std::string(Name) == "text";
        if (IsText)
            EXPECT_LT(Kept.Size(), Cleared.Size() * 9 / 10);
        else
            EXPECT_LE(Kept.Size(), Cleared.Size() * 101 / 100);
        TMemoryStream Told;
        TLZWEncoder StartsOverOnNoise(true, 0.25);  // between the two at 4 bits a pixel
        StartsOverOnNoise.Compress(Told, 4, Width, Height, false, Pixels.data(), 16);
        EXPECT_EQ(StartsOverOnNoise.FilledTable(), IsText);
        EXPECT_TRUE(Told.Bytes() == (IsText ? Kept : Cleared).Bytes());
    }
    // A whole document with the option on: each frame coded the shorter way; giflib reads it.
    TGIFImage Image;
    Image.SetWidth(Width);
    Image.SetHeight(Height);
    Image.SetKeepFullTable(true);
    for (int Entry = 0; Entry < 16; ++Entry)
        Image.GlobalColorMap().Add(RGB(Entry * 16, Entry * 8, 255 - Entry * 16));
    AddFrame(Image, 0, 0, Width, Height, Text, 0);
    const TDecodedGIF Decoded = DecodeWithGiflib(SaveToBytes(Image));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_TRUE(Decoded.Frames.at(0).Indices == Text);
}

TEST(LZWEncoderTest, FullTableStartsAtNineBits)
{
    const auto Bytes = Compress(Coder::LZW, 8, 2, 1, {255, 0}, 256);
    EXPECT_EQ(Bytes[0], 8);
    const TDecoded Decoded = DecodeImageData(Bytes);
    ASSERT_TRUE(Decoded.Ok);
    EXPECT_EQ(Decoded.Widths.front(), 9);
}

TEST(LZWEncoderTest, PixelEqualToTheTableCountIsRejectedEvenBelowThePaddedSize)
{
    // Three colors make a four-entry table on disk, but index 3 is not a color.
    EXPECT_THAT([&] { Compress(Coder::LZW, 2, 3, 1, {0, 1, 3}, 3); },
                testing::ThrowsMessage<GIFException>(testing::StrEq("Color not in color table")));
    EXPECT_THAT([&] { Compress(Coder::RLE, 2, 3, 1, {0, 1, 3}, 3); },
                testing::ThrowsMessage<GIFException>(testing::StrEq("Color not in color table")));
    EXPECT_THAT([&] { Compress(Coder::LZW, 2, 1, 1, {3}, 3); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Color not in color table")));
}

TEST(LZWEncoderTest, AFailedFrameKeepsItsCompleteBlocksAndSendsThePartialOne)
{
    std::vector<std::uint8_t> Pixels = RandomIndices(2000, 1, 5, 16);
    Pixels.back() = 16;
    TMemoryStream Stream;
    EXPECT_THROW(TLZWEncoder().Compress(Stream, 4, 2000, 1, false, Pixels.data(), 16), GIFException);
    const auto& Bytes = Stream.Bytes();
    ASSERT_GT(Bytes.size(), 260u);
    std::size_t Position = 1;
    std::vector<int> Sizes;
    while (Position < Bytes.size()) {
        Sizes.push_back(Bytes[Position]);
        Position += 1u + Bytes[Position];
    }
    EXPECT_EQ(Position, Bytes.size());  // ends right after a block: no terminator
    ASSERT_GE(Sizes.size(), 2u);
    EXPECT_LT(Sizes.back(), 255);
    EXPECT_GT(Sizes.back(), 0);
}

TEST(GIFWriterTest, ExactMultiplesOf255GiveFullBlocksAndNoEmptyOne)
{
    TMemoryStream Target;
    {
        TGIFWriter Writer(Target);
        const std::vector<std::uint8_t> Data(510, 0xAB);
        Writer.Write(Data.data(), Data.size());
        Writer.Close();
    }
    const auto& Bytes = Target.Bytes();
    ASSERT_EQ(Bytes.size(), 512u);
    EXPECT_EQ(Bytes[0], 255);
    EXPECT_EQ(Bytes[256], 255);
}

TEST(GIFWriterTest, ImageDataOfExactlyTwoBlocksEndsWithTheTerminator)
{
    // Grow a random frame until its code bytes fill exactly two blocks.
    for (int Length = 300; Length < 2000; ++Length) {
        const auto Pixels = RandomIndices(Length, 1, 3, 4);
        const auto Bytes = Compress(Coder::LZW, 2, Length, 1, Pixels, 4);
        if (Bytes.size() != 1 + 2 * 256 + 1)
            continue;
        EXPECT_EQ(Bytes[1], 255);
        EXPECT_EQ(Bytes[257], 255);
        EXPECT_EQ(Bytes[513], 0);
        return;
    }
    FAIL() << "no length gave exactly 510 code bytes";
}

TEST(GIFWriterTest, ReadingAndSeekingAreInvalid)
{
    TMemoryStream Target;
    TGIFWriter Writer(Target);
    std::uint8_t Byte = 0;
    EXPECT_THAT([&] { Writer.Read(&Byte, 1); }, testing::ThrowsMessage<Exception>(testing::StrEq("Invalid stream operation")));
    EXPECT_THAT([&] { Writer.Seek(0, TSeekOrigin::soBeginning); },
                testing::ThrowsMessage<Exception>(testing::StrEq("Invalid stream operation")));
    TGIFStream Plain;
    EXPECT_THAT([&] { Plain.Write(&Byte, 1); }, testing::ThrowsMessage<Exception>(testing::StrEq("Invalid stream operation")));
}

TEST(RLEEncoderTest, TriangleCostAndIntegerSqrt)
{
    EXPECT_EQ(IntegerSqrt(0), 0);
    EXPECT_EQ(IntegerSqrt(1), 1);
    EXPECT_EQ(IntegerSqrt(15), 3);
    EXPECT_EQ(IntegerSqrt(16), 4);
    EXPECT_EQ(IntegerSqrt(1000000), 1000);
    EXPECT_EQ(TriangleCost(1, 10), 1);
    EXPECT_EQ(TriangleCost(3, 10), 2);   // 1 + 2
    EXPECT_EQ(TriangleCost(4, 10), 3);   // 1 + 2 + 1
    EXPECT_EQ(TriangleCost(55, 10), 10);  // one full triangle
    EXPECT_EQ(TriangleCost(56, 10), 11);
}

TEST(RLEEncoderTest, LongRunsCostFewCodes)
{
    std::vector<std::uint8_t> Pixels(100000, 3);
    Pixels[50000] = 1;
    const auto Bytes = Compress(Coder::RLE, 2, 1000, 100, Pixels, 4);
    const TDecoded Decoded = DecodeImageData(Bytes);
    ASSERT_TRUE(Decoded.Ok);
    EXPECT_TRUE(Decoded.Pixels == Pixels);
    EXPECT_LT(Decoded.Codes.size(), 1200u);
}

} // namespace
