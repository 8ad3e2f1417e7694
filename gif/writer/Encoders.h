#pragma once

#include <cstdint>
#include <memory>

#include "gif/model/GIFTypes.h"
#include "gif/writer/GIFWriter.h"

class TGIFSubImage;

// The dictionary of the LZW encoder: 8009 slots (a prime) of (key shl 12) or code, keyed by
// (prefix code shl 8) or next pixel. An empty slot has all bits set.
class THashTable {
public:
    // A power of two, twice the codes a table holds at most: probes stay short, and finding a
    // slot takes a multiply and a shift instead of a division.
    static constexpr int Size = 8192;

    THashTable() { Clear(); }
    void Clear();
    void Insert(std::uint32_t Key, int Code);
    // The code stored for Key, or 0xFFFF when Key is absent.
    std::uint16_t Lookup(std::uint32_t Key) const
    {
        int Slot = 0;
        return Find(Key, Slot);
    }
    // Lookup that also tells where the probe stopped: for an absent key, the slot Insert would
    // take, so that a miss followed by an insert probes once.
    std::uint16_t Find(std::uint32_t Key, int& Slot) const
    {
        Slot = Home(Key);
        for (;;) {
            const std::uint32_t Entry = FTable[Slot];
            if ((Entry >> 12) == 0xFFFFF)
                return 0xFFFF;
            if ((Entry >> 12) == Key)
                return static_cast<std::uint16_t>(Entry & 0xFFF);
            Slot = Next(Slot);
        }
    }
    void InsertAt(int Slot, std::uint32_t Key, int Code) { FTable[Slot] = (Key << 12) | (static_cast<std::uint32_t>(Code) & 0xFFF); }

private:
    static int Home(std::uint32_t Key) { return static_cast<int>((Key * 2654435761u) >> 19); }
    static int Next(int Slot) { return (Slot + 1) & (Size - 1); }

    std::uint32_t FTable[Size];
};

// Turns one frame's pixel indices into GIF image data: the minimum code size byte, the code
// stream in sub-blocks, and the block terminator.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;

    void Compress(TStream& Stream, int BitsPerPixel, int Width, int Height, bool Interlace, const std::uint8_t* Data,
                  int MaxColor);

    TGIFWarning OnWarning;

protected:
    // Packs Code least significant bit first at the current width.
    virtual void PutCode(int Code) { PackCode(Code); }
    virtual void EmitClear();
    virtual void Encode() = 0;

    void PackCode(int Code)
    {
        if (OutputBits > 0)
            OutputBucket = (OutputBucket & ((1u << OutputBits) - 1)) | (static_cast<std::uint32_t>(Code) << OutputBits);
        else
            OutputBucket = static_cast<std::uint32_t>(Code);
        OutputBits += BitsPerCode;
        while (OutputBits >= 8) {
            GIFStream->WriteByte(static_cast<std::uint8_t>(OutputBucket));
            OutputBucket >>= 8;
            OutputBits -= 8;
        }
        if (Code == EOFCode)
            FlushBits();
    }
    void FlushBits();

    bool NextPixel()
    {
        if (--cX > 0)
            return true;
        return Interlace && NextRow();
    }
    bool NextRow();
    [[noreturn]] static void ColorNotInTable();

    int MaxColor = 0;
    std::uint8_t BitsPerPixel = 0;
    TStream* Stream = nullptr;
    int Width = 0;
    int Height = 0;
    bool Interlace = false;
    const std::uint8_t* Data = nullptr;
    TGIFWriter* GIFStream = nullptr;
    std::uint32_t OutputBucket = 0;
    int OutputBits = 0;
    bool ClearFlag = false;
    int BitsPerCode = 0;
    int InitialBitsPerCode = 0;
    std::int16_t MaxCode = 0;
    std::int16_t ClearCode = 0;
    std::int16_t EOFCode = 0;
    std::int16_t BaseCode = 0;
    const std::uint8_t* Pixel = nullptr;
    std::int64_t cX = 0;
    int Y = 0;
    int Pass = 0;
};

class TLZWEncoder final : public TGIFEncoder {
public:
    // See TGIFImage::KeepFullTable. Keeping a full table, StartOverBelow (pixels per bit) makes
    // the coder start over at every full table, as one that does not keep it, when its first
    // table coded fewer pixels per bit than that: noise-like pictures, where a kept table hardly
    // ever codes better.
    explicit TLZWEncoder(bool KeepFullTable = false, double StartOverBelow = 0)
        : FKeepFullTable(KeepFullTable), FStartOverBelow(StartOverBelow)
    {
    }
    // True once the table was full and kept: coding it anew would have made other codes.
    bool FilledTable() const { return FFilledTable; }

protected:
    void PutCode(int Code) override;
    void EmitClear() override;
    void Encode() override;

private:
    bool FKeepFullTable;
    double FStartOverBelow;
    bool FFilledTable = false;
    // Since the last clear: pixels coded and bits written; pixels per bit up to when the table
    // filled (0 before), and where the window looked at since then began.
    std::int64_t PixelsSinceClear = 0;
    std::int64_t BitsSinceClear = 0;
    double BestRatio = 0;
    std::int64_t WindowPixels = 0;
    std::int64_t WindowBits = 0;
    static constexpr std::int64_t FullTableWindow = 4096;
    std::int16_t Prefix = 0;
    std::int16_t FreeEntry = 0;
    std::unique_ptr<THashTable> HashTable;
    // The last string found or made from each prefix code: (next pixel + 256) shl 16 or code. Runs
    // and repeated patterns find their string here without a hash probe. Cleared with the table.
    std::unique_ptr<std::uint32_t[]> RecentChild;
};

// Writes a valid GIF code stream without a dictionary: runs of one pixel are sent as the codes
// a decoder learns right after a clear (two, three, four ... repetitions of the first pixel).
class TRLEEncoder final : public TGIFEncoder {
protected:
    void EmitClear() override;
    void Encode() override;

private:
    void PutRunCode(int Code);
    void FlushRun(std::int64_t Run);
    void RunAfterClear(std::int64_t Run);
    void RunFromTable(std::int64_t Run);
    void RunByRepeat(std::int64_t Run);
    void RestoreClearLimit();

    int RunCodesMax = 0;
    int WidenAtStart = 0;
    int WidenAt = 0;
    int ClearAtStart = 0;
    int ClearAt = 0;
    int RunPixel = -1;
    int TableRunMax = 0;
    int TablePixel = 0;
    int CodesSent = 0;
};

// Codes needed for a run of N pixels sent after a clear when a table holds at most M run lengths.
std::int64_t TriangleCost(std::int64_t N, std::int64_t M);
std::int64_t IntegerSqrt(std::int64_t X);

// The bits per pixel the frame's image data is coded with: its own table's, else the document's
// (or, where the document codes each frame in as few as it needs, those of its highest index).
int CodeBits(TGIFSubImage& Frame);
// The same for the frame with Highest as its highest index.
int CodeBits(TGIFSubImage& Frame, std::uint8_t Highest);
// Writes the frame's image data to Stream with the encoder its document asks for.
void CompressFrame(TGIFSubImage& Frame, TStream& Stream);
// The bytes of image data that Rows rows of Pixels (the frame's width each) would make, coded as
// the frame is when Highest is its highest index (a full table kept, never also coded starting
// over): for trying ways of setting a frame's pixels on a part of them.
std::int64_t CodedSize(TGIFSubImage& Frame, const std::uint8_t* Pixels, int Rows, std::uint8_t Highest);
