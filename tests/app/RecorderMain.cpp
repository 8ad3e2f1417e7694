// The recorder's tests share one application and its four windows, as the program does.
#include <cstring>

#include <gtest/gtest.h>

#include "RecorderFixture.h"
#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"

int main(int Argc, char** Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    // Listing the tests (done at build time) needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    TApplication App(Argc, Argv);
    App.SetTitle(QStringLiteral("Morvak"));
    App.CreateForm(MorvakForm);
    App.CreateForm(ProgressForm);
    App.CreateForm(EditForm);
    App.CreateForm(AboutForm);
    MorvakForm->Show();
    const int Result = RUN_ALL_TESTS();
    RecorderTest::ReleaseBackdrop();
    return Result;
}
