#include "gif/color/Dither.h"

#include <algorithm>
#include <cstring>

namespace {

inline int Clamp(int Value)
{
    return Value < 0 ? 0 : Value > 255 ? 255 : Value;
}

} // namespace

// ---- nearest ----------------------------------------------------------------------------------

std::uint8_t TDitherEngine::Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                   std::uint8_t& G, std::uint8_t& B)
{
    const std::uint8_t Index = FLookup.Lookup(Red, Green, Blue, R, G, B);
    NextColumn();
    return Index;
}

std::uint8_t TDitherEngine::DitherKeyed()
{
    NextColumn();
    return FKeyIndex;
}

void TDitherEngine::DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed)
{
    std::uint8_t R = 0, G = 0, B = 0;
    while (FColumn >= 0 && FColumn < FWidth) {
        const int Column = FColumn;
        const std::uint8_t* Pixel = Source + 3 * Column;
        Target[Column] = Keyed != nullptr && Keyed[Column] != 0 ? DitherKeyed() : Dither(Pixel[2], Pixel[1], Pixel[0], R, G, B);
    }
}

void TDitherEngine::NextLine()
{
    FDirection = -FDirection;
    FColumn = FDirection == 1 ? 0 : FWidth - 1;
}

// ---- Floyd–Steinberg --------------------------------------------------------------------------

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int Width, TColorLookup& Lookup) : TDitherEngine(Width, Lookup)
{
    for (TChannel& Channel : FChannels)
        Channel.Errors.assign(static_cast<std::size_t>(Width) + 2, 0);
}

std::uint8_t TFloydSteinbergDitherer::Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                             std::uint8_t& G, std::uint8_t& B)
{
    const std::size_t Cursor = static_cast<std::size_t>(FCursor);
    int Value[3] = {Red, Green, Blue};
    for (int C = 0; C < 3; ++C) {
        const TChannel& Channel = FChannels[static_cast<std::size_t>(C)];
        Value[C] = Clamp(Value[C] + ScaledError(Channel.Errors[Cursor] + Channel.CurrentError, 16));
    }
    const std::uint8_t Index = TDitherEngine::Dither(static_cast<std::uint8_t>(Value[0]), static_cast<std::uint8_t>(Value[1]),
                                                     static_cast<std::uint8_t>(Value[2]), R, G, B);
    const int Errors[3] = {Value[0] - R, Value[1] - G, Value[2] - B};
    PassOn(Errors);
    return Index;
}

std::uint8_t TFloydSteinbergDitherer::DitherKeyed()
{
    // The error it received goes nowhere, and an error of zero goes down the pipeline.
    static constexpr int None[3] = {0, 0, 0};
    PassOn(None);
    return TDitherEngine::DitherKeyed();
}

void TFloydSteinbergDitherer::PassOn(const int* Errors)
{
    const std::size_t Cursor = static_cast<std::size_t>(FCursor);
    for (std::size_t C = 0; C < 3; ++C) {
        TChannel& Channel = FChannels[C];
        const int Error = Errors[C];
        Channel.Errors[Cursor] = Channel.BelowPrevError + 3 * Error;  // completes the pixel behind, below
        Channel.BelowPrevError = Channel.BelowError + 5 * Error;
        Channel.BelowError = Error;
        Channel.CurrentError = 7 * Error;
    }
    FCursor += FDirection;
}

void TFloydSteinbergDitherer::NextLine()
{
    for (TChannel& Channel : FChannels) {
        Channel.Errors[static_cast<std::size_t>(FCursor)] = Channel.BelowPrevError;
        Channel.CurrentError = Channel.BelowError = Channel.BelowPrevError = 0;
    }
    TDitherEngine::NextLine();
    // Left to right, column c is entry c; right to left, entry c + 1.
    FCursor = FDirection == 1 ? 0 : FWidth;
}

// ---- kernels with rows ahead ------------------------------------------------------------------

