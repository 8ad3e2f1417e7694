#include "Bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Exceptions.h"

namespace {

const TPalette& DefaultPaletteFor(TPixelFormat Format)
{
    static const TPalette BlackWhite = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    static const TPalette Halftone = CreateHalftonePalette();
    switch (Format) {
    case pf1bit: return BlackWhite;
    case pf4bit: return StockVGAPalette();
    default: return Halftone;
    }
}

TColor PaletteColor(const TPalette& Palette, unsigned Index)
{
    if (Index >= Palette.size())
        return clBlack;
    const TPaletteEntry& Entry = Palette[Index];
    return RGB(Entry.peRed, Entry.peGreen, Entry.peBlue);
}

void PutLE16(std::uint8_t* Target, unsigned Value)
{
    Target[0] = static_cast<std::uint8_t>(Value);
    Target[1] = static_cast<std::uint8_t>(Value >> 8);
}

void PutLE32(std::uint8_t* Target, std::uint32_t Value)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Target[Byte] = static_cast<std::uint8_t>(Value >> (8 * Byte));
}

std::uint8_t Expand5(unsigned Value) { return static_cast<std::uint8_t>((Value << 3) | (Value >> 2)); }
std::uint8_t Expand6(unsigned Value) { return static_cast<std::uint8_t>((Value << 2) | (Value >> 4)); }

} // namespace

int BitsPerPixelOf(TPixelFormat Format)
{
    switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    case pfCustom: break;
    }
    throw EInvalidGraphic("Invalid pixel format");
}

bool IsPalettedFormat(TPixelFormat Format)
{
    return Format == pf1bit || Format == pf4bit || Format == pf8bit;
}

int TBitmap::RowBytesOf(int Width, TPixelFormat Format)
{
    return ::RowBytes(Width, BitsPerPixelOf(Format));
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format)
{
    FPixelFormat = Format;
    if (IsPalettedFormat(Format))
        FPalette = DefaultPaletteFor(Format);
    SetSize(Width, Height);
}

void TBitmap::SetSize(int Width, int Height)
{
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == FWidth && Height == FHeight)
        return;
    const int NewRowBytes = RowBytesOf(Width, FPixelFormat);
    std::vector<std::uint8_t> Bits(static_cast<std::size_t>(NewRowBytes) * static_cast<std::size_t>(Height));
    const int CopyBytes = std::min(NewRowBytes, RowBytes());
    for (int Row = 0; Row < std::min(Height, FHeight); ++Row)
        std::memcpy(Bits.data() + static_cast<std::size_t>(Row) * NewRowBytes, Scanline(Row), static_cast<std::size_t>(CopyBytes));
    // A partial last byte of a 1- or 4-bit row may hold pixels outside the new width: clear them.
    if (Width < FWidth && BitsPerPixelOf(FPixelFormat) < 8) {
        const int UsedBits = Width * BitsPerPixelOf(FPixelFormat);
        for (int Row = 0; Row < Height; ++Row) {
            std::uint8_t* Line = Bits.data() + static_cast<std::size_t>(Row) * NewRowBytes;
            if (UsedBits % 8 != 0)
                Line[UsedBits / 8] &= static_cast<std::uint8_t>(0xFF << (8 - UsedBits % 8));
            std::fill(Line + (UsedBits + 7) / 8, Line + NewRowBytes, 0);
        }
    }
    FBits = std::move(Bits);
    FWidth = Width;
    FHeight = Height;
    Changed(this);
}

void TBitmap::SetPalette(const TPalette& Palette)
{
    FPalette = Palette;
    Changed(this);
}

void TBitmap::CheckRow(int Row) const
{
    if (Row < 0 || Row >= FHeight)
        throw EInvalidGraphicOperation(PlatformMessages::ScanLineOutOfRange);
}

std::uint8_t* TBitmap::Scanline(int Row)
{
    CheckRow(Row);
    return FBits.data() + static_cast<std::size_t>(Row) * static_cast<std::size_t>(RowBytes());
}

