#pragma once

#include <QCoreApplication>

#include <memory>
#include <optional>

#include <QSettings>

#include "app/Settings.h"

#include "export/gif/ColorModes.h"
#include "export/SizeLimit.h"
#include "export/gif/GIFSizeLimit.h"
#include "export/formats/OutputFormats.h"
#include "platform/capture/ScreenSource.h"
#include "platform/desktop/GlobalShortcut.h"
#include "platform/forms/Forms.h"
#include "session/RecordingSession.h"

// The main window: a see-through lime area to place over what to record, and the buttons. It
// shows the recording session and asks it to act.
class TMorvakForm : public TForm {
    Q_DECLARE_TR_FUNCTIONS(TMorvakForm)

public:
    explicit TMorvakForm(TRecordingSession& Session);
    ~TMorvakForm() override;

    TRecordingSession& Session() const { return FSession; }
    // Asked for by 编辑: the program shows the editor.
    std::function<void()> OnShowEditor;

    TShape* GreenScreen;
    TPanel* ButtonsPanel;
    TButton* RecButton;
    // 帧 grabs a single frame; while recording it pauses (暂停) and resumes (继续).
    TButton* RecFrameButton;
    TButton* SaveButton;
    TPopupMenu* SaveOptionsPopupMenu;
    TMenuItem* Quantize;
    TMenuItem* N256colors;
    TMenuItem* N20colors;
    TMenuItem* GrayScale;
    TMenuItem* Monochrome;
    std::unique_ptr<TSaveDialog> SaveDialog;
    TMenuItem* N1;
    TMenuItem* NewGif;
    TButton* EditButton;
    TMenuItem* N2;
    TMenuItem* About;
    // After the items above: the color modes come first, in the mode table's order.
    TMenuItem* N3;
    TMenuItem* RecordPointer;
    // The countdown before recording starts: none, 3 or 5 seconds, one of them checked.
    TMenuItem* N4;
    TMenuItem* CountdownOff;
    TMenuItem* Countdown3;
    TMenuItem* Countdown5;
    // What is drawn over the grabs besides the pointer: clicks, keys (with modifiers and special
    // ones), and every key typed. Disabled, with the reason in their tooltips, where the session
    // cannot see the mouse and keyboard.
    TMenuItem* N5;
    TMenuItem* ShowClicks;
    TMenuItem* ShowKeys;
    TMenuItem* ShowAllKeys;
    // Grabs a second, one item for each rate offered, one of them checked.
    TMenuItem* NRates;
    std::vector<TMenuItem*> GrabRateItems;
    // Fits the see-through area to the window clicked next.
    TMenuItem* N6;
    TMenuItem* PickWindow;
    // The size a save must fit in, after the color modes: none, 2, 5 or 10 MB, or another the
    // user gives; one of them checked.
    TMenuItem* NSizes;
    TMenuItem* SizeUnlimited;
    TMenuItem* Size2MB;
    TMenuItem* Size5MB;
    TMenuItem* Size10MB;
    TMenuItem* SizeCustom;
    // Not a choice: the size the save would have, guessed when the menu opens (hidden while
    // recording and when there is nothing to save).
    TMenuItem* SizeEstimate;
    // Drawn on the panel when no window manager frames the window.
    class TOwnDecorations* OwnDecorations;

    void RecButtonClick(TObject* Sender);
    void RecTimerTimer(TObject* Sender);
    void RecFrameButtonClick(TObject* Sender);
    void SaveButtonClick(TObject* Sender);
    void SaveOptionsPopupMenuClick(TObject* Sender);
    void EditButtonClick(TObject* Sender);
    void NewGifClick(TObject* Sender);
    void AboutClick(TObject* Sender);
    void SizeLimitClick(TObject* Sender);
    // The size the next save must fit in, in bytes; 0: none. Set, it checks its item and is kept
    // in the settings.
    std::int64_t SizeLimit() const { return FSizeLimit; }
    void SetSizeLimit(std::int64_t Bytes);
    // Guesses the size of a save of the frames in the chosen mode (once for each state of the
    // frames and mode) and shows it in the menu.
    void ShowSizeEstimate();
    void RecordPointerClick(TObject* Sender);
    void CountdownClick(TObject* Sender);
    void OverlayOptionClick(TObject* Sender);
    void GrabRateClick(TObject* Sender);
    void PickWindowClick(TObject* Sender);
    // 暂停 and 继续.
    void PauseClick(TObject* Sender);

    // The seconds the chosen countdown takes: 0 for none.
    int CountdownSeconds() const;
    // The seconds still shown before recording starts; 0 while no countdown runs.
    int SecondsLeft() const { return FSession.SecondsLeft(); }
    // True from 录制 with a countdown until the first grab is taken.
    bool CountingDown() const { return FSession.CountingDown(); }
    // The window that shows them over the see-through area; none before the first countdown.
    QWidget* CountdownWindow() const;

    // Grabs the screen under the see-through area into the frame store.
    void CaptureFrame();
    // The screen rectangle that shows through the window now, in the screen's device pixels.
    TRect SeeThroughRect() const;
    // The format a save writes: the one the chosen name's extension names, else the file type
    // chosen in the save dialog.
    const TOutputFormat& SaveFormat() const;
    // The file the export writes: the name chosen in the save dialog, with the format's extension
    // (".gif") added unless it already ends so (in any case).
    QString SaveFileName() const;
    // The folder the save dialog opens in.
    QString DialogFolder() const;
    // The color mode whose menu item carries the check mark, and the item of a mode.
    const TColorMode& ChosenColorMode() const;
    TMenuItem* ColorModeItem(const TColorMode& Mode) const;
    // Where grabs come from; tests hand in a source of their own. Returns the one before.
    std::unique_ptr<TScreenSource> SetScreenSource(std::unique_ptr<TScreenSource> Source)
    {
        return FSession.SetScreenSource(std::move(Source));
    }

