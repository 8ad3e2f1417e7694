#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Color.h"
#include "Graphic.h"
#include "Palette.h"

// pfDevice is the screen's format: on this platform 32 bits per pixel, bytes blue, green, red, unused.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

int BitsPerPixelOf(TPixelFormat Format);
// Bytes in one row of a BMP-style bitmap: rows are padded to a multiple of 4 bytes.
constexpr int RowBytes(int Width, int BitsPerPixel) { return ((Width * BitsPerPixel + 31) & ~31) / 8; }
bool IsPalettedFormat(TPixelFormat Format);

// A bitmap in memory. Rows are stored top row first, each padded to a multiple of 4 bytes as in a
// BMP file. Paletted formats (1, 4 and 8 bits) carry a palette; the others have none.
class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(int Width, int Height, TPixelFormat Format = pfDevice);

    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetWidth(int Value) { SetSize(Value, FHeight); }
    void SetHeight(int Value) { SetSize(FWidth, Value); }
    // Resizes, keeping the pixels of the area both sizes share; new pixels are 0.
    void SetSize(int Width, int Height);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels in place to Format, keeping their colors as far as Format can hold them.
    void SetPixelFormat(TPixelFormat Format);
    // Makes this a copy of Source in Format: Assign, then SetPixelFormat, without the copy between.
    void AssignAs(const TBitmap& Source, TPixelFormat Format);

    // The palette of a paletted format; empty otherwise.
    const TPalette& Palette() const { return FPalette; }
    void SetPalette(const TPalette& Palette);

    std::uint8_t* Scanline(int Row);
    const std::uint8_t* Scanline(int Row) const;
    int RowBytes() const { return RowBytesOf(FWidth, FPixelFormat); }
    static int RowBytesOf(int Width, TPixelFormat Format);
    // All rows, top row first, with their padding.
    const std::vector<std::uint8_t>& Bits() const { return FBits; }

    TColor Pixel(int X, int Y) const;
    void SetPixel(int X, int Y, TColor Color);
    void Fill(TColor Color);

    void Assign(const TPersistent& Source) override;
    // Writes a BMP file image: file header, info header, color table, rows bottom-up.
    void SaveToStream(TStream& Stream) override;

    std::string ClassName() const override { return "TBitmap"; }

private:
    static bool IsDeviceOr32(TPixelFormat Format);
    // Converted, a new bitmap, becomes this one's pixels in Format.
    void ConvertInto(TBitmap& Converted, TPixelFormat Format) const;
    void CheckRow(int Row) const;
    void DecodeRow(int Row, std::uint32_t* Pixels) const;
    void EncodeRow(int Row, const std::uint32_t* Pixels);
    // Pixel X of a row; Index is its entry in a paletted format.
    std::uint32_t DecodePixel(const std::uint8_t* Line, int X) const;
    void EncodePixel(std::uint8_t* Line, int X, std::uint32_t Color, unsigned Index);
    // The palette entry a color is written as: the nearest.
    unsigned EntryFor(std::uint32_t Color) const;

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TPalette FPalette;
    std::vector<std::uint8_t> FBits;
};
