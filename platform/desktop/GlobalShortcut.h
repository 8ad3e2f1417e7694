#pragma once

#include <functional>
#include <memory>

#include <QAbstractNativeEventFilter>

struct _XDisplay;
using Display = struct _XDisplay;

// A key combination that works whichever program has the focus: a passive grab of the key on
// the root window. The grab lasts as long as the object. Another client may hold the same
// combination; the grab then fails and Held() says so.
class TGlobalShortcut final : public QAbstractNativeEventFilter {
public:
    enum TModifier : unsigned { Shift = 1u << 0, Control = 1u << 2, Alt = 1u << 3, Super = 1u << 6 };

    // Key is an X keysym (the letter's code, e.g. 'r'); Modifiers a combination of TModifier.
    TGlobalShortcut(Display* Connection, unsigned long Key, unsigned Modifiers, std::function<void()> OnPress);
    ~TGlobalShortcut() override;
    TGlobalShortcut(const TGlobalShortcut&) = delete;
    TGlobalShortcut& operator=(const TGlobalShortcut&) = delete;

    bool Held() const { return FHeld; }

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    void Release();

    Display* FConnection;
    unsigned char FKeyCode = 0;
    unsigned FModifiers;
    std::function<void()> FOnPress;
    bool FHeld = false;
};
