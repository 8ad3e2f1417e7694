#pragma once

#include <QCoreApplication>
#include <cstdint>

#include "export/gif/ColorModes.h"
#include "export/formats/OutputFormats.h"
#include "platform/forms/Forms.h"

class TFrameStore;
struct TExportProgress;

// The small modal window that runs the export: the frames done, the bytes written, the size and
// the time still expected, and 取消, which (as Esc and closing the window do) stops the export
// within a frame and leaves no file.
class TProgressForm : public TForm {
    Q_DECLARE_TR_FUNCTIONS(TProgressForm)

public:
    TProgressForm();

    TProgressBar* ProgressBar;
    TLabel* FramesLabel;
    TLabel* SizeLabel;
    TLabel* TimeLabel;
    TButton* CancelButton;
    TTimer* CloseTimer;

    void FormActivate(TObject* Sender);
    void CloseTimerTimer(TObject* Sender);
    void CancelButtonClick(TObject* Sender);

    // What the next showing exports: the frames Store holds, in Mode, into FileName, at most
    // MaxBytes long (0: any length).
    // What the next showing exports: the store's frames in Format (a GIF in Mode, within MaxBytes
    // when it is not 0) to FileName.
    void SetExport(const TFrameStore& Store, const TOutputFormat& Format, const TColorMode& Mode, const QString& FileName, std::int64_t MaxBytes = 0);
    // True once the last showing has written its file.
    bool Written() const { return FWritten; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ShowProgress(const TExportProgress& Progress);

    const TFrameStore* FStore = nullptr;
    const TColorMode* FMode = &ColorModes().front();
    const TOutputFormat* FFormat = &OutputFormats().front();
    QString FFileName;
    std::int64_t FMaxBytes = 0;
    // The export runs once per showing: not again while it runs, nor on a later activation.
    bool FExportStarted = false;
    bool FExporting = false;
    bool FCancelRequested = false;
    bool FWritten = false;
};

extern TProgressForm* ProgressForm;
