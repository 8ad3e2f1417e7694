#include "platform/desktop/X11Window.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

TRect ScreenRectOf(Display* Connection, XWindowID Target, const TRect& Local)
{
    int X = 0, Y = 0;
    ::Window Child = 0;
    XTranslateCoordinates(Connection, Target, DefaultRootWindow(Connection), Local.Left, Local.Top, &X, &Y, &Child);
    return {X, Y, X + Local.Width(), Y + Local.Height()};
}

void ShapeWindowAround(Display* Connection, XWindowID Target, const TRect& Hole, bool ClickThroughOnly)
{
    // Everything but the hole, as four bands reaching far beyond the window on every side. The
    // window itself only uses what lies inside it, but a window manager that copies a shaped
    // client's shape onto its frame then keeps its title bar and borders whole and clickable.
    constexpr int Far = 8192;
    XRectangle Bands[4];
    int Count = 0;
    auto Add = [&](int Left, int Top, int Right, int Bottom) {
        if (Right > Left && Bottom > Top)
            Bands[Count++] = {static_cast<short>(Left), static_cast<short>(Top), static_cast<unsigned short>(Right - Left),
                              static_cast<unsigned short>(Bottom - Top)};
    };
    Add(-Far, -Far, Far, Hole.Top);
    Add(-Far, Hole.Top, Hole.Left, Hole.Bottom);
    Add(Hole.Right, Hole.Top, Far, Hole.Bottom);
    Add(-Far, Hole.Bottom, Far, Far);
    XShapeCombineRectangles(Connection, Target, ShapeInput, 0, 0, Bands, Count, ShapeSet, Unsorted);
    if (!ClickThroughOnly) {
        XShapeCombineRectangles(Connection, Target, ShapeBounding, 0, 0, Bands, Count, ShapeSet, Unsorted);
    } else {
        // An unshaped client's frame takes the clicks that pass through the client: the frame
        // gets the same hole, where the client lies in it.
        const ::Window Frame = TopLevelWindowOf(Connection, Target);
        if (Frame != Target) {
            int X = 0, Y = 0;
            ::Window Child = 0;
            XTranslateCoordinates(Connection, Target, Frame, 0, 0, &X, &Y, &Child);
            XShapeCombineRectangles(Connection, Frame, ShapeInput, X, Y, Bands, Count, ShapeSet, Unsorted);
        }
    }
    XFlush(Connection);
}

XWindowID TopLevelWindowOf(Display* Connection, XWindowID Target)
{
    ::Window Current = Target, Root = 0, Parent = 0, *Children = nullptr;
    unsigned Count = 0;
    while (XQueryTree(Connection, Current, &Root, &Parent, &Children, &Count) != 0) {
        if (Children != nullptr)
            XFree(Children);
        if (Parent == Root || Parent == 0)
            break;
        Current = Parent;
    }
    return Current;
}

bool FramedByWindowManager(Display* Connection, XWindowID Target)
{
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    bool Framed = false;
    if (XGetWindowProperty(Connection, Target, XInternAtom(Connection, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &Type,
                           &Format, &Count, &After, &Data) == Success &&
        Data != nullptr) {
        // Format 32 comes as longs, whatever their size.
        const auto* Extents = reinterpret_cast<const long*>(Data);
        for (unsigned long Index = 0; Format == 32 && Index < Count; ++Index)
            Framed = Framed || Extents[Index] > 0;
        XFree(Data);
    }
    return Framed;
}

bool CompositingManagerRunning(Display* Connection)
{
    const std::string Selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(Connection));
    return XGetSelectionOwner(Connection, XInternAtom(Connection, Selection.c_str(), False)) != None;
}

bool IsPlacementEvent(const void* Event)
{
    // The wire format's first byte is the event code, high bit set when it was sent by a client.
    const int Code = *static_cast<const std::uint8_t*>(Event) & 0x7F;
    return Code == ReparentNotify || Code == ConfigureNotify;
}

bool IsFrameExtentsEvent(Display* Connection, const void* Event)
{
    // A PropertyNotify names the property's atom in the four bytes after the window's.
    const auto* Bytes = static_cast<const std::uint8_t*>(Event);
    if ((Bytes[0] & 0x7F) != PropertyNotify)
        return false;
    std::uint32_t Property = 0;
    std::memcpy(&Property, Bytes + 8, sizeof Property);
    return Property == XInternAtom(Connection, "_NET_FRAME_EXTENTS", False);
}

bool X11DisplayAvailable()
{
    Display* Connection = XOpenDisplay(nullptr);
    if (Connection == nullptr)
        return false;
    XCloseDisplay(Connection);
    return true;
}

void SyncWithServer(Display* Connection)
{
    XSync(Connection, False);
}
