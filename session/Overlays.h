#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/BitmapDraw.h"
#include "core/Graphic.h"
#include "platform/capture/ScreenSource.h"
#include "platform/input/InputWatch.h"

// A picture to lay over a grab: premultiplied ARGB (alpha in the top byte), rows top down.
struct TOverlayPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Argb;
};

// The strip of key caps for Caps (UTF-8, oldest first), at most MaxWidth pixels wide: the oldest
// give way when they do not fit, all but the newest. Empty for no caps.
TOverlayPicture KeyStrip(const std::vector<std::string>& Caps, int MaxWidth);

// What the recording draws over each grab: the mouse pointer, a ring where a button went down,
// fading out over half a second (left red, right blue, middle green), and the keys pressed as
// caps in a strip at the bottom of the area for a second and a half. Times are the steady
// clock's; places the screen's device pixels, as grabs are.
class TOverlays {
public:
    using TTime = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds ClickShown{500}, KeyShown{1500};
    static constexpr int RingRadius = 16, RingWidth = 3;
    // The strip's distance from the area's bottom edge.
    static constexpr int StripMargin = 10;

    void AddClick(int X, int Y, TMouseButton Button, TTime When);
    void AddKey(const TKeyPress& Key, TTime When);
    void Clear();

    // Draws over Grab, a grab of Area, what shows at Now; Pointer, when given, on top of the rest.
    void Draw(TBitmap& Grab, const TRect& Area, TTime Now, const TPointerPicture* Pointer);
    // The caps that show at Now, oldest first.
    std::vector<std::string> CapsShown(TTime Now) const;
    // The ring of a press of Button seen Age after it, centred in the picture.
    static TOverlayPicture Ring(TMouseButton Button, std::chrono::nanoseconds Age);
    // Where the strip of a grab of Area lies, in the grab's pixels.
    static TRect StripPlace(const TOverlayPicture& Strip, const TRect& Area);

private:
    struct TClick {
        int X, Y;
        TMouseButton Button;
        TTime When;
    };
    struct TKey {
        std::string Cap;
        TTime When;
    };
    void Forget(TTime Now);
    std::deque<TClick> FClicks;
    std::deque<TKey> FKeys;
};
