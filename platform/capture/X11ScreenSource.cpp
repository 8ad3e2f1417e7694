#include "platform/capture/X11ScreenSource.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "core/Exceptions.h"

namespace {

struct XImageDeleter {
    void operator()(XImage* Image) const { XDestroyImage(Image); }
};
using XImagePtr = std::unique_ptr<XImage, XImageDeleter>;

// An X error during a grab (a window unmapped halfway, a server without the extension) must not
// end the program: it is caught here and turned into our exception by the caller. Xlib's error
// handler gets no context pointer, hence a count at file level, touched only while a trap is set.
int GrabErrors = 0;
int NoteError(Display*, XErrorEvent*)
{
    ++GrabErrors;
    return 0;
}

class TErrorTrap {
public:
    explicit TErrorTrap(Display* Connection) : FConnection(Connection)
    {
        XSync(FConnection, False);
        GrabErrors = 0;
        FPrevious = XSetErrorHandler(NoteError);
    }
    ~TErrorTrap()
    {
        XSync(FConnection, False);
        XSetErrorHandler(FPrevious);
    }
    bool Failed()
    {
        XSync(FConnection, False);
        return GrabErrors != 0;
    }

private:
    Display* FConnection;
    int (*FPrevious)(Display*, XErrorEvent*) = nullptr;
};

// Copies an image of the root's visual into the device format (blue, green, red, unused).
void CopyPixels(const XImage& Image, TBitmap& Target, int OffsetX, int OffsetY)
{
    const bool DirectBGRX = Image.bits_per_pixel == 32 && Image.byte_order == LSBFirst && Image.red_mask == 0xFF0000 &&
                            Image.green_mask == 0x00FF00 && Image.blue_mask == 0x0000FF;
    for (int Y = 0; Y < Image.height; ++Y) {
        std::uint8_t* Row = Target.Scanline(OffsetY + Y) + 4 * OffsetX;
        if (DirectBGRX) {
            // One pass, four bytes at a time: the unused byte cleared as the pixel is copied.
            const auto* Source = reinterpret_cast<const std::uint8_t*>(Image.data) + static_cast<std::ptrdiff_t>(Y) * Image.bytes_per_line;
            for (int X = 0; X < Image.width; ++X) {
                std::uint32_t Pixel;
                std::memcpy(&Pixel, Source + 4 * X, 4);
                Pixel &= 0x00FFFFFFu;  // little-endian: the fourth byte is the top one
                std::memcpy(Row + 4 * X, &Pixel, 4);
            }
            continue;
        }
        auto Channel = [](unsigned long Pixel, unsigned long Mask) {
            if (Mask == 0)
                return std::uint8_t{0};
            int Shift = 0;
            while (((Mask >> Shift) & 1) == 0)
                ++Shift;
            const unsigned long Max = Mask >> Shift;
            return static_cast<std::uint8_t>(((Pixel & Mask) >> Shift) * 255 / Max);
        };
        for (int X = 0; X < Image.width; ++X) {
            const unsigned long Pixel = XGetPixel(const_cast<XImage*>(&Image), X, Y);
            Row[4 * X] = Channel(Pixel, Image.blue_mask);
            Row[4 * X + 1] = Channel(Pixel, Image.green_mask);
            Row[4 * X + 2] = Channel(Pixel, Image.red_mask);
            Row[4 * X + 3] = 0;
        }
    }
}

} // namespace

struct TX11ScreenSource::TState {
    Display* Connection = nullptr;
    Window Root = 0;
    bool SharedMemory = false;
    XShmSegmentInfo Segment{};
    std::size_t SegmentBytes = 0;  // 0: no segment attached
    // Describes exactly the size of the last grab: the server writes rows padded for the width
    // it is asked for, so an image of another width would read them with the wrong stride.
    XImagePtr SharedImage;

    void ReleaseSegment()
    {
        SharedImage.reset();  // frees only the header: the segment's memory is not the image's
        if (SegmentBytes == 0)
            return;
        XShmDetach(Connection, &Segment);
        XSync(Connection, False);
        shmdt(Segment.shmaddr);
        Segment = {};
        SegmentBytes = 0;
    }

    bool AttachSegment(std::size_t Bytes)
    {
        ReleaseSegment();
        Segment.shmid = shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0600);
        if (Segment.shmid < 0)
            return false;
        Segment.shmaddr = static_cast<char*>(shmat(Segment.shmid, nullptr, 0));
        shmctl(Segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (Segment.shmaddr == reinterpret_cast<char*>(-1)) {
            Segment = {};
            return false;
        }
        Segment.readOnly = False;
        TErrorTrap Trap(Connection);
        XShmAttach(Connection, &Segment);
        if (Trap.Failed()) {
            shmdt(Segment.shmaddr);
            Segment = {};
            return false;
        }
        SegmentBytes = Bytes;
        return true;
    }

