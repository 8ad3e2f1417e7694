#pragma once

// A thin form layer over Qt Widgets: each control is the Qt widget itself plus the few
// properties and events the windows use. Every event handler runs through Dispatch, the one
// place where an exception that leaves a handler becomes a message box.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/Object.h"

class TForm;
class TPopupMenu;

// Runs Handler; an exception leaving it is shown in a message box and the program goes on.
void Dispatch(const TNotifyEvent& Handler, TObject* Sender) noexcept;

// A message box (QMessageBox's Icon and StandardButtons values) above the window in front or
// the main window; returns the button pressed.
int ShowMessageBox(int Icon, const QString& Text, int Buttons = 0x00000400 /* Ok */);
// The same with captions of the program's own for some of the buttons (button value, caption).
int ShowMessageBox(int Icon, const QString& Text, int Buttons, const std::vector<std::pair<int, QString>>& Captions);
// A message for the user, with an OK button.
void ShowMessage(const QString& Text);

// What every control and menu item has: a name and an owner, the window that frees it.
class TComponent : public TObject {
public:
    explicit TComponent(TForm* Owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const QString& Name() const { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    TForm* Owner() const { return FOwner; }

protected:
    // Takes the component off its owner's list.
    void Detach();

private:
    friend class TForm;
    TForm* FOwner;
    QString FName;
};

// Where a window is placed when shown; always wholly on the screen where it fits.
// poBesideMainForm: next to the main window, where there is room.
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter, poBesideMainForm };

class TForm : public QWidget, public TComponent {
public:
    TForm();
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& Value) { setWindowTitle(Value); }
    int Left() const { return frameGeometry().x(); }
    int Top() const { return frameGeometry().y(); }
    int Width() const { return frameGeometry().width(); }
    int Height() const { return frameGeometry().height(); }
    // The outer height, window frame included where the window system adds one.
    void SetHeight(int Value);
    void SetClientSize(int Width, int Height) { resize(Width, Height); }
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value) { FPosition = Value; }

    void Show();
    // Shows the window modally and returns when it is closed.
    void ShowModal();
    void Close();

    TComponent* FindComponent(const QString& Name) const;
    const std::vector<TComponent*>& Components() const { return FComponents; }

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnActivate;
    // Asked before the window closes; clearing CanClose keeps it open. A handler that fails
    // (its message shown) keeps it open too.
    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;

protected:
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    friend class TComponent;
    void PlaceForShowing();
    void KeepAboveMainForm();
    // Moves the window wholly onto its screen once the window manager has framed it.
    void SettlePlace();
    void KeepFrameOnScreen();

    TPosition FPosition = poDesigned;
    std::vector<TComponent*> FComponents;
    class QEventLoop* FModalLoop = nullptr;
    // Just shown: until its frame is known the window's place is only an estimate.
    bool FSettlingPlace = false;
};

// A plain control: a Qt widget with bounds and an owner.
template <typename TWidget>
class TControl : public TWidget, public TComponent {
public:
    TControl(TForm* Owner, QWidget* Parent) : TWidget(Parent), TComponent(Owner) {}
    int Left() const { return this->x(); }
    int Top() const { return this->y(); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) { this->setGeometry(ALeft, ATop, AWidth, AHeight); }
    void SetLeft(int Value) { this->move(Value, this->y()); }
    void SetTop(int Value) { this->move(this->x(), Value); }
    // Takes the control off its owner's list and has Qt delete it once control returns to the
    // event loop.
    void Free()
    {
        Detach();
        this->hide();
        this->deleteLater();
    }
};

// A filled rectangle with a 1-pixel outline of black and white dashes.
class TShape : public TControl<QWidget> {
public:
    TShape(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent) {}
    void SetBrushColor(TColor Value);
    TColor BrushColor() const { return FBrushColor; }
    // Inside the outline the shape is left fully transparent instead of filled: what lies
    // below shows through where a compositing manager draws the window with its alpha.
    void SetSeeThrough(bool Value);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TColor FBrushColor = clWhite;
    bool FSeeThrough = false;
};

class TPanel : public TControl<QWidget> {
public:
    TPanel(TForm* Owner, QWidget* Parent);
};

class TButton : public TControl<QToolButton> {
public:
    TButton(TForm* Owner, QWidget* Parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString& Value) { setText(Value); }
    // A split button: the main part clicks, the arrow opens DropDownMenu.
    void SetDropDownMenu(TPopupMenu* Menu);
    // What a click on the button does, run from code.
    void Click();

