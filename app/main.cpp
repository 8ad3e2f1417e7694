// Morvak: record a region of the screen into an animated GIF.
#include "app/Recorder.h"

int main(int Argc, char** Argv)
{
    TApplication App(Argc, Argv);
    App.Initialize();
    CreateRecorderForms(App);
    return App.Run();
}
