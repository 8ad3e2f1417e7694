#include "gif/color/ColorLookup.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "gif/color/Palettes.h"

TKeyEntry KeyEntryOfColor(const TPalette& Palette, TColor Color)
{
    Color &= 0xFFFFFF;
    const auto End = Palette.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(Palette.size(), 256));
    const auto Found = std::find_if(Palette.begin(), End, [Color](const TPaletteEntry& Entry) {
        return RGB(Entry.peRed, Entry.peGreen, Entry.peBlue) == Color;
    });
    return Found == End ? TKeyEntry{} : TKeyEntry{static_cast<int>(Found - Palette.begin()), true};
}

void TColorLookup::SetKey(const TPalette& Palette, TKeyEntry Key)
{
    FKeyEntries.fill(false);
    FKeyIndex = Key.Index >= 0 && Key.Index < 256 ? Key.Index : -1;
    if (FKeyIndex < 0)
        return;
    FKeyEntries[static_cast<std::size_t>(FKeyIndex)] = true;
    if (!Key.AllOfItsColor || static_cast<std::size_t>(FKeyIndex) >= Palette.size())
        return;
    const TPaletteEntry& KeyEntry = Palette[static_cast<std::size_t>(FKeyIndex)];
    for (std::size_t Index = 0; Index < std::min<std::size_t>(Palette.size(), 256); ++Index) {
        const TPaletteEntry& Entry = Palette[Index];
        FKeyEntries[Index] = FKeyEntries[Index] ||
                             (Entry.peRed == KeyEntry.peRed && Entry.peGreen == KeyEntry.peGreen && Entry.peBlue == KeyEntry.peBlue);
    }
}

// ---- fast lookup ------------------------------------------------------------------------------

TFastColorLookup::TFastColorLookup(const TPalette& Palette, TKeyEntry Key) : TColorLookup(Palette)
{
    FColors = static_cast<int>(std::min<std::size_t>(Palette.size(), 256));
    std::copy_n(Palette.begin(), FColors, PaletteEntries);
    SetKey(Palette, Key);
    std::memset(BucketCache, 0xFF, sizeof(BucketCache));
    // Each bucket that holds palette colors answers with the lowest index among them.
    for (int Index = 0; Index < FColors; ++Index) {
        if (IsKeyEntry(Index))
            continue;
        const TPaletteEntry& Entry = PaletteEntries[Index];
        std::uint16_t& Cached = BucketCache[BucketKey(Entry.peRed, Entry.peGreen, Entry.peBlue)];
        if (Cached == 0xFFFF)
            Cached = static_cast<std::uint16_t>(Index);
    }
}

std::uint16_t TFastColorLookup::SearchBucket(int Red, int Green, int Blue) const
{
    // The first color of a bucket decides the answer for the whole bucket.
    int Best = 0;
    int BestDistance = 3 * 65536;
    for (int Index = 0; Index < FColors; ++Index) {
        if (IsKeyEntry(Index))
            continue;
        const TPaletteEntry& Entry = PaletteEntries[Index];
        const int Distance = std::abs(Entry.peRed - Red) + std::abs(Entry.peGreen - Green) + std::abs(Entry.peBlue - Blue);
        if (Distance < BestDistance) {
            Best = Index;
            BestDistance = Distance;
        }
    }
    return static_cast<std::uint16_t>(Best);
}

// ---- slow (exact nearest) lookup --------------------------------------------------------------

TSlowColorLookup::TSlowColorLookup(const TPalette& APalette, TKeyEntry Key)
    : TColorLookup(APalette),
      Palette(APalette),
      FColorCache(std::size_t{1} << CacheBits),
      FBucketStart(BucketCount, -1),
      FBucketSize(BucketCount, 0)
{
    FColors = static_cast<int>(std::min<std::size_t>(Palette.size(), 256));
    if (FColors > 0)
        PaletteEntries.assign(Palette.begin(), Palette.begin() + FColors);
    SetKey(Palette, Key);
    for (const TPaletteEntry& Entry : PaletteEntries) {
        FEntryChannels[0].push_back(Entry.peRed);
        FEntryChannels[1].push_back(Entry.peGreen);
        FEntryChannels[2].push_back(Entry.peBlue);
        // Set bits beyond any distance keep the key's entries from counting and from being picked.
        FKeyDistance.push_back(IsKeyEntry(static_cast<int>(FKeyDistance.size())) ? 1 << 30 : 0);
    }
}

