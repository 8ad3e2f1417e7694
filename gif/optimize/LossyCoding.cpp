// Lossy LZW: pixels moved to near colors where that lets a string the encoder has already seen go
// on, so that the frame codes in fewer, longer codes.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "gif/model/GIFImage.h"
#include "gif/writer/Encoders.h"

namespace {

// For each index, the other indices whose colors lie within the allowed distance, nearest first.
class TNearColors {
public:
    // Indices up to Highest take part; Excluded (the transparent index, or -1) is nobody's near color.
    TNearColors(const TGIFColor* Colors, int Highest, int Excluded, int ColorError)
    {
        const int Limit = ColorError * ColorError;
        std::vector<std::pair<int, std::uint8_t>> Candidates;
        for (int Index = 0; Index <= Highest; ++Index) {
            FStart[static_cast<std::size_t>(Index)] = static_cast<std::uint32_t>(FNear.size());
            if (Index == Excluded)
                continue;
            Candidates.clear();
            for (int Other = 0; Other <= Highest; ++Other) {
                if (Other == Index || Other == Excluded)
                    continue;
                const int Distance = Squared(Colors[Index].Red - Colors[Other].Red) + Squared(Colors[Index].Green - Colors[Other].Green) +
                                     Squared(Colors[Index].Blue - Colors[Other].Blue);
                if (Distance <= Limit)
                    Candidates.emplace_back(Distance, static_cast<std::uint8_t>(Other));
            }
            std::sort(Candidates.begin(), Candidates.end());
            for (const auto& Candidate : Candidates)
                FNear.push_back(Candidate.second);
        }
        for (int Index = Highest + 1; Index <= 256; ++Index)
            FStart[static_cast<std::size_t>(Index)] = static_cast<std::uint32_t>(FNear.size());
    }

    const std::uint8_t* Begin(int Index) const { return FNear.data() + FStart[static_cast<std::size_t>(Index)]; }
    const std::uint8_t* End(int Index) const { return FNear.data() + FStart[static_cast<std::size_t>(Index) + 1]; }

private:
    static int Squared(int Value) { return Value * Value; }

    std::vector<std::uint8_t> FNear;
    std::array<std::uint32_t, 257> FStart{};
};

} // namespace

void TGIFSubImage::ApproximateForCoding(int ColorError, const std::uint8_t* Shown, int ShownWidth)
{
    if (ColorError <= 0 || Empty() || Interlaced())
        return;
    const TGIFColorMap& Map = ActiveColorMap();
    if (Map.Count() == 0)
        return;
    const std::size_t Count = static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height());
    std::uint8_t* Pixels = Data();
    const int Clear = Transparent() && FGraphicControlExtension != nullptr ? FGraphicControlExtension->TransparentColorIndex() : -1;
    // No index above the frame's highest: where the document codes each frame in as few bits as
    // its indices need, the code size (and with it where the dictionary starts over) stays.
    const int Highest = std::min<int>(Map.Count() - 1, *std::max_element(Pixels, Pixels + Count));
    const TNearColors Near(Map.Data(), Highest, Clear, ColorError);
    const auto Within = [&](int A, int B) {
        const TGIFColor& First = Map.Data()[A];
        const TGIFColor& Second = Map.Data()[B];
        const int Red = First.Red - Second.Red, Green = First.Green - Second.Green, Blue = First.Blue - Second.Blue;
        return Red * Red + Green * Green + Blue * Blue <= ColorError * ColorError;
    };
    // What is shown under each pixel, where the frame is drawn over a known screen: the row under
    // the pixel's row, and the pixel's column, kept in step with the parse.
    const std::size_t FrameWidth = static_cast<std::size_t>(Width());
    const std::uint8_t* ShownRow =
        Shown == nullptr ? nullptr : Shown + static_cast<std::size_t>(Top()) * static_cast<std::size_t>(ShownWidth) + static_cast<std::size_t>(Left());
    std::size_t Column = 0;
    const auto Under = [&]() -> int {
        if (ShownRow == nullptr)
            return -1;
        const int Index = ShownRow[Column];
        return Index < Map.Count() ? Index : -1;
    };

    // The encoder's parse, step by step: its dictionary, its clears. A pixel that would end the
    // string may take another index that continues it instead, if the picture allows:
    // - a transparent pixel, or one that shows the index shown under it, may be either of the two;
    // - any other pixel may take a color within ColorError of its own, or be transparent where
    //   what is shown under it is within ColorError (and something is shown: the transparent
    //   index stands for nothing shown yet).
    const int ClearCode = 1 << CodeBits(*this);
    auto Dictionary = std::make_unique<THashTable>();
    int FreeEntry = ClearCode + 2;
    int Prefix = Pixels[0];
    const auto Continues = [&](int Candidate, int& Code) {
        const std::uint32_t Key = (static_cast<std::uint32_t>(Prefix) << 8) | static_cast<std::uint32_t>(Candidate);
        const std::uint16_t Found = Dictionary->Lookup(Key);
        if (Found == 0xFFFF)
            return false;
        Code = Found;
        return true;
    };
    for (std::size_t At = 1; At < Count; ++At) {
        if (++Column == FrameWidth) {
            Column = 0;
            if (ShownRow != nullptr)
                ShownRow += ShownWidth;
        }
        const int Pixel = Pixels[At];
        int Code = 0;
        if (Continues(Pixel, Code)) {
            Prefix = Code;
            continue;
        }
        const int Below = Under();
        int Taken = -1;
        if (Pixel == Clear || (Below >= 0 && Pixel == Below)) {
            const int Other = Pixel == Clear ? Below : Clear;
            if (Other >= 0 && Other <= Highest && Continues(Other, Code))
                Taken = Other;
        } else {
            for (const std::uint8_t* Candidate = Near.Begin(Pixel); Candidate != Near.End(Pixel) && Taken < 0; ++Candidate)
                if (Continues(*Candidate, Code))
                    Taken = *Candidate;
            if (Taken < 0 && Clear >= 0 && Clear <= Highest && Below >= 0 && Below != Clear && Within(Pixel, Below) &&
                Continues(Clear, Code))
                Taken = Clear;
        }
        if (Taken >= 0) {
            Pixels[At] = static_cast<std::uint8_t>(Taken);
            Prefix = Code;
            continue;
        }
        // The string ends here; the next starts with this pixel as it is.
        // As the encoder that starts its table over when full: where the document keeps full
        // tables, the frame is coded that way too and the shorter way is written.
        if (FreeEntry < 4095) {
            Dictionary->Insert((static_cast<std::uint32_t>(Prefix) << 8) | static_cast<std::uint32_t>(Pixel), FreeEntry);
            ++FreeEntry;
        } else {
            Dictionary->Clear();
            FreeEntry = ClearCode + 2;
        }
        Prefix = Pixel;
    }
}