const std::uint8_t* TBitmap::Scanline(int Row) const
{
    CheckRow(Row);
    return FBits.data() + static_cast<std::size_t>(Row) * static_cast<std::size_t>(RowBytes());
}

TColor TBitmap::DecodePixel(const std::uint8_t* Line, int X) const
{
    switch (FPixelFormat) {
    case pf1bit: return PaletteColor(FPalette, (Line[X / 8] >> (7 - X % 8)) & 1u);
    case pf4bit: return PaletteColor(FPalette, X % 2 == 0 ? Line[X / 2] >> 4 : Line[X / 2] & 0x0Fu);
    case pf8bit: return PaletteColor(FPalette, Line[X]);
    case pf15bit: {
        const unsigned Value = Line[2 * X] | (Line[2 * X + 1] << 8);
        return RGB(Expand5((Value >> 10) & 31), Expand5((Value >> 5) & 31), Expand5(Value & 31));
    }
    case pf16bit: {
        const unsigned Value = Line[2 * X] | (Line[2 * X + 1] << 8);
        return RGB(Expand5((Value >> 11) & 31), Expand6((Value >> 5) & 63), Expand5(Value & 31));
    }
    case pf24bit: return RGB(Line[3 * X + 2], Line[3 * X + 1], Line[3 * X]);
    default: return RGB(Line[4 * X + 2], Line[4 * X + 1], Line[4 * X]);
    }
}

void TBitmap::DecodeRow(int Row, TColor* Pixels) const
{
    const std::uint8_t* Line = Scanline(Row);
    for (int X = 0; X < FWidth; ++X)
        Pixels[X] = DecodePixel(Line, X);
}

unsigned TBitmap::EntryFor(TColor Color) const
{
    return static_cast<unsigned>(std::max(0, GetNearestPaletteIndex(FPalette, Color)));
}

void TBitmap::EncodePixel(std::uint8_t* Line, int X, TColor Color, unsigned Index)
{
    switch (FPixelFormat) {
    case pf1bit:
        if (Index & 1)
            Line[X / 8] = static_cast<std::uint8_t>(Line[X / 8] | (0x80 >> (X % 8)));
        else
            Line[X / 8] = static_cast<std::uint8_t>(Line[X / 8] & ~(0x80 >> (X % 8)));
        break;
    case pf4bit:
        if (X % 2 == 0)
            Line[X / 2] = static_cast<std::uint8_t>((Line[X / 2] & 0x0F) | (Index << 4));
        else
            Line[X / 2] = static_cast<std::uint8_t>((Line[X / 2] & 0xF0) | (Index & 0x0F));
        break;
    case pf8bit: Line[X] = static_cast<std::uint8_t>(Index); break;
    case pf15bit:
        PutLE16(Line + 2 * X, ((GetRValue(Color) >> 3u) << 10) | ((GetGValue(Color) >> 3u) << 5) | (GetBValue(Color) >> 3u));
        break;
    case pf16bit:
        PutLE16(Line + 2 * X, ((GetRValue(Color) >> 3u) << 11) | ((GetGValue(Color) >> 2u) << 5) | (GetBValue(Color) >> 3u));
        break;
    case pf24bit:
        Line[3 * X] = GetBValue(Color);
        Line[3 * X + 1] = GetGValue(Color);
        Line[3 * X + 2] = GetRValue(Color);
        break;
    default:
        Line[4 * X] = GetBValue(Color);
        Line[4 * X + 1] = GetGValue(Color);
        Line[4 * X + 2] = GetRValue(Color);
        Line[4 * X + 3] = 0;
        break;
    }
}

void TBitmap::EncodeRow(int Row, const TColor* Pixels)
{
    std::uint8_t* Line = Scanline(Row);
    TColor CachedColor = Pixels[0] + 1;  // differs from the first pixel
    unsigned CachedIndex = 0;
    for (int X = 0; X < FWidth; ++X) {
        const TColor Color = Pixels[X];
        if (IsPalettedFormat(FPixelFormat) && Color != CachedColor) {
            CachedColor = Color;
            CachedIndex = EntryFor(Color);
        }
        EncodePixel(Line, X, Color, CachedIndex);
    }
}

