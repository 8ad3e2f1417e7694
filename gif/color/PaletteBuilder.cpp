#include "gif/color/PaletteBuilder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "core/Exceptions.h"

namespace {

constexpr int CellCount = 1 << 18;

int CellOf(std::uint32_t Color)
{
    return static_cast<int>(((Color & 0xFC) >> 2) | ((Color & 0xFC00) >> 4) | ((Color & 0xFC0000) >> 6));
}

std::array<int, 3> Channels(std::uint32_t Color)
{
    return {static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF), static_cast<int>((Color >> 16) & 0xFF)};
}

std::uint32_t Packed(const std::array<int, 3>& Channel)
{
    return static_cast<std::uint32_t>(Channel[0]) | (static_cast<std::uint32_t>(Channel[1]) << 8) |
           (static_cast<std::uint32_t>(Channel[2]) << 16);
}

int Distance(const std::array<int, 3>& A, const std::array<int, 3>& B)
{
    const int R = A[0] - B[0], G = A[1] - B[1], Bl = A[2] - B[2];
    return R * R + G * G + Bl * Bl;
}

// The entry of Palette nearest to Color by squared distance, the lowest index on ties.
int NearestEntry(const std::array<int, 3>& Color, const std::vector<std::array<int, 3>>& Palette)
{
    int Best = 0, BestDistance = std::numeric_limits<int>::max();
    for (std::size_t Index = 0; Index < Palette.size(); ++Index) {
        const int Each = Distance(Color, Palette[Index]);
        if (Each < BestDistance) {
            BestDistance = Each;
            Best = static_cast<int>(Index);
        }
    }
    return Best;
}

// A run of colors (in the working array) that one palette entry will stand for.
struct TBox {
    std::size_t Begin = 0, End = 0;
    double Error = 0;  // the weighted squared error of showing them all as their mean
};

struct TEntry {
    std::array<int, 3> Channel;
    double Weight;
};

// Weighted sums of a run of entries: of the weights, of each channel and of each channel squared.
struct TSums {
    double Weight = 0;
    std::array<double, 3> Sum{}, Square{};
    void Add(const TEntry& Entry)
    {
        Weight += Entry.Weight;
        for (int Axis = 0; Axis < 3; ++Axis) {
            Sum[Axis] += Entry.Weight * Entry.Channel[Axis];
            Square[Axis] += Entry.Weight * Entry.Channel[Axis] * Entry.Channel[Axis];
        }
    }
    double Error() const
    {
        if (Weight <= 0)
            return 0;
        double Total = 0;
        for (int Axis = 0; Axis < 3; ++Axis)
            Total += Square[Axis] - Sum[Axis] * Sum[Axis] / Weight;
        return std::max(0.0, Total);
    }
    std::array<int, 3> Mean() const
    {
        std::array<int, 3> Channel{};
        for (int Axis = 0; Axis < 3; ++Axis)
            Channel[Axis] = std::clamp(static_cast<int>(Sum[Axis] / Weight + 0.5), 0, 255);
        return Channel;
    }
};

TSums SumsOf(const std::vector<TEntry>& Entries, std::size_t Begin, std::size_t End)
{
    TSums Sums;
    for (std::size_t Index = Begin; Index < End; ++Index)
        Sums.Add(Entries[Index]);
    return Sums;
}

// Splits Box where the two halves leave the least error: along the channel that varies most,
// at the best place in the colors sorted by it. False when the box holds one color.
bool Split(std::vector<TEntry>& Entries, const TBox& Box, TBox& Lower, TBox& Upper)
{
    if (Box.End - Box.Begin < 2)
        return false;
    const TSums Whole = SumsOf(Entries, Box.Begin, Box.End);
    int Axis = 0;
    double Widest = -1;
    for (int Each = 0; Each < 3; ++Each) {
        const double Variance = Whole.Square[Each] - Whole.Sum[Each] * Whole.Sum[Each] / Whole.Weight;
        if (Variance > Widest) {
            Widest = Variance;
            Axis = Each;
        }
    }
    const auto First = Entries.begin() + static_cast<std::ptrdiff_t>(Box.Begin), Last = Entries.begin() + static_cast<std::ptrdiff_t>(Box.End);
    // Ties by the other channels, so that the order (and the palette) never depends on the sort.
    std::sort(First, Last, [Axis](const TEntry& A, const TEntry& B) {
        return std::tie(A.Channel[Axis], A.Channel[(Axis + 1) % 3], A.Channel[(Axis + 2) % 3]) <
               std::tie(B.Channel[Axis], B.Channel[(Axis + 1) % 3], B.Channel[(Axis + 2) % 3]);
    });
    TSums Below;
    double BestError = std::numeric_limits<double>::max();
    std::size_t BestAt = Box.Begin + 1;
    for (std::size_t At = Box.Begin + 1; At < Box.End; ++At) {
        Below.Add(Entries[At - 1]);
        // Only between different values of the channel: equal ones stay together.
        if (Entries[At].Channel[Axis] == Entries[At - 1].Channel[Axis])
            continue;
        TSums Above = Whole;
        Above.Weight -= Below.Weight;
        for (int Each = 0; Each < 3; ++Each) {
            Above.Sum[Each] -= Below.Sum[Each];
            Above.Square[Each] -= Below.Square[Each];
        }
        const double Error = Below.Error() + Above.Error();
        if (Error < BestError) {
            BestError = Error;
            BestAt = At;
        }
    }
    if (BestError == std::numeric_limits<double>::max())
        return false;  // one value of the channel that varies most: one color
    Lower = {Box.Begin, BestAt, SumsOf(Entries, Box.Begin, BestAt).Error()};
    Upper = {BestAt, Box.End, SumsOf(Entries, BestAt, Box.End).Error()};
    return true;
}

} // namespace

