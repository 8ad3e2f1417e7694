#pragma once

#include "core/Graphic.h"

// The capture window's side of X11: where a window lies on the screen, its see-through and
// click-through shape, what the window manager does to it. The screen's pixels are the screen
// sources' (platform/capture).

// Xlib's types, without pulling Xlib's macros into every file that uses them.
struct _XDisplay;
using Display = struct _XDisplay;
using XWindowID = unsigned long;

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

// True when a window manager has put a frame around Window: it reports frame extents
// (_NET_FRAME_EXTENTS) and they are not all 0. False with no manager, or with one that leaves the
// window bare (xfwm4 without its compositor does so to a shaped window).
bool FramedByWindowManager(Display* Connection, XWindowID Window);

// True when a compositing manager runs on the default screen.
bool CompositingManagerRunning(Display* Connection);

// True for an event (as Qt hands over the X connection's events) that says a window was
// reparented into a window manager's frame or moved or sized.
bool IsPlacementEvent(const void* Event);

// True for an event that says Window's frame extents were set or changed.
bool IsFrameExtentsEvent(Display* Connection, const void* Event);

// True when an X display can be opened (DISPLAY names one that answers).
bool X11DisplayAvailable();

// Waits until the server has handled every request sent so far.
void SyncWithServer(Display* Connection);
