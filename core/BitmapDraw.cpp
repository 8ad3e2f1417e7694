#include "core/BitmapDraw.h"

#include <algorithm>

namespace {

TRect Within(const TBitmap& Bitmap, const TRect& Area)
{
    TRect Cut;
    IntersectRect(Cut, Area, TRect{0, 0, Bitmap.Width(), Bitmap.Height()});
    return Cut;
}

void FillCut(TBitmap& Bitmap, const TRect& Cut)
{
    if (Cut.IsEmpty())
        return;
    std::uint64_t Sums[3] = {};
    for (int Row = Cut.Top; Row < Cut.Bottom; ++Row) {
        const std::uint8_t* Pixel = Bitmap.Scanline(Row) + 4 * static_cast<std::ptrdiff_t>(Cut.Left);
        for (int Column = Cut.Left; Column < Cut.Right; ++Column, Pixel += 4)
            for (int Channel = 0; Channel < 3; ++Channel)
                Sums[Channel] += Pixel[Channel];
    }
    const auto Count = static_cast<std::uint64_t>(Cut.Width()) * static_cast<std::uint64_t>(Cut.Height());
    std::uint8_t Mean[3];
    for (int Channel = 0; Channel < 3; ++Channel)
        Mean[Channel] = static_cast<std::uint8_t>((Sums[Channel] + Count / 2) / Count);
    for (int Row = Cut.Top; Row < Cut.Bottom; ++Row) {
        std::uint8_t* Pixel = Bitmap.Scanline(Row) + 4 * static_cast<std::ptrdiff_t>(Cut.Left);
        for (int Column = Cut.Left; Column < Cut.Right; ++Column, Pixel += 4)
            std::copy_n(Mean, 3, Pixel);
    }
}

} // namespace

void BlendOver(TBitmap& Grab, const std::uint32_t* Argb, int Width, int Height, int Left, int Top)
{
    const int FirstRow = std::max(0, -Top), LastRow = std::min(Height, Grab.Height() - Top);
    const int FirstColumn = std::max(0, -Left), LastColumn = std::min(Width, Grab.Width() - Left);
    for (int Row = FirstRow; Row < LastRow; ++Row) {
        std::uint8_t* Pixel = Grab.Scanline(Top + Row) + 4 * static_cast<std::ptrdiff_t>(Left + FirstColumn);
        const std::uint32_t* Source = Argb + static_cast<std::ptrdiff_t>(Row) * Width + FirstColumn;
        for (int Column = FirstColumn; Column < LastColumn; ++Column, Pixel += 4, ++Source) {
            const std::uint32_t Alpha = *Source >> 24;
            if (Alpha == 0)
                continue;
            for (int Channel = 0; Channel < 3; ++Channel) {  // blue, green, red
                const std::uint32_t Value = (*Source >> (8 * Channel)) & 0xFF;
                Pixel[Channel] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, Value + (Pixel[Channel] * (255 - Alpha) + 127) / 255));
            }
        }
    }
}

void FillWithMean(TBitmap& Bitmap, const TRect& Area)
{
    FillCut(Bitmap, Within(Bitmap, Area));
}

void Pixelate(TBitmap& Bitmap, const TRect& Area, int Block)
{
    const TRect Cut = Within(Bitmap, Area);
    Block = std::max(1, Block);
    for (int Top = Cut.Top; Top < Cut.Bottom; Top += Block)
        for (int Left = Cut.Left; Left < Cut.Right; Left += Block)
            FillCut(Bitmap, {Left, Top, std::min(Cut.Right, Left + Block), std::min(Cut.Bottom, Top + Block)});
}
