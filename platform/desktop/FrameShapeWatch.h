#pragma once

#include <functional>

#include <QAbstractNativeEventFilter>

#include "core/Graphic.h"

struct _XDisplay;
using Display = struct _XDisplay;
using XWindowID = unsigned long;

// Keeps the frame a window manager put around a window click-through where the window has its
// hole. Some managers reset their frame's input region when they redraw the frame (metacity does
// when asked to maximize a window it will not maximize), with no event to the window itself: the
// watch hears every change of the frame's input shape (the SHAPE extension's ShapeNotify) and
// calls OnReset when a click in the middle of the hole would stop at the frame.
class TFrameShapeWatch final : public QAbstractNativeEventFilter {
public:
    // Hole gives Target's hole now, in its device pixels. Listens to the application's X events
    // while it lives.
    TFrameShapeWatch(Display* Connection, XWindowID Target, std::function<TRect()> Hole, std::function<void()> OnReset);
    ~TFrameShapeWatch() override;
    TFrameShapeWatch(const TFrameShapeWatch&) = delete;
    TFrameShapeWatch& operator=(const TFrameShapeWatch&) = delete;

    // Listens to the frame the window lies in now (a manager may put it in another one).
    void FollowFrame();

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    bool HoleCovered(XWindowID Frame) const;

    Display* FConnection;
    XWindowID FWindow;
    std::function<TRect()> FHole;
    std::function<void()> FOnReset;
    int FShapeEventBase = -1;
    XWindowID FFrame = 0;
};
