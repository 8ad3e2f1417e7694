#include "gif/writer/Encoders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gif/model/GIFException.h"
#include "gif/model/GIFImage.h"

// ---- hash table -------------------------------------------------------------------------------

void THashTable::Clear()
{
    std::memset(FTable, 0xFF, sizeof(FTable));
}

void THashTable::Insert(std::uint32_t Key, int Code)
{
    int Slot = Home(Key);
    while ((FTable[Slot] >> 12) != 0xFFFFF)
        Slot = Next(Slot);
    FTable[Slot] = (Key << 12) | (static_cast<std::uint32_t>(Code) & 0xFFF);
}

// ---- common encoder ---------------------------------------------------------------------------

void TGIFEncoder::ColorNotInTable()
{
    throw GIFException(GIFMessages::ColorNotInTable);
}

void TGIFEncoder::Compress(TStream& AStream, int ABitsPerPixel, int AWidth, int AHeight, bool AInterlace,
                           const std::uint8_t* AData, int AMaxColor)
{
    Stream = &AStream;
    Width = AWidth;
    Height = AHeight;
    Interlace = AInterlace;
    Data = AData;
    Pixel = AData;
    MaxColor = AMaxColor;
    // GIF's minimum code size is at least 2.
    BitsPerPixel = static_cast<std::uint8_t>(ABitsPerPixel <= 1 ? 2 : ABitsPerPixel);

    InitialBitsPerCode = BitsPerPixel + 1;
    Stream->Write(&BitsPerPixel, 1);

    BitsPerCode = InitialBitsPerCode;
    MaxCode = static_cast<std::int16_t>((1 << BitsPerCode) - 1);
    ClearCode = static_cast<std::int16_t>(1 << BitsPerPixel);
    EOFCode = static_cast<std::int16_t>(ClearCode + 1);
    BaseCode = static_cast<std::int16_t>(ClearCode + 2);
    OutputBucket = 0;
    OutputBits = 0;

    cX = Interlace ? Width : static_cast<std::int64_t>(Width) * Height;
    Y = 0;
    Pass = 0;

    TGIFWriter Writer(*Stream);
    GIFStream = &Writer;
    if (Data != nullptr && Height > 0 && Width > 0)
        Encode();
    PutCode(EOFCode);
    Writer.Close();
    GIFStream = nullptr;

    const std::uint8_t Terminator = 0;
    Stream->Write(&Terminator, 1);
}

void TGIFEncoder::FlushBits()
{
    // The high bits of the last byte that no code fills are 0.
    while (OutputBits > 0) {
        GIFStream->WriteByte(static_cast<std::uint8_t>(OutputBucket));
        OutputBucket >>= 8;
        OutputBits -= 8;
    }
}

void TGIFEncoder::EmitClear()
{
    ClearFlag = true;
    PutCode(ClearCode);
}

bool TGIFEncoder::NextRow()
{
    // GIF interlace order: every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
    static constexpr int PassStep[4] = {8, 8, 4, 2};
    static constexpr int PassStart[4] = {0, 4, 2, 1};
    cX = Width;
    Y += PassStep[Pass];
    while (Y >= Height && Pass < 3) {
        ++Pass;
        Y = PassStart[Pass];
    }
    if (Y >= Height)
        return false;
    Pixel = Data + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width);
    return true;
}

// ---- LZW --------------------------------------------------------------------------------------

void TLZWEncoder::EmitClear()
{
    PixelsSinceClear = 0;
    BitsSinceClear = 0;
    BestRatio = 0;
    TGIFEncoder::EmitClear();
    HashTable->Clear();
    std::memset(RecentChild.get(), 0, 4096 * sizeof(std::uint32_t));
    FreeEntry = static_cast<std::int16_t>(ClearCode + 2);
}

void TLZWEncoder::PutCode(int Code)
{
    BitsSinceClear += BitsPerCode;
    PackCode(Code);
    // The width changes only after a code has gone out at the old width, and stops at 12 bits.
    if (FreeEntry > MaxCode || ClearFlag) {
        if (ClearFlag) {
            BitsPerCode = InitialBitsPerCode;
            MaxCode = static_cast<std::int16_t>((1 << BitsPerCode) - 1);
            ClearFlag = false;
        } else {
            ++BitsPerCode;
            MaxCode = static_cast<std::int16_t>(BitsPerCode == 12 ? 4096 : (1 << BitsPerCode) - 1);
        }
    }
}