TRowsDitherer::TRowsDitherer(int Width, TColorLookup& Lookup, int Rows, int Margin, int ADivisor)
    : TDitherEngine(Width, Lookup), Divisor(ADivisor), FMargin(Margin), FRows(Rows)
{
    const std::size_t RowLength = static_cast<std::size_t>(Width) + 2 * static_cast<std::size_t>(Margin);
    FStorage.assign(RowLength * static_cast<std::size_t>(3 * Rows), 0);
    for (std::size_t C = 0; C < 3; ++C)
        for (int Row = 0; Row < Rows; ++Row)
            FRowOf[C][static_cast<std::size_t>(Row)] =
                FStorage.data() + (C * static_cast<std::size_t>(Rows) + static_cast<std::size_t>(Row)) * RowLength;
}

template <int KnownDivisor, typename TLookup, typename TKernel>
std::uint8_t TRowsDitherer::DitherPixel(TLookup& Lookup, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R,
                                        std::uint8_t& G, std::uint8_t& B, TKernel&& Distribute)
{
    const int Position = FColumn + FMargin;
    const int Value[3] = {Clamp(Red + ScaledError(FRowOf[0][0][Position], KnownDivisor)),
                          Clamp(Green + ScaledError(FRowOf[1][0][Position], KnownDivisor)),
                          Clamp(Blue + ScaledError(FRowOf[2][0][Position], KnownDivisor))};
    const int D = FDirection;
    const std::uint8_t Index =
        Lookup.Lookup(static_cast<std::uint8_t>(Value[0]), static_cast<std::uint8_t>(Value[1]), static_cast<std::uint8_t>(Value[2]), R, G, B);
    NextColumn();
    const int Errors[3] = {Value[0] - R, Value[1] - G, Value[2] - B};
    if ((Errors[0] | Errors[1] | Errors[2]) != 0)  // an error of 0 adds nothing
        Distribute(FRowOf, Position, D, Errors);
    return Index;
}

template <int KnownDivisor, typename TLookup, typename TKernel>
void TRowsDitherer::RowLoop(TLookup& Lookup, const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed,
                            TKernel&& Distribute)
{
    std::uint8_t R = 0, G = 0, B = 0;
    // A pixel like the one before that receives no error gets the same answer and leaves the
    // same (zero) error: flat areas skip the lookup.
    int LastColor = -1;
    std::uint8_t LastIndex = 0;
    while (FColumn >= 0 && FColumn < FWidth) {
        const int Column = FColumn;
        const std::uint8_t* Pixel = Source + 3 * Column;
        if (Keyed != nullptr && Keyed[Column] != 0) {
            // The error the kernel sent here is dropped with the pixel.
            Target[Column] = FKeyIndex;
            NextColumn();
            continue;
        }
        const int Color = Pixel[0] | (Pixel[1] << 8) | (Pixel[2] << 16);
        const int Position = Column + FMargin;
        if (Color == LastColor && (FRowOf[0][0][Position] | FRowOf[1][0][Position] | FRowOf[2][0][Position]) == 0) {
            Target[Column] = LastIndex;
            NextColumn();
            continue;
        }
        const std::uint8_t Index = DitherPixel<KnownDivisor>(Lookup, Pixel[2], Pixel[1], Pixel[0], R, G, B, Distribute);
        Target[Column] = Index;
        // Only an exact answer with no error in: the next equal pixel repeats it.
        const bool Exact = (FRowOf[0][0][Position] | FRowOf[1][0][Position] | FRowOf[2][0][Position]) == 0 && R == Pixel[2] &&
                           G == Pixel[1] && B == Pixel[0];
        LastColor = Exact ? Color : -1;
        LastIndex = Index;
    }
}

