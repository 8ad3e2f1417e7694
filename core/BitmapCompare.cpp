#include "core/BitmapCompare.h"

#include <algorithm>
#include <cstring>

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
    return A.Bits().size() == B->Bits().size() && (A.Bits().empty() || std::memcmp(A.Bits().data(), B->Bits().data(), A.Bits().size()) == 0);
}

std::unique_ptr<TBitmap> MarkUnchangedPixels(const TBitmap& Previous, const TBitmap& Current)
{
    // Frames of other formats are compared as 32-bit copies; grabs are read as they are.
    TBitmap PreviousCopy;
    const TBitmap* Before = &Previous;
    if (BitsPerPixelOf(Previous.PixelFormat()) != 32) {
        PreviousCopy.Assign(Previous);
        PreviousCopy.SetPixelFormat(pf32bit);
        Before = &PreviousCopy;
    }
    auto Result = std::make_unique<TBitmap>();
    Result->Assign(Current);
    Result->SetPixelFormat(pf32bit);
    const int Width = std::min(Before->Width(), Result->Width());
    const int Height = std::min(Before->Height(), Result->Height());
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Was = Before->Scanline(Y);
        std::uint8_t* Marked = Result->Scanline(Y);
        for (int X = 0; X < Width; ++X) {
            const int Byte = 4 * X;
            if (Was[Byte] == Marked[Byte] && Was[Byte + 1] == Marked[Byte + 1] && Was[Byte + 2] == Marked[Byte + 2]) {
                Marked[Byte] = 0;
                Marked[Byte + 1] = 255;
                Marked[Byte + 2] = 0;
            }
        }
    }
    return Result;
}
