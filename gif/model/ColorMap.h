#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gif/model/GIFTypes.h"
#include "core/Color.h"
#include "core/Palette.h"
#include "core/Stream.h"

class TBitmap;
class TGIFHeader;
class TGIFSubImage;

// One color table entry; also the byte order of an entry in a GIF color table.
struct TGIFColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    bool operator==(const TGIFColor&) const = default;
};
static_assert(sizeof(TGIFColor) == 3);

// A device-independent bitmap color: blue, green, red, reserved.
struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};

// One row of the usage table that sorts a map by use.
struct TColorUsage {
    std::int32_t Count = 0;
    std::int32_t Index = 0;
};
using TColorUsageTable = std::array<TColorUsage, 256>;
// Byte at position old: the new position of old entry old.
using TColorTranslation = std::array<std::uint8_t, 256>;

// A GIF color table of at most 256 entries. An empty map (Count 0) stands for no table at all.
class TGIFColorMap : public TPersistent {
public:
    ~TGIFColorMap() override = default;

    virtual void Warning(TGIFSeverity Severity, const std::string& Message) = 0;
    virtual void CountUsage(TColorUsageTable& Table) = 0;
    virtual void RemapPixels(const TColorTranslation& Translation) = 0;
    // Sorts the entries by decreasing use and drops those no pixel uses.
    virtual bool Optimize() = 0;
    virtual void Changed() = 0;

    void Clear();
    void Assign(const TPersistent& Source) override;
    void Reserve(int N);

    int Add(TColor Color);
    int AddUnique(TColor Color);
    int IndexOf(TColor Color) const;
    void Delete(int Index);
    TColor GetColor(int Index);
    void SetColor(int Index, TColor Value);

    static TGIFColor Color2RGB(TColor Color);
    static TColor RGB2Color(const TGIFColor& Entry);

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    bool Optimized() const { return FOptimized; }
    void SetOptimized(bool Value) { FOptimized = Value; }
    int BitsPerPixel() const;
    // The entries; Capacity of them are allocated, Count are valid.
    TGIFColor* Data() { return FData.get(); }
    const TGIFColor* Data() const { return FData.get(); }

    // Writes Count entries padded with black to 2^BitsPerPixel; nothing when empty.
    void SaveToStream(TStream& Stream) const;
    void LoadFromStream(TStream& Stream, int ACount);

    void ImportPalette(const TPalette& Palette);
    void ImportColorTable(const TRGBQuad* Quads, int ACount);
    // Reads the color table of a paletted bitmap (at most 256 colors).
    void ImportDIBColors(const TBitmap& Bitmap);
    // A new palette of the Count entries, or none when the map is empty.
    std::unique_ptr<TPalette> ExportPalette() const;

    std::string ClassName() const override { return "TGIFColorMap"; }

protected:
    // The sort-and-pack shared by both kinds of map.
    bool OptimizeEntries();

private:
    std::unique_ptr<TGIFColor[]> FData;
    int FCount = 0;
    int FCapacity = 0;
    bool FOptimized = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* Header) : FHeader(Header) {}
    TGIFHeader* Header() const { return FHeader; }

    void Warning(TGIFSeverity Severity, const std::string& Message) override;
    void CountUsage(TColorUsageTable& Table) override;
    void RemapPixels(const TColorTranslation& Translation) override;
    bool Optimize() override;
    void Changed() override {}

    std::string ClassName() const override { return "TGIFGlobalColorMap"; }

private:
    TGIFHeader* FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* SubImage) : FSubImage(SubImage) {}
    TGIFSubImage* SubImage() const { return FSubImage; }

    void Warning(TGIFSeverity Severity, const std::string& Message) override;
    void CountUsage(TColorUsageTable& Table) override;
    void RemapPixels(const TColorTranslation& Translation) override;
    bool Optimize() override;
    void Changed() override {}

    std::string ClassName() const override { return "TGIFLocalColorMap"; }

private:
    TGIFSubImage* FSubImage;
};