TColorHistogram::TColorHistogram() : FCells(new TCell[CellCount]) {}
TColorHistogram::~TColorHistogram() = default;
TColorHistogram::TColorHistogram(TColorHistogram&&) noexcept = default;
TColorHistogram& TColorHistogram::operator=(TColorHistogram&&) noexcept = default;

void TColorHistogram::Count(std::uint32_t Color, std::uint64_t Weight)
{
    TCell& Cell = FCells[static_cast<std::size_t>(CellOf(Color))];
    Cell.Weight += Weight;
    Cell.Red += (Color & 0xFF) * Weight;
    Cell.Green += ((Color >> 8) & 0xFF) * Weight;
    Cell.Blue += ((Color >> 16) & 0xFF) * Weight;
    FTotal += Weight;
    if (FExact) {
        FExactColors[Color] += Weight;
        if (FExactColors.size() > ExactLimit) {
            FExact = false;
            FExactColors = {};
        }
    }
}

namespace {

// The color of a pixel of 24 or 32 bits (blue, green, red first) as 0x00BBGGRR.
std::uint32_t PixelColor(const std::uint8_t* Pixel)
{
    return static_cast<std::uint32_t>(Pixel[2]) | (static_cast<std::uint32_t>(Pixel[1]) << 8) | (static_cast<std::uint32_t>(Pixel[0]) << 16);
}

bool SamePixel(const std::uint8_t* Pixel, const std::uint8_t* Before)
{
    return Pixel[0] == Before[0] && Pixel[1] == Before[1] && Pixel[2] == Before[2];
}

// Whole rows alike, the byte after each pixel too: most rows of a screen that changed little.
bool SameRow(const std::uint8_t* Row, const std::uint8_t* Before, int Width, int Bytes)
{
    return std::memcmp(Row, Before, static_cast<std::size_t>(Width) * static_cast<std::size_t>(Bytes)) == 0;
}

} // namespace

void TColorHistogram::TRun::Take(TColorHistogram& Histogram, std::uint32_t Next)
{
    if (Length > 0 && Next != Color) {
        Histogram.Count(Color, Length * Weight);
        Length = 0;
    }
    Color = Next;
    ++Length;
}

void TColorHistogram::TRun::End(TColorHistogram& Histogram)
{
    if (Length > 0)
        Histogram.Count(Color, Length * Weight);
    Length = 0;
}

std::uint64_t TColorHistogram::Add(const TBitmap& Frame, std::uint64_t Weight, const TBitmap* Previous)
{
    const int Bytes = Frame.PixelFormat() == pf24bit ? 3 : 4;
    std::uint64_t Counted = 0;
    if (Previous != nullptr && (Previous->Width() != Frame.Width() || Previous->Height() != Frame.Height() ||
                                Previous->PixelFormat() != Frame.PixelFormat()))
        Previous = nullptr;
    TRun Run{Weight};
    for (int Y = 0; Y < Frame.Height(); ++Y) {
        const std::uint8_t* Pixel = Frame.Scanline(Y);
        const std::uint8_t* Before = Previous != nullptr ? Previous->Scanline(Y) : nullptr;
        if (Before != nullptr && SameRow(Pixel, Before, Frame.Width(), Bytes))
            continue;
        for (int X = 0; X < Frame.Width(); ++X, Pixel += Bytes) {
            if (Before != nullptr) {
                const bool Same = SamePixel(Pixel, Before);
                Before += Bytes;
                if (Same)
                    continue;
            }
            Run.Take(*this, PixelColor(Pixel));
            ++Counted;
        }
        Run.End(*this);
    }
    return Counted;
}

