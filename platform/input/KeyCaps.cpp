#include "platform/input/KeyCaps.h"

#include <array>
#include <cstdio>
#include <string>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

struct TNamedKey {
    std::uint32_t Keysym;
    const char* Cap;
};

// Keys that show even without a modifier: they do something rather than type.
constexpr std::array SpecialKeys{
    TNamedKey{XKB_KEY_Return, "Enter"},  TNamedKey{XKB_KEY_KP_Enter, "Enter"},   TNamedKey{XKB_KEY_Escape, "Esc"},
    TNamedKey{XKB_KEY_Tab, "Tab"},       TNamedKey{XKB_KEY_ISO_Left_Tab, "Tab"}, TNamedKey{XKB_KEY_BackSpace, "Backspace"},
    TNamedKey{XKB_KEY_Delete, "Del"},    TNamedKey{XKB_KEY_KP_Delete, "Del"},    TNamedKey{XKB_KEY_Insert, "Ins"},
    TNamedKey{XKB_KEY_Home, "Home"},     TNamedKey{XKB_KEY_End, "End"},          TNamedKey{XKB_KEY_Prior, "PgUp"},
    TNamedKey{XKB_KEY_Next, "PgDn"},     TNamedKey{XKB_KEY_Left, "←"},           TNamedKey{XKB_KEY_Right, "→"},
    TNamedKey{XKB_KEY_Up, "↑"},          TNamedKey{XKB_KEY_Down, "↓"},           TNamedKey{XKB_KEY_Print, "PrtSc"},
    TNamedKey{XKB_KEY_Pause, "Pause"},   TNamedKey{XKB_KEY_Menu, "Menu"},
};

// Keys that show nothing: locks and what only changes what other keys do.
constexpr std::array SilentKeys{XKB_KEY_Caps_Lock, XKB_KEY_Num_Lock, XKB_KEY_Scroll_Lock, XKB_KEY_Mode_switch, XKB_KEY_Multi_key};

std::string Prefix(unsigned Modifiers)
{
    std::string Text;
    for (const auto& [Modifier, Name] : {std::pair{kmControl, "Ctrl+"}, {kmAlt, "Alt+"}, {kmShift, "Shift+"}, {kmSuper, "Super+"}})
        if ((Modifiers & Modifier) != 0)
            Text += Name;
    return Text;
}

// The character a keysym types, UTF-8; empty for none or a control character.
std::string Character(std::uint32_t Keysym)
{
    const std::uint32_t Code = xkb_keysym_to_utf32(Keysym);
    if (Code < 0x20 || (Code >= 0x7F && Code < 0xA0))
        return {};
    char Text[8] = {};
    return xkb_keysym_to_utf8(Keysym, Text, sizeof Text) > 1 ? std::string(Text) : std::string();
}

// The key's name in a combination: its character (a letter upper case, as on the cap), else
// the keysym's name (F13, XF86AudioMute).
std::string KeyName(std::uint32_t Keysym)
{
    if (Keysym == XKB_KEY_space)
        return "Space";
    const std::string Text = Character(xkb_keysym_to_upper(Keysym));
    if (!Text.empty())
        return Text;
    char Name[64] = {};
    return xkb_keysym_get_name(Keysym, Name, sizeof Name) > 0 ? std::string(Name) : std::string();
}

} // namespace

unsigned ModifierOfKey(std::uint32_t Keysym)
{
    switch (Keysym) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return kmShift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return kmControl;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R: return kmAlt;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L:
    case XKB_KEY_Hyper_R: return kmSuper;
    default: return 0;
    }
}

std::optional<TKeyPress> KeyCap(std::uint32_t Base, std::uint32_t Typed, unsigned Modifiers)
{
    if (Base == XKB_KEY_NoSymbol || ModifierOfKey(Base) != 0 || Base == XKB_KEY_ISO_Level3_Shift || Base == XKB_KEY_ISO_Level5_Shift)
        return std::nullopt;
    for (const std::uint32_t Silent : SilentKeys)
        if (Base == Silent)
            return std::nullopt;
    for (const TNamedKey& Special : SpecialKeys)
        if (Base == Special.Keysym)
            return TKeyPress{Prefix(Modifiers) + Special.Cap, false};
    if (Base >= XKB_KEY_F1 && Base <= XKB_KEY_F35)
        return TKeyPress{Prefix(Modifiers) + "F" + std::to_string(Base - XKB_KEY_F1 + 1), false};
    if ((Modifiers & (kmControl | kmAlt | kmSuper)) != 0) {
        const std::string Name = KeyName(Base);
        return Name.empty() ? std::nullopt : std::optional(TKeyPress{Prefix(Modifiers) + Name, false});
    }
    // Typing: what the key typed, Shift and AltGr included.
    if (Typed == XKB_KEY_space || (Typed == XKB_KEY_NoSymbol && Base == XKB_KEY_space))
        return TKeyPress{"Space", true};
    const std::string Text = Character(Typed != XKB_KEY_NoSymbol ? Typed : Base);
    if (!Text.empty())
        return TKeyPress{Text, true};
    // A key that types nothing and is no special key (a media key): shown by its name.
    const std::string Name = KeyName(Base);
    return Name.empty() ? std::nullopt : std::optional(TKeyPress{Prefix(Modifiers) + Name, false});
}
