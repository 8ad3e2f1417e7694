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
    // The windows speak the language they are written in (Chinese) unless MORVAK_TEST_LANGUAGE
    // names another locale; the locales come from the build where it made them, whatever the
    // machine has (without them Qt still speaks the language, the system's reasons English).
    const char* Language = std::getenv("MORVAK_TEST_LANGUAGE");
    ::setenv("LC_ALL", Language != nullptr && *Language != '\0' ? Language : "zh_CN.UTF-8", 1);
#ifdef MORVAK_TEST_LOCALES
    ::setenv("LOCPATH", MORVAK_TEST_LOCALES, 1);
#endif
    ::unsetenv("LANGUAGE");
    TApplication App(Argc, Argv);
    CreateRecorderForms(App);
    MorvakForm->Show();
    const int Result = RUN_ALL_TESTS();
    RecorderTest::ReleaseBackdrop();
    return Result;
}
