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
    const std::size_t Count = static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height());
    // Per pixel: its own index (for a transparent pixel, the index shown there), and whether it
    // is free to be either.
    std::vector<std::uint8_t> Own(Count);
    std::vector<bool> Free(Count);
    std::size_t Frees = 0;
    bool OverNothing = false;  // some pixel lies where nothing is shown yet (the transparent index)
    for (int Y = 0; Y < Height(); ++Y) {
        const std::uint8_t* Row = Scanline(Y);
        const std::uint8_t* Under = Shown + static_cast<std::size_t>(Top() + Y) * static_cast<std::size_t>(ShownWidth) + Left();
        for (int X = 0; X < Width(); ++X) {
            const std::size_t At = static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(X);
            Own[At] = Row[X] == Clear ? Under[X] : Row[X];
            Free[At] = Row[X] == Clear || Row[X] == Under[X];
            Frees += Free[At] ? 1 : 0;
            OverNothing = OverNothing || Under[X] == Clear;
        }
    }
    // Where hardly a pixel is free (moving pictures), no way of choosing saves what trying costs.
    if (Frees * 16 < Count)
        return;

    // Another index may serve as the transparent one: the index the free pixels show most, if no
    // pixel that must change shows it. Free pixels of that color are then the same index either
    // way, and the frame has one index less to code. Not over a place where nothing is shown yet:
    // the first transparent index stands for nothing there, which no other can.
    std::array<std::size_t, 256> FreeUses{};
    std::array<bool, 256> Needed{};
    for (std::size_t At = 0; At < Count; ++At) {
        if (Free[At])
            ++FreeUses[Own[At]];
        else
            Needed[Own[At]] = true;
    }
    int Stand = -1;  // the index that may stand in for the transparent one
    for (int Index = 0; Index < 256 && !OverNothing; ++Index)
        if (Index != Clear && !Needed[static_cast<std::size_t>(Index)] && FreeUses[static_cast<std::size_t>(Index)] > 0 &&
            (Stand < 0 || FreeUses[static_cast<std::size_t>(Index)] > FreeUses[static_cast<std::size_t>(Stand)]))
            Stand = Index;

    // The ways tried: every free pixel transparent; none; transparent only in runs of free pixels
    // long enough to be worth a change of index; each with the transparent index as it is and
    // with the one that may stand in. A free pixel where nothing is shown yet stays transparent.
    const auto Fill = [&](int LongRun, std::uint8_t Transparent) {
        std::size_t At = 0;
        for (int Y = 0; Y < Height(); ++Y) {
            std::uint8_t* Row = Scanline(Y);
            for (int X = 0; X < Width();) {
                int Run = 0;
                while (X + Run < Width() && Free[At + static_cast<std::size_t>(Run)])
                    ++Run;
                const bool Clears = Run >= LongRun;
                for (int Step = 0; Step < Run; ++Step, ++X, ++At)
                    Row[X] = Clears || Own[At] == Clear ? Transparent : Own[At];
                if (X < Width())
                    Row[X++] = Own[At++];
            }
        }
    };
    const bool Sampled = Count > WholeUpTo;
    std::vector<std::uint8_t> Sample;
    const auto SampleSize = [&] {
        if (!Sampled)
            return CodedSize(*this, Data(), Height());
        Sample.clear();
        for (int Y = 0; Y < Height(); ++Y)
            if (Y % BandEvery < BandRows)
                Sample.insert(Sample.end(), Scanline(Y), Scanline(Y) + Width());
        return CodedSize(*this, Sample.data(), static_cast<int>(Sample.size() / static_cast<std::size_t>(Width())));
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
            Fill(LongRun, Transparent);
            const std::int64_t Size = SampleSize();
            if (BestSize < 0 || Size < BestSize) {
                BestSize = Size;
                BestRun = LongRun;
                BestClear = Transparent;
            }
        }
    Fill(BestRun, BestClear);
    FGraphicControlExtension->SetTransparentColorIndex(BestClear);
}
