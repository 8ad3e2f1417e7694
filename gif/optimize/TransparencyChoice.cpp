// Choosing, for the pixels of a frame that may be either transparent or their own index, the way
// that LZW codes in the fewest bytes.
#include <algorithm>
#include <array>
#include <vector>

#include "gif/model/GIFImage.h"
#include "gif/writer/Encoders.h"

namespace {

// A large frame is tried on bands of its rows, a quarter of them, spread over the frame: the
// ways compare on them as on the whole, at a quarter of the coding.
constexpr std::size_t WholeUpTo = 65536;
constexpr int BandRows = 4, BandEvery = 16;

} // namespace

void TGIFSubImage::ChooseTransparency(const std::uint8_t* Shown, int ShownWidth)
{
    if (Empty() || !Transparent() || FGraphicControlExtension == nullptr)
        return;
    const auto Clear = static_cast<std::uint8_t>(FGraphicControlExtension->TransparentColorIndex());
    const auto Columns = static_cast<std::size_t>(Width());
    const std::size_t Count = Columns * static_cast<std::size_t>(Height());
    // Per pixel: its own index (for a transparent pixel, the index shown there), and from which
    // length of runs on it is made transparent: 0 when it must show its own index, the length of
    // the run of free pixels it lies in (up to 254) when it is free to be either, 255 when it must
    // stay transparent (free where nothing is shown yet). A way of choosing is then one compare.
    std::vector<std::uint8_t> Own(Count);
    std::vector<std::uint8_t> ClearFrom(Count);
    std::size_t Frees = 0;
    bool OverNothing = false;  // some pixel lies where nothing is shown yet (the transparent index)
    std::array<std::size_t, 256> FreeUses{};
    // Per index, the least length of runs from which every pixel of it is transparent (0: some
    // pixel of it must show it; 256: none has it): what each way leaves in the frame.
    std::array<int, 256> LeastClearFrom;
    LeastClearFrom.fill(256);
    for (int Y = 0; Y < Height(); ++Y) {
        const std::uint8_t* Row = Scanline(Y);
        const std::uint8_t* Under = Shown + static_cast<std::size_t>(Top() + Y) * static_cast<std::size_t>(ShownWidth) + Left();
        std::uint8_t* OwnRow = Own.data() + static_cast<std::size_t>(Y) * Columns;
        std::uint8_t* ClearRow = ClearFrom.data() + static_cast<std::size_t>(Y) * Columns;
        for (std::size_t X = 0; X < Columns; ++X) {
            const bool Free = Row[X] == Clear || Row[X] == Under[X];
            OwnRow[X] = Row[X] == Clear ? Under[X] : Row[X];
            ClearRow[X] = Free ? 1 : 0;
            OverNothing = OverNothing || Under[X] == Clear;
        }
        for (std::size_t X = 0; X < Columns;) {
            const std::size_t Start = X;
            while (X < Columns && ClearRow[X] != 0)
                ++X;
            const auto Run = static_cast<std::uint8_t>(std::min<std::size_t>(X - Start, 254));
            Frees += X - Start;
            for (std::size_t At = Start; At < X; ++At) {
                ClearRow[At] = OwnRow[At] == Clear ? 255 : Run;
                ++FreeUses[OwnRow[At]];
                LeastClearFrom[OwnRow[At]] = std::min<int>(LeastClearFrom[OwnRow[At]], ClearRow[At]);
            }
            if (X < Columns)
                LeastClearFrom[OwnRow[X++]] = 0;
        }
    }
    // Where hardly a pixel is free (moving pictures), no way of choosing saves what trying costs.
    if (Frees * 16 < Count)
        return;

    // Another index may serve as the transparent one: the index the free pixels show most, if no
    // pixel that must change shows it. Free pixels of that color are then the same index either
    // way, and the frame has one index less to code. Not over a place where nothing is shown yet:
    // the first transparent index stands for nothing there, which no other can.
    int Stand = -1;  // the index that may stand in for the transparent one
    for (int Index = 0; Index < 256 && !OverNothing; ++Index)
        if (Index != Clear && LeastClearFrom[static_cast<std::size_t>(Index)] != 0 && FreeUses[static_cast<std::size_t>(Index)] > 0 &&
            (Stand < 0 || FreeUses[static_cast<std::size_t>(Index)] > FreeUses[static_cast<std::size_t>(Stand)]))
            Stand = Index;

    // The ways tried: every free pixel transparent; none; transparent only in runs of free pixels
    // long enough to be worth a change of index; each with the transparent index as it is and
    // with the one that may stand in. A free pixel where nothing is shown yet stays transparent.
    const auto FillRow = [&](int Y, int LongRun, std::uint8_t Transparent, std::uint8_t* Out) {
        const std::uint8_t* OwnRow = Own.data() + static_cast<std::size_t>(Y) * Columns;
        const std::uint8_t* ClearRow = ClearFrom.data() + static_cast<std::size_t>(Y) * Columns;
        const auto From = static_cast<std::uint8_t>(std::min(LongRun, 255));
        // Written as a mask, without a branch: the compiler makes it a few vector instructions.
        for (std::size_t X = 0; X < Columns; ++X) {
            const auto Take = static_cast<std::uint8_t>(-static_cast<int>(ClearRow[X] >= From));
            Out[X] = static_cast<std::uint8_t>((Transparent & Take) | (OwnRow[X] & ~Take));
        }
    };
    // A large frame is tried on its bands of rows only, gathered in Sample.
    const bool Sampled = Count > WholeUpTo;
    std::vector<std::uint8_t> Sample;
    if (Sampled)
        Sample.resize(static_cast<std::size_t>((Height() / BandEvery) * BandRows + std::min(Height() % BandEvery, BandRows)) * Columns);
    // The frame's highest index one way, which its code size may depend on.
    const int MostClearFrom = *std::max_element(ClearFrom.begin(), ClearFrom.end());
    const auto Highest = [&](int LongRun, std::uint8_t Transparent) {
        const int From = std::min(LongRun, 255);
        int Index = 255;
        while (Index > 0 && LeastClearFrom[static_cast<std::size_t>(Index)] >= From)
            --Index;
        return static_cast<std::uint8_t>(MostClearFrom >= From ? std::max<int>(Index, Transparent) : Index);
    };
    const auto TrySize = [&](int LongRun, std::uint8_t Transparent) {
        if (!Sampled) {
            for (int Y = 0; Y < Height(); ++Y)
                FillRow(Y, LongRun, Transparent, Scanline(Y));
            return CodedSize(*this, Data(), Height(), Highest(LongRun, Transparent));
        }
        int Rows = 0;
        for (int Y = 0; Y < Height(); ++Y)
            if (Y % BandEvery < BandRows)
                FillRow(Y, LongRun, Transparent, Sample.data() + static_cast<std::size_t>(Rows++) * Columns);
        return CodedSize(*this, Sample.data(), Rows, Highest(LongRun, Transparent));
    };
    int BestRun = 1;
    std::uint8_t BestClear = Clear;
    std::int64_t BestSize = -1;
    std::vector<std::uint8_t> Clears = {Clear};
    if (Stand >= 0)
        Clears.push_back(static_cast<std::uint8_t>(Stand));
    for (const std::uint8_t Transparent : Clears)
        for (const int LongRun : {1, 4, 16, Width() + 1}) {
            // With another transparent index, every free pixel transparent only: the other ways
            // gain little more for the coding they cost.
            if (Transparent != Clear && LongRun != 1)
                continue;
            const std::int64_t Size = TrySize(LongRun, Transparent);
            if (BestSize < 0 || Size < BestSize) {
                BestSize = Size;
                BestRun = LongRun;
                BestClear = Transparent;
            }
        }
    for (int Y = 0; Y < Height(); ++Y)
        FillRow(Y, BestRun, BestClear, Scanline(Y));
    FGraphicControlExtension->SetTransparentColorIndex(BestClear);
}