void TColorHistogram::AddChanges(const TBitmap& Frame, const TBitmap& Previous, std::uint64_t Came, std::uint64_t Went)
{
    const int Bytes = Frame.PixelFormat() == pf24bit ? 3 : 4;
    if (Previous.Width() != Frame.Width() || Previous.Height() != Frame.Height() || Previous.PixelFormat() != Frame.PixelFormat())
        throw EInvalidGraphicOperation("only frames of one size and format are compared");
    // Runs of one color among the changed pixels, in each frame, are counted at once.
    TRun New{Came}, Old{Went};
    for (int Y = 0; Y < Frame.Height(); ++Y) {
        const std::uint8_t* Pixel = Frame.Scanline(Y);
        const std::uint8_t* Before = Previous.Scanline(Y);
        if (SameRow(Pixel, Before, Frame.Width(), Bytes))
            continue;
        for (int X = 0; X < Frame.Width(); ++X, Pixel += Bytes, Before += Bytes) {
            if (SamePixel(Pixel, Before))
                continue;
            New.Take(*this, PixelColor(Pixel));
            Old.Take(*this, PixelColor(Before));
        }
        New.End(*this);
        Old.End(*this);
    }
}

void TColorHistogram::Merge(const TColorHistogram& Other)
{
    for (int Index = 0; Index < CellCount; ++Index) {
        TCell& Cell = FCells[static_cast<std::size_t>(Index)];
        const TCell& Theirs = Other.FCells[static_cast<std::size_t>(Index)];
        Cell.Weight += Theirs.Weight;
        Cell.Red += Theirs.Red;
        Cell.Green += Theirs.Green;
        Cell.Blue += Theirs.Blue;
    }
    FTotal += Other.FTotal;
    if (FExact && !Other.FExact) {
        FExact = false;
        FExactColors = {};
    }
    if (!FExact)
        return;
    for (const auto& [Color, Weight] : Other.FExactColors)
        FExactColors[Color] += Weight;
    if (FExactColors.size() > ExactLimit) {
        FExact = false;
        FExactColors = {};
    }
}

std::vector<TWeightedColor> TColorHistogram::Colors() const
{
    std::vector<TWeightedColor> Result;
    if (FExact) {
        Result.reserve(FExactColors.size());
        for (const auto& [Color, Weight] : FExactColors)
            Result.push_back({Color, Weight});
    } else {
        for (int Index = 0; Index < CellCount; ++Index) {
            const TCell& Cell = FCells[static_cast<std::size_t>(Index)];
            if (Cell.Weight == 0)
                continue;
            const auto Mean = [&](std::uint64_t Sum) { return static_cast<int>((Sum + Cell.Weight / 2) / Cell.Weight); };
            Result.push_back({Packed({Mean(Cell.Red), Mean(Cell.Green), Mean(Cell.Blue)}), Cell.Weight});
        }
    }
    std::sort(Result.begin(), Result.end(), [](const TWeightedColor& A, const TWeightedColor& B) { return A.Color < B.Color; });
    return Result;
}

namespace {

// Palette in order of use by Colors (each color counted for its nearest entry), the most used
// first; equal use in the order of the colors.
std::vector<std::uint32_t> InOrderOfUse(const std::vector<TWeightedColor>& Colors, std::vector<std::uint32_t> Palette)
{
    std::vector<std::array<int, 3>> Entries;
    for (const std::uint32_t Each : Palette)
        Entries.push_back(Channels(Each));
    std::vector<std::uint64_t> Use(Palette.size(), 0);
    for (const TWeightedColor& Each : Colors)
        Use[static_cast<std::size_t>(NearestEntry(Channels(Each.Color), Entries))] += Each.Weight;
    std::vector<std::size_t> Order(Palette.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) { return Use[A] > Use[B]; });
    std::vector<std::uint32_t> Ordered;
    for (const std::size_t Index : Order)
        Ordered.push_back(Palette[Index]);
    return Ordered;
}

} // namespace