namespace {

template <typename TRows>
void BurkesKernel(const std::array<TRows, 3>& Rows, int P, int D, const int* Errors)
{
    for (std::size_t C = 0; C < 3; ++C) {
        const int E = Errors[C];
        std::int32_t* Current = Rows[C][0];
        std::int32_t* Next = Rows[C][1];
        Current[P + D] += 8 * E;
        Current[P + 2 * D] += 4 * E;
        Next[P - 2 * D] += 2 * E;
        Next[P - D] += 4 * E;
        Next[P] += 8 * E;
        Next[P + D] += 4 * E;
        Next[P + 2 * D] += 2 * E;
    }
}

} // namespace

template <int KnownDivisor>
void TRowsDitherer::GenericRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed)
{
    RowLoop<KnownDivisor>(FLookup, Source, Target, Keyed,
                          [this](const std::array<TRows, 3>& Rows, int P, int D, const int* Errors) { DistributeError(Rows, P, D, Errors); });
}

std::uint8_t TRowsDitherer::Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                                   std::uint8_t& B)
{
    auto Kernel = [this](const std::array<TRows, 3>& Rows, int P, int D, const int* Errors) { DistributeError(Rows, P, D, Errors); };
    switch (Divisor) {
    case 32: return DitherPixel<32>(FLookup, Red, Green, Blue, R, G, B, Kernel);
    case 42: return DitherPixel<42>(FLookup, Red, Green, Blue, R, G, B, Kernel);
    case 48: return DitherPixel<48>(FLookup, Red, Green, Blue, R, G, B, Kernel);
    default: return DitherPixel<200>(FLookup, Red, Green, Blue, R, G, B, Kernel);
    }
}

void TRowsDitherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed)
{
    switch (Divisor) {
    case 32: GenericRow<32>(Source, Target, Keyed); break;
    case 42: GenericRow<42>(Source, Target, Keyed); break;
    case 48: GenericRow<48>(Source, Target, Keyed); break;
    default: GenericRow<200>(Source, Target, Keyed); break;
    }
}

void TBurkesDitherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed)
{
    if (auto* Fast = dynamic_cast<TFastColorLookup*>(&FLookup))
        RowLoop<32>(*Fast, Source, Target, Keyed, BurkesKernel<TRows>);
    else
        RowLoop<32>(FLookup, Source, Target, Keyed, BurkesKernel<TRows>);
}

void TRowsDitherer::NextLine()
{
    const std::size_t RowLength = static_cast<std::size_t>(FWidth) + 2 * static_cast<std::size_t>(FMargin);
    for (TRows& Rows : FRowOf) {
        // The used-up current row is cleared and comes round again as the farthest row.
        std::fill_n(Rows[0], RowLength, 0);
        std::rotate(Rows.begin(), Rows.begin() + 1, Rows.begin() + FRows);
    }
    TDitherEngine::NextLine();
}

void TBurkesDitherer::DistributeError(const std::array<TRows, 3>& Rows, int P, int D, const int* Errors)
{
    BurkesKernel<TRows>(Rows, P, D, Errors);
}

void TStuckiDitherer::DistributeError(const std::array<TRows, 3>& Rows, int P, int D, const int* Errors)
{
    for (std::size_t C = 0; C < 3; ++C) {
        const int E = Errors[C];
        std::int32_t* const* Row = Rows[C].data();
        Row[0][P + D] += 8 * E;
        Row[0][P + 2 * D] += 4 * E;
        Row[1][P - 2 * D] += 2 * E;
        Row[1][P - D] += 4 * E;
        Row[1][P] += 8 * E;
        Row[1][P + D] += 4 * E;
        Row[1][P + 2 * D] += 2 * E;
        Row[2][P - 2 * D] += E;
        Row[2][P - D] += 2 * E;
        Row[2][P] += 4 * E;
        Row[2][P + D] += 2 * E;
        Row[2][P + 2 * D] += E;
    }
}

