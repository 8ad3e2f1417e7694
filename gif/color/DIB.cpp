#include "gif/color/DIB.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gif/model/GIFException.h"

namespace {

void PutLE32(std::uint8_t* Target, std::uint32_t Value)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Target[Byte] = static_cast<std::uint8_t>(Value >> (8 * Byte));
}

constexpr int InfoHeaderSize = 40;

} // namespace

TDIBReader::TDIBReader(TBitmap& Bitmap, TPixelFormat PixelFormat) : TDIB(Bitmap, PixelFormat)
{
    Bitmap.SetPixelFormat(PixelFormat);
}

TDIBWriter::TDIBWriter(TBitmap& Bitmap, TPixelFormat PixelFormat, int Width, int Height, const TPalette* Palette)
    : TDIB(Bitmap, PixelFormat), FPalette(Palette), FHeight(Height), FWidth(Width)
{
    if (PixelFormat != pf8bit && PixelFormat != pf24bit)
        throw GIFException(GIFMessages::UnsupportedPixelFormat);
    if (Width == 0 || Height == 0)
        throw GIFException(GIFMessages::InvalidImageDimensions);
}

int TDIBWriter::RowBytes() const
{
    return ::RowBytes(FWidth, FPixelFormat == pf8bit ? 8 : 24);
}

void TDIBWriter::AllocateDIB()
{
    const bool Paletted = FPixelFormat == pf8bit;
    const int Entries = Paletted && FPalette != nullptr ? static_cast<int>(std::min<std::size_t>(FPalette->size(), 256)) : 0;
    FDIBInfo.assign(static_cast<std::size_t>(InfoHeaderSize + (Paletted ? 256 * 4 : 0)), 0);
    std::uint8_t* Header = FDIBInfo.data();
    PutLE32(Header, InfoHeaderSize);
    PutLE32(Header + 4, static_cast<std::uint32_t>(FWidth));
    PutLE32(Header + 8, static_cast<std::uint32_t>(FHeight));  // positive: rows bottom-up
    Header[12] = 1;                                            // planes
    Header[14] = static_cast<std::uint8_t>(Paletted ? 8 : 24);  // bits per pixel
    PutLE32(Header + 32, Paletted ? 256 : 0);                  // colors used
    PutLE32(Header + 36, static_cast<std::uint32_t>(Entries));  // colors important
    for (int Index = 0; Index < Entries; ++Index) {
        const TPaletteEntry& Entry = (*FPalette)[static_cast<std::size_t>(Index)];
        std::uint8_t* Quad = Header + InfoHeaderSize + 4 * Index;
        Quad[0] = Entry.peBlue;
        Quad[1] = Entry.peGreen;
        Quad[2] = Entry.peRed;
    }
    try {
        FDIBBits.assign(static_cast<std::size_t>(RowBytes()) * static_cast<std::size_t>(FHeight), 0);
    } catch (const std::bad_alloc&) {
        FDIBInfo.clear();
        throw EOutOfMemory(GIFMessages::DIBAllocationFailed);
    }
}

void TDIBWriter::ReleaseDIB()
{
    FDIBInfo = {};
    FDIBBits = {};
}

void TDIBWriter::EnsureDIB()
{
    if (FDIBBits.empty())
        AllocateDIB();
}

std::uint8_t* TDIBWriter::GetScanline(int Row)
{
    EnsureDIB();
    if (FDIBBits.empty())
        throw GIFException(GIFMessages::ImageHasNoDIB);
    if (Row < 0 || Row >= FHeight)
        throw EInvalidGraphicOperation(PlatformMessages::ScanLineOutOfRange);
    return FDIBBits.data() + static_cast<std::size_t>(FHeight - 1 - Row) * static_cast<std::size_t>(RowBytes());
}

void TDIBWriter::UpdateBitmap()
{
    EnsureDIB();
    // Loaded directly rather than through a BMP stream: the same pixels and color table.
    FBitmap.SetSize(0, 0);
    FBitmap.SetPixelFormat(FPixelFormat);
    if (FPixelFormat == pf8bit) {
        TPalette Table(256);
        for (std::size_t Index = 0; Index < 256; ++Index) {
            const std::uint8_t* Quad = FDIBInfo.data() + InfoHeaderSize + 4 * Index;
            Table[Index] = {Quad[2], Quad[1], Quad[0], 0};
        }
        FBitmap.SetPalette(Table);
    }
    FBitmap.SetSize(FWidth, FHeight);
    const std::size_t Bytes = static_cast<std::size_t>(RowBytes());
    for (int Row = 0; Row < FHeight; ++Row)
        std::memcpy(FBitmap.Scanline(Row), FDIBBits.data() + static_cast<std::size_t>(FHeight - 1 - Row) * Bytes, Bytes);
    ReleaseDIB();
}
