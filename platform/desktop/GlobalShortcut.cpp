#include "platform/desktop/GlobalShortcut.h"

#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

// Caps Lock and Num Lock change the state a key press carries: the combination is grabbed with
// each of them on and off, and they are ignored when a press comes.
constexpr unsigned LockModifiers[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr unsigned ChordModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

xcb_window_t RootOf(Display* Connection)
{
    return static_cast<xcb_window_t>(DefaultRootWindow(Connection));
}

// Qt's own connection to the display, whose events Qt hands to native event filters.
xcb_connection_t* XcbConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

} // namespace

TGlobalShortcut::TGlobalShortcut(Display* Connection, unsigned long Key, unsigned Modifiers, std::function<void()> OnPress)
    : FConnection(Connection), FModifiers(Modifiers), FOnPress(std::move(OnPress))
{
    FKeyCode = static_cast<unsigned char>(XKeysymToKeycode(Connection, Key));
    if (FKeyCode == 0)
        return;
    xcb_connection_t* Xcb = XcbConnection();
    // Checked requests: a combination another client holds answers with an error, at once.
    FHeld = true;
    for (const unsigned Lock : LockModifiers) {
        const xcb_void_cookie_t Cookie = xcb_grab_key_checked(Xcb, 1, RootOf(Connection), static_cast<std::uint16_t>(FModifiers | Lock),
                                                              FKeyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* Error = xcb_request_check(Xcb, Cookie)) {
            std::free(Error);
            FHeld = false;
        }
    }
    if (!FHeld) {
        Release();
        return;
    }
    qGuiApp->installNativeEventFilter(this);
}

TGlobalShortcut::~TGlobalShortcut()
{
    if (FHeld)
        Release();
}

void TGlobalShortcut::Release()
{
    xcb_connection_t* Xcb = XcbConnection();
    xcb_void_cookie_t Last{};
    for (const unsigned Lock : LockModifiers)
        Last = xcb_ungrab_key_checked(Xcb, FKeyCode, RootOf(FConnection), static_cast<std::uint16_t>(FModifiers | Lock));
    // Waited for: once released, another program (or a later grab of ours) can take the
    // combination at once, not only when the server gets round to this client.
    std::free(xcb_request_check(Xcb, Last));
}

bool TGlobalShortcut::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*)
{
    if (EventType != "xcb_generic_event_t")
        return false;
    const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
    const unsigned Type = Event->response_type & 0x7F;
    if (Type != XCB_KEY_PRESS && Type != XCB_KEY_RELEASE)
        return false;
    const auto* Key = static_cast<const xcb_key_press_event_t*>(Message);
    if (Key->detail != FKeyCode || (Key->state & ChordModifiers) != FModifiers || Key->event != RootOf(FConnection))
        return false;
    if (Type == XCB_KEY_PRESS && FOnPress)
        FOnPress();
    return true;
}
