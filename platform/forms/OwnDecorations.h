#pragma once

#include <QObject>
#include <QPoint>

class QLabel;
class QSizeGrip;
class QToolButton;
class QWidget;

// What a window manager draws around a window, for a window it leaves bare (or where none runs),
// drawn on a panel of the window's own: a strip across the panel's top with a close button, the
// window's title, and a grip in the panel's bottom-right corner that resizes the window. A press
// on the panel's background moves the window: the manager moves it, as its own title bar would
// (_NET_WM_MOVERESIZE), or, where no manager can, the panel follows the pointer itself.
// The owner lays the pieces out (Strip at the panel's top, TitleLabel and Grip at its bottom).
class TOwnDecorations : public QObject {
public:
    TOwnDecorations(QWidget& Window, QWidget& Panel);

    // Shows or hides every piece; hidden at first.
    void SetShown(bool Shown);
    bool Shown() const { return FShown; }

    static constexpr int StripHeight = 18, GripSize = 16;
    QWidget* Strip;
    QToolButton* CloseButton;
    QLabel* TitleLabel;  // the window's title, kept up to date
    QSizeGrip* Grip;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget& FWindow;
    bool FShown = false;
    bool FDragging = false;  // the panel moves the window itself
    QPoint FGrabbedAt;       // where the pointer holds the window, in its own coordinates
};