std::vector<std::uint32_t> BuildPalette(const std::vector<TWeightedColor>& Colors, int MaxColors)
{
    MaxColors = std::clamp(MaxColors, 1, 256);
    std::vector<std::uint32_t> Palette;
    if (Colors.size() <= static_cast<std::size_t>(MaxColors)) {
        for (const TWeightedColor& Each : Colors)
            Palette.push_back(Each.Color);
        std::sort(Palette.begin(), Palette.end());
        return InOrderOfUse(Colors, std::move(Palette));
    }
    std::vector<TEntry> Entries;
    Entries.reserve(Colors.size());
    for (const TWeightedColor& Each : Colors)
        Entries.push_back({Channels(Each.Color), static_cast<double>(std::max<std::uint64_t>(Each.Weight, 1))});

    // Boxes: always split the one whose colors lose the most by sharing one entry.
    std::vector<TBox> Boxes{{0, Entries.size(), SumsOf(Entries, 0, Entries.size()).Error()}};
    while (Boxes.size() < static_cast<std::size_t>(MaxColors)) {
        auto Worst = std::max_element(Boxes.begin(), Boxes.end(), [](const TBox& A, const TBox& B) { return A.Error < B.Error; });
        TBox Lower, Upper;
        if (Worst->Error <= 0 || !Split(Entries, *Worst, Lower, Upper))
            break;
        *Worst = Lower;
        Boxes.push_back(Upper);
    }
    std::vector<std::array<int, 3>> Centres;
    for (const TBox& Box : Boxes)
        Centres.push_back(SumsOf(Entries, Box.Begin, Box.End).Mean());

    // K-means: each color to its nearest entry, each entry to the mean of its colors, until
    // a round takes less than a thousandth of the error away.
    double LastError = std::numeric_limits<double>::max();
    for (int Round = 0; Round < 30; ++Round) {
        std::vector<TSums> Members(Centres.size());
        double Error = 0;
        for (const TEntry& Entry : Entries) {
            const int Nearest = NearestEntry(Entry.Channel, Centres);
            Error += Entry.Weight * Distance(Entry.Channel, Centres[static_cast<std::size_t>(Nearest)]);
            Members[static_cast<std::size_t>(Nearest)].Add(Entry);
        }
        if (Error >= LastError * 0.999)
            break;
        LastError = Error;
        for (std::size_t Entry = 0; Entry < Centres.size(); ++Entry)
            if (Members[Entry].Weight > 0)
                Centres[Entry] = Members[Entry].Mean();
    }
    for (const auto& Centre : Centres)
        Palette.push_back(Packed(Centre));
    // Two entries may have come to one color: one is enough.
    std::sort(Palette.begin(), Palette.end());
    Palette.erase(std::unique(Palette.begin(), Palette.end()), Palette.end());
    return InOrderOfUse(Colors, std::move(Palette));
}

double PaletteError(const std::vector<TWeightedColor>& Colors, const std::vector<std::uint32_t>& Palette)
{
    std::vector<std::array<int, 3>> Entries;
    for (const std::uint32_t Each : Palette)
        Entries.push_back(Channels(Each));
    double Error = 0;
    for (const TWeightedColor& Each : Colors) {
        const auto Channel = Channels(Each.Color);
        Error += static_cast<double>(Each.Weight) * Distance(Channel, Entries[static_cast<std::size_t>(NearestEntry(Channel, Entries))]);
    }
    return Error;
}

std::vector<std::uint32_t> OrderedByUse(std::vector<std::uint32_t> Palette, const TColorHistogram& Colors)
{
    std::vector<std::uint64_t> Uses(Palette.size(), 0);
    std::unordered_map<std::uint32_t, std::size_t> EntryOf;
    for (std::size_t Entry = 0; Entry < Palette.size(); ++Entry)
        EntryOf.emplace(Palette[Entry], Entry);
    const auto Channel = [](std::uint32_t Color, int Shift) { return static_cast<int>((Color >> Shift) & 0xFF); };
    for (const TWeightedColor& Each : Colors.Colors()) {
        const auto Found = EntryOf.find(Each.Color);
        std::size_t Nearest = 0;
        if (Found != EntryOf.end()) {
            Nearest = Found->second;
        } else {
            int Least = -1;
            for (std::size_t Entry = 0; Entry < Palette.size(); ++Entry) {
                int Distance = 0;
                for (const int Shift : {0, 8, 16}) {
                    const int Difference = Channel(Each.Color, Shift) - Channel(Palette[Entry], Shift);
                    Distance += Difference * Difference;
                }
                if (Least < 0 || Distance < Least) {
                    Least = Distance;
                    Nearest = Entry;
                }
            }
        }
        if (!Palette.empty())
            Uses[Nearest] += Each.Weight;
    }
    std::vector<std::size_t> Order(Palette.size());
    for (std::size_t Entry = 0; Entry < Order.size(); ++Entry)
        Order[Entry] = Entry;
    std::stable_sort(Order.begin(), Order.end(), [&Uses](std::size_t A, std::size_t B) { return Uses[A] > Uses[B]; });
    std::vector<std::uint32_t> Ordered;
    for (const std::size_t Entry : Order)
        Ordered.push_back(Palette[Entry]);
    return Ordered;
}