void TSlowColorLookup::BuildCandidates(int Bucket)
{
    // A color of the box is nearest to an entry no farther from the box than the farthest corner
    // of the box is from the entry that is closest at its worst. Entries stay in index order, so
    // ties still go to the lowest index. The distances are taken over the entries' channels side
    // by side, without a branch: a few vector instructions for several entries at once.
    const int Low[3] = {(Bucket & 15) << 4, ((Bucket >> 4) & 15) << 4, ((Bucket >> 8) & 15) << 4};
    const std::size_t Count = FEntryChannels[0].size();
    FNearDistance.resize(Count);
    int BestWorst = 1 << 30;
    for (std::size_t Index = 0; Index < Count; ++Index) {
        int Near = 0, Far = 0;
        for (int Channel = 0; Channel < 3; ++Channel) {
            const int Lo = Low[Channel], Hi = Low[Channel] + 15, V = FEntryChannels[static_cast<std::size_t>(Channel)][Index];
            const int Inside = std::max(std::max(Lo - V, V - Hi), 0);
            const int Outside = std::max(V - Lo, Hi - V);
            Near += Inside * Inside;
            Far += Outside * Outside;
        }
        FNearDistance[Index] = Near;
        BestWorst = std::min(BestWorst, Far | FKeyDistance[Index]);
    }
    FBucketStart[static_cast<std::size_t>(Bucket)] = static_cast<std::int32_t>(FCandidates.size());
    for (std::size_t Index = 0; Index < Count; ++Index)
        if ((FNearDistance[Index] | FKeyDistance[Index]) <= BestWorst)
            FCandidates.push_back(static_cast<std::uint8_t>(Index));
    FBucketSize[static_cast<std::size_t>(Bucket)] =
        static_cast<std::uint16_t>(FCandidates.size() - static_cast<std::size_t>(FBucketStart[static_cast<std::size_t>(Bucket)]));
}

int TSlowColorLookup::Nearest(int Red, int Green, int Blue)
{
    const auto Color = static_cast<std::uint32_t>(Red | (Green << 8) | (Blue << 16));
    TCachedColor& Cached = FColorCache[(Color * 2654435761u) >> (32 - CacheBits)];
    if (Cached.Color == Color)
        return Cached.Index;

    const int Bucket = (Red >> 4) | ((Green >> 4) << 4) | ((Blue >> 4) << 8);
    if (FBucketStart[static_cast<std::size_t>(Bucket)] < 0)
        BuildCandidates(Bucket);
    const std::uint8_t* Candidate = FCandidates.data() + FBucketStart[static_cast<std::size_t>(Bucket)];
    const std::uint8_t* End = Candidate + FBucketSize[static_cast<std::size_t>(Bucket)];
    if (Candidate == End)
        return 0;  // a palette of nothing but the key color
    int Best = *Candidate;
    int BestDistance = 1 << 30;
    for (; Candidate != End; ++Candidate) {
        const TPaletteEntry& Entry = PaletteEntries[*Candidate];
        const int DR = Entry.peRed - Red, DG = Entry.peGreen - Green, DB = Entry.peBlue - Blue;
        const int Distance = DR * DR + DG * DG + DB * DB;
        if (Distance < BestDistance) {
            Best = *Candidate;
            BestDistance = Distance;
            if (Distance == 0)
                break;
        }
    }
    Cached = {Color, static_cast<std::uint8_t>(Best)};
    return Best;
}

std::uint8_t TSlowColorLookup::Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                      std::uint8_t& G, std::uint8_t& B)
{
    const auto Index = static_cast<std::uint8_t>(Nearest(Red, Green, Blue));
    if (!PaletteEntries.empty()) {
        R = PaletteEntries[Index].peRed;
        G = PaletteEntries[Index].peGreen;
        B = PaletteEntries[Index].peBlue;
    }
    return Index;
}

// ---- arithmetic lookups -----------------------------------------------------------------------

std::uint8_t TNetscapeColorLookup::Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                          std::uint8_t& G, std::uint8_t& B)
{
    // An offset of 3, not rounding to the nearest level: 0..47 → 0, 48..98 → 1, ... 252..255 → 5.
    const int QR = (Red + 3) / 51, QG = (Green + 3) / 51, QB = (Blue + 3) / 51;
    R = static_cast<std::uint8_t>(51 * QR);
    G = static_cast<std::uint8_t>(51 * QG);
    B = static_cast<std::uint8_t>(51 * QB);
    return static_cast<std::uint8_t>(36 * QR + 6 * QG + QB);
}

std::uint8_t TGrayScaleLookup::Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                      std::uint8_t& G, std::uint8_t& B)
{
    const auto Gray = static_cast<std::uint8_t>((77 * Red + 150 * Green + 29 * Blue) >> 8);
    R = G = B = Gray;
    return Gray;
}

std::uint8_t TMonochromeLookup::Lookup(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                       std::uint8_t& G, std::uint8_t& B)
{
    const bool White = 77 * Red + 150 * Green + 29 * Blue > 32512;
    R = G = B = White ? 255 : 0;
    return White ? 1 : 0;
}

std::unique_ptr<TColorLookup> CreateLookup(TColorReduction Reduction, const TPalette& Palette, TKeyEntry Key)
{
    switch (Reduction) {
    case rmMonochrome: return std::make_unique<TMonochromeLookup>(Palette, Key);
    case rmGrayScale: return std::make_unique<TGrayScaleLookup>(Palette, Key);
    case rmNetscape: return std::make_unique<TNetscapeColorLookup>(Palette, Key);
    case rmQuantize: return std::make_unique<TFastColorLookup>(Palette, Key);
    default: return std::make_unique<TSlowColorLookup>(Palette, Key);
    }
}
