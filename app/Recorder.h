#pragma once

#include "platform/forms/Forms.h"

// Creates the program's four windows in their order: the capture window (the main window), the
// progress window, the editor and the About window.
void CreateRecorderForms(TApplication& Application);
