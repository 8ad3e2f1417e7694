#include "gif/model/ColorMap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/model/GIFException.h"
#include "core/Bitmap.h"

void TGIFColorMap::Clear()
{
    FData.reset();
    FCount = 0;
    FCapacity = 0;
    FOptimized = false;
}

void TGIFColorMap::Assign(const TPersistent& Source)
{
    const auto* Other = dynamic_cast<const TGIFColorMap*>(&Source);
    if (Other == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    if (Other == this)
        return;
    Clear();
    FCapacity = Other->FCapacity;
    FCount = Other->FCount;
    FOptimized = Other->FOptimized;
    if (FCapacity > 0) {
        FData = std::make_unique<TGIFColor[]>(static_cast<std::size_t>(FCapacity));
        std::copy_n(Other->FData.get(), FCount, FData.get());
    }
    Changed();
}

void TGIFColorMap::Reserve(int N)
{
    if (N < FCapacity)
        return;
    int NewCapacity = N <= 16 ? 16 : (N + 31) / 32 * 32;
    NewCapacity = std::min(NewCapacity, 256);
    auto NewData = std::make_unique<TGIFColor[]>(static_cast<std::size_t>(NewCapacity));
    if (FData)
        std::copy_n(FData.get(), std::min(FCapacity, NewCapacity), NewData.get());
    FData = std::move(NewData);
    FCapacity = NewCapacity;
}

int TGIFColorMap::Add(TColor Color)
{
    if (FCount >= 256)
        throw GIFException(GIFMessages::ColorTableOverflow);
    if (FCount >= FCapacity)
        Reserve(FCount + 1);
    FData[static_cast<std::size_t>(FCount)] = Color2RGB(Color);
    ++FCount;
    FOptimized = false;
    Changed();
    return FCount - 1;
}

int TGIFColorMap::AddUnique(TColor Color)
{
    const int Index = IndexOf(Color);
    return Index >= 0 ? Index : Add(Color);
}

int TGIFColorMap::IndexOf(TColor Color) const
{
    const TGIFColor Wanted = Color2RGB(Color);
    // A sorted map has its most used colors first, so it is searched from the front.
    if (FOptimized) {
        for (int Index = 0; Index < FCount; ++Index)
            if (FData[static_cast<std::size_t>(Index)] == Wanted)
                return Index;
    } else {
        for (int Index = FCount - 1; Index >= 0; --Index)
            if (FData[static_cast<std::size_t>(Index)] == Wanted)
                return Index;
    }
    return -1;
}

void TGIFColorMap::Delete(int Index)
{
    if (Index < 0 || Index >= FCount)
        throw GIFException(GIFMessages::InvalidColorIndex);
    std::copy(FData.get() + Index + 1, FData.get() + FCount, FData.get() + Index);
    --FCount;
    FOptimized = false;
    Changed();
}

TColor TGIFColorMap::GetColor(int Index)
{
    if (Index < 0 || Index >= FCount) {
        Warning(gsWarning, GIFMessages::InvalidColorIndex);
        if (FCount == 0)
            throw GIFException(GIFMessages::ColorTableEmpty);
        Index = 0;
    }
    return RGB2Color(FData[static_cast<std::size_t>(Index)]);
}

void TGIFColorMap::SetColor(int Index, TColor Value)
{
    if (Index < 0 || Index >= FCount)
        throw GIFException(GIFMessages::InvalidColorIndex);
    FData[static_cast<std::size_t>(Index)] = Color2RGB(Value);
    Changed();
}

TGIFColor TGIFColorMap::Color2RGB(TColor Color)
{
    return {GetRValue(Color), GetGValue(Color), GetBValue(Color)};
}

TColor TGIFColorMap::RGB2Color(const TGIFColor& Entry)
{
    return RGB(Entry.Red, Entry.Green, Entry.Blue);
}

int TGIFColorMap::BitsPerPixel() const
{
    if (FCount == 0)
        return 0;
    int Bits = 1;
    for (int Limit = 2; Limit < FCount; Limit *= 2)
        ++Bits;
    return Bits;
}

void TGIFColorMap::SaveToStream(TStream& Stream) const
{
    if (FCount == 0)
        return;
    Stream.WriteBuffer(FData.get(), static_cast<std::size_t>(FCount) * sizeof(TGIFColor));
    // The table on disk holds a power of two entries, as its size field says.
    const int Padding = (1 << BitsPerPixel()) - FCount;
    if (Padding > 0) {
        const std::vector<TGIFColor> Black(static_cast<std::size_t>(Padding));
        Stream.WriteBuffer(Black.data(), Black.size() * sizeof(TGIFColor));
    }
}

void TGIFColorMap::LoadFromStream(TStream& Stream, int ACount)
{
    Clear();
    Reserve(ACount);
    const std::size_t Wanted = static_cast<std::size_t>(ACount) * sizeof(TGIFColor);
    std::size_t Got = 0;
    while (Got < Wanted) {
        const std::size_t Read = Stream.Read(reinterpret_cast<std::uint8_t*>(FData.get()) + Got, Wanted - Got);
        if (Read == 0)
            throw GIFException(GIFMessages::PrematureEndOfData);
        Got += Read;
    }
    FCount = ACount;
}

void TGIFColorMap::ImportPalette(const TPalette& Palette)
{
    Clear();
    const int N = static_cast<int>(std::min<std::size_t>(Palette.size(), 256));
    if (N == 0)
        return;
    Reserve(N);
    for (int Index = 0; Index < N; ++Index) {
        const TPaletteEntry& Entry = Palette[static_cast<std::size_t>(Index)];
        FData[static_cast<std::size_t>(Index)] = {Entry.peRed, Entry.peGreen, Entry.peBlue};
    }
    FCount = N;
    Changed();
}

void TGIFColorMap::ImportColorTable(const TRGBQuad* Quads, int ACount)
{
    Clear();
    if (ACount == 0)
        return;
    Reserve(ACount);
    for (int Index = 0; Index < ACount; ++Index)
        FData[static_cast<std::size_t>(Index)] = {Quads[Index].rgbRed, Quads[Index].rgbGreen, Quads[Index].rgbBlue};
    FCount = ACount;
    Changed();
}

void TGIFColorMap::ImportDIBColors(const TBitmap& Bitmap)
{
    Clear();
    std::array<TRGBQuad, 256> Quads{};
    const int N = IsPalettedFormat(Bitmap.PixelFormat()) ? static_cast<int>(std::min<std::size_t>(Bitmap.Palette().size(), 256)) : 0;
    for (int Index = 0; Index < N; ++Index) {
        const TPaletteEntry& Entry = Bitmap.Palette()[static_cast<std::size_t>(Index)];
        Quads[static_cast<std::size_t>(Index)] = {Entry.peBlue, Entry.peGreen, Entry.peRed, 0};
    }
    ImportColorTable(Quads.data(), N);
    Changed();
}

std::unique_ptr<TPalette> TGIFColorMap::ExportPalette() const
{
    if (FCount == 0)
        return nullptr;
    auto Palette = std::make_unique<TPalette>(static_cast<std::size_t>(FCount));
    for (int Index = 0; Index < FCount; ++Index) {
        const TGIFColor& Entry = FData[static_cast<std::size_t>(Index)];
        (*Palette)[static_cast<std::size_t>(Index)] = {Entry.Red, Entry.Green, Entry.Blue, PC_NOCOLLAPSE};
    }
    return Palette;
}
