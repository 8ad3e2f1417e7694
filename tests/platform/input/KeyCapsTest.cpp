#include "platform/input/KeyCaps.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

TEST(KeyCapsTest, CombinationsAndSpecialKeysShowTypingOnlyAsTyped)
{
    const struct {
        std::uint32_t Base, Typed;
        unsigned Modifiers;
        const char* Cap;  // nullptr: nothing shows
        bool Typed_;
    } Cases[] = {
        // Combinations name the key as its cap does, letters upper case, modifiers in one order.
        {XKB_KEY_t, XKB_KEY_T, kmControl | kmShift, "Ctrl+Shift+T", false},
        {XKB_KEY_F4, XKB_KEY_F4, kmAlt, "Alt+F4", false},
        {XKB_KEY_Delete, XKB_KEY_Delete, kmControl | kmAlt, "Ctrl+Alt+Del", false},
        {XKB_KEY_s, XKB_KEY_s, kmSuper | kmControl, "Ctrl+Super+S", false},
        {XKB_KEY_space, XKB_KEY_space, kmControl, "Ctrl+Space", false},
        {XKB_KEY_1, XKB_KEY_exclam, kmControl | kmShift, "Ctrl+Shift+1", false},
        {XKB_KEY_Cyrillic_a, XKB_KEY_Cyrillic_a, kmControl, "Ctrl+А", false},
        // Special keys show alone too, Shift with them.
        {XKB_KEY_Return, XKB_KEY_Return, 0, "Enter", false},
        {XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, 0, "Enter", false},
        {XKB_KEY_Escape, XKB_KEY_Escape, 0, "Esc", false},
        {XKB_KEY_Tab, XKB_KEY_ISO_Left_Tab, kmShift, "Shift+Tab", false},
        {XKB_KEY_Left, XKB_KEY_Left, 0, "←", false},
        {XKB_KEY_Down, XKB_KEY_Down, kmShift, "Shift+↓", false},
        {XKB_KEY_F12, XKB_KEY_F12, 0, "F12", false},
        {XKB_KEY_BackSpace, XKB_KEY_BackSpace, 0, "Backspace", false},
        // Typing: the character the key typed, Shift and AltGr included.
        {XKB_KEY_a, XKB_KEY_a, 0, "a", true},
        {XKB_KEY_a, XKB_KEY_A, kmShift, "A", true},
        {XKB_KEY_1, XKB_KEY_exclam, kmShift, "!", true},
        {XKB_KEY_e, XKB_KEY_EuroSign, 0, "€", true},
        {XKB_KEY_space, XKB_KEY_space, 0, "Space", true},
        // Modifiers and locks alone show nothing.
        {XKB_KEY_Control_L, XKB_KEY_Control_L, kmControl, nullptr, false},
        {XKB_KEY_Shift_R, XKB_KEY_Shift_R, 0, nullptr, false},
        {XKB_KEY_ISO_Level3_Shift, XKB_KEY_ISO_Level3_Shift, 0, nullptr, false},
        {XKB_KEY_Caps_Lock, XKB_KEY_Caps_Lock, 0, nullptr, false},
        {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol, kmControl, nullptr, false},
    };
    for (const auto& Case : Cases) {
        const std::optional<TKeyPress> Key = KeyCap(Case.Base, Case.Typed, Case.Modifiers);
        if (Case.Cap == nullptr) {
            EXPECT_FALSE(Key) << Case.Base << " showed " << Key->Cap;
            continue;
        }
        ASSERT_TRUE(Key) << Case.Cap;
        EXPECT_EQ(Key->Cap, Case.Cap);
        EXPECT_EQ(Key->Typed, Case.Typed_) << Case.Cap;
    }
}

TEST(KeyCapsTest, ModifierKeysAreKnownByTheirKeysyms)
{
    EXPECT_EQ(ModifierOfKey(XKB_KEY_Control_R), kmControl);
    EXPECT_EQ(ModifierOfKey(XKB_KEY_Shift_L), kmShift);
    EXPECT_EQ(ModifierOfKey(XKB_KEY_Alt_L), kmAlt);
    EXPECT_EQ(ModifierOfKey(XKB_KEY_Meta_R), kmAlt);
    EXPECT_EQ(ModifierOfKey(XKB_KEY_Super_L), kmSuper);
    EXPECT_EQ(ModifierOfKey(XKB_KEY_t), 0u);
}
