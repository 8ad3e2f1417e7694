#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gif/model/GIFTypes.h"
#include "core/Palette.h"

// The palette entry that keyed pixels take (pixels that stand for no color of their own, such as
// the export's unchanged pixels) and that no other pixel may get.
struct TKeyEntry {
    int Index = -1;  // -1: no key
    // A key color keeps every entry of its color from the other pixels; a key by position only
    // its own entry, so that a pixel of the same color still finds another one.
    bool AllOfItsColor = false;
};

// The first entry of Color in Palette, keeping every entry of that color; no key when it has none.
TKeyEntry KeyEntryOfColor(const TPalette& Palette, TColor Color);

// Maps a 24-bit color to a palette index and reports that entry's own color, from which the
// ditherers compute their error.
//
// Keyed pixels never come to the lookup (the ditherers give them the key's entry); every other
// color is looked up among the entries that are not the key's. The lookups that search their
// palette (fast and slow) honour any key; the arithmetic ones answer by formula and take only a
// key past the entries they answer with (an entry added for it).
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
    // The key's entry, or -1: no key.
    int KeyIndex() const { return FKeyIndex; }

protected:
    // Marks the entries that ordinary colors must not get.
    void SetKey(const TPalette& Palette, TKeyEntry Key);
    // For the arithmetic lookups: a key they might answer with keys nothing.
    void SetKeyBeyondAnswers(const TPalette& Palette, TKeyEntry Key)
    {
        if (Key.Index >= FColors)
            SetKey(Palette, Key);
    }
    bool IsKeyEntry(int Index) const { return FKeyEntries[static_cast<std::size_t>(Index)]; }

    int FColors = 0;
    int FKeyIndex = -1;
    std::array<bool, 256> FKeyEntries{};
};

// For image-specific palettes: one search per 5-5-5 bucket, remembered for the whole bucket. The
// first color that falls into an unknown bucket decides it, so answers depend on query order.
class TFastColorLookup final : public TColorLookup {
public:
    explicit TFastColorLookup(const TPalette& Palette, TKeyEntry Key = {});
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

// The slot of a 24-bit color (0x00BBGGRR) in a table of 2^Bits, by a multiplicative hash.
inline std::size_t ColorSlot(std::uint32_t Color, int Bits)
{
    return (Color * 2654435761u) >> (32 - Bits);
}

// The search of a nearest-color lookup: per 4-4-4 box of colors, the entries that can be nearest
// to some color in it, in index order, built a box at a time as colors come or all at once.
class TNearestCandidates {
public:
    // Entries flagged in Excluded (the key's) are never candidates.
    TNearestCandidates(const std::vector<TPaletteEntry>& Entries, const std::array<bool, 256>& Excluded);

    static int BoxOf(int Red, int Green, int Blue) { return (Red >> 4) | ((Green >> 4) << 4) | ((Blue >> 4) << 8); }
    bool Built(int Box) const { return FBoxStart[static_cast<std::size_t>(Box)] >= 0; }
    void Build(int Box);
    void BuildAll();
    // The nearest entry (the smallest squared distance, the lowest index on ties; an exact match
    // first) among the candidates of the color's box, which must be built; 0 when there are none.
    int Search(int Red, int Green, int Blue) const;

private:
    static constexpr int BoxCount = 4096;
    std::vector<TPaletteEntry> FEntries;
    std::vector<std::int32_t> FBoxStart;  // -1: not built yet
    std::vector<std::uint16_t> FBoxSize;
    std::vector<std::uint8_t> FCandidates;
    // The entries' channels, red, green and blue, each in a row of its own; per entry, 0, or for
    // an excluded one a distance beyond any; the nearest distances of the box being built.
    std::array<std::vector<int>, 3> FEntryChannels;
    std::vector<int> FExcludedDistance;
    std::vector<int> FNearDistance;
};

// The nearest entries of one palette (no key among its entries), shared by the lookups of the
// many frames of a recording, reduced on several threads at once: every box is built up front,
// and an answer found for one frame serves the next. An answer is one 32-bit word, the color and
// its entry, written and read whole without a lock: a word another thread replaced is a miss.
class TSharedNearest {
public:
    explicit TSharedNearest(const TPalette& Palette);
    // Whether a lookup over Entries, with Excluded flagged, answers as this one: the same entries
    // first, and only excluded ones after them.
    bool Serves(const std::vector<TPaletteEntry>& Entries, const std::array<bool, 256>& Excluded) const;
    int Nearest(int Red, int Green, int Blue) const;

private:
    static constexpr int AnswerBits = 15;
    static constexpr std::uint32_t NoAnswer = 0xFFFFFFFF;
    std::vector<TPaletteEntry> FEntries;
    TNearestCandidates FCandidates;
    std::unique_ptr<std::atomic<std::uint32_t>[]> FAnswers;
};

// The platform's nearest color: an exact match first, else the smallest squared distance, the
// lowest index on ties. Answers are exact; a per-color cache and per-box candidate lists keep it
// from searching the whole palette for every pixel. Given a TSharedNearest that serves its
// palette, it asks that instead.
class TSlowColorLookup final : public TColorLookup {
public:
    // The palette (and Shared) must outlive the lookup.
    explicit TSlowColorLookup(const TPalette& Palette, TKeyEntry Key = {}, const TSharedNearest* Shared = nullptr);
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;

private:
    int Nearest(int Red, int Green, int Blue);

    const TPalette& Palette;
    std::vector<TPaletteEntry> PaletteEntries;
    const TSharedNearest* FShared = nullptr;
    std::optional<TNearestCandidates> FCandidates;  // when nothing shared serves

    struct TCachedColor {
        std::uint32_t Color = 0xFFFFFFFF;  // no 24-bit color has this value
        std::uint8_t Index = 0;
    };
    static constexpr int CacheBits = 14;
    std::vector<TCachedColor> FColorCache;
};

class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(const TPalette& Palette, TKeyEntry Key = {}) : TColorLookup(Palette)
    {
        FColors = 216;
        SetKeyBeyondAnswers(Palette, Key);
    }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
};

class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(const TPalette& Palette, TKeyEntry Key = {}) : TColorLookup(Palette)
    {
        FColors = 256;
        SetKeyBeyondAnswers(Palette, Key);
    }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
};

class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(const TPalette& Palette, TKeyEntry Key = {}) : TColorLookup(Palette)
    {
        FColors = 2;
        SetKeyBeyondAnswers(Palette, Key);
    }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
};

// The lookup each reduction pairs with its palette.
std::unique_ptr<TColorLookup> CreateLookup(TColorReduction Reduction, const TPalette& Palette, TKeyEntry Key = {},
                                          const TSharedNearest* Shared = nullptr);
