#pragma once

#include <cstdint>
#include <vector>

#include "core/Bitmap.h"

// Row access to a bitmap at a known pixel format; row 0 is the top row.
class TDIB {
public:
    TDIB(TBitmap& Bitmap, TPixelFormat PixelFormat) : FBitmap(Bitmap), FPixelFormat(PixelFormat) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    virtual std::uint8_t* GetScanline(int Row) = 0;
    std::uint8_t* Scanline(int Row) { return GetScanline(Row); }
    TBitmap& Bitmap() const { return FBitmap; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }

protected:
    TBitmap& FBitmap;
    TPixelFormat FPixelFormat;
};

// Reads a bitmap's own rows after converting it, in place, to the format asked for.
class TDIBReader : public TDIB {
public:
    TDIBReader(TBitmap& Bitmap, TPixelFormat PixelFormat);
    std::uint8_t* GetScanline(int Row) override { return FBitmap.Scanline(Row); }
};

// Builds a new 8- or 24-bit device-independent image (BMP layout, rows bottom-up) and loads it
// into the bitmap by UpdateBitmap. A writer dropped without UpdateBitmap leaves the bitmap alone.
class TDIBWriter : public TDIB {
public:
    TDIBWriter(TBitmap& Bitmap, TPixelFormat PixelFormat, int Width, int Height, const TPalette* Palette);

    std::uint8_t* GetScanline(int Row) override;
    // Replaces the bitmap's contents with the image built so far, then frees the image memory.
    void UpdateBitmap();

    // The info header and 256-entry color table (8 bits) or the header alone (24 bits).
    const std::vector<std::uint8_t>& DIBInfo() const { return FDIBInfo; }
    const std::vector<std::uint8_t>& DIBBits() const { return FDIBBits; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

private:
    void AllocateDIB();
    void ReleaseDIB();
    void EnsureDIB();
    int RowBytes() const;

    std::vector<std::uint8_t> FDIBInfo;
    std::vector<std::uint8_t> FDIBBits;
    const TPalette* FPalette;
    int FHeight;
    int FWidth;
};
