#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gif/color/ColorLookup.h"
#include "gif/model/GIFTypes.h"

// A weighted error sum divided as the ditherers read it: (Sum + Divisor div 2) / Divisor,
// truncating toward zero also for negative sums.
inline int ScaledError(std::int32_t Sum, int Divisor)
{
    return (Sum + Divisor / 2) / Divisor;
}

// Maps pixels to palette indices row by row in serpentine order: row 0 left to right, row 1
// right to left, and so on. The caller visits Column, stepping by Direction, then calls NextLine.
// The base class only looks colors up; the subclasses diffuse each pixel's error by a kernel.
// A keyed pixel takes the lookup's key entry and neither uses nor passes on error.
class TDitherEngine {
public:
    TDitherEngine(int Width, TColorLookup& Lookup)
        : FLookup(Lookup), FWidth(Width), FKeyIndex(static_cast<std::uint8_t>(std::max(Lookup.KeyIndex(), 0)))
    {
    }
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    virtual std::uint8_t Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                                std::uint8_t& B);
    // The keyed pixel at Column: the key's entry, and an error of zero to its neighbours.
    virtual std::uint8_t DitherKeyed();
    virtual void NextLine();
    // Maps one row of 24-bit pixels (blue, green, red) into Target, exactly as calling Dither for
    // each pixel from Column in Direction would, and DitherKeyed for each pixel Keyed flags (a
    // row of flags, or null: none); the caller still calls NextLine after it.
    virtual void DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed = nullptr);

    int Direction() const { return FDirection; }
    int Column() const { return FColumn; }
    int Width() const { return FWidth; }

protected:
    void NextColumn() { FColumn += FDirection; }

    int FDirection = 1;
    int FColumn = 0;
    TColorLookup& FLookup;
    int FWidth;
    std::uint8_t FKeyIndex;
};

// Floyd–Steinberg, divisor 16, with one shared error row per channel and carries that pipeline
// the next row's sums.
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int Width, TColorLookup& Lookup);
    std::uint8_t Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
    std::uint8_t DitherKeyed() override;
    void NextLine() override;

private:
    // Sends the current pixel's error (value minus entry, per channel) down the pipeline.
    void PassOn(const int* Errors);

    struct TChannel {
        std::vector<std::int32_t> Errors;
        std::int32_t CurrentError = 0;    // weighted error for the next pixel of the row
        std::int32_t BelowError = 0;      // the previous pixel's error, still owed to the next row
        std::int32_t BelowPrevError = 0;  // next-row sum pending from the two previous pixels
    };
    std::array<TChannel, 3> FChannels;
    int FCursor = 0;  // row entry of the current pixel
};

// The diffusing ditherers with rows ahead: each channel keeps the current row and the rows it
// pushes error onto, as weighted sums divided only when read. Margins on both sides take the
// weights aimed beyond the edges, so no edge needs a test.
class TRowsDitherer : public TDitherEngine {
public:
    std::uint8_t Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                        std::uint8_t& B) override;
    void NextLine() override;
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed = nullptr) override;

    static constexpr int MaxRows = 4;
    using TRows = std::array<std::int32_t*, MaxRows>;  // current row first

protected:
    TRowsDitherer(int Width, TColorLookup& Lookup, int Rows, int Margin, int Divisor);

    // Adds the kernel's share of each channel's Error around Position (the current pixel's
    // entry); offsets run in the scan direction D. Called only when some channel has an error.
    virtual void DistributeError(const std::array<TRows, 3>& Rows, int Position, int D, const int* Errors) = 0;

    int Divisor;

    // One pixel with the divisor as a constant (the division compiles to a few shifts), a
    // lookup of a known class and a kernel the compiler can inline.
    template <int KnownDivisor, typename TLookup, typename TKernel>
    std::uint8_t DitherPixel(TLookup& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                             std::uint8_t& G, std::uint8_t& B, TKernel&& Distribute);
    template <int KnownDivisor, typename TLookup, typename TKernel>
    void RowLoop(TLookup& Lookup, const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed, TKernel&& Distribute);

private:
    template <int KnownDivisor>
    void GenericRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed);

private:
    int FMargin;
    int FRows;
    std::vector<std::int32_t> FStorage;
    std::array<TRows, 3> FRowOf{};
};

class TBurkesDitherer final : public TRowsDitherer {
public:
    TBurkesDitherer(int Width, TColorLookup& Lookup) : TRowsDitherer(Width, Lookup, 2, 2, 32) {}
    // The export's path: the kernel inlined, and the octree palette's lookup called directly.
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed = nullptr) override;

