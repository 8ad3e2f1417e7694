#include "export/apng/ApngSink.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "core/Exceptions.h"

namespace {

constexpr std::uint8_t Signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's data at most: long frames are split into several, as decoders expect.
constexpr std::size_t ChunkBytes = 1 << 20;

void PutBigEndian32(std::vector<std::uint8_t>& Bytes, std::uint32_t Value)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        Bytes.push_back(static_cast<std::uint8_t>(Value >> Shift));
}

void PutBigEndian16(std::vector<std::uint8_t>& Bytes, std::uint16_t Value)
{
    Bytes.push_back(static_cast<std::uint8_t>(Value >> 8));
    Bytes.push_back(static_cast<std::uint8_t>(Value));
}

// The rows of a rectangle of a device-format frame as PNG's RGBA, each after the filter that
// makes it smallest (by the sum of its bytes taken as signed, as libpng chooses), compressed at
// zlib's usual level, as libpng does: the highest made a video's frames 7 times slower for 2.5 %.
// Where Previous is given, pixels equal to it are transparent.
std::vector<std::uint8_t> CompressedRows(const TBitmap& Frame, const TBitmap* Previous, int Left, int Top, int Width, int Height)
{
    const std::size_t RowBytes = 4 * static_cast<std::size_t>(Width);
    std::vector<std::uint8_t> Above(RowBytes, 0), Row(RowBytes), Filtered(static_cast<std::size_t>(Height) * (RowBytes + 1));
    std::array<std::vector<std::uint8_t>, 5> Candidates;
    for (std::vector<std::uint8_t>& Candidate : Candidates)
        Candidate.resize(RowBytes);
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Source = Frame.Scanline(Top + Y) + 4 * static_cast<std::size_t>(Left);
        const std::uint8_t* Before = Previous != nullptr ? Previous->Scanline(Top + Y) + 4 * static_cast<std::size_t>(Left) : nullptr;
        for (int X = 0; X < Width; ++X) {
            const std::uint8_t* Pixel = Source + 4 * X;
            std::uint8_t* Out = Row.data() + 4 * X;
            if (Before != nullptr && std::memcmp(Pixel, Before + 4 * X, 3) == 0) {
                std::memset(Out, 0, 4);
                continue;
            }
            Out[0] = Pixel[2];
            Out[1] = Pixel[1];
            Out[2] = Pixel[0];
            Out[3] = 255;
        }
        // None, Sub, Up, Average, Paeth, four bytes to a pixel.
        std::size_t Best = 0;
        long BestCost = -1;
        for (std::size_t Filter = 0; Filter < 5; ++Filter) {
            std::vector<std::uint8_t>& Out = Candidates[Filter];
            long Cost = 0;
            for (std::size_t Byte = 0; Byte < RowBytes; ++Byte) {
                const int A = Byte >= 4 ? Row[Byte - 4] : 0, B = Above[Byte], C = Byte >= 4 ? Above[Byte - 4] : 0;
                int Predicted = 0;
                switch (Filter) {
                case 1: Predicted = A; break;
                case 2: Predicted = B; break;
                case 3: Predicted = (A + B) / 2; break;
                case 4: {
                    const int P = A + B - C, PA = std::abs(P - A), PB = std::abs(P - B), PC = std::abs(P - C);
                    Predicted = PA <= PB && PA <= PC ? A : PB <= PC ? B : C;
                    break;
                }
                default: break;
                }
                Out[Byte] = static_cast<std::uint8_t>(Row[Byte] - Predicted);
                Cost += std::abs(static_cast<int>(static_cast<std::int8_t>(Out[Byte])));
            }
            if (BestCost < 0 || Cost < BestCost) {
                BestCost = Cost;
                Best = Filter;
            }
        }
        std::uint8_t* Line = Filtered.data() + static_cast<std::size_t>(Y) * (RowBytes + 1);
        Line[0] = static_cast<std::uint8_t>(Best);
        std::memcpy(Line + 1, Candidates[Best].data(), RowBytes);
        std::swap(Above, Row);
    }
    uLongf Size = compressBound(static_cast<uLong>(Filtered.size()));
    std::vector<std::uint8_t> Compressed(Size);
    if (compress2(Compressed.data(), &Size, Filtered.data(), static_cast<uLong>(Filtered.size()), 6) != Z_OK)
        throw EOutOfResources("Cannot compress a frame");
    Compressed.resize(Size);
    return Compressed;
}