    TNotifyEvent OnClick;
};

class TMenuItem : public QAction, public TComponent {
public:
    TMenuItem(TForm* Owner, const QString& Caption);
    QString Caption() const;
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value);
    void Click();

    TNotifyEvent OnClick;

private:
    // A click does not toggle the check mark by itself; handlers set it.
    bool FChecked = false;
};

class TPopupMenu : public QMenu, public TComponent {
public:
    TPopupMenu(TForm* Owner, QWidget* Parent);
    // Appends an item; a caption of "-" makes a separator.
    TMenuItem* Add(const QString& Name, const QString& Caption);
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
    // The control the menu was last opened on.
    TComponent* PopupComponent() const { return FPopupComponent; }
    void PopupFor(TComponent* Component, const QPoint& ScreenPosition);

private:
    std::vector<TMenuItem*> FItems;
    TComponent* FPopupComponent = nullptr;
};

class TTimer : public QTimer, public TComponent {
public:
    explicit TTimer(TForm* Owner);
    bool Enabled() const { return isActive(); }
    void SetEnabled(bool Value);
    int Interval() const { return interval(); }
    void SetInterval(int Value);

    TNotifyEvent OnTimer;
};

class TSaveDialog : public TComponent {
public:
    explicit TSaveDialog(TForm* Owner) : TComponent(Owner) {}
    QString Filter;
    QString FileName;
    QString InitialDir;  // the folder the dialog opens in; empty: the working folder
    QString TypedName;   // a name the dialog opens with already typed; empty: none
    // The file type the dialog opens with, counted from 1 in Filter's order; once it is closed,
    // the one chosen.
    int FilterIndex = 1;
    // Asks for a file name; false when the user cancels.
    bool Execute();
};

class TProgressBar : public TControl<QProgressBar> {
public:
    TProgressBar(TForm* Owner, QWidget* Parent);
    void SetMax(int Value) { setMaximum(Value); }
    void SetPosition(int Value) { setValue(Value); }
};

// A picture. With AutoSize it takes the picture's size. A subclass may make its picture only
// when it is first painted (MakePicture) and drop it again (DropPicture).
class TImage : public TControl<QWidget> {
public:
    TImage(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent) {}
    void SetPicture(const QImage& Picture);
    bool HasPicture() const { return !FPicture.isNull(); }
    const QImage& Picture() const { return FPicture; }
    void DropPicture()
    {
        FPicture = QImage();
        FPictureFailed = false;
    }
    void SetPictureSize(int Width, int Height);  // the AutoSize size of a picture not made yet
    TPopupMenu* PopupMenu = nullptr;

    static QImage ImageOf(const TBitmap& Bitmap);

protected:
    virtual void MakePicture() {}
    void paintEvent(QPaintEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    QImage FPicture;
    bool FPictureFailed = false;
};

class TLabel : public TControl<QLabel> {
public:
    TLabel(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent) {}
    QString Caption() const { return text(); }
    void SetCaption(const QString& Value);
};

// A label whose text is one link; clicking anywhere on it runs OnClick.
class TLinkLabel : public TControl<QLabel> {
public:
    TLinkLabel(TForm* Owner, QWidget* Parent);
    void SetLink(const QString& Text);

    TNotifyEvent OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;
};

// The application: its windows, its main window and its message loop.
class TApplication {
public:
    TApplication(int& Argc, char** Argv);
    ~TApplication();

    void Initialize() {}
    void SetTitle(const QString& Value);
    QString Title() const;
    // Creates a window (from Arguments) and remembers it; the first one created is the main window.
    template <typename T, typename... TArguments>
    void CreateForm(T*& Reference, TArguments&&... Arguments)
    {
        auto Form = std::make_unique<T>(std::forward<TArguments>(Arguments)...);
        Reference = Form.get();
        AddForm(std::move(Form));
    }
    TForm* MainForm() const { return FForms.empty() ? nullptr : FForms.front().get(); }
    int Run();
    void ProcessMessages();

private:
    void AddForm(std::unique_ptr<TForm> Form);
    std::unique_ptr<class QApplication> FApplication;
    std::vector<std::unique_ptr<TForm>> FForms;
};

// The one application of the program, set by TApplication's constructor.
extern TApplication* Application;

QString FloatToStr(double Value);
