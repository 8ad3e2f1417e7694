#include "app/FrameStore.h"

#include <cstring>

TFrameStore FrameStore;

void TFrameStore::Clear()
{
    for (int Slot = 0; Slot <= FrameCount; ++Slot) {
        Frames[static_cast<std::size_t>(Slot)].reset();
        FrameDelays[static_cast<std::size_t>(Slot)] = 0;
    }
    FrameCount = 0;
}

TFrameStore::TAdded TFrameStore::Add(std::unique_ptr<TBitmap> Grab)
{
    const auto Last = static_cast<std::size_t>(FrameCount);
    if (LengthenIfSame(*Grab, Frames[Last].get(), FrameDelays[Last]))
        return TAdded::LastFrameLonger;
    if (FrameCount >= MaxFrames)
        return TAdded::StoreFull;
    ++FrameCount;
    Frames[static_cast<std::size_t>(FrameCount)] = std::move(Grab);
    return TAdded::NewFrame;
}

namespace {

// Formats whose BMP file images have the same headers: the screen's format and 32 bits are
// both written as 32 bits per pixel.
int StoredLayout(TPixelFormat Format)
{
    return Format == pfDevice ? static_cast<int>(pf32bit) : static_cast<int>(Format);
}

} // namespace

bool SameBitmap(const TBitmap& A, const TBitmap* B)
{
    if (B == nullptr)
        return false;
    if (A.Height() != B->Height() || A.Width() != B->Width())
        return false;
    if (StoredLayout(A.PixelFormat()) != StoredLayout(B->PixelFormat()))
        return false;
    if (IsPalettedFormat(A.PixelFormat()) && A.Palette() != B->Palette())
        return false;
    return A.Bits().size() == B->Bits().size() && std::memcmp(A.Bits().data(), B->Bits().data(), A.Bits().size()) == 0;
}

std::unique_ptr<TBitmap> MarkUnchangedPixels(TBitmap& Previous, TBitmap& Current)
{
    Previous.SetPixelFormat(pf32bit);
    Current.SetPixelFormat(pf32bit);
    auto Result = std::make_unique<TBitmap>();
    Result->Assign(Current);
    const int Width = std::min(Previous.Width(), Current.Width());
    const int Height = std::min(Previous.Height(), Current.Height());
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Before = Previous.Scanline(Y);
        const std::uint8_t* Now = Current.Scanline(Y);
        std::uint8_t* Marked = Result->Scanline(Y);
        for (int X = 0; X < Width; ++X) {
            const int Byte = 4 * X;
            if (Before[Byte] == Now[Byte] && Before[Byte + 1] == Now[Byte + 1] && Before[Byte + 2] == Now[Byte + 2]) {
                Marked[Byte] = 0;
                Marked[Byte + 1] = 255;
                Marked[Byte + 2] = 0;
            }
        }
    }
    return Result;
}

bool LengthenIfSame(const TBitmap& Grab, const TBitmap* Last, std::int32_t& LastDelay)
{
    if (!SameBitmap(Grab, Last))
        return false;
    LastDelay += GrabInterval;
    return true;
}
