#pragma once

#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>

#include "core/Graphic.h"

struct _XDisplay;
using Display = struct _XDisplay;

// Waits for a click on a window, the pointer a crosshair meanwhile: the window's content (the
// program's own window inside the manager's frame) or, with Shift, its frame, in root-window
// coordinates. Esc, a click on no window, or a second button calls it off. The pointer and the
// keyboard are the picker's while it waits; the object going away gives them back.
class TWindowPicker final : public QAbstractNativeEventFilter {
public:
    // Raises an Exception when another program holds the pointer or the keyboard. OnDone is
    // called once, with the rectangle or none for called off, from Qt's event loop.
    TWindowPicker(Display* Connection, std::function<void(std::optional<TRect>)> OnDone);
    ~TWindowPicker() override;
    TWindowPicker(const TWindowPicker&) = delete;
    TWindowPicker& operator=(const TWindowPicker&) = delete;

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    void Finish(std::optional<TRect> Picked);

    Display* FConnection;
    std::function<void(std::optional<TRect>)> FOnDone;
    unsigned long FCursor = 0;
    bool FWaiting = false;
};

// The root-window rectangle of the window Top (a child of the root) as the user sees it: with
// Frame, Top itself; else the program's window inside it (the one with WM_STATE), or Top when
// there is none.
std::optional<TRect> WindowRect(Display* Connection, unsigned long Top, bool Frame);
