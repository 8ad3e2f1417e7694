#include "app/Recorder.h"

#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"
#include "app/SavedForm.h"

void CreateRecorderForms(TApplication& App)
{
    App.SetTitle(QStringLiteral("Morvak"));
    App.CreateForm(MorvakForm);
    App.CreateForm(ProgressForm);
    App.CreateForm(EditForm);
    App.CreateForm(AboutForm);
    App.CreateForm(SavedForm);
}