void TSierraDitherer::DistributeError(const std::array<TRows, 3>& Rows, int P, int D, const int* Errors)
{
    for (std::size_t C = 0; C < 3; ++C) {
        const int E = Errors[C];
        std::int32_t* const* Row = Rows[C].data();
        Row[0][P + D] += 5 * E;
        Row[0][P + 2 * D] += 3 * E;
        Row[1][P - 2 * D] += 2 * E;
        Row[1][P - D] += 4 * E;
        Row[1][P] += 5 * E;
        Row[1][P + D] += 4 * E;
        Row[1][P + 2 * D] += 2 * E;
        Row[2][P - D] += 2 * E;
        Row[2][P] += 3 * E;
        Row[2][P + D] += 2 * E;
    }
}

void TJaJuNiDitherer::DistributeError(const std::array<TRows, 3>& Rows, int P, int D, const int* Errors)
{
    for (std::size_t C = 0; C < 3; ++C) {
        const int E = Errors[C];
        std::int32_t* const* Row = Rows[C].data();
        Row[0][P + D] += 7 * E;
        Row[0][P + 2 * D] += 5 * E;
        Row[1][P - 2 * D] += 3 * E;
        Row[1][P - D] += 5 * E;
        Row[1][P] += 7 * E;
        Row[1][P + D] += 5 * E;
        Row[1][P + 2 * D] += 3 * E;
        Row[2][P - 2 * D] += E;
        Row[2][P - D] += 3 * E;
        Row[2][P] += 5 * E;
        Row[2][P + D] += 3 * E;
        Row[2][P + 2 * D] += E;
    }
}

void TSteveArcheDitherer::DistributeError(const std::array<TRows, 3>& Rows, int P, int D, const int* Errors)
{
    for (std::size_t C = 0; C < 3; ++C) {
        const int E = Errors[C];
        std::int32_t* const* Row = Rows[C].data();
        Row[0][P + 2 * D] += 32 * E;
        Row[1][P - 3 * D] += 12 * E;
        Row[1][P - D] += 26 * E;
        Row[1][P + D] += 30 * E;
        Row[1][P + 3 * D] += 16 * E;
        Row[2][P - 2 * D] += 12 * E;
        Row[2][P] += 26 * E;
        Row[2][P + 2 * D] += 12 * E;
        Row[3][P - 3 * D] += 5 * E;
        Row[3][P - D] += 12 * E;
        Row[3][P + D] += 12 * E;
        Row[3][P + 3 * D] += 5 * E;
    }
}

// ---- only where the palette lacks the color --------------------------------------------------

namespace {

// The color of a 24-bit pixel (blue, green, red) as 0x00BBGGRR.
std::uint32_t PixelColor(const std::uint8_t* Pixel)
{
    return static_cast<std::uint32_t>(Pixel[2] | (Pixel[1] << 8) | (Pixel[0] << 16));
}

} // namespace

TInexactDitherer::TInexactDitherer(int Width, TColorLookup& Lookup, const TPalette& Palette, int Share)
    : TDitherEngine(Width, Lookup), FShare(std::clamp(Share, 0, WholeError)), FBlocksAcross((Width + BlockSize - 1) / BlockSize)
{
    const std::size_t Mask = FExactColors.size() - 1;
    for (std::size_t Index = 0; Index < std::min<std::size_t>(Palette.size(), 256); ++Index) {
        const TPaletteEntry& Entry = Palette[Index];
        std::uint8_t R, G, B;
        const std::uint8_t Answer = FLookup.Lookup(Entry.peRed, Entry.peGreen, Entry.peBlue, R, G, B);
        if (R != Entry.peRed || G != Entry.peGreen || B != Entry.peBlue)
            continue;  // a key's entry, which no pixel of its color gets
        const std::uint32_t Color = Entry.peRed | (Entry.peGreen << 8) | (Entry.peBlue << 16);
        std::size_t Slot = ColorSlot(Color, ExactSlotBits);
        while (FExactColors[Slot] != 0 && FExactColors[Slot] != (Color | 1u << 24))
            Slot = (Slot + 1) & Mask;
        FExactColors[Slot] = Color | 1u << 24;
        FExactEntries[Slot] = Answer;
        const std::size_t Bit = ColorSlot(Color, MaybeExactBits);
        FMaybeExact[Bit / 64] |= std::uint64_t{1} << (Bit % 64);
    }
    for (std::size_t C = 0; C < 3; ++C) {
        FThisRow[C].assign(static_cast<std::size_t>(Width) + 2, 0);
        FNextRow[C].assign(static_cast<std::size_t>(Width) + 2, 0);
    }
}

