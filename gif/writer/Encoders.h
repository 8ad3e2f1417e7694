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
    static constexpr int Size = 8009;

    THashTable() { Clear(); }
    void Clear();
    void Insert(std::uint32_t Key, int Code);
    // The code stored for Key, or 0xFFFF when Key is absent.
    std::uint16_t Lookup(std::uint32_t Key) const;

private:
    static int Home(std::uint32_t Key) { return static_cast<int>((Key ^ (Key >> 4)) % Size); }
    static int Next(int Slot)
    {
        const int Step = Slot == 0 ? 1 : Size - Slot;
        Slot -= Step;
        return Slot < 0 ? Slot + Size : Slot;
    }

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
    virtual void PutCode(int Code);
    virtual void EmitClear();
    virtual void Encode() = 0;

    bool NextPixel();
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
protected:
    void PutCode(int Code) override;
    void EmitClear() override;
    void Encode() override;

private:
    std::int16_t Prefix = 0;
    std::int16_t FreeEntry = 0;
    std::unique_ptr<THashTable> HashTable;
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

// Writes the frame's image data to Stream with the encoder its document asks for.
void CompressFrame(TGIFSubImage& Frame, TStream& Stream);
