#pragma once

#include <cstdint>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/Bitmap.h"
#include "core/Graphic.h"

// What a screen source can do, for the window to offer only what works.
struct TScreenSourceCapabilities {
    bool Region = false;           // grabs are of the area asked for, not a whole picture
    bool Pointer = false;          // the mouse pointer can be recorded: Pointer() reports it, or
                                   // SetIncludePointer has the source draw it into grabs
    bool SeveralMonitors = false;  // an area may lie on, or across, any monitor of the desktop
};

// The mouse pointer as the screen shows it: where its hot spot is, in root-window coordinates,
// and its picture, premultiplied ARGB (alpha in the top byte), Width × Height, rows top down.
struct TPointerPicture {
    int X = 0, Y = 0;
    int HotX = 0, HotY = 0;
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Argb;
};

// Where grabs come from: the X11 screen, the desktop portal's screen cast, or a script of
// pictures in tests. ScreenSourceLoader.h picks one for the session.
class TScreenSource {
public:
    virtual ~TScreenSource() = default;
    // None, unless a source says what it can do.
    virtual TScreenSourceCapabilities Capabilities() const { return {}; }
    // A new device-format bitmap holding the screen pixels of Area. Area is in root-window
    // coordinates of the X display the windows are on (whatever scale they are drawn at); the
    // bitmap has one pixel per root coordinate: Area.Width() × Area.Height(). Parts of Area
    // outside the screen come out black.
    virtual std::unique_ptr<TBitmap> Grab(const TRect& Area) = 0;
    // The same into Target, whose pixels are reused when it has the size already: a recorder
    // grabbing ten times a second allocates nothing per grab.
    virtual void GrabInto(const TRect& Area, TBitmap& Target) { Target.Assign(*Grab(Area)); }
    // Makes sure grabs can be made, before recording starts: a source that needs the user's
    // permission asks for it here. Raises an Exception with a message for the user when it cannot.
    virtual void Open() {}
    // The pointer now, for the recording to draw over a grab; none where the source cannot tell
    // (it may draw the pointer itself, see SetIncludePointer) or the pointer is on no screen.
    virtual std::optional<TPointerPicture> Pointer() { return std::nullopt; }
    // Whether a source that cannot report the pointer draws it into grabs itself, as the screen
    // shows it to the user.
    virtual void SetIncludePointer(bool) {}
    // The X11 window (its id; 0 for none) that a dialog the source shows, such as the portal's
    // question which screen to share, belongs to and opens over.
    virtual void SetDialogParent(std::uint64_t) {}

protected:
    // Makes Target a device-format bitmap of Area's size, keeping its pixels when it is one
    // already.
    static void FitGrabTarget(const TRect& Area, TBitmap& Target)
    {
        const int Width = Area.Width() > 0 ? Area.Width() : 0;
        const int Height = Area.Height() > 0 ? Area.Height() : 0;
        if (Target.PixelFormat() != pfDevice || Target.Width() != Width || Target.Height() != Height) {
            Target.SetSize(0, 0);
            Target.SetPixelFormat(pfDevice);
            Target.SetSize(Width, Height);
        }
    }
};

// Hands out the pictures it was given, in order, and then the last one again and again.
class TScriptedScreenSource final : public TScreenSource {
public:
    void Push(std::unique_ptr<TBitmap> Picture) { FPictures.push_back(std::move(Picture)); }
    std::unique_ptr<TBitmap> Grab(const TRect& Area) override;

private:
    std::deque<std::unique_ptr<TBitmap>> FPictures;
};