    // The window's place and size and the color mode, as the last run left them (kept in the
    // user's settings); a place on no screen now gives way to the centre.
    void RestoreWindowState();
    void SaveWindowState();
    // Ctrl+Alt+R starts and stops recording, Ctrl+Alt+F grabs one frame and Ctrl+Alt+P pauses and
    // resumes, whichever program has the focus. A combination another program holds is said once, and Morvak goes on without it.
    void RegisterGlobalShortcuts();
    void ReleaseGlobalShortcuts();
    // At start: a recording a crash or a kill left behind is offered back, frames and delays as
    // they were; declined, it is deleted.
    void OfferRestore();
    // Starts over without asking: recording stops and the frames go (新建 asks first).
    void NewRecording();
    // True when frames are held that were never saved, or changed since the last save.
    bool HasUnsavedFrames() const;
    // Before the frames would go (closing, 新建): asks whether to save them, and saves them when
    // asked to. True when they may go: nothing unsaved, 不保存, or saved now.
    bool UnsavedFramesMayGo();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    bool nativeEvent(const QByteArray& EventType, void* Message, qintptr* Result) override;
    void showEvent(QShowEvent* Event) override;

private:
    void CreateLayout();
    void StopRecording();
    // Follows the session: the buttons' captions, the title, the countdown window.
    void ShowState();
    void ShowSecondsLeft();
    void ShowFrameCaption();
    // The menu's options as the session draws them; they are kept in the settings.
    void ApplyOverlayOptions();
    // Enables the click and key items where the session sees input, says why not where not.
    void OfferOverlayOptions();
    void SaveStep();
    void UpdateSeeThroughShape();
    // Draws the window's own title strip, close button and grip when the manager framed it not.
    void UpdateDecorations();
    void LayOutPanel();
    // Moves and sizes the window so that the see-through area covers Target (root coordinates).
    void FitSeeThroughTo(const TRect& Target);
    // The lime area inside its outline, in the window's device pixels.
    TRect HoleInWindow() const;

    TRecordingSession& FSession;
    std::unique_ptr<TGlobalShortcut> FRecordShortcut, FFrameShortcut, FPauseShortcut;
    std::unique_ptr<class TWindowPicker> FWindowPicker;  // while 选择窗口 waits for a click
    std::unique_ptr<class TFrameShapeWatch> FFrameShapeWatch;  // with a compositing manager
    TTimer* FSaveStateTimer = nullptr;  // a move or resize is kept once it has settled
    // Once moves have settled: the hole made again, the frame looked at.
    class QTimer* FSettleTimer = nullptr;
    std::uint64_t FSavedChanges = 0;    // the store's changes when its frames were last saved
    std::int64_t FSizeLimit = 0;
    // The last guess, and the store's changes and the mode it was made for.
    struct TShownEstimate {
        std::uint64_t Changes = 0;
        const TColorMode* Mode = nullptr;
        const TOutputFormat* Format = nullptr;
        std::optional<TSizeEstimate> Estimate;
    };
    std::optional<TShownEstimate> FShownEstimate;
    bool FComposited = false;  // a compositing manager draws the lime area see-through
    std::unique_ptr<class QLabel> FCountdownWindow;  // a window of its own, above the see-through area
};

// Said when another program holds a global shortcut; %1 names the combinations.
inline constexpr const char* ShortcutsTaken = QT_TRANSLATE_NOOP("TMorvakForm", "快捷键 %1 已被其他程序占用，Morvak 将不使用它。");

// Asked at start when a recording did not end as it should; %n is its number of frames (the
// translation has the language's plural forms).
inline constexpr const char* RestoreOffer = QT_TRANSLATE_N_NOOP("TMorvakForm", "上次的录制没有正常结束，留下了 %n 帧。\n要恢复这些帧吗？不恢复则删除它们。");
// The same offer for a file that is partly damaged; %n is the number of frames that are whole.
inline constexpr const char* RestoreOfferDamaged =
    QT_TRANSLATE_N_NOOP("TMorvakForm", "上次的录制没有正常结束，录制文件已部分损坏，其中 %n 帧完好。\n要恢复这些帧吗？不恢复则删除它们。");
// Said once for a left-behind file that cannot be read at all; %1 is where it was moved, %2 why.
inline constexpr const char* RestoreImpossible = QT_TRANSLATE_NOOP("TMorvakForm", "上次留下的录制文件已损坏，无法恢复（%2），已移到 %1。");

// Said when the recording cannot be kept on disk; %1 is the folder, %2 the reason.
inline constexpr const char* CannotKeepRecording = QT_TRANSLATE_NOOP("TMorvakForm", "无法在文件夹 %1 中保存录制内容：%2。录制已停止，已录制的帧仍可保存。");

// Asked before frames that were never saved would go, with 保存 / 不保存 / 取消.
inline constexpr const char* SaveBeforeClosing = QT_TRANSLATE_NOOP("TMorvakForm", "是否保存录制的帧？");

// Said when a save finds no frame to write.
inline constexpr const char* NothingToSave = QT_TRANSLATE_NOOP("TMorvakForm", "没有可保存的帧。");

extern TMorvakForm* MorvakForm;
