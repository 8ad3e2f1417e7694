// Choosing, for the pixels of a frame that may be either transparent or their own index, the way
// that LZW codes in the fewest bytes.
#include <algorithm>
#include <vector>

#include "core/Stream.h"
#include "gif/model/GIFImage.h"
#include "gif/writer/Encoders.h"

namespace {

// The bytes LZW makes of Frame as its pixels stand.
std::int64_t CodedSize(TGIFSubImage& Frame)
{
    TMemoryStream Coded;
    CompressFrame(Frame, Coded);
    return Coded.Size();
}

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
    for (int Y = 0; Y < Height(); ++Y) {
        const std::uint8_t* Row = Scanline(Y);
        const std::uint8_t* Under = Shown + static_cast<std::size_t>(Top() + Y) * static_cast<std::size_t>(ShownWidth) + Left();
        for (int X = 0; X < Width(); ++X) {
            const std::size_t At = static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width()) + static_cast<std::size_t>(X);
            Own[At] = Row[X] == Clear ? Under[X] : Row[X];
            Free[At] = Row[X] == Clear || Row[X] == Under[X];
            Frees += Free[At] ? 1 : 0;
        }
    }
    if (Frees == 0)
        return;

    // The ways tried: every free pixel transparent; none; transparent only in runs of free pixels
    // long enough to be worth a change of index.
    const auto Fill = [&](int LongRun) {
        std::size_t At = 0;
        for (int Y = 0; Y < Height(); ++Y) {
            std::uint8_t* Row = Scanline(Y);
            for (int X = 0; X < Width();) {
                int Run = 0;
                while (X + Run < Width() && Free[At + static_cast<std::size_t>(Run)])
                    ++Run;
                const bool Transparent = Run >= LongRun;
                for (int Step = 0; Step < Run; ++Step, ++X, ++At)
                    Row[X] = Transparent ? Clear : Own[At];
                if (X < Width())
                    Row[X++] = Own[At++];
            }
        }
    };
    int BestRun = 1;
    std::int64_t BestSize = -1;
    for (const int LongRun : {1, 4, 16, Width() + 1}) {
        Fill(LongRun);
        const std::int64_t Size = CodedSize(*this);
        if (BestSize < 0 || Size < BestSize) {
            BestSize = Size;
            BestRun = LongRun;
        }
    }
    Fill(BestRun);
}