// The rectangle of Frame whose pixels differ from Previous (the same size); none when none does.
std::optional<TRect> ChangedRectangle(const TBitmap& Frame, const TBitmap& Previous)
{
    int Top = -1, Bottom = -1, Left = Frame.Width(), Right = -1;
    for (int Y = 0; Y < Frame.Height(); ++Y) {
        const std::uint8_t *Now = Frame.Scanline(Y), *Before = Previous.Scanline(Y);
        int First = -1, Last = -1;
        for (int X = 0; X < Frame.Width(); ++X)
            if (std::memcmp(Now + 4 * X, Before + 4 * X, 3) != 0) {
                if (First < 0)
                    First = X;
                Last = X;
            }
        if (First < 0)
            continue;
        if (Top < 0)
            Top = Y;
        Bottom = Y;
        Left = std::min(Left, First);
        Right = std::max(Right, Last);
    }
    if (Top < 0)
        return std::nullopt;
    return TRect{Left, Top, Right + 1, Bottom + 1};
}

} // namespace

struct TApngSink::TFrame final : TPreparedFrame {
    TRect Place;                       // in the canvas
    std::vector<std::uint8_t> Rows;    // compressed; empty for a frame the same as the one before
    bool Whole = false;                // drawn as it is, no pixel transparent (the first)
    std::shared_ptr<const TBitmap> OtherSize;  // a frame not the size of the one before: made in Add
};

TApngSink::TApngSink(const TSaveDestination& Destination, std::filesystem::path ScratchFolder)
    : FFile(Destination), FScratchFolder(std::move(ScratchFolder))
{
}

TApngSink::~TApngSink() = default;

std::unique_ptr<TPreparedFrame> TApngSink::Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const
{
    auto Made = std::make_unique<TFrame>();
    const bool SameSize = Previous != nullptr && Previous->Width() == Frame->Width() && Previous->Height() == Frame->Height();
    if (Previous != nullptr && !SameSize) {
        Made->OtherSize = std::move(Frame);
        return Made;
    }
    if (Previous == nullptr) {
        Made->Place = {0, 0, Frame->Width(), Frame->Height()};
        Made->Whole = true;
        Made->Rows = CompressedRows(*Frame, nullptr, 0, 0, Frame->Width(), Frame->Height());
        return Made;
    }
    const std::optional<TRect> Changed = ChangedRectangle(*Frame, *Previous);
    if (!Changed)
        return Made;  // nothing to draw: its time goes to the frame before
    Made->Place = *Changed;
    Made->Rows = CompressedRows(*Frame, Previous.get(), Changed->Left, Changed->Top, Changed->Width(), Changed->Height());
    return Made;
}

void TApngSink::WriteChunk(TStream& Target, const char* Type, const std::uint8_t* Data, std::size_t Size)
{
    std::vector<std::uint8_t> Head;
    PutBigEndian32(Head, static_cast<std::uint32_t>(Size));
    Head.insert(Head.end(), Type, Type + 4);
    uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Type), 4);
    if (Size > 0)
        Crc = crc32(Crc, Data, static_cast<uInt>(Size));
    std::vector<std::uint8_t> Tail;
    PutBigEndian32(Tail, static_cast<std::uint32_t>(Crc));
    Target.WriteBuffer(Head.data(), Head.size());
    if (Size > 0)
        Target.WriteBuffer(Data, Size);
    Target.WriteBuffer(Tail.data(), Tail.size());
    FWritten += static_cast<std::int64_t>(Head.size() + Size + Tail.size());
}

