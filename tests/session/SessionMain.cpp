// The session needs Qt's event loop and fonts, not a display.
#include <cstdlib>

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int Argc, char** Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication App(Argc, Argv);
    return RUN_ALL_TESTS();
}
