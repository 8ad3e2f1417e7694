// Sorting color tables by use and dropping the entries no pixel uses.
#include <algorithm>

#include "gif/model/ColorMap.h"
#include "gif/model/GIFImage.h"

namespace {

// A quicksort by decreasing use. It is not stable: the order it gives equal counts decides the
// entry order in the written file, so these exact steps are kept.
void SortByUsage(TColorUsageTable& Table, int Low, int High)
{
    int I = 0;
    do {
        I = Low;
        int J = High;
        const std::int32_t Pivot = Table[static_cast<std::size_t>((Low + High) / 2)].Count;
        do {
            while (Table[static_cast<std::size_t>(I)].Count > Pivot)
                ++I;
            while (Table[static_cast<std::size_t>(J)].Count < Pivot)
                --J;
            if (I <= J) {
                std::swap(Table[static_cast<std::size_t>(I)], Table[static_cast<std::size_t>(J)]);
                ++I;
                --J;
            }
        } while (I <= J);
        if (Low < J)
            SortByUsage(Table, Low, J);
        Low = I;
    } while (I < High);
}

void ResetUsage(TColorUsageTable& Table, int Count)
{
    for (int Row = 0; Row < Count; ++Row)
        Table[static_cast<std::size_t>(Row)] = {0, Row};
}

void CountFrame(const TGIFSubImage& Frame, TColorUsageTable& Table)
{
    const std::uint8_t* Pixel = Frame.Data();
    if (Pixel == nullptr)
        return;
    const std::size_t Size = static_cast<std::size_t>(Frame.Width()) * static_cast<std::size_t>(Frame.Height());
    // Four sets of counters, so that a run of one index does not wait on its own last increment.
    std::uint32_t Counts[4][256] = {};
    std::size_t Index = 0;
    for (; Index + 4 <= Size; Index += 4) {
        ++Counts[0][Pixel[Index]];
        ++Counts[1][Pixel[Index + 1]];
        ++Counts[2][Pixel[Index + 2]];
        ++Counts[3][Pixel[Index + 3]];
    }
    for (; Index < Size; ++Index)
        ++Counts[0][Pixel[Index]];
    for (std::size_t Entry = 0; Entry < 256; ++Entry)
        Table[Entry].Count += static_cast<std::int32_t>(Counts[0][Entry] + Counts[1][Entry] + Counts[2][Entry] + Counts[3][Entry]);
}

void RemapFrame(TGIFSubImage& Frame, const TColorTranslation& Translation)
{
    if (std::uint8_t* Pixel = Frame.Data()) {
        const std::size_t Size = static_cast<std::size_t>(Frame.Width()) * static_cast<std::size_t>(Frame.Height());
        for (std::size_t Index = 0; Index < Size; ++Index)
            Pixel[Index] = Translation[Pixel[Index]];
    }
    if (Frame.Transparent() && Frame.GraphicControlExtension() != nullptr) {
        TGIFGraphicControlExtension& Control = *Frame.GraphicControlExtension();
        Control.SetTransparentColorIndex(Translation[Control.TransparentColorIndex()]);
    }
}

} // namespace

bool TGIFColorMap::OptimizeEntries()
{
    if (FCount <= 1)
        return false;
    FOptimized = true;

    TColorUsageTable Usage;
    CountUsage(Usage);
    SortByUsage(Usage, 0, FCount - 1);

    bool InPlace = true;
    for (int Row = 0; Row < FCount && InPlace; ++Row)
        InPlace = Usage[static_cast<std::size_t>(Row)].Index == Row;
    if (InPlace)
        return true;

    TColorTranslation Translation{};
    for (int Row = 0; Row < FCount; ++Row)
        Translation[static_cast<std::size_t>(Usage[static_cast<std::size_t>(Row)].Index)] = static_cast<std::uint8_t>(Row);
    RemapPixels(Translation);

    TGIFColor Saved[256];
    std::copy_n(FData.get(), FCount, Saved);
    for (int Old = 0; Old < FCount; ++Old)
        FData[Translation[static_cast<std::size_t>(Old)]] = Saved[Old];

    // Unused entries sorted to the end, where they are dropped.
    for (int Row = 0; Row < FCount; ++Row) {
        if (Usage[static_cast<std::size_t>(Row)].Count == 0) {
            FCount = Row;
            break;
        }
    }
    Changed();
    return true;
}

void TGIFLocalColorMap::CountUsage(TColorUsageTable& Table)
{
    ResetUsage(Table, Count());
    CountFrame(*FSubImage, Table);
}

void TGIFLocalColorMap::RemapPixels(const TColorTranslation& Translation)
{
    RemapFrame(*FSubImage, Translation);
}

bool TGIFLocalColorMap::Optimize()
{
    return OptimizeEntries();
}

void TGIFGlobalColorMap::CountUsage(TColorUsageTable& Table)
{
    ResetUsage(Table, Count());
    const TGIFImageList& Images = FHeader->Image()->Images();
    for (int Index = 0; Index < Images.Count(); ++Index)
        if (&Images.SubImages(Index)->ActiveColorMap() == this)
            CountFrame(*Images.SubImages(Index), Table);
}

void TGIFGlobalColorMap::RemapPixels(const TColorTranslation& Translation)
{
    const TGIFImageList& Images = FHeader->Image()->Images();
    for (int Index = 0; Index < Images.Count(); ++Index)
        if (&Images.SubImages(Index)->ActiveColorMap() == this)
            RemapFrame(*Images.SubImages(Index), Translation);
}

bool TGIFGlobalColorMap::Optimize()
{
    if (FHeader->Image()->Images().Count() == 0)
        return false;
    return OptimizeEntries();
}
