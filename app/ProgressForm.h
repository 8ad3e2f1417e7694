#pragma once

#include "gif/model/GIFTypes.h"
#include "platform/forms/Forms.h"

// The small modal window that runs the export and shows one step per frame.
class TProgressForm : public TForm {
public:
    TProgressForm();

    TProgressBar* ProgressBar;
    TTimer* CloseTimer;

    void FormActivate(TObject* Sender);
    void CloseTimerTimer(TObject* Sender);

    // The color mode checked in the capture window's save-options menu.
    static TColorReduction ChosenColorReduction();

private:
    // The export runs once per showing: not again while it runs, nor on a later activation.
    bool FExportStarted = false;
};

extern TProgressForm* ProgressForm;