void TInexactDitherer::Plan(int Height, const std::function<const std::uint8_t*(int)>& SourceRow,
                            const std::function<const std::uint8_t*(int)>& KeyedRow)
{
    const auto Across = static_cast<std::size_t>(FBlocksAcross);
    FBlockDithers.assign(Across * static_cast<std::size_t>((Height + BlockSize - 1) / BlockSize), 0);
    std::vector<std::int32_t> Off(3 * Across);
    std::vector<std::int32_t> Inexact(Across), Rough(Across);
    std::uint8_t R = 0, G = 0, B = 0;
    const auto IsInexact = [this](const std::uint8_t* Keyed, int X, const std::uint8_t* Pixel) {
        return (Keyed == nullptr || Keyed[X] == 0) && ExactEntry(PixelColor(Pixel)) < 0;
    };
    for (int Top = 0; Top < Height; Top += BlockSize) {
        const int Bottom = std::min(Top + BlockSize, Height);
        std::fill(Off.begin(), Off.end(), 0);
        std::fill(Inexact.begin(), Inexact.end(), 0);
        std::fill(Rough.begin(), Rough.end(), 0);
        // First how smooth each block is, which decides most blocks without a lookup.
        for (int Y = Top; Y < Bottom; ++Y) {
            const std::uint8_t* Pixel = SourceRow(Y);
            const std::uint8_t* Keyed = KeyedRow(Y);
            for (int X = 0; X < FWidth; ++X, Pixel += 3)
                if (IsInexact(Keyed, X, Pixel)) {
                    const auto Block = static_cast<std::size_t>(X / BlockSize);
                    ++Inexact[Block];
                    if (X > 0)
                        Rough[Block] += std::abs(Pixel[0] - Pixel[-3]) + std::abs(Pixel[1] - Pixel[-2]) + std::abs(Pixel[2] - Pixel[-1]);
                }
        }
        std::uint8_t* Dithers = FBlockDithers.data() + static_cast<std::size_t>(Top / BlockSize) * Across;
        bool AnyRough = false;
        for (std::size_t Block = 0; Block < Across; ++Block) {
            Dithers[Block] = Inexact[Block] > 0 && Rough[Block] <= SmoothStep * Inexact[Block] ? 1 : 0;
            AnyRough = AnyRough || (Inexact[Block] > 0 && Dithers[Block] == 0);
        }
        if (!AnyRough)
            continue;
        // Then, in the rough blocks, how far the nearest entries leave their mean color.
        for (int Y = Top; Y < Bottom; ++Y) {
            const std::uint8_t* Pixel = SourceRow(Y);
            const std::uint8_t* Keyed = KeyedRow(Y);
            for (int X = 0; X < FWidth; ++X, Pixel += 3) {
                const auto Block = static_cast<std::size_t>(X / BlockSize);
                if (Dithers[Block] != 0 || Inexact[Block] == 0 || !IsInexact(Keyed, X, Pixel))
                    continue;
                FLookup.Lookup(Pixel[2], Pixel[1], Pixel[0], R, G, B);
                Off[3 * Block] += Pixel[2] - R;
                Off[3 * Block + 1] += Pixel[1] - G;
                Off[3 * Block + 2] += Pixel[0] - B;
            }
        }
        for (std::size_t Block = 0; Block < Across; ++Block) {
            const int Most = std::max({std::abs(Off[3 * Block]), std::abs(Off[3 * Block + 1]), std::abs(Off[3 * Block + 2])});
            if (Most > MeanOff * Inexact[Block])
                Dithers[Block] = 1;
        }
    }
}