void TLZWEncoder::Encode()
{
    HashTable = std::make_unique<THashTable>();
    RecentChild = std::make_unique<std::uint32_t[]>(4096);
    EmitClear();

    Prefix = *Pixel++;
    if (Prefix >= MaxColor)
        ColorNotInTable();
    while (NextPixel()) {
        const int C = *Pixel++;
        if (C >= MaxColor)
            ColorNotInTable();
        ++PixelsSinceClear;
        const std::uint32_t Tag = static_cast<std::uint32_t>(C + 256) << 16;
        std::uint32_t& Recent = RecentChild[static_cast<std::size_t>(Prefix)];
        if ((Recent & 0xFFFF0000u) == Tag) {
            Prefix = static_cast<std::int16_t>(Recent & 0xFFFF);
            continue;
        }
        const std::uint32_t Key = (static_cast<std::uint32_t>(Prefix) << 8) | static_cast<std::uint32_t>(C);
        int Slot = 0;
        const std::uint16_t Found = HashTable->Find(Key, Slot);
        if (Found != 0xFFFF) {
            Recent = Tag | Found;
            Prefix = static_cast<std::int16_t>(Found);
            continue;
        }
        PutCode(Prefix);
        Prefix = static_cast<std::int16_t>(C);
        // Codes go up to 4094; when the next would be 4095 the table starts over instead, or
        // (kept full) once it codes worse than it did.
        if (FreeEntry < 4095) {
            HashTable->InsertAt(Slot, Key, FreeEntry);
            Recent = Tag | static_cast<std::uint32_t>(FreeEntry);
            ++FreeEntry;
        } else if (!FKeepFullTable) {
            EmitClear();
        } else if (BestRatio == 0) {
            // Just full: what a table coded on average from empty, the mark to stay above.
            BestRatio = static_cast<double>(PixelsSinceClear) / static_cast<double>(BitsSinceClear);
            if (!FFilledTable && BestRatio < FStartOverBelow) {
                FKeepFullTable = false;
                EmitClear();
                continue;
            }
            FFilledTable = true;
            WindowPixels = PixelsSinceClear;
            WindowBits = BitsSinceClear;
        } else if (PixelsSinceClear - WindowPixels >= FullTableWindow) {
            const double Ratio = static_cast<double>(PixelsSinceClear - WindowPixels) / static_cast<double>(BitsSinceClear - WindowBits);
            WindowPixels = PixelsSinceClear;
            WindowBits = BitsSinceClear;
            if (Ratio < BestRatio)
                EmitClear();
        }
    }
    PutCode(Prefix);
    HashTable.reset();
    RecentChild.reset();
}

// ---- run-length -------------------------------------------------------------------------------

std::int64_t IntegerSqrt(std::int64_t X)
{
    if (X < 2)
        return X;
    std::int64_t R = 1;
    for (std::int64_t V = X; V > 0; V /= 4)
        R *= 2;
    for (;;) {
        const std::int64_t R2 = (X / R + R) / 2;
        if (R2 == R || R2 == R + 1)
            return R;
        R = R2;
    }
}

std::int64_t TriangleCost(std::int64_t N, std::int64_t M)
{
    std::int64_t Cost = 0;
    const std::int64_t Triangle = M * (M + 1) / 2;
    while (N >= Triangle) {
        Cost += M;
        N -= Triangle;
    }
    if (N > 0) {
        // The smallest K with K (K + 1) >= 2N: runs of 1, 2, ..., K cover N pixels.
        std::int64_t K = IntegerSqrt(N);
        while (K * (K + 1) >= 2 * N)
            --K;
        while (K * (K + 1) < 2 * N)
            ++K;
        Cost += K;
    }
    return Cost;
}

