#pragma once

#include <cstdint>
#include <optional>

#include "platform/input/InputWatch.h"

// Modifier keys held, as a combination's cap names them (Ctrl, Alt, Shift, Super, in that order).
enum TKeyModifier : unsigned { kmShift = 1u << 0, kmControl = 1u << 1, kmAlt = 1u << 2, kmSuper = 1u << 3 };

// The modifier a key is (by the keysym it gives), 0 for any other key.
unsigned ModifierOfKey(std::uint32_t Keysym);

// What a key pressed shows: Base is the keysym the key gives alone (it names the key in a
// combination: Ctrl+Shift+T), Typed the one it gives with the modifiers held (Shift, AltGr: the
// character typed). None for a modifier key itself and for keys that show nothing (Caps Lock).
std::optional<TKeyPress> KeyCap(std::uint32_t Base, std::uint32_t Typed, unsigned Modifiers);
