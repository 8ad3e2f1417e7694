#pragma once

#include <memory>

#include "platform/capture/ScreenSource.h"

// Xlib's types, without pulling Xlib's macros into every file that grabs.
struct _XDisplay;
using Display = struct _XDisplay;
using XWindowID = unsigned long;

// Grabs from the root window of an X display: through a shared memory segment (MIT-SHM) when
// the server offers it and UseSharedMemory allows it, else with a plain XGetImage.
class TX11ScreenSource final : public TScreenSource {
public:
    explicit TX11ScreenSource(Display* Connection, bool UseSharedMemory = true);
    ~TX11ScreenSource() override;
    TX11ScreenSource(const TX11ScreenSource&) = delete;
    TX11ScreenSource& operator=(const TX11ScreenSource&) = delete;

    std::unique_ptr<TBitmap> Grab(const TRect& Area) override;
    void GrabInto(const TRect& Area, TBitmap& Target) override;
    // Draws the pointer's current image (XFixes) into each grab, at the pointer's position.
    void SetIncludePointer(bool Include) override { FIncludePointer = Include; }

private:
    void GrabScreen(const TRect& Area, TBitmap& Target);
    struct TState;
    std::unique_ptr<TState> FState;
    bool FIncludePointer = false;
};

// Blends the pointer's current image into Grab, a device-format grab of Area (root coordinates).
// Nothing when the server has no XFixes or the pointer lies outside Area.
void DrawPointer(Display* Connection, TBitmap& Grab, const TRect& Area);

// All coordinates below are X's own: device pixels, of the window or of the root window.

// The root-window rectangle of Local (window coordinates) as the server places the window now,
// decorations and reparenting included.
TRect ScreenRectOf(Display* Connection, XWindowID Window, const TRect& Local);

// Makes Hole (window coordinates) of a window click-through (the input shape leaves it out)
// and, unless ClickThroughOnly, see-through as well (so does the bounding shape). A window that a
// compositing manager draws with an alpha channel shows through where it is transparent, and
// needs no bounding shape; some window managers leave a window with one undecorated.
void ShapeWindowAround(Display* Connection, XWindowID Window, const TRect& Hole, bool ClickThroughOnly);

// The root's child that holds Window: the window manager's frame around it, or the window itself.
XWindowID TopLevelWindowOf(Display* Connection, XWindowID Window);

// True when a compositing manager runs on the default screen.
bool CompositingManagerRunning(Display* Connection);

// True for an event (as Qt hands over the X connection's events) that says a window was
// reparented into a window manager's frame or moved or sized.
bool IsPlacementEvent(const void* Event);

// True when an X display can be opened (DISPLAY names one that answers).
bool X11DisplayAvailable();

// Waits until the server has handled every request sent so far.
void SyncWithServer(Display* Connection);