void TRLEEncoder::EmitClear()
{
    WidenAt = WidenAtStart;
    ClearAt = ClearAtStart;
    CodesSent = 0;
    TableRunMax = 0;
    TGIFEncoder::EmitClear();
    BitsPerCode = InitialBitsPerCode;
}

void TRLEEncoder::PutRunCode(int Code)
{
    ClearFlag = false;
    PutCode(Code);
    ++CodesSent;
    // The decoder adds an entry per code, so its code width grows after a known number of codes.
    if (CodesSent >= WidenAt) {
        ++BitsPerCode;
        WidenAt += 1 << (BitsPerCode - 1);
    }
    if (CodesSent >= ClearAt)
        EmitClear();
}

void TRLEEncoder::RestoreClearLimit()
{
    ClearAt = ClearAtStart;
    if (CodesSent >= ClearAt)
        EmitClear();
}

void TRLEEncoder::Encode()
{
    WidenAtStart = ClearCode - 1;
    ClearAtStart = BitsPerPixel <= 3 ? 9 : ClearCode - 2;
    RunCodesMax = 4095 - BaseCode;
    EmitClear();

    std::int64_t Run = 0;
    RunPixel = -1;
    Pixel = Data;
    do {
        const int C = *Pixel++;
        if (C >= MaxColor)
            ColorNotInTable();
        if (Run > 0 && C != RunPixel) {
            FlushRun(Run);
            Run = 0;
        }
        if (C == RunPixel) {
            ++Run;
        } else {
            RunPixel = C;
            Run = 1;
        }
    } while (NextPixel());
    FlushRun(Run);
}

void TRLEEncoder::FlushRun(std::int64_t Run)
{
    if (Run == 1)
        PutRunCode(RunPixel);
    else if (ClearFlag)
        RunAfterClear(Run);
    else if (TableRunMax >= 2 && TablePixel == RunPixel)
        RunFromTable(Run);
    else
        RunByRepeat(Run);
}

