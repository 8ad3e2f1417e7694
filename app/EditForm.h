#pragma once

#include <QCoreApplication>

#include <deque>
#include <vector>

#include <QPointer>

#include "platform/forms/Forms.h"
#include "session/RecordingSession.h"

class QScrollArea;

// The frame editor: every recorded frame side by side, as a thumbnail that fits the strip's
// height (never larger than the frame), with its position and delay above it. The wheel scrolls
// one frame a notch; Ctrl+wheel zooms, and the zoom is kept in the settings.
class TEditForm : public TForm {
    Q_DECLARE_TR_FUNCTIONS(TEditForm)

public:
    explicit TEditForm(TRecordingSession& Session);
    TFrameStore& Store() const { return FSession.Store(); }
    // Shows the frames, beside the capture window so that the editor hides nothing it records;
    // an editor that is open already comes to the front with the frames recorded since.
    void ShowFrames();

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

    // The thumbnails' height as a percentage of the strip's, from ZoomSmallest to 100.
    int Zoom() const { return FZoom; }
    // Zooms by Steps tenths (positive: larger), remembered in the settings.
    void ZoomBy(int Steps);
    static constexpr int ZoomSmallest = 20;
    // Where the thumbnails and their labels sit in the strip.
    static constexpr int FrameLabelTop = 4, DelayLabelTop = 22, ThumbnailTop = 42, ColumnGap = 8;
    // The sideways distance from one frame to the next: what a wheel notch scrolls.
    int FramePitch() const;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    // The slot of the thumbnail the menu was opened on, read back from its name.
    int PopupSlot() const;
    void ChangeDelay(int Slot, int Change);
    // Sizes and places the thumbnails and labels for the strip's height and the zoom.
    void LayOutStrip();

    struct TColumn {
        class TFrameThumbnail* Thumbnail;
        TLabel* FrameLabel;
        TLabel* DelayLabel;
    };
    TRecordingSession& FSession;
    std::vector<TColumn> FColumns;
    int FZoom = 100;
    int FFrameHeight = 0;  // of the frames shown last, in pixels; 0 before any
    QScrollArea* FScrollArea = nullptr;
    QWidget* FStrip = nullptr;
    std::deque<QPointer<TImage>> FMadePictures;
};

extern TEditForm* EditForm;
extern bool ShowGreenScreen;
