#include "platform/forms/OwnDecorations.h"

#include <algorithm>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

TOwnDecorations::TOwnDecorations(QWidget& Window, QWidget& Panel) : QObject(&Panel), FWindow(Window)
{
    Strip = new QWidget(&Panel);
    Strip->setObjectName(QStringLiteral("OwnTitleStrip"));
    Strip->setAutoFillBackground(true);
    Strip->setBackgroundRole(QPalette::Mid);
    CloseButton = new QToolButton(Strip);
    CloseButton->setObjectName(QStringLiteral("OwnCloseButton"));
    CloseButton->setAutoRaise(true);
    CloseButton->setIcon(Panel.style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    CloseButton->setToolTip(QCoreApplication::translate("TOwnDecorations", "关闭"));
    CloseButton->setGeometry(0, 0, StripHeight, StripHeight);
    connect(CloseButton, &QToolButton::clicked, &Window, &QWidget::close);

    TitleLabel = new QLabel(&Panel);
    TitleLabel->setObjectName(QStringLiteral("OwnTitleLabel"));
    TitleLabel->setWordWrap(true);
    TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    QFont Small = TitleLabel->font();
    if (Small.pointSizeF() > 0)
        Small.setPointSizeF(Small.pointSizeF() * 0.85);
    else
        Small.setPixelSize(std::max(1, Small.pixelSize() * 85 / 100));
    TitleLabel->setFont(Small);
    TitleLabel->setText(Window.windowTitle());
    connect(&Window, &QWidget::windowTitleChanged, TitleLabel, &QLabel::setText);

    Grip = new QSizeGrip(&Panel);
    Grip->setObjectName(QStringLiteral("OwnSizeGrip"));

    for (QWidget* Handle : {&Panel, Strip, static_cast<QWidget*>(TitleLabel)})
        Handle->installEventFilter(this);
    SetShown(false);
}

void TOwnDecorations::SetShown(bool Shown)
{
    FShown = Shown;
    for (QWidget* Piece : {Strip, static_cast<QWidget*>(TitleLabel), static_cast<QWidget*>(Grip)})
        Piece->setVisible(Shown);
    CloseButton->move(Strip->width() - CloseButton->width(), 0);
}

bool TOwnDecorations::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Strip && Event->type() == QEvent::Resize)
        CloseButton->move(Strip->width() - CloseButton->width(), 0);
    if (!FShown)
        return false;
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* Press = static_cast<QMouseEvent*>(Event);
        if (Press->button() != Qt::LeftButton)
            return false;
        QWindow* Handle = FWindow.windowHandle();
        if (Handle != nullptr && Handle->startSystemMove())
            return true;
        FDragging = true;
        FGrabbedAt = Press->globalPosition().toPoint() - FWindow.pos();
        return true;
    }
    case QEvent::MouseMove:
        if (!FDragging)
            return false;
        FWindow.move(static_cast<QMouseEvent*>(Event)->globalPosition().toPoint() - FGrabbedAt);
        return true;
    case QEvent::MouseButtonRelease:
        if (!FDragging)
            return false;
        FDragging = false;
        return true;
    default:
        return false;
    }
}
