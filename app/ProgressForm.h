#pragma once

#include "export/ColorModes.h"
#include "platform/forms/Forms.h"

class TFrameStore;

// The small modal window that runs the export and shows one step per frame.
class TProgressForm : public TForm {
public:
    TProgressForm();

    TProgressBar* ProgressBar;
    TTimer* CloseTimer;

    void FormActivate(TObject* Sender);
    void CloseTimerTimer(TObject* Sender);

    // What the next showing exports: the frames Store holds, in Mode, into FileName.
    void SetExport(const TFrameStore& Store, const TColorMode& Mode, const QString& FileName);
    // True once the last showing has written its file.
    bool Written() const { return FWritten; }

private:
    const TFrameStore* FStore = nullptr;
    const TColorMode* FMode = &ColorModes().front();
    QString FFileName;
    // The export runs once per showing: not again while it runs, nor on a later activation.
    bool FExportStarted = false;
    bool FWritten = false;
};

extern TProgressForm* ProgressForm;
