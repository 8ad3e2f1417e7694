#include "app/ProgressForm.h"

#include <algorithm>

#include "app/CaptureForm.h"
#include "export/Export.h"

TProgressForm* ProgressForm = nullptr;

TProgressForm::TProgressForm()
{
    SetCaption(QString::fromUtf8("生成中..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(160, 25);

    ProgressBar = new TProgressBar(this, this);
    ProgressBar->SetName(QStringLiteral("ProgressBar"));
    ProgressBar->SetBounds(5, 4, 150, 17);

    CloseTimer = new TTimer(this);
    CloseTimer->SetName(QStringLiteral("CloseTimer"));
    CloseTimer->SetInterval(700);
    CloseTimer->OnTimer = [this](TObject* Sender) { CloseTimerTimer(Sender); };

    OnShow = [this](TObject*) {
        FExportStarted = false;
        FWritten = false;
    };
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
}

void TProgressForm::SetExport(const TFrameStore& Store, const TColorMode& Mode, const QString& FileName)
{
    FStore = &Store;
    FMode = &Mode;
    FFileName = FileName;
}

void TProgressForm::FormActivate(TObject*)
{
    if (FExportStarted || FStore == nullptr)
        return;
    FExportStarted = true;

    bool Written = false;
    try {
        THeldFrames Frames(*FStore);
        TGIFExport Export(*FMode, FFileName.toStdString(), FStore->RecordingPath().parent_path());
        ProgressBar->SetMax(std::max(0, Frames.Total() - 1));
        TExportCallbacks Callbacks;
        Callbacks.FrameDone = [this](const TExportProgress& Progress) {
            Application->ProcessMessages();
            ProgressBar->SetPosition(Progress.Done - 1);
        };
        Written = ExportFrames(Frames, Export, Callbacks);
        FWritten = Written;
    } catch (...) {
        // The message of a failed save must not look like success: the window goes first.
        Close();
        throw;
    }
    if (!Written) {
        Close();
        ShowMessage(QString::fromUtf8(NothingToSave));
        return;
    }
    CloseTimer->SetEnabled(true);
}

void TProgressForm::CloseTimerTimer(TObject*)
{
    CloseTimer->SetEnabled(false);
    Close();
}
