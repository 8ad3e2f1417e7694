#pragma once

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QColor>
#include <QTimer>

#include "edit/FrameEditor.h"
#include "platform/forms/Forms.h"
#include "session/RecordingSession.h"

class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class TFramePreview;

// The frame editor. Above, the frame chosen, large, as the saved file shows it, which plays at
// its delays; a drag on it marks an area to crop to, blur, pixelate or draw on. Below, every frame
// side by side as a thumbnail that fits the strip's height (never larger than the frame), with its
// position and delay above it: a click chooses a frame, Shift and Ctrl choose ranges and more.
// The wheel scrolls one frame a notch; Ctrl+wheel zooms, and the zoom is kept in the settings.
// Every edit is a step Ctrl+Z takes back (TFrameEditor), as long as the recording is the same.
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

    // The menu bar's items.
    TMenuItem* UndoItem;
    TMenuItem* RedoItem;
    TMenuItem* SelectAllItem;
    TMenuItem* DeleteSelectedItem;
    TMenuItem* TrimStillEndsItem;
    TMenuItem* PlayItem;
    TMenuItem* PreviousFrameItem;
    TMenuItem* NextFrameItem;
    TMenuItem* FirstFrameItem;
    TMenuItem* LastFrameItem;
    TMenuItem* SetDelayItem;
    TMenuItem* HalveDelaysItem;
    TMenuItem* DoubleDelaysItem;
    TMenuItem* ScaleDelaysItem;
    TMenuItem* CropItem;
    TMenuItem* HalfSizeItem;
    TMenuItem* ScaleToWidthItem;
    TMenuItem* BlurItem;
    TMenuItem* PixelateItem;
    TMenuItem* DrawRectangleItem;
    TMenuItem* DrawArrowItem;
    TMenuItem* AddTextItem;
    TMenuItem* DrawingColorItem;
    TMenuItem* TextSizeItem;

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

    TFrameEditor& Editor() { return FEditor; }
    TFramePreview* Preview() const { return FPreview; }
    // The slot shown large (0 for none) and the slots chosen, in order.
    int Current() const { return FCurrent; }
    const std::vector<int>& Selected() const { return FSelected; }
    // Chooses Slot as a click on its thumbnail does with Modifiers (Shift: the range from the
    // last one clicked; Ctrl: one more or one less).
    void ClickFrame(int Slot, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    bool Playing() const { return FPlayer.isActive(); }
    // What the edits that ask ask: answered by the user, or by a test. None: cancelled.
    std::function<std::optional<double>(const QString& Question, double Value, double Least, double Most, int Decimals)> AskNumber;
    std::function<std::optional<QString>(const QString& Question)> AskText;
    // The color drawings are made in, and the height of text in pixels; kept in the settings.
    QColor DrawingColor() const { return FDrawingColor; }
    void SetDrawingColor(const QColor& Color);
    int TextSize() const { return FTextSize; }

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
    void closeEvent(QCloseEvent* Event) override;

private:
    // The slot of the thumbnail the menu was opened on, read back from its name.
    int PopupSlot() const;
    void ChangeDelay(int Slot, int Change);
    // Sizes and places the thumbnails and labels for the strip's height and the zoom.
    void LayOutStrip();
    void MakeMenuBar();
    // Shows Slot large and says where it stands.
    void ShowCurrent(int Slot);
    // The frame after (Step 1) or before (-1) the one shown; loops when Loop.
    int Neighbour(int Step, bool Loop) const;
    void PlayNext();
    // Playing: the next frame comes once the one shown has been on screen for its delay.
    void ShowNextAfterCurrent();
    void StopPlaying();
    // The caption, the legend and the line under the preview, and what the menu allows.
    void UpdateState();
    // After an edit: the strip and the preview anew, the choice kept where its frames are.
    void AfterEdit();
    // The frames an edit of some frames works on: the chosen ones, else the one shown.
    std::vector<int> Chosen() const;
    // The marked area, or a message saying to mark one first.
    std::optional<TRect> MarkedArea();
    void DrawOnChosen(const QImage& Drawing);
    // Runs an edit that makes pictures of frames, with progress and 取消, then shows its outcome.
    void RepaintFrames(const std::function<void()>& Edit);

    struct TColumn {
        class TFrameThumbnail* Thumbnail;
        TLabel* FrameLabel;
        TLabel* DelayLabel;
    };
    TRecordingSession& FSession;
    TFrameEditor FEditor;
    std::vector<TColumn> FColumns;
    std::vector<int> FSelected;
    int FCurrent = 0;
    int FAnchor = 0;  // the frame a Shift+click counts from
    QTimer FPlayer;
    QMenuBar* FMenuBar = nullptr;
    TFramePreview* FPreview = nullptr;
    QLabel* FLegend = nullptr;
    QLabel* FStatus = nullptr;
    QColor FDrawingColor;
    int FTextSize = 24;
    int FZoom = 100;
    QScrollArea* FScrollArea = nullptr;
    QWidget* FStrip = nullptr;
    std::deque<QPointer<TImage>> FMadePictures;
};

extern TEditForm* EditForm;
extern bool ShowGreenScreen;
