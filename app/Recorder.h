#pragma once

#include "platform/forms/Forms.h"

// Creates the program's four windows in their order: the capture window (the main window), the
// progress window, the editor and the About window.
void CreateRecorderForms(TApplication& Application);

// The delay in seconds as the captions show it: 0, 0.1, 1.5, 12.34.
QString DelayText(std::int32_t Delay);

// True in a Wayland session, where an X11 grab sees only the windows of X11 programs: the
// screen's pixels come from the desktop portal there.
bool InWaylandSession();
