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

TNearestCandidates::TNearestCandidates(const std::vector<TPaletteEntry>& Entries, const std::array<bool, 256>& Excluded)
    : FEntries(Entries), FBoxStart(BoxCount, -1), FBoxSize(BoxCount, 0)
{
    for (std::size_t Index = 0; Index < FEntries.size(); ++Index) {
        FEntryChannels[0].push_back(FEntries[Index].peRed);
        FEntryChannels[1].push_back(FEntries[Index].peGreen);
        FEntryChannels[2].push_back(FEntries[Index].peBlue);
        // Set bits beyond any distance keep excluded entries from counting and from being picked.
        FExcludedDistance.push_back(Excluded[Index] ? 1 << 30 : 0);
    }
}

void TNearestCandidates::Build(int Box)
{
    // A color of the box is nearest to an entry no farther from the box than the farthest corner
    // of the box is from the entry that is closest at its worst. Entries stay in index order, so
    // ties still go to the lowest index. The distances are taken over the entries' channels side
    // by side, without a branch: a few vector instructions for several entries at once.
    const int Low[3] = {(Box & 15) << 4, ((Box >> 4) & 15) << 4, ((Box >> 8) & 15) << 4};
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
        BestWorst = std::min(BestWorst, Far | FExcludedDistance[Index]);
    }
    FBoxStart[static_cast<std::size_t>(Box)] = static_cast<std::int32_t>(FCandidates.size());
    for (std::size_t Index = 0; Index < Count; ++Index)
        if ((FNearDistance[Index] | FExcludedDistance[Index]) <= BestWorst)
            FCandidates.push_back(static_cast<std::uint8_t>(Index));
    FBoxSize[static_cast<std::size_t>(Box)] = static_cast<std::uint16_t>(FCandidates.size() - static_cast<std::size_t>(FBoxStart[static_cast<std::size_t>(Box)]));
}

void TNearestCandidates::BuildAll()
{
    for (int Box = 0; Box < BoxCount; ++Box)
        if (!Built(Box))
            Build(Box);
}

int TNearestCandidates::Search(int Red, int Green, int Blue) const
{
    const auto Box = static_cast<std::size_t>(BoxOf(Red, Green, Blue));
    const std::uint8_t* Candidate = FCandidates.data() + FBoxStart[Box];
    const std::uint8_t* End = Candidate + FBoxSize[Box];
    if (Candidate == End)
        return 0;  // a palette of nothing but the key color
    int Best = *Candidate;
    int BestDistance = 1 << 30;
    for (; Candidate != End; ++Candidate) {
        const TPaletteEntry& Entry = FEntries[*Candidate];
        const int DR = Entry.peRed - Red, DG = Entry.peGreen - Green, DB = Entry.peBlue - Blue;
        const int Distance = DR * DR + DG * DG + DB * DB;
        if (Distance < BestDistance) {
            Best = *Candidate;
            BestDistance = Distance;
            if (Distance == 0)
                break;
        }
    }
    return Best;
}

namespace {

std::vector<TPaletteEntry> EntriesOf(const TPalette& Palette)
{
    return {Palette.begin(), Palette.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(Palette.size(), 256))};
}

bool SameColor(const TPaletteEntry& A, const TPaletteEntry& B)
{
    return A.peRed == B.peRed && A.peGreen == B.peGreen && A.peBlue == B.peBlue;
}

} // namespace

TSharedNearest::TSharedNearest(const TPalette& Palette)
    : FEntries(EntriesOf(Palette)),
      FCandidates(FEntries, {}),
      FAnswers(std::make_unique<std::atomic<std::uint32_t>[]>(std::size_t{1} << AnswerBits))
{
    FCandidates.BuildAll();
    for (std::size_t Slot = 0; Slot < std::size_t{1} << AnswerBits; ++Slot)
        FAnswers[Slot].store(NoAnswer, std::memory_order_relaxed);
}

bool TSharedNearest::Serves(const std::vector<TPaletteEntry>& Entries, const std::array<bool, 256>& Excluded) const
{
    if (Entries.size() < FEntries.size())
        return false;
    for (std::size_t Index = 0; Index < Entries.size(); ++Index)
        if (Index < FEntries.size() ? Excluded[Index] || !SameColor(Entries[Index], FEntries[Index]) : !Excluded[Index])
            return false;
    return true;
}

int TSharedNearest::Nearest(int Red, int Green, int Blue) const
{
    // The word: the entry's index above the color. White's answer at entry 255 reads as none, and
    // is searched each time.
    const auto Color = static_cast<std::uint32_t>(Red | (Green << 8) | (Blue << 16));
    std::atomic<std::uint32_t>& Answer = FAnswers[ColorSlot(Color, AnswerBits)];
    const std::uint32_t Word = Answer.load(std::memory_order_relaxed);
    if (Word != NoAnswer && (Word & 0xFFFFFF) == Color)
        return static_cast<int>(Word >> 24);
    const int Index = FCandidates.Search(Red, Green, Blue);
    Answer.store(Color | static_cast<std::uint32_t>(Index) << 24, std::memory_order_relaxed);
    return Index;
}

TSlowColorLookup::TSlowColorLookup(const TPalette& APalette, TKeyEntry Key, const TSharedNearest* Shared)
    : TColorLookup(APalette), Palette(APalette), PaletteEntries(EntriesOf(APalette))
{
    FColors = static_cast<int>(PaletteEntries.size());
    SetKey(Palette, Key);
    if (Shared != nullptr && Shared->Serves(PaletteEntries, FKeyEntries)) {
        FShared = Shared;
        return;
    }
    FCandidates.emplace(PaletteEntries, FKeyEntries);
    FColorCache.resize(std::size_t{1} << CacheBits);
}

int TSlowColorLookup::Nearest(int Red, int Green, int Blue)
{
    if (FShared != nullptr)
        return FShared->Nearest(Red, Green, Blue);
    const auto Color = static_cast<std::uint32_t>(Red | (Green << 8) | (Blue << 16));
    TCachedColor& Cached = FColorCache[ColorSlot(Color, CacheBits)];
    if (Cached.Color == Color)
        return Cached.Index;
    const int Box = TNearestCandidates::BoxOf(Red, Green, Blue);
    if (!FCandidates->Built(Box))
        FCandidates->Build(Box);
    const int Best = FCandidates->Search(Red, Green, Blue);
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

std::unique_ptr<TColorLookup> CreateLookup(TColorReduction Reduction, const TPalette& Palette, TKeyEntry Key, const TSharedNearest* Shared)
{
    switch (Reduction) {
    case rmMonochrome: return std::make_unique<TMonochromeLookup>(Palette, Key);
    case rmGrayScale: return std::make_unique<TGrayScaleLookup>(Palette, Key);
    case rmNetscape: return std::make_unique<TNetscapeColorLookup>(Palette, Key);
    case rmQuantize: return std::make_unique<TFastColorLookup>(Palette, Key);
    default: return std::make_unique<TSlowColorLookup>(Palette, Key, Shared);
    }
}
