#include "app/Recorder.h"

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
