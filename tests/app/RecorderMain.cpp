// The recorder's tests share one application and its four windows, as the program does.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "RecorderFixture.h"
#include "app/AboutForm.h"
#include "app/Recorder.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"

int main(int Argc, char** Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    // Listing the tests (done at build time) needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Settings (the last save folder) go to a folder of the run's own, not the user's.
    const TTempDir Configuration;
    ::setenv("XDG_CONFIG_HOME", Configuration.Path().c_str(), 1);
    // So do the recordings, which a killed recorder leaves behind for the next start.
    const TTempDir Cache;
    ::setenv("XDG_CACHE_HOME", Cache.Path().c_str(), 1);
    // The windows are X11 windows, in a Wayland session too, as the program's are.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TApplication App(Argc, Argv);
    CreateRecorderForms(App);
    MorvakForm->Show();
    const int Result = RUN_ALL_TESTS();
    RecorderTest::ReleaseBackdrop();
    return Result;
}