protected:
    void DistributeError(const std::array<TRows, 3>& Rows, int Position, int D, const int* Errors) override;
};

// The 5 × 3 kernels: current row, next row and the row after, two columns each side.
class T5by3Ditherer : public TRowsDitherer {
protected:
    T5by3Ditherer(int Width, TColorLookup& Lookup, int ADivisor) : TRowsDitherer(Width, Lookup, 3, 2, ADivisor) {}
};

class TStuckiDitherer final : public T5by3Ditherer {
public:
    TStuckiDitherer(int Width, TColorLookup& Lookup) : T5by3Ditherer(Width, Lookup, 42) {}

protected:
    void DistributeError(const std::array<TRows, 3>& Rows, int Position, int D, const int* Errors) override;
};

class TSierraDitherer final : public T5by3Ditherer {
public:
    TSierraDitherer(int Width, TColorLookup& Lookup) : T5by3Ditherer(Width, Lookup, 32) {}

protected:
    void DistributeError(const std::array<TRows, 3>& Rows, int Position, int D, const int* Errors) override;
};

class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int Width, TColorLookup& Lookup) : T5by3Ditherer(Width, Lookup, 48) {}

protected:
    void DistributeError(const std::array<TRows, 3>& Rows, int Position, int D, const int* Errors) override;
};

class TSteveArcheDitherer final : public TRowsDitherer {
public:
    TSteveArcheDitherer(int Width, TColorLookup& Lookup) : TRowsDitherer(Width, Lookup, 4, 3, 200) {}

protected:
    void DistributeError(const std::array<TRows, 3>& Rows, int Position, int D, const int* Errors) override;
};

// For a palette that holds most colors of a screen exactly: a pixel whose own color the palette
// holds takes that entry and, like a keyed pixel, neither takes nor passes on error; only the
// others (where Plan finds that it helps) are diffused, among themselves, with Sierra's light
// kernel (half the error to the next pixel, a quarter to each of the two below it, rows in turn
// each way), Share sixteenths of each error passed on. Flat colors stay exact beside a photo or
// a gradient, which is dithered.
class TInexactDitherer final : public TDitherEngine {
public:
    // Palette: the lookup's, whose colors are the exact ones.
    TInexactDitherer(int Width, TColorLookup& Lookup, const TPalette& Palette, int Share);
    // Decides, for each block of BlockSize × BlockSize pixels of a bitmap of Height rows (24-bit
    // rows from SourceRow, keyed flags from KeyedRow or none), whether dithering helps there:
    // where its inexact pixels are smooth (on average no more than SmoothStep apart from the pixel
    // before, the three channels added: gradients, skies, most video), whose nearest entries would
    // make bands, or where those entries leave the block's mean color off by more than MeanOff in
    // a channel; not where the picture's own grain already spreads their errors (noise, texture,
    // the edges of text), whose pixels then take their nearest entries. Unplanned, every inexact
    // pixel is dithered.
    void Plan(int Height, const std::function<const std::uint8_t*(int)>& SourceRow, const std::function<const std::uint8_t*(int)>& KeyedRow);
    void DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed = nullptr) override;
    void NextLine() override;

    static constexpr int WholeError = 16;
    static constexpr int BlockSize = 8, MeanOff = 2, SmoothStep = 6;

private:
    // The entry of a color the palette holds exactly (as the lookup answers it), else -1: from a
    // table small enough to stay in the nearest cache, where the lookup's own is not.
    int ExactEntry(std::uint32_t Color) const;

    static constexpr int ExactSlotBits = 10, MaybeExactBits = 16;
    // A bit per hash of a color the palette may hold: most colors it lacks are told by one load.
    std::array<std::uint64_t, (1 << MaybeExactBits) / 64> FMaybeExact{};
    std::array<std::uint32_t, 1 << ExactSlotBits> FExactColors{};  // the color plus 1 << 24; 0: free
    std::array<std::uint8_t, 1 << ExactSlotBits> FExactEntries{};
    int FShare;
    // Per channel, the error owed to the current row and to the next, in sixteenths times four,
    // with a column of margin each side.
    std::array<std::vector<std::int32_t>, 3> FThisRow, FNextRow;
    int FRow = 0;
    int FBlocksAcross;
    std::vector<std::uint8_t> FBlockDithers;  // per block, row by row: empty when unplanned
};

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMode Mode, int Width, TColorLookup& Lookup);
