#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gif/model/GIFTypes.h"
#include "core/Palette.h"

// Maps a 24-bit color to a palette index and reports that entry's own color, from which the
// ditherers compute their error.
//
// A key color marks pixels that stand for no color of their own (the export's unchanged pixels):
// a pixel of exactly that color takes the palette's first entry of it, KeyIndex, and never takes
// part in dithering, while every other color is looked up among the remaining entries only.
// The lookups that search their palette (fast and slow) honour a key; the arithmetic ones have none.
class TColorLookup {
public:
    explicit TColorLookup(const TPalette&) {}
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    virtual std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                                std::uint8_t& B) = 0;
    // How many entries the lookup can return; 0 makes it unusable.
    int Colors() const { return FColors; }
    // The first palette entry of the key color, or -1: no key, or none in the palette.
    int KeyIndex() const { return FKeyIndex; }
    TColor KeyColor() const { return FKeyColor; }

protected:
    // Finds the key's entry; true for the entries that ordinary colors must not get.
    void SetKey(const TPalette& Palette, std::optional<TColor> Key);
    bool IsKeyEntry(const TPaletteEntry& Entry) const
    {
        return FKeyIndex >= 0 && RGB(Entry.peRed, Entry.peGreen, Entry.peBlue) == FKeyColor;
    }

    int FColors = 0;
    int FKeyIndex = -1;
    TColor FKeyColor = 0;
};

// For image-specific palettes: one search per 5-5-5 bucket, remembered for the whole bucket. The
// first color that falls into an unknown bucket decides it, so answers depend on query order.
class TFastColorLookup final : public TColorLookup {
public:
    explicit TFastColorLookup(const TPalette& Palette, std::optional<TColor> Key = std::nullopt);
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override
    {
        std::uint16_t& Cached = BucketCache[BucketKey(Red, Green, Blue)];
        if (Cached == 0xFFFF)
            Cached = SearchBucket(Red, Green, Blue);
        const auto Index = static_cast<std::uint8_t>(Cached);
        R = PaletteEntries[Index].peRed;
        G = PaletteEntries[Index].peGreen;
        B = PaletteEntries[Index].peBlue;
        return Index;
    }

    static int BucketKey(int Red, int Green, int Blue) { return (Red >> 3) | ((Green >> 3) << 5) | ((Blue >> 3) << 10); }

private:
    // The nearest entry by the sum of absolute differences, the lowest index on ties.
    std::uint16_t SearchBucket(int Red, int Green, int Blue) const;

    TPaletteEntry PaletteEntries[256] = {};
    std::uint16_t BucketCache[32768];
};

// The platform's nearest color: an exact match first, else the smallest squared distance, the
// lowest index on ties. Answers are exact; a per-color cache and per-bucket candidate lists keep
// it from searching the whole palette for every pixel.
class TSlowColorLookup final : public TColorLookup {
public:
    // The palette must outlive the lookup.
    explicit TSlowColorLookup(const TPalette& Palette, std::optional<TColor> Key = std::nullopt);
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;

private:
    int Nearest(int Red, int Green, int Blue);
    void BuildCandidates(int Bucket);

    const TPalette& Palette;
    std::vector<TPaletteEntry> PaletteEntries;

    struct TCachedColor {
        std::uint32_t Color = 0xFFFFFFFF;  // no 24-bit color has this value
        std::uint8_t Index = 0;
    };
    static constexpr int CacheBits = 14;
    std::vector<TCachedColor> FColorCache;
    // Entries that can be nearest to some color of a bucket (4-4-4 boxes), in index order.
    static constexpr int BucketCount = 4096;
    std::vector<std::int32_t> FBucketStart;  // -1: not built yet
    std::vector<std::uint16_t> FBucketSize;
    std::vector<std::uint8_t> FCandidates;
};

class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(const TPalette& Palette) : TColorLookup(Palette) { FColors = 216; }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
};

class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(const TPalette& Palette) : TColorLookup(Palette) { FColors = 256; }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
};

class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(const TPalette& Palette) : TColorLookup(Palette) { FColors = 2; }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
};

// The lookup each reduction pairs with its palette.
std::unique_ptr<TColorLookup> CreateLookup(TColorReduction Reduction, const TPalette& Palette,
                                           std::optional<TColor> Key = std::nullopt);