void TApngSink::WriteHeader(TStream& Target, int Frames)
{
    Target.WriteBuffer(Signature, sizeof Signature);
    FWritten += sizeof Signature;
    std::vector<std::uint8_t> Header;
    PutBigEndian32(Header, static_cast<std::uint32_t>(FWidth));
    PutBigEndian32(Header, static_cast<std::uint32_t>(FHeight));
    Header.insert(Header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filters, no interlace
    WriteChunk(Target, "IHDR", Header.data(), Header.size());
    if (FFile.Seekable())
        FAnimationControlAt = Target.Position();  // where the count is written again at the end
    WriteAnimationControl(Target, Frames);
}

void TApngSink::WriteAnimationControl(TStream& Target, int Frames)
{
    std::vector<std::uint8_t> Control;
    PutBigEndian32(Control, static_cast<std::uint32_t>(Frames));
    PutBigEndian32(Control, 0);  // plays for ever
    WriteChunk(Target, "acTL", Control.data(), Control.size());
}

void TApngSink::WriteFrame(const TFrame& Frame, std::int32_t Delay)
{
    // A delay is two 16-bit numbers, a fraction of a second: hundredths while they fit.
    std::uint16_t Numerator = static_cast<std::uint16_t>(std::max(0, Delay)), Denominator = 100;
    if (Delay > 65535) {
        Numerator = static_cast<std::uint16_t>(std::min<std::int64_t>(65535, (Delay + 50) / 100));
        Denominator = 1;
    }
    std::vector<std::uint8_t> Control;
    PutBigEndian32(Control, FSequence++);
    PutBigEndian32(Control, static_cast<std::uint32_t>(Frame.Place.Width()));
    PutBigEndian32(Control, static_cast<std::uint32_t>(Frame.Place.Height()));
    PutBigEndian32(Control, static_cast<std::uint32_t>(Frame.Place.Left));
    PutBigEndian32(Control, static_cast<std::uint32_t>(Frame.Place.Top));
    PutBigEndian16(Control, Numerator);
    PutBigEndian16(Control, Denominator);
    Control.push_back(0);                     // dispose: none, the frame stays
    Control.push_back(Frame.Whole ? 0 : 1);   // blend: the first replaces, the rest go over
    WriteChunk(*FBody, "fcTL", Control.data(), Control.size());
    for (std::size_t Offset = 0; Offset < Frame.Rows.size(); Offset += ChunkBytes) {
        const std::size_t Size = std::min(ChunkBytes, Frame.Rows.size() - Offset);
        if (FFramesWritten == 0) {
            // The first frame is the picture a viewer without animation shows.
            WriteChunk(*FBody, "IDAT", Frame.Rows.data() + Offset, Size);
            continue;
        }
        std::vector<std::uint8_t> Data;
        Data.reserve(Size + 4);
        PutBigEndian32(Data, FSequence++);
        Data.insert(Data.end(), Frame.Rows.begin() + static_cast<std::ptrdiff_t>(Offset),
                    Frame.Rows.begin() + static_cast<std::ptrdiff_t>(Offset + Size));
        WriteChunk(*FBody, "fdAT", Data.data(), Data.size());
    }
    ++FFramesWritten;
}

void TApngSink::Add(std::unique_ptr<TPreparedFrame> Prepared, std::int32_t Delay)
{
    std::unique_ptr<TFrame> Frame(static_cast<TFrame*>(Prepared.release()));
    if (Frame->OtherSize) {
        // Drawn whole where it lies on the canvas; what it does not cover stays as it was.
        const TBitmap& Picture = *Frame->OtherSize;
        const int Width = std::min(FWidth, Picture.Width()), Height = std::min(FHeight, Picture.Height());
        Frame->OtherSize.reset();
        if (Width > 0 && Height > 0) {
            Frame->Place = {0, 0, Width, Height};
            Frame->Rows = CompressedRows(Picture, nullptr, 0, 0, Width, Height);
        }
    }
    if (FWidth == 0) {
        FWidth = Frame->Place.Width();
        FHeight = Frame->Place.Height();
        if (FWidth <= 0 || FHeight <= 0)
            return;
        if (FFile.Seekable()) {
            FBody = &FFile.Stream();
            WriteHeader(*FBody, 0);  // the count is written at the end
        } else {
            FScratch = CreateScratchFile(FScratchFolder.empty() ? TemporaryFolder() : FScratchFolder);
            FBody = FScratch.get();
        }
    }
    if (Frame->Rows.empty()) {
        FPendingDelay += Delay;  // unchanged: the frame before shows longer
        return;
    }
    if (FPending)
        WriteFrame(*FPending, static_cast<std::int32_t>(std::min<std::int64_t>(FPendingDelay, 0x7FFFFFFF)));
    FPending = std::move(Frame);
    FPendingDelay = Delay;
}

bool TApngSink::Finish()
{
    if (!FPending)
        return false;
    WriteFrame(*FPending, static_cast<std::int32_t>(std::min<std::int64_t>(FPendingDelay, 0x7FFFFFFF)));
    FPending.reset();
    WriteChunk(*FBody, "IEND", nullptr, 0);
    if (FScratch) {
        // The header with the count, then the frames.
        TStream& Target = FFile.Stream();
        const std::int64_t Frames = FScratch->Position();
        WriteHeader(Target, FFramesWritten);
        FScratch->SetPosition(0);
        Target.CopyFrom(*FScratch, Frames);
    } else {
        // The count, over the one written first.
        TStream& Target = FFile.Stream();
        const std::int64_t End = Target.Position(), Counted = FWritten;
        Target.SetPosition(FAnimationControlAt);
        WriteAnimationControl(Target, FFramesWritten);
        FWritten = Counted;
        Target.SetPosition(End);
    }
    FFile.Commit();
    return true;
}
