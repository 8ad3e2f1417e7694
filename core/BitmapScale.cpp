#include "core/BitmapScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Exceptions.h"

namespace {

// Each output position's share of the source positions: the source range it covers and how much
// of each (in the source's units, at most 1), so that the shares of one output sum to its width.
struct TCover {
    int First = 0;
    std::vector<float> Shares;
};

std::vector<TCover> Covers(int SourceLength, int Length)
{
    std::vector<TCover> Result(static_cast<std::size_t>(Length));
    const double Step = static_cast<double>(SourceLength) / Length;
    for (int At = 0; At < Length; ++At) {
        const double Begin = At * Step, End = std::min<double>(SourceLength, (At + 1) * Step);
        TCover& Cover = Result[static_cast<std::size_t>(At)];
        Cover.First = static_cast<int>(std::floor(Begin));
        for (int Source = Cover.First; Source < SourceLength && Source < End; ++Source)
            Cover.Shares.push_back(static_cast<float>(std::min<double>(Source + 1, End) - std::max<double>(Source, Begin)));
    }
    return Result;
}

} // namespace

int ScaledLength(int Length, double Factor)
{
    return std::max(1, static_cast<int>(std::floor(Length * Factor + 0.5)));
}

std::unique_ptr<TBitmap> ScaledByArea(const TBitmap& Source, double Factor)
{
    if (!(Factor > 0 && Factor <= 1))
        throw Exception("a bitmap is scaled by a factor above 0 and at most 1");
    if (Source.PixelFormat() != pfDevice && Source.PixelFormat() != pf32bit)
        throw EInvalidGraphic("Invalid pixel format");
    const int Width = ScaledLength(Source.Width(), Factor), Height = ScaledLength(Source.Height(), Factor);
    auto Scaled = std::make_unique<TBitmap>(Width, Height, Source.PixelFormat());
    if (Source.Empty())
        return Scaled;
    const std::vector<TCover> Columns = Covers(Source.Width(), Width), Rows = Covers(Source.Height(), Height);
    // The rows of one output row, summed column by column (blue, green, red), weighted.
    std::vector<float> Sums(static_cast<std::size_t>(Source.Width()) * 3);
    for (int Y = 0; Y < Height; ++Y) {
        const TCover& Row = Rows[static_cast<std::size_t>(Y)];
        std::fill(Sums.begin(), Sums.end(), 0.0f);
        float RowArea = 0;
        for (std::size_t Each = 0; Each < Row.Shares.size(); ++Each) {
            const float Share = Row.Shares[Each];
            RowArea += Share;
            const std::uint8_t* Pixel = Source.Scanline(Row.First + static_cast<int>(Each));
            for (int X = 0; X < Source.Width(); ++X, Pixel += 4)
                for (int Channel = 0; Channel < 3; ++Channel)
                    Sums[static_cast<std::size_t>(X) * 3 + static_cast<std::size_t>(Channel)] += Share * Pixel[Channel];
        }
        std::uint8_t* Out = Scaled->Scanline(Y);
        for (int X = 0; X < Width; ++X, Out += 4) {
            const TCover& Column = Columns[static_cast<std::size_t>(X)];
            float Blue = 0, Green = 0, Red = 0, Area = 0;
            for (std::size_t Each = 0; Each < Column.Shares.size(); ++Each) {
                const float Share = Column.Shares[Each];
                const std::size_t At = static_cast<std::size_t>(Column.First + static_cast<int>(Each)) * 3;
                Blue += Share * Sums[At];
                Green += Share * Sums[At + 1];
                Red += Share * Sums[At + 2];
                Area += Share;
            }
            const float Whole = Area * RowArea;
            Out[0] = static_cast<std::uint8_t>(std::clamp(std::lround(Blue / Whole), 0L, 255L));
            Out[1] = static_cast<std::uint8_t>(std::clamp(std::lround(Green / Whole), 0L, 255L));
            Out[2] = static_cast<std::uint8_t>(std::clamp(std::lround(Red / Whole), 0L, 255L));
            Out[3] = 0;
        }
    }
    return Scaled;
}
