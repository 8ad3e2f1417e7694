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
    const int Entry[3] = {R, G, B};
    for (int C = 0; C < 3; ++C) {
        TChannel& Channel = FChannels[static_cast<std::size_t>(C)];
        const int Error = Value[C] - Entry[C];
        Channel.Errors[Cursor] = Channel.BelowPrevError + 3 * Error;  // completes the pixel behind, below
        Channel.BelowPrevError = Channel.BelowError + 5 * Error;
        Channel.BelowError = Error;
        Channel.CurrentError = 7 * Error;
    }
    FCursor += FDirection;
    return Index;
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
            FRowOf[C].push_back(FStorage.data() + (C * static_cast<std::size_t>(Rows) + static_cast<std::size_t>(Row)) * RowLength);
}

std::uint8_t TRowsDitherer::Dither(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::uint8_t& R, std::uint8_t& G,
                                   std::uint8_t& B)
{
    const int Position = FColumn + FMargin;
    int Value[3] = {Red, Green, Blue};
    for (std::size_t C = 0; C < 3; ++C)
        Value[C] = Clamp(Value[C] + ScaledError(FRowOf[C][0][Position], Divisor));
    const int D = FDirection;
    const std::uint8_t Index = TDitherEngine::Dither(static_cast<std::uint8_t>(Value[0]), static_cast<std::uint8_t>(Value[1]),
                                                     static_cast<std::uint8_t>(Value[2]), R, G, B);
    const int Entry[3] = {R, G, B};
    for (std::size_t C = 0; C < 3; ++C) {
        const int Error = Value[C] - Entry[C];
        if (Error != 0)  // an error of 0 adds nothing
            DistributeError(FRowOf[C].data(), Position, D, Error);
    }
    return Index;
}

void TRowsDitherer::NextLine()
{
    const std::size_t RowLength = static_cast<std::size_t>(FWidth) + 2 * static_cast<std::size_t>(FMargin);
    for (auto& Rows : FRowOf) {
        // The used-up current row is cleared and comes round again as the farthest row.
        std::fill_n(Rows[0], RowLength, 0);
        std::rotate(Rows.begin(), Rows.begin() + 1, Rows.end());
    }
    TDitherEngine::NextLine();
}

void TBurkesDitherer::DistributeError(std::int32_t* const* Row, int P, int D, int E)
{
    Row[0][P + D] += 8 * E;
    Row[0][P + 2 * D] += 4 * E;
    Row[1][P - 2 * D] += 2 * E;
    Row[1][P - D] += 4 * E;
    Row[1][P] += 8 * E;
    Row[1][P + D] += 4 * E;
    Row[1][P + 2 * D] += 2 * E;
}

void TStuckiDitherer::DistributeError(std::int32_t* const* Row, int P, int D, int E)
{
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

void TSierraDitherer::DistributeError(std::int32_t* const* Row, int P, int D, int E)
{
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

void TJaJuNiDitherer::DistributeError(std::int32_t* const* Row, int P, int D, int E)
{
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

void TSteveArcheDitherer::DistributeError(std::int32_t* const* Row, int P, int D, int E)
{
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
