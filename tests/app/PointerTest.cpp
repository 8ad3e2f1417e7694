// The mouse pointer in grabs, as an option of the save options menu.
#include <gmock/gmock.h>

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"

// Last: Xlib's macros must not meet the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace {

using PointerTest = RecorderTest;

TEST_F(PointerTest, WithTheOptionAGrabShowsThePointerWhereItIsAndWithoutItNot)
{
    const QImage Picture = Blocks({qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200), qRgb(250, 250, 250)}, 4);
    ShowPicture(Picture);
    const TRect Area = MorvakForm->SeeThroughRect();
    ASSERT_EQ(RunCommand({"xdotool", "mousemove", std::to_string(Area.Left + 40), std::to_string(Area.Top + 30)}).ExitCode, 0);
    Settle(100);
    const auto Plain = ExpectedGrab(Picture);
    auto GrabNow = [] {
        Store().Clear();
        MorvakForm->CaptureFrame();
        return Store().Frame(1).get();
    };

    MorvakForm->RecordPointerClick(MorvakForm->RecordPointer);
    ASSERT_TRUE(MorvakForm->RecordPointer->Checked());
    const TBitmap* WithPointer = GrabNow();
    // The server's own picture of the pointer: opaque pixels show as they are, clear ones not at all.
    Display* Connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XFixesCursorImage* Pointer = XFixesGetCursorImage(Connection);
    ASSERT_NE(Pointer, nullptr);
    int Opaque = 0, Wrong = 0;
    for (int Row = 0; Row < Pointer->height; ++Row)
        for (int Column = 0; Column < Pointer->width; ++Column) {
            const int X = Pointer->x - Pointer->xhot + Column - Area.Left, Y = Pointer->y - Pointer->yhot + Row - Area.Top;
            const auto Argb = static_cast<std::uint32_t>(Pointer->pixels[Row * Pointer->width + Column]);
            if (X < 0 || Y < 0 || X >= WithPointer->Width() || Y >= WithPointer->Height() || ((Argb >> 24) != 0 && (Argb >> 24) != 255))
                continue;
            const TColor Shown = WithPointer->Pixel(X, Y);
            const TColor Meant = (Argb >> 24) == 255 ? RGB((Argb >> 16) & 255, (Argb >> 8) & 255, Argb & 255) : Plain->Pixel(X, Y);
            Opaque += (Argb >> 24) == 255;
            Wrong += Shown != Meant;
        }
    XFree(Pointer);
    EXPECT_GT(Opaque, 10);
    EXPECT_EQ(Wrong, 0);

    MorvakForm->RecordPointerClick(MorvakForm->RecordPointer);
    EXPECT_FALSE(MorvakForm->RecordPointer->Checked());
    EXPECT_TRUE(SameImage(*GrabNow(), *Plain));
    RunCommand({"xdotool", "mousemove", "1900", "1060"});
}

} // namespace
