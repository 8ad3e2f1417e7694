#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Exceptions.h"
#include "core/Stream.h"

namespace {

// Accepts at most Chunk bytes per write, and nothing once Limit bytes have gone in.
class TStingyStream : public TStream {
public:
    TStingyStream(std::size_t Chunk, std::size_t Limit) : FChunk(Chunk), FLimit(Limit) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* Buffer, std::size_t Count) override
    {
        const std::size_t Accepted = std::min({Count, FChunk, FLimit - Bytes.size()});
        Bytes.insert(Bytes.end(), static_cast<const std::uint8_t*>(Buffer), static_cast<const std::uint8_t*>(Buffer) + Accepted);
        ++Calls;
        return Accepted;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(Bytes.size()); }

    std::vector<std::uint8_t> Bytes;
    int Calls = 0;

private:
    std::size_t FChunk, FLimit;
};

TEST(StreamTest, CompleteWriteRepeatsShortWrites)
{
    TStingyStream Stream(3, 100);
    const std::uint8_t Data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Stream.WriteBuffer(Data, sizeof(Data));
    EXPECT_EQ(HexDump(Stream.Bytes), "00 01 02 03 04 05 06 07 08 09");
    EXPECT_EQ(Stream.Calls, 4);
}

TEST(StreamTest, CompleteWriteFailsWhenNothingIsAccepted)
{
    TStingyStream Stream(3, 5);
    const std::uint8_t Data[10] = {};
    EXPECT_THAT([&] { Stream.WriteBuffer(Data, sizeof(Data)); },
                testing::ThrowsMessage<EWriteError>(testing::StrEq("Stream write error")));
    EXPECT_EQ(Stream.Bytes.size(), 5u);
}

TEST(StreamTest, PlainWriteReportsTheShortfallWithoutRaising)
{
    TStingyStream Stream(3, 100);
    const std::uint8_t Data[10] = {};
    EXPECT_EQ(Stream.Write(Data, sizeof(Data)), 3u);
}

TEST(StreamTest, MemoryStreamWritesReadsAndSeeks)
{
    TMemoryStream Stream;
    const std::uint8_t Data[4] = {1, 2, 3, 4};
    Stream.WriteBuffer(Data, 4);
    Stream.SetPosition(2);
    Stream.WriteBuffer(Data, 4);
    EXPECT_EQ(HexDump(Stream.Bytes()), "01 02 01 02 03 04");
    EXPECT_EQ(Stream.Size(), 6);
    Stream.SetPosition(1);
    std::uint8_t Back[3];
    Stream.ReadBuffer(Back, 3);
    EXPECT_EQ(HexDump(Back, 3), "02 01 02");
    std::uint8_t TooMuch[8];
    EXPECT_THROW(Stream.ReadBuffer(TooMuch, 8), EReadError);
}

TEST(StreamTest, FileStreamReportsAFileItCannotCreate)
{
    TTempDir Folder;
    const std::string Path = (Folder / "missing" / "x.bin").string();
    EXPECT_THAT([&] { TFileStream Stream(Path, TFileMode::fmCreate); },
                testing::ThrowsMessage<EFCreateError>(testing::HasSubstr("Cannot create file \"" + Path + "\"")));
}

TEST(StreamTest, FileStreamRoundTrip)
{
    TTempDir Folder;
    const std::string Path = (Folder / "data.bin").string();
    {
        TFileStream Stream(Path, TFileMode::fmCreate);
        Stream.WriteBuffer("abc", 3);
        Stream.Close();
    }
    TFileStream Stream(Path, TFileMode::fmOpenRead);
    EXPECT_EQ(Stream.Size(), 3);
    char Back[3];
    Stream.ReadBuffer(Back, 3);
    EXPECT_EQ(std::string(Back, 3), "abc");
}

} // namespace
