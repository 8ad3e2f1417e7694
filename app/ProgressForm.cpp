#include "app/ProgressForm.h"

#include <vector>

#include "app/CaptureForm.h"
#include "app/Export.h"
#include "app/FrameStore.h"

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

    OnShow = [this](TObject*) { FExportStarted = false; };
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
}

TColorReduction TProgressForm::ChosenColorReduction()
{
    const TPopupMenu& Menu = *MorvakForm->SaveOptionsPopupMenu;
    if (Menu.Items(0)->Checked())
        return rmQuantize;
    if (Menu.Items(1)->Checked())
        return rmWindows256;
    if (Menu.Items(2)->Checked())
        return rmWindows20;
    if (Menu.Items(3)->Checked())
        return rmGrayScale;
    return rmMonochrome;
}

void TProgressForm::FormActivate(TObject*)
{
    if (FExportStarted)
        return;
    FExportStarted = true;

    std::vector<int> Slots;
    for (int Slot = 0; Slot <= FrameStore.FrameCount; ++Slot)
        if (FrameStore.Holds(Slot))
            Slots.push_back(Slot);
    bool Written = false;
    try {
        if (!Slots.empty()) {
            TGIFExport Export(ChosenColorReduction());
            ProgressBar->SetMax(static_cast<int>(Slots.size()) - 1);
            for (std::size_t Index = 0; Index < Slots.size(); ++Index) {
                const int Slot = Slots[Index];
                Export.AddFrame(FrameStore.Frame(Slot), FrameStore.FrameDelays[static_cast<std::size_t>(Slot)]);
                Application->ProcessMessages();
                ProgressBar->SetPosition(static_cast<int>(Index));
            }
            Written = Export.Finish(MorvakForm->GifFileName().toStdString());
        }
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
