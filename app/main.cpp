// Morvak: record a region of the screen into an animated GIF.
#include <cstdio>
#include <cstdlib>

#include <QTimer>

#include "app/CaptureForm.h"
#include "app/Recorder.h"
#include "platform/desktop/X11Window.h"

int main(int Argc, char** Argv)
{
    // The capture window must know where it is on the screen and stay on top, which only an X11
    // window can: in a Wayland session Morvak runs through XWayland.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!X11DisplayAvailable()) {
        const char* Name = std::getenv("DISPLAY");
        std::fprintf(stderr, "morvak: Morvak needs an X11 display to record the screen, and %s.\n",
                     Name == nullptr || *Name == '\0' ? "DISPLAY is not set" : "the display named by DISPLAY cannot be opened");
        return 1;
    }
    TApplication App(Argc, Argv);
    App.Initialize();
    CreateRecorderForms(App);
    QTimer::singleShot(0, [] { MorvakForm->OfferRestore(); });
    return App.Run();
}