void TRLEEncoder::RunAfterClear(std::int64_t Run)
{
    ClearAt = RunCodesMax;
    TablePixel = RunPixel;
    std::int64_t K = 1;
    while (Run > 0) {
        if (K == 1) {
            TableRunMax = 1;
            PutRunCode(RunPixel);
            Run -= 1;
        } else if (Run >= K) {
            TableRunMax = static_cast<int>(K);
            PutRunCode(BaseCode + static_cast<int>(K) - 2);
            Run -= K;
        } else if (Run == 1) {
            ++TableRunMax;
            PutRunCode(RunPixel);
            break;
        } else {
            ++TableRunMax;
            PutRunCode(BaseCode + static_cast<int>(Run) - 2);
            break;
        }
        K = CodesSent == 0 ? 1 : K + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::RunByRepeat(std::int64_t Run)
{
    if (1 + TriangleCost(Run, RunCodesMax) < Run) {
        EmitClear();
        RunAfterClear(Run);
        return;
    }
    for (std::int64_t Count = 0; Count < Run; ++Count)
        PutRunCode(RunPixel);
}

void TRLEEncoder::RunFromTable(std::int64_t Run)
{
    std::int64_t Reps = Run / TableRunMax;
    std::int64_t Rest = Run % TableRunMax;
    std::int64_t RestCost = Rest != 0 ? 1 : 0;
    if (CodesSent + Reps + RestCost > RunCodesMax) {
        Reps = RunCodesMax - CodesSent;
        Rest = Run - Reps * TableRunMax;
        RestCost = 1 + TriangleCost(Rest, RunCodesMax);
    }
    if (1 + TriangleCost(Run, RunCodesMax) < Reps + RestCost) {
        EmitClear();
        RunAfterClear(Run);
        return;
    }
    ClearAt = RunCodesMax;
    for (std::int64_t Count = 0; Count < Reps; ++Count)
        PutRunCode(BaseCode + TableRunMax - 2);
    if (Rest > 0) {
        if (ClearFlag)
            RunAfterClear(Rest);
        else if (Rest == 1)
            PutRunCode(RunPixel);
        else
            PutRunCode(BaseCode + static_cast<int>(Rest) - 2);
    }
    RestoreClearLimit();
}

// ---- frame entry ------------------------------------------------------------------------------

namespace {

// Below this many pixels per bit, a frame's first table tells that starting over codes better:
// measured on frames of 8 bits a pixel, a video's first tables coded 0.19 to 0.58, a terminal's
// and a desktop's 0.46 to 3.95.
constexpr double StartOverBelow = 0.45;

// Whether a coding that may keep a full table is also tried starting over: what is written is,
// but a trial that only ranks ways of setting pixels need not be (it doubled their cost, and
// changed the choice on a video by a tenth of a percent of its bytes).
enum class TWays { Shorter, KeptFullOnly };

// Codes Rows rows of Pixels (the frame's width) in Bits bits per pixel, as the frame's image data
// is coded: up to its highest color, with the encoder its document asks for.
void Compress(TGIFSubImage& Frame, TStream& Stream, const std::uint8_t* Pixels, int Rows, bool Interlaced, int Bits,
              TWays Ways = TWays::Shorter)
{
    const int MaxColor = Frame.ColorMap().Count() > 0 ? Frame.ColorMap().Count() : 1 << Bits;
    TGIFImage* Image = Frame.Image();
    const auto Code = [&](TGIFEncoder& Encoder, TStream& Into) {
        Encoder.OnWarning = [Image](TObject* Sender, TGIFSeverity Severity, const std::string& Message) {
            Image->Warning(Sender, Severity, Message);
        };
        Encoder.Compress(Into, Bits, Frame.Width(), Rows, Interlaced, Pixels, MaxColor);
    };
    if (Image->EncodingMethod() == emRLE) {
        TRLEEncoder Encoder;
        Code(Encoder, Stream);
        return;
    }
    if (!Image->KeepFullTable() || Ways == TWays::KeptFullOnly) {
        TLZWEncoder Encoder(Image->KeepFullTable());
        Code(Encoder, Stream);
        return;
    }
    // Whether a full table codes the rest better than a new one depends on what follows: a frame
    // that fills it and keeps it is coded both ways, and the shorter kept. One that starts over
    // (noise-like, the video in a recording) is coded once: of 85 frames of a video, 74 started
    // over and 68 of them would have been shorter so; the other 6 lost 0.07% of the file.
    TMemoryStream Kept;
    TLZWEncoder KeepsFull(true, StartOverBelow);
    Code(KeepsFull, Kept);
    if (KeepsFull.FilledTable()) {
        TMemoryStream Cleared;
        TLZWEncoder StartsOver;
        Code(StartsOver, Cleared);
        if (Cleared.Size() < Kept.Size()) {
            Stream.WriteBuffer(Cleared.Memory(), static_cast<std::size_t>(Cleared.Size()));
            return;
        }
    }
    Stream.WriteBuffer(Kept.Memory(), static_cast<std::size_t>(Kept.Size()));
}

} // namespace

int CodeBits(TGIFSubImage& Frame, std::uint8_t Highest)
{
    if (Frame.ColorMap().Count() > 0)
        return Frame.ColorMap().BitsPerPixel();
    if (!Frame.Image()->CodeSizePerFrame())
        return Frame.Image()->BitsPerPixel();
    int Bits = 2;
    while ((1 << Bits) <= Highest)
        ++Bits;
    return Bits;
}

int CodeBits(TGIFSubImage& Frame)
{
    const bool FromData = Frame.ColorMap().Count() == 0 && Frame.Image()->CodeSizePerFrame() && Frame.DataSize() > 0;
    return CodeBits(Frame, FromData ? *std::max_element(Frame.Data(), Frame.Data() + Frame.DataSize()) : 0);
}

void CompressFrame(TGIFSubImage& Frame, TStream& Stream)
{
    Compress(Frame, Stream, Frame.Data(), Frame.Height(), Frame.Interlaced(), CodeBits(Frame));
}

std::int64_t CodedSize(TGIFSubImage& Frame, const std::uint8_t* Pixels, int Rows, std::uint8_t Highest)
{
    TMemoryStream Coded;
    Compress(Frame, Coded, Pixels, Rows, false, CodeBits(Frame, Highest), TWays::KeptFullOnly);
    return Coded.Size();
}
