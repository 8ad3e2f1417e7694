#include "core/BitmapCompare.h"

#include <algorithm>
#include <bit>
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

TPixelMask UnchangedPixels(const TBitmap& Previous, const TBitmap& Current)
{
    static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
    constexpr std::uint32_t LittleEndianColorBytes = 0x00FFFFFF;
    // Frames of other formats are compared as 32-bit copies; grabs are read as they are.
    const auto As32Bits = [](const TBitmap& Frame, TBitmap& Copy) {
        if (BitsPerPixelOf(Frame.PixelFormat()) == 32)
            return &Frame;
        Copy.Assign(Frame);
        Copy.SetPixelFormat(pf32bit);
        return static_cast<const TBitmap*>(&Copy);
    };
    TBitmap PreviousCopy, CurrentCopy;
    const TBitmap& Before = *As32Bits(Previous, PreviousCopy);
    const TBitmap& Now = *As32Bits(Current, CurrentCopy);
    TPixelMask Unchanged(Current.Width(), Current.Height());
    const int Width = std::min(Before.Width(), Now.Width());
    const int Height = std::min(Before.Height(), Now.Height());
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Was = Before.Scanline(Y);
        const std::uint8_t* Is = Now.Scanline(Y);
        std::uint8_t* Flags = Unchanged.Row(Y);
        // Blue, green and red compared as one word (the fourth byte is unused): the compiler
        // does many pixels at once.
        for (int X = 0; X < Width; ++X) {
            std::uint32_t Before32 = 0, Now32 = 0;
            std::memcpy(&Before32, Was + 4 * X, 4);
            std::memcpy(&Now32, Is + 4 * X, 4);
            Flags[X] = ((Before32 ^ Now32) & LittleEndianColorBytes) == 0 ? 1 : 0;
        }
    }
    return Unchanged;
}

std::unique_ptr<TBitmap> MarkUnchangedPixels(const TBitmap& Previous, const TBitmap& Current)
{
    const TPixelMask Unchanged = UnchangedPixels(Previous, Current);
    auto Result = std::make_unique<TBitmap>();
    Result->Assign(Current);
    Result->SetPixelFormat(pf32bit);
    for (int Y = 0; Y < Result->Height(); ++Y) {
        std::uint8_t* Marked = Result->Scanline(Y);
        const std::uint8_t* Flags = Unchanged.Row(Y);
        for (int X = 0; X < Result->Width(); ++X, Marked += 4) {
            if (Flags[X] != 0) {
                Marked[0] = 0;
                Marked[1] = 255;
                Marked[2] = 0;
            }
        }
    }
    return Result;
}
