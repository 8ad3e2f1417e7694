#include "platform/desktop/WindowPicker.h"

#include <deque>

#include <QGuiApplication>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "core/Exceptions.h"

namespace {

bool HasWindowManagerState(Display* Connection, Window Candidate)
{
    const Atom State = XInternAtom(Connection, "WM_STATE", True);
    if (State == None)
        return false;
    Atom Type = None;
    int Format = 0;
    unsigned long Items = 0, After = 0;
    unsigned char* Data = nullptr;
    const bool Found = XGetWindowProperty(Connection, Candidate, State, 0, 0, False, AnyPropertyType, &Type, &Format, &Items, &After, &Data) ==
                           Success &&
                       Type != None;
    if (Data != nullptr)
        XFree(Data);
    return Found;
}

// The program's window at or below Top: the first with WM_STATE, breadth first.
Window ClientWindow(Display* Connection, Window Top)
{
    std::deque<Window> Waiting{Top};
    while (!Waiting.empty()) {
        const Window Candidate = Waiting.front();
        Waiting.pop_front();
        if (HasWindowManagerState(Connection, Candidate))
            return Candidate;
        Window Root = 0, Parent = 0;
        Window* Children = nullptr;
        unsigned Count = 0;
        if (XQueryTree(Connection, Candidate, &Root, &Parent, &Children, &Count) != 0 && Children != nullptr) {
            Waiting.insert(Waiting.end(), Children, Children + Count);
            XFree(Children);
        }
    }
    return Top;
}

} // namespace

std::optional<TRect> WindowRect(Display* Connection, unsigned long Top, bool Frame)
{
    const Window Target = Frame ? Top : ClientWindow(Connection, Top);
    XWindowAttributes Attributes{};
    if (XGetWindowAttributes(Connection, Target, &Attributes) == 0)
        return std::nullopt;
    int X = 0, Y = 0;
    Window Child = 0;
    // The frame with its border, the content inside it.
    const int Border = Frame ? Attributes.border_width : 0;
    if (!XTranslateCoordinates(Connection, Target, DefaultRootWindow(Connection), -Border, -Border, &X, &Y, &Child))
        return std::nullopt;
    return TRect{X, Y, X + Attributes.width + 2 * Border, Y + Attributes.height + 2 * Border};
}

TWindowPicker::TWindowPicker(Display* Connection, std::function<void(std::optional<TRect>)> OnDone)
    : FConnection(Connection), FOnDone(std::move(OnDone))
{
    const Window Root = DefaultRootWindow(Connection);
    FCursor = XCreateFontCursor(Connection, XC_crosshair);
    const int Pointer = XGrabPointer(Connection, Root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, FCursor, CurrentTime);
    const int Keyboard = Pointer == GrabSuccess ? XGrabKeyboard(Connection, Root, False, GrabModeAsync, GrabModeAsync, CurrentTime) : Pointer;
    if (Pointer != GrabSuccess || Keyboard != GrabSuccess) {
        XUngrabPointer(Connection, CurrentTime);
        XFreeCursor(Connection, FCursor);
        XFlush(Connection);
        throw Exception("another program holds the mouse or the keyboard");
    }
    XFlush(Connection);
    FWaiting = true;
    qGuiApp->installNativeEventFilter(this);
}

TWindowPicker::~TWindowPicker()
{
    if (qGuiApp != nullptr)
        qGuiApp->removeNativeEventFilter(this);
    if (FWaiting) {
        XUngrabKeyboard(FConnection, CurrentTime);
        XUngrabPointer(FConnection, CurrentTime);
    }
    XFreeCursor(FConnection, FCursor);
    XFlush(FConnection);
}

void TWindowPicker::Finish(std::optional<TRect> Picked)
{
    if (!FWaiting)
        return;
    FWaiting = false;
    XUngrabKeyboard(FConnection, CurrentTime);
    XUngrabPointer(FConnection, CurrentTime);
    XFlush(FConnection);
    if (FOnDone)
        FOnDone(Picked);
}

bool TWindowPicker::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*)
{
    if (EventType != "xcb_generic_event_t" || !FWaiting)
        return false;
    const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
    const unsigned Type = Event->response_type & 0x7F;
    if (Type == XCB_KEY_PRESS) {
        const auto* Key = static_cast<const xcb_key_press_event_t*>(Message);
        if (Key->detail == XKeysymToKeycode(FConnection, XK_Escape))
            Finish(std::nullopt);
        return true;
    }
    if (Type == XCB_KEY_RELEASE)
        return true;
    if (Type != XCB_BUTTON_PRESS)
        return false;
    const auto* Press = static_cast<const xcb_button_press_event_t*>(Message);
    // The grab hands the click to the root window: its child under the pointer is the window.
    if (Press->detail != 1 || Press->child == XCB_NONE) {
        Finish(std::nullopt);
        return true;
    }
    Finish(WindowRect(FConnection, Press->child, (Press->state & XCB_MOD_MASK_SHIFT) != 0));
    return true;
}
