#pragma once

#include <QRgb>

// The picture of the Wayland tests' pattern window: red and green are the low bytes of the
// window coordinates, blue holds their high bits and the phase. Windows up to 2048 pixels a side.
inline constexpr int PatternPhases = 4;

inline QRgb PatternPixel(int X, int Y, int Phase)
{
    return qRgb(X & 255, Y & 255, ((X >> 8) & 7) | (((Y >> 8) & 7) << 3) | ((Phase & 3) << 6));
}

// The window coordinates and phase a pattern pixel stands for.
struct TPatternPlace {
    int X = 0;
    int Y = 0;
    int Phase = 0;
};

inline TPatternPlace PatternPlaceOf(QRgb Pixel)
{
    const int Blue = qBlue(Pixel);
    return TPatternPlace{qRed(Pixel) | ((Blue & 7) << 8), qGreen(Pixel) | (((Blue >> 3) & 7) << 8), Blue >> 6};
}
