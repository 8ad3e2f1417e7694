// Morvak: record a region of the screen into an animated GIF.
#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"

int main(int Argc, char** Argv)
{
    TApplication App(Argc, Argv);
    App.Initialize();
    App.SetTitle(QStringLiteral("Morvak"));
    App.CreateForm(MorvakForm);
    App.CreateForm(ProgressForm);
    App.CreateForm(EditForm);
    App.CreateForm(AboutForm);
    return App.Run();
}