void TBitmap::SetPixelFormat(TPixelFormat Format)
{
    if (Format == FPixelFormat)
        return;
    BitsPerPixelOf(Format);  // rejects pfCustom before anything changes
    if (IsDeviceOr32(FPixelFormat) && IsDeviceOr32(Format)) {
        FPixelFormat = Format;  // the same bytes: blue, green, red, unused
        Changed(this);
        return;
    }
    TBitmap Converted;
    ConvertInto(Converted, Format);
    FPixelFormat = Format;
    FPalette = std::move(Converted.FPalette);
    FBits = std::move(Converted.FBits);
    Changed(this);
}

void TBitmap::AssignAs(const TBitmap& Source, TPixelFormat Format)
{
    BitsPerPixelOf(Format);
    if (&Source == this || Format == Source.FPixelFormat || (IsDeviceOr32(Source.FPixelFormat) && IsDeviceOr32(Format))) {
        Assign(Source);
        SetPixelFormat(Format);
        return;
    }
    TBitmap Converted;
    Source.ConvertInto(Converted, Format);
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FPixelFormat = Format;
    FPalette = std::move(Converted.FPalette);
    FBits = std::move(Converted.FBits);
    Changed(this);
}

bool TBitmap::IsDeviceOr32(TPixelFormat Format)
{
    return Format == pfDevice || Format == pf32bit;
}

void TBitmap::ConvertInto(TBitmap& Converted, TPixelFormat Format) const
{
    const bool From32 = IsDeviceOr32(FPixelFormat);
    const bool To32 = IsDeviceOr32(Format);
    Converted.FPixelFormat = Format;
    if (IsPalettedFormat(Format)) {
        const bool KeepPalette = IsPalettedFormat(FPixelFormat) && !FPalette.empty() &&
                                 FPalette.size() <= (std::size_t{1} << BitsPerPixelOf(Format));
        Converted.FPalette = KeepPalette ? FPalette : DefaultPaletteFor(Format);
    }
    Converted.SetSize(FWidth, FHeight);
    if (From32 && Format == pf24bit) {
        // The screen's format to 24 bits is every grab's first step: done without the color
        // detour, four pixels (16 bytes in, 12 out) at a time.
        static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
        for (int Y = 0; Y < FHeight; ++Y) {
            const std::uint8_t* Source = Scanline(Y);
            std::uint8_t* Target = Converted.Scanline(Y);
            int X = 0;
            for (; X + 4 <= FWidth; X += 4, Source += 16, Target += 12) {
                std::uint32_t In[4];
                std::memcpy(In, Source, sizeof(In));
                const std::uint32_t Out[3] = {(In[0] & 0xFFFFFFu) | (In[1] << 24), ((In[1] >> 8) & 0xFFFFu) | (In[2] << 16),
                                              ((In[2] >> 16) & 0xFFu) | (In[3] << 8)};
                std::memcpy(Target, Out, sizeof(Out));
            }
            for (; X < FWidth; ++X, Source += 4, Target += 3) {
                Target[0] = Source[0];
                Target[1] = Source[1];
                Target[2] = Source[2];
            }
        }
    } else if (FPixelFormat == pf24bit && To32) {
        for (int Y = 0; Y < FHeight; ++Y) {
            const std::uint8_t* Source = Scanline(Y);
            std::uint8_t* Target = Converted.Scanline(Y);
            for (int X = 0; X < FWidth; ++X, Source += 3, Target += 4) {
                Target[0] = Source[0];
                Target[1] = Source[1];
                Target[2] = Source[2];
                Target[3] = 0;
            }
        }
    } else {
        std::vector<TColor> Row(static_cast<std::size_t>(FWidth));
        for (int Y = 0; Y < FHeight; ++Y) {
            DecodeRow(Y, Row.data());
            Converted.EncodeRow(Y, Row.data());
        }
    }
}

TColor TBitmap::Pixel(int X, int Y) const
{
    if (X < 0 || X >= FWidth)
        throw EInvalidGraphicOperation(PlatformMessages::ScanLineOutOfRange);
    return DecodePixel(Scanline(Y), X);
}

