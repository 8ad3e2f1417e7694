#pragma once

#include <cstdint>
#include <initializer_list>

// A set of up to eight small enumeration values held in one byte, bit n for value n.
template <typename TEnum>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<TEnum> Values)
    {
        for (TEnum Value : Values)
            Include(Value);
    }

    constexpr bool Contains(TEnum Value) const { return (FBits & Bit(Value)) != 0; }
    constexpr void Include(TEnum Value) { FBits = static_cast<std::uint8_t>(FBits | Bit(Value)); }
    constexpr void Exclude(TEnum Value) { FBits = static_cast<std::uint8_t>(FBits & ~Bit(Value)); }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint8_t Bits() const { return FBits; }

    constexpr TSet operator+(TSet Other) const { return FromBits(FBits | Other.FBits); }
    constexpr TSet operator-(TSet Other) const { return FromBits(FBits & ~Other.FBits); }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr std::uint8_t Bit(TEnum Value) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(Value)); }
    static constexpr TSet FromBits(unsigned Bits)
    {
        TSet Result;
        Result.FBits = static_cast<std::uint8_t>(Bits);
        return Result;
    }

    std::uint8_t FBits = 0;
};
