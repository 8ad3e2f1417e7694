#pragma once

#include "platform/forms/Forms.h"

// Creates the recording session and the program's windows in their order, in the user's
// language: the capture window (the main window), the progress window, the editor, the About
// window and the saved-file window.
void CreateRecorderForms(TApplication& Application);