void TBitmap::SetPixel(int X, int Y, TColor Color)
{
    if (X < 0 || X >= FWidth)
        throw EInvalidGraphicOperation(PlatformMessages::ScanLineOutOfRange);
    // The pixel alone: the others keep their bytes (and, paletted, their entries).
    const TColor Own = Color & 0xFFFFFF;
    const unsigned Index = IsPalettedFormat(FPixelFormat) ? EntryFor(Own) : 0;
    EncodePixel(Scanline(Y), X, Own, Index);
}

void TBitmap::Fill(TColor Color)
{
    if (Empty())
        return;
    std::vector<TColor> Row(static_cast<std::size_t>(FWidth), Color & 0xFFFFFF);
    for (int Y = 0; Y < FHeight; ++Y)
        EncodeRow(Y, Row.data());
}

void TBitmap::Assign(const TPersistent& Source)
{
    const auto* Other = dynamic_cast<const TBitmap*>(&Source);
    if (Other == nullptr) {
        TGraphic::Assign(Source);
        return;
    }
    if (Other == this)
        return;
    FWidth = Other->FWidth;
    FHeight = Other->FHeight;
    FPixelFormat = Other->FPixelFormat;
    FPalette = Other->FPalette;
    FBits = Other->FBits;
    Changed(this);
}

void TBitmap::SaveToStream(TStream& Stream)
{
    // BMP (Windows device-independent bitmap) with a 40-byte info header; 16-bit rows are 5-6-5,
    // announced by bit-field masks, 15-bit rows are the format's default 5-5-5.
    constexpr std::uint32_t FileHeaderSize = 14, InfoHeaderSize = 40;
    const int Bits = BitsPerPixelOf(FPixelFormat);
    const std::uint32_t TableEntries =
        IsPalettedFormat(FPixelFormat) ? static_cast<std::uint32_t>(FPalette.empty() ? (1u << Bits) : FPalette.size()) : 0;
    const std::uint32_t MaskBytes = FPixelFormat == pf16bit ? 12 : 0;
    const std::uint32_t HeaderBytes = FileHeaderSize + InfoHeaderSize + MaskBytes + 4 * TableEntries;
    const auto ImageBytes = static_cast<std::uint32_t>(FBits.size());

    std::vector<std::uint8_t> Header(HeaderBytes, 0);
    Header[0] = 'B';
    Header[1] = 'M';
    PutLE32(&Header[2], HeaderBytes + ImageBytes);
    PutLE32(&Header[10], HeaderBytes);
    std::uint8_t* Info = &Header[FileHeaderSize];
    PutLE32(Info, InfoHeaderSize);
    PutLE32(Info + 4, static_cast<std::uint32_t>(FWidth));
    PutLE32(Info + 8, static_cast<std::uint32_t>(FHeight));  // positive: rows bottom-up
    PutLE16(Info + 12, 1);
    PutLE16(Info + 14, static_cast<unsigned>(Bits));
    PutLE32(Info + 16, MaskBytes != 0 ? 3 : 0);
    PutLE32(Info + 20, ImageBytes);
    PutLE32(Info + 32, IsPalettedFormat(FPixelFormat) ? TableEntries : 0);
    std::uint8_t* After = Info + InfoHeaderSize;
    if (MaskBytes != 0) {
        PutLE32(After, 0xF800);
        PutLE32(After + 4, 0x07E0);
        PutLE32(After + 8, 0x001F);
        After += MaskBytes;
    }
    for (std::uint32_t Entry = 0; Entry < TableEntries && Entry < FPalette.size(); ++Entry) {
        After[4 * Entry] = FPalette[Entry].peBlue;
        After[4 * Entry + 1] = FPalette[Entry].peGreen;
        After[4 * Entry + 2] = FPalette[Entry].peRed;
    }
    Stream.WriteBuffer(Header.data(), Header.size());
    for (int Row = FHeight - 1; Row >= 0; --Row)
        Stream.WriteBuffer(Scanline(Row), static_cast<std::size_t>(RowBytes()));
}
