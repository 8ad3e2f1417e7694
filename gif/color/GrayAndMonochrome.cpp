#include "gif/color/ReduceBitmap.h"

std::unique_ptr<TBitmap> ToGrayScale(const TBitmap& Frame)
{
    auto Gray = std::make_unique<TBitmap>();
    Gray->Assign(Frame);
    Gray->SetPixelFormat(pf32bit);
    for (int Y = 0; Y < Gray->Height(); ++Y) {
        std::uint8_t* Pixel = Gray->Scanline(Y);
        for (int X = 0; X < Gray->Width(); ++X, Pixel += 4) {
            // Exactly, in integers: binary fractions would round some exact halves the wrong way.
            const int Weighted = 1313 * Pixel[2] + 6781 * Pixel[1] + 1566 * Pixel[0];
            int Value = Weighted / 10000;
            const int Rest = Weighted % 10000;
            if (Rest > 5000 || (Rest == 5000 && Value % 2 == 1))
                ++Value;
            Pixel[0] = Pixel[1] = Pixel[2] = static_cast<std::uint8_t>(Value);
        }
    }
    return Gray;
}

std::unique_ptr<TBitmap> ToMonochrome(const TBitmap& Frame)
{
    TBitmap Copy;  // the reduction converts its source; the stored frame stays as it is
    Copy.Assign(Frame);
    return ReduceBitmap(Copy, rmMonochrome, dmFloydSteinberg, 8, nullptr);
}