    // An image of exactly Width × Height over a segment that holds it. The segment is kept
    // from grab to grab and only replaced when a grab needs more.
    bool EnsureImage(int Width, int Height)
    {
        if (SharedImage && SharedImage->width == Width && SharedImage->height == Height)
            return true;
        SharedImage.reset();
        const int ScreenNumber = DefaultScreen(Connection);
        XImagePtr Image(XShmCreateImage(Connection, DefaultVisual(Connection, ScreenNumber),
                                        static_cast<unsigned>(DefaultDepth(Connection, ScreenNumber)), ZPixmap, nullptr, &Segment,
                                        static_cast<unsigned>(Width), static_cast<unsigned>(Height)));
        if (!Image)
            return false;
        const std::size_t Needed = static_cast<std::size_t>(Image->bytes_per_line) * static_cast<std::size_t>(Height);
        if (Needed > SegmentBytes && !AttachSegment(Needed))
            return false;
        Image->data = Segment.shmaddr;
        SharedImage = std::move(Image);
        return true;
    }
};

TX11ScreenSource::TX11ScreenSource(Display* Connection, bool UseSharedMemory) : FState(std::make_unique<TState>())
{
    FState->Connection = Connection;
    FState->Root = DefaultRootWindow(Connection);
    FState->SharedMemory = UseSharedMemory && XShmQueryExtension(Connection) == True;
}

TX11ScreenSource::~TX11ScreenSource()
{
    FState->ReleaseSegment();
}

std::unique_ptr<TBitmap> TX11ScreenSource::Grab(const TRect& Area)
{
    auto Result = std::make_unique<TBitmap>();
    GrabInto(Area, *Result);
    return Result;
}

void TX11ScreenSource::GrabInto(const TRect& Area, TBitmap& Target)
{
    GrabScreen(Area, Target);
}

std::optional<TPointerPicture> TX11ScreenSource::Pointer()
{
    int EventBase = 0, ErrorBase = 0;
    if (!XFixesQueryExtension(FState->Connection, &EventBase, &ErrorBase))
        return std::nullopt;
    XFixesCursorImage* Image = XFixesGetCursorImage(FState->Connection);
    if (Image == nullptr)
        return std::nullopt;
    TPointerPicture Picture{Image->x, Image->y, Image->xhot, Image->yhot, Image->width, Image->height, {}};
    // One pixel to an unsigned long, premultiplied ARGB in its low 32 bits.
    const std::size_t Pixels = static_cast<std::size_t>(Image->width) * static_cast<std::size_t>(Image->height);
    Picture.Argb.resize(Pixels);
    for (std::size_t Pixel = 0; Pixel < Pixels; ++Pixel)
        Picture.Argb[Pixel] = static_cast<std::uint32_t>(Image->pixels[Pixel]);
    XFree(Image);
    return Picture;
}

void TX11ScreenSource::GrabScreen(const TRect& Area, TBitmap& Target)
{
    FitGrabTarget(Area, Target);
    if (Target.Empty())
        return;
    Display* Connection = FState->Connection;
    const TRect WholeScreen{0, 0, DisplayWidth(Connection, DefaultScreen(Connection)), DisplayHeight(Connection, DefaultScreen(Connection))};
    TRect Visible;
    const bool OnScreen = IntersectRect(Visible, Area, WholeScreen);
    // Whatever lies off the screen is black.
    if (!OnScreen || Visible != Area)
        std::memset(Target.Scanline(0), 0, Target.Bits().size());
    if (!OnScreen)
        return;

    const int Width = Visible.Width(), Height = Visible.Height();
    if (FState->SharedMemory && FState->EnsureImage(Width, Height)) {
        XImage& Image = *FState->SharedImage;
        TErrorTrap Trap(Connection);
        const Bool Done = XShmGetImage(Connection, FState->Root, &Image, Visible.Left, Visible.Top, AllPlanes);
        if (!Trap.Failed() && Done == True) {
            CopyPixels(Image, Target, Visible.Left - Area.Left, Visible.Top - Area.Top);
            return;
        }
        FState->ReleaseSegment();
        FState->SharedMemory = false;  // fall back for good
    }

    TErrorTrap Trap(Connection);
    XImagePtr Image(XGetImage(Connection, FState->Root, Visible.Left, Visible.Top, static_cast<unsigned>(Width),
                              static_cast<unsigned>(Height), AllPlanes, ZPixmap));
    if (!Image || Trap.Failed())
        throw EOutOfResources("Cannot read the screen");
    CopyPixels(*Image, Target, Visible.Left - Area.Left, Visible.Top - Area.Top);
}
