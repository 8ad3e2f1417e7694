#include "app/ProgressForm.h"

#include <QKeyEvent>
#include <algorithm>

#include "app/CaptureForm.h"
#include "app/SizeText.h"
#include "export/ExportDriver.h"
#include "export/SizeLimit.h"

TProgressForm* ProgressForm = nullptr;

TProgressForm::TProgressForm()
{
    SetCaption(tr("生成中..."));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(300, 112);

    ProgressBar = new TProgressBar(this, this);
    ProgressBar->SetName(QStringLiteral("ProgressBar"));
    ProgressBar->SetBounds(8, 8, 284, 17);

    FramesLabel = new TLabel(this, this);
    FramesLabel->SetName(QStringLiteral("FramesLabel"));
    FramesLabel->SetBounds(8, 32, 284, 17);
    SizeLabel = new TLabel(this, this);
    SizeLabel->SetName(QStringLiteral("SizeLabel"));
    SizeLabel->SetBounds(8, 50, 284, 17);
    TimeLabel = new TLabel(this, this);
    TimeLabel->SetName(QStringLiteral("TimeLabel"));
    TimeLabel->SetBounds(8, 68, 200, 17);

    CancelButton = new TButton(this, this);
    CancelButton->SetName(QStringLiteral("CancelButton"));
    CancelButton->SetBounds(212, 82, 80, 24);
    CancelButton->SetCaption(tr("取消"));
    CancelButton->OnClick = [this](TObject* Sender) { CancelButtonClick(Sender); };

    CloseTimer = new TTimer(this);
    CloseTimer->SetName(QStringLiteral("CloseTimer"));
    CloseTimer->SetInterval(700);
    CloseTimer->OnTimer = [this](TObject* Sender) { CloseTimerTimer(Sender); };

    OnShow = [this](TObject*) {
        FExportStarted = false;
        FCancelRequested = false;
        FWritten = false;
        ProgressBar->SetPosition(0);
        FramesLabel->SetCaption(QString());
        SizeLabel->SetCaption(QString());
        TimeLabel->SetCaption(QString());
        CancelButton->setEnabled(true);
    };
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
    // Closing the window while the export runs stops it; the window goes once it has stopped.
    OnCloseQuery = [this](TObject*, bool& CanClose) {
        if (FExporting) {
            FCancelRequested = true;
            CanClose = false;
        }
    };
}

void TProgressForm::SetExport(const TFrameStore& Store, const TOutputFormat& Format, const TColorMode& Mode, const QString& FileName,
                              std::int64_t MaxBytes)
{
    FStore = &Store;
    FFormat = &Format;
    FMode = &Mode;
    FFileName = FileName;
    FMaxBytes = MaxBytes;
}

void TProgressForm::ShowProgress(const TExportProgress& Progress)
{
    ProgressBar->SetPosition(Progress.Done - 1);
    // An export made again to fit the size limit says which attempt it is.
    FramesLabel->SetCaption(Progress.Attempt > 1 ? tr("第 %1 次尝试：帧 %2 / %3").arg(Progress.Attempt).arg(Progress.Done).arg(Progress.Total)
                                                 : tr("帧 %1 / %2").arg(Progress.Done).arg(Progress.Total));
    if (!Progress.EstimatedBytes || !Progress.TimeLeft)
        return;
    SizeLabel->SetCaption(tr("已写入 %1，预计共 %2").arg(SizeText(Progress.Bytes), SizeText(*Progress.EstimatedBytes)));
    const auto Seconds = Progress.TimeLeft->count();
    TimeLabel->SetCaption(tr("剩余时间 %1:%2").arg(Seconds / 60).arg(Seconds % 60, 2, 10, QLatin1Char('0')));
}

void TProgressForm::FormActivate(TObject*)
{
    if (FExportStarted || FStore == nullptr)
        return;
    FExportStarted = true;

    bool Written = false;
    FExporting = true;
    try {
        THeldFrames Frames(*FStore);
        // Scratch files beside the recording: the disk the user gave Morvak for its frames.
        const std::filesystem::path Scratch = FStore->RecordingPath().parent_path();
        ProgressBar->SetMax(std::max(0, Frames.Total() - 1));
        TExportCallbacks Callbacks;
        Callbacks.FrameDone = [this](const TExportProgress& Progress) { ShowProgress(Progress); };
        // Asked before each frame: the window paints what it was told and hears 取消 here.
        Callbacks.CancelRequested = [this] {
            Application->ProcessMessages();
            return FCancelRequested;
        };
        TFormatSettings Settings;
        Settings.GifMode = FMode;
        Settings.ScratchFolder = Scratch;
        if (FMaxBytes > 0) {
            const std::unique_ptr<TSizeLadder> Ladder = FFormat->SizeLadder(Settings);
            Written = ExportWithinSize(Frames, *Ladder, FFileName.toStdString(), FMaxBytes, Scratch, Callbacks).Written;
        } else {
            const std::unique_ptr<TExportSink> Export = FFormat->Make(FFileName.toStdString(), Settings);
            Written = ExportFrames(Frames, *Export, Callbacks);
        }
        FWritten = Written;
    } catch (const EExportCancelled&) {
        // Asked for: the frames stay, no file was written, and there is nothing to tell.
        FExporting = false;
        Close();
        return;
    } catch (const ESizeLimitTooSmall& Error) {
        FExporting = false;
        Close();
        ShowMessage(tr("%1 无法压缩到 %2 以内：最小只能做到 %3。请选择更大的上限，或录制更短、更小的画面。")
                        .arg(QString::fromLatin1(FFormat->Name).toUpper(), SizeText(Error.Limit), SizeText(Error.Smallest)));
        return;
    } catch (...) {
        // The message of a failed save must not look like success: the window goes first.
        FExporting = false;
        Close();
        throw;
    }
    FExporting = false;
    if (!Written) {
        Close();
        ShowMessage(TMorvakForm::tr(NothingToSave));
        return;
    }
    CancelButton->setEnabled(false);
    CloseTimer->SetEnabled(true);
}

void TProgressForm::CancelButtonClick(TObject*)
{
    FCancelRequested = true;
}

void TProgressForm::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Escape) {
        FCancelRequested = true;
        return;
    }
    TForm::keyPressEvent(Event);
}

void TProgressForm::CloseTimerTimer(TObject*)
{
    CloseTimer->SetEnabled(false);
    Close();
}