int TInexactDitherer::ExactEntry(std::uint32_t Color) const
{
    const std::size_t Bit = ColorSlot(Color, MaybeExactBits);
    if ((FMaybeExact[Bit / 64] >> (Bit % 64) & 1) == 0)
        return -1;
    const std::size_t Mask = FExactColors.size() - 1;
    for (std::size_t Slot = ColorSlot(Color, ExactSlotBits);; Slot = (Slot + 1) & Mask) {
        if (FExactColors[Slot] == (Color | 1u << 24))
            return FExactEntries[Slot];
        if (FExactColors[Slot] == 0)
            return -1;
    }
}

void TInexactDitherer::DitherRow(const std::uint8_t* Source, std::uint8_t* Target, const std::uint8_t* Keyed)
{
    const int D = FDirection;
    std::int32_t* const This[3] = {FThisRow[0].data() + 1, FThisRow[1].data() + 1, FThisRow[2].data() + 1};
    std::int32_t* const Next[3] = {FNextRow[0].data() + 1, FNextRow[1].data() + 1, FNextRow[2].data() + 1};
    std::uint8_t R = 0, G = 0, B = 0;
    for (int X = FColumn; X >= 0 && X < FWidth; X += D) {
        if (Keyed != nullptr && Keyed[X] != 0) {
            Target[X] = FKeyIndex;
            continue;
        }
        const std::uint8_t* Pixel = Source + 3 * X;
        const int Own[3] = {Pixel[2], Pixel[1], Pixel[0]};
        const int Exact = ExactEntry(PixelColor(Pixel));
        if (Exact >= 0) {
            Target[X] = static_cast<std::uint8_t>(Exact);
            continue;
        }
        if (!FBlockDithers.empty() && FBlockDithers[static_cast<std::size_t>(FRow / BlockSize * FBlocksAcross + X / BlockSize)] == 0) {
            Target[X] = FLookup.Lookup(Pixel[2], Pixel[1], Pixel[0], R, G, B);
            continue;
        }
        int Value[3];
        for (std::size_t C = 0; C < 3; ++C)
            Value[C] = Clamp(Own[C] + ScaledError(This[C][X], 4 * WholeError));
        Target[X] = FLookup.Lookup(static_cast<std::uint8_t>(Value[0]), static_cast<std::uint8_t>(Value[1]),
                                   static_cast<std::uint8_t>(Value[2]), R, G, B);
        const int Errors[3] = {(Value[0] - R) * FShare, (Value[1] - G) * FShare, (Value[2] - B) * FShare};
        for (std::size_t C = 0; C < 3; ++C) {
            This[C][X + D] += 2 * Errors[C];
            Next[C][X - D] += Errors[C];
            Next[C][X] += Errors[C];
        }
    }
    FColumn = D == 1 ? FWidth : -1;
}

void TInexactDitherer::NextLine()
{
    // What a row owed its pixels that took no error (exact, keyed, or past an edge) goes nowhere.
    for (std::size_t C = 0; C < 3; ++C) {
        std::swap(FThisRow[C], FNextRow[C]);
        std::fill(FNextRow[C].begin(), FNextRow[C].end(), 0);
    }
    ++FRow;
    TDitherEngine::NextLine();
}

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherMode Mode, int Width, TColorLookup& Lookup)
{
    switch (Mode) {
    case dmFloydSteinberg: return std::make_unique<TFloydSteinbergDitherer>(Width, Lookup);
    case dmStucki: return std::make_unique<TStuckiDitherer>(Width, Lookup);
    case dmSierra: return std::make_unique<TSierraDitherer>(Width, Lookup);
    case dmJaJuNI: return std::make_unique<TJaJuNiDitherer>(Width, Lookup);
    case dmSteveArche: return std::make_unique<TSteveArcheDitherer>(Width, Lookup);
    case dmBurkes: return std::make_unique<TBurkesDitherer>(Width, Lookup);
    case dmNearest: break;
    }
    return std::make_unique<TDitherEngine>(Width, Lookup);
}
