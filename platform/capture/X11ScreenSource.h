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

    // The root window spans every monitor; the pointer comes from XFixes.
    TScreenSourceCapabilities Capabilities() const override { return {true, true, true}; }
    std::unique_ptr<TBitmap> Grab(const TRect& Area) override;
    void GrabInto(const TRect& Area, TBitmap& Target) override;
    // The pointer's current picture and place (XFixes).
    std::optional<TPointerPicture> Pointer() override;

private:
    void GrabScreen(const TRect& Area, TBitmap& Target);
    struct TState;
    std::unique_ptr<TState> FState;
};
