#pragma once

#include <deque>

#include <QPointer>

#include "platform/forms/Forms.h"

class QScrollArea;

// The frame editor: every recorded frame side by side, with its position and delay.
class TEditForm : public TForm {
public:
    TEditForm();

    TPopupMenu* FramesPopupMenu;
    TMenuItem* DeleteThisFrame;
    TMenuItem* DeleteFromThisFrameToStart;
    TMenuItem* DeleteFromThisFrameToEnd;
    TMenuItem* N1;
    TMenuItem* DeleteHalfTheFrameAlternately;
    TMenuItem* Remove100MSFromThisFrame;
    TMenuItem* Add100MSToThisFrame;
    TMenuItem* N2;
    TMenuItem* ShowGreenScreenOption;

    void FormShow(TObject* Sender);
    void DeleteThisFrameClick(TObject* Sender);
    void DeleteFromThisFrameToStartClick(TObject* Sender);
    void DeleteFromThisFrameToEndClick(TObject* Sender);
    void DeleteHalfTheFrameAlternatelyClick(TObject* Sender);
    void Add100MSToThisFrameClick(TObject* Sender);
    void Remove100MSFromThisFrameClick(TObject* Sender);
    void ShowGreenScreenOptionClick(TObject* Sender);

    // Lays the strip out anew from the frame store and sets the window's height.
    void RebuildFrameStrip();
    // Called by a thumbnail that has just made its picture.
    void PictureMade(TImage* Thumbnail);
    static constexpr std::size_t PicturesKept = 12;

private:
    // The slot of the thumbnail the menu was opened on, read back from its name.
    int PopupSlot() const;
    void ChangeDelay(int Slot, int Change);

    QScrollArea* FScrollArea;
    QWidget* FStrip;
    std::deque<QPointer<TImage>> FMadePictures;
};

extern TEditForm* EditForm;
extern bool ShowGreenScreen;

// The delay in seconds as the captions show it: 0, 0.1, 1.5, 12.34.
QString DelayText(std::int32_t Delay);
