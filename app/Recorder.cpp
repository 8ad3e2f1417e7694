#include "app/Recorder.h"

#include <cstdlib>
#include <cstring>

#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"

void CreateRecorderForms(TApplication& App)
{
    App.SetTitle(QStringLiteral("Morvak"));
    App.CreateForm(MorvakForm);
    App.CreateForm(ProgressForm);
    App.CreateForm(EditForm);
    App.CreateForm(AboutForm);
}

QString DelayText(std::int32_t Delay)
{
    return FloatToStr(Delay / 100.0);
}

bool InWaylandSession()
{
    const char* Session = std::getenv("XDG_SESSION_TYPE");
    const char* Wayland = std::getenv("WAYLAND_DISPLAY");
    return (Session != nullptr && std::strcmp(Session, "wayland") == 0) || (Wayland != nullptr && *Wayland != '\0');
}
