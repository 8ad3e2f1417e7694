#include "platform/desktop/FrameShapeWatch.h"

#include <cstdint>
#include <cstring>

#include <QCoreApplication>

#include "platform/desktop/X11Window.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

TFrameShapeWatch::TFrameShapeWatch(Display* Connection, XWindowID Target, std::function<TRect()> Hole, std::function<void()> OnReset)
    : FConnection(Connection), FWindow(Target), FHole(std::move(Hole)), FOnReset(std::move(OnReset))
{
    int ErrorBase = 0;
    if (!XShapeQueryExtension(FConnection, &FShapeEventBase, &ErrorBase))
        FShapeEventBase = -1;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameShapeWatch::~TFrameShapeWatch()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TFrameShapeWatch::FollowFrame()
{
    const XWindowID Frame = TopLevelWindowOf(FConnection, FWindow);
    if (FShapeEventBase < 0 || Frame == FWindow || Frame == FFrame)
        return;
    FFrame = Frame;
    XShapeSelectInput(FConnection, Frame, ShapeNotifyMask);
    XFlush(FConnection);
}

bool TFrameShapeWatch::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*)
{
    if (FFrame == 0 || EventType != "xcb_generic_event_t")
        return false;
    // A ShapeNotify: its kind in the second byte, the window in the four after the sequence.
    const auto* Bytes = static_cast<const std::uint8_t*>(Message);
    if ((Bytes[0] & 0x7F) != FShapeEventBase + ShapeNotify || Bytes[1] != ShapeInput)
        return false;
    std::uint32_t Reshaped = 0;
    std::memcpy(&Reshaped, Bytes + 4, sizeof Reshaped);
    // Our own shape leaves the hole open, so setting it again does not come back here.
    if (Reshaped == FFrame && HoleCovered(FFrame))
        FOnReset();
    return false;
}

bool TFrameShapeWatch::HoleCovered(XWindowID Frame) const
{
    const TRect Hole = FHole();
    if (Hole.IsEmpty())
        return false;
    int X = 0, Y = 0;
    ::Window Child = 0;
    XTranslateCoordinates(FConnection, FWindow, Frame, (Hole.Left + Hole.Right) / 2, (Hole.Top + Hole.Bottom) / 2, &X, &Y, &Child);
    int Count = 0, Ordering = 0;
    XRectangle* Rectangles = XShapeGetRectangles(FConnection, Frame, ShapeInput, &Count, &Ordering);
    bool Covered = false;
    for (int Index = 0; Index < Count; ++Index) {
        const XRectangle& Each = Rectangles[Index];
        Covered = Covered || (X >= Each.x && X < Each.x + Each.width && Y >= Each.y && Y < Each.y + Each.height);
    }
    if (Rectangles != nullptr)
        XFree(Rectangles);
    return Covered;
}
