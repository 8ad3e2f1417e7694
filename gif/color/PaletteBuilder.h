#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/Bitmap.h"

// A palette made for a whole recording rather than frame by frame: the colors are counted over
// every frame, each pixel as often as the time it is shown, and the palette is chosen for the
// sum. Unchanged screen colors then keep their entry from frame to frame.

// A color (bytes red, green, blue in the low three of 0x00BBGGRR) and how much it counts.
struct TWeightedColor {
    std::uint32_t Color = 0;
    std::uint64_t Weight = 0;
};

// Counts the colors shown: exactly while there are few of them, and always in cells of
// 4×4×4 colors (6 bits a channel), each keeping the weighted sum of its colors so that its mean
// is exact.
class TColorHistogram {
public:
    // The distinct colors counted one by one at most; beyond, only the cells count.
    static constexpr std::size_t ExactLimit = 8192;

    TColorHistogram();
    ~TColorHistogram();
    TColorHistogram(TColorHistogram&&) noexcept;
    TColorHistogram& operator=(TColorHistogram&&) noexcept;

    // Counts every pixel of Frame (32 or 24 bits a pixel) Weight times; runs of one color within
    // a row are counted at once. With Previous (the frame before, of the same size and format),
    // only the pixels that differ from it. Returns the number of pixels counted.
    std::uint64_t Add(const TBitmap& Frame, std::uint64_t Weight, const TBitmap* Previous = nullptr);
    // Counts each pixel of Frame that differs from Previous (of the same size and format) twice:
    // its color in Frame Came times, its color in Previous Went times. Weights add up modulo
    // 2^64, so that a count may be taken back later by adding its negation: what a color counts
    // in the end must not be negative.
    void AddChanges(const TBitmap& Frame, const TBitmap& Previous, std::uint64_t Came, std::uint64_t Went);
    // Adds what Other counted.
    void Merge(const TColorHistogram& Other);

    // True while every distinct color is known.
    bool Exact() const { return FExact; }
    // The colors counted: each distinct color while Exact(), else the mean of each cell that
    // counted any, weighted as the cell. In the order of their colors.
    std::vector<TWeightedColor> Colors() const;
    std::uint64_t TotalWeight() const { return FTotal; }

private:
    struct TCell {
        std::uint64_t Weight = 0;
        std::uint64_t Red = 0, Green = 0, Blue = 0;  // sums of the colors, each times its weight
    };
    void Count(std::uint32_t Color, std::uint64_t Weight);
    // A run of one color within a row, counted at once: when another color follows, or at its end.
    struct TRun {
        std::uint64_t Weight;
        std::uint32_t Color = 0;
        std::uint64_t Length = 0;
        void Take(TColorHistogram& Histogram, std::uint32_t Next);
        void End(TColorHistogram& Histogram);
    };

    std::unique_ptr<TCell[]> FCells;  // 2^18 cells
    std::unordered_map<std::uint32_t, std::uint64_t> FExactColors;
    bool FExact = true;
    std::uint64_t FTotal = 0;
};

// A palette of at most MaxColors (1 to 256) entries for Colors, as 0x00BBGGRR values: the colors
// themselves when there are no more than MaxColors of them; otherwise boxes of colors split where
// it takes the most squared error away (weighted), their means, then refined by k-means (each
// color to its nearest entry, each entry to the weighted mean of its colors) until nothing moves
// or a few rounds have passed. The entries come in order of use (each color counted for its
// nearest entry), the most used first, so that frames of common colors use low indices.
// Deterministic: the same colors give the same palette.
std::vector<std::uint32_t> BuildPalette(const std::vector<TWeightedColor>& Colors, int MaxColors);

// The weighted squared error (summed over the channels) of showing each color as its nearest
// entry of Palette: what the palette costs these colors.
double PaletteError(const std::vector<TWeightedColor>& Colors, const std::vector<std::uint32_t>& Palette);

// Palette (0x00BBGGRR entries) ordered by how much of Colors each entry stands for, the nearest
// entry counting for a color that has none of its own; entries that stand for none keep their
// order after the others. With the changing pixels of a recording as Colors, the entries its
// frames use most come first, and a frame of them codes in fewer bits.
std::vector<std::uint32_t> OrderedByUse(std::vector<std::uint32_t> Palette, const TColorHistogram& Colors);
