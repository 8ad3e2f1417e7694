#include "app/FramePreview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/forms/Forms.h"

TFramePreview::TFramePreview(QWidget* Parent) : QWidget(Parent)
{
    setMinimumHeight(80);
    setCursor(Qt::CrossCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TFramePreview::SetFrame(const TBitmap* Frame)
{
    const QSize Before = FPicture.size();
    FPicture = Frame != nullptr ? TImage::ImageOf(*Frame) : QImage();
    // A mark stays while the frames keep their size: it is the same place on each.
    if (FPicture.size() != Before)
        ClearMark();
    update();
}

QRectF TFramePreview::Shown() const
{
    if (FPicture.isNull())
        return {};
    const double Scale = std::min({1.0, static_cast<double>(width()) / FPicture.width(), static_cast<double>(height()) / FPicture.height()});
    const QSizeF Size(FPicture.width() * Scale, FPicture.height() * Scale);
    return {QPointF((width() - Size.width()) / 2, (height() - Size.height()) / 2), Size};
}

QPointF TFramePreview::ToWidget(QPointF FramePoint) const
{
    const QRectF Place = Shown();
    if (Place.isEmpty())
        return {};
    const double Scale = Place.width() / FPicture.width();
    return Place.topLeft() + FramePoint * Scale;
}

QPoint TFramePreview::ToFrame(QPointF WidgetPoint) const
{
    const QRectF Place = Shown();
    if (Place.isEmpty())
        return {};
    const double Scale = Place.width() / FPicture.width();
    const QPointF Point = (WidgetPoint - Place.topLeft()) / Scale;
    return {std::clamp(static_cast<int>(std::lround(Point.x())), 0, FPicture.width()),
            std::clamp(static_cast<int>(std::lround(Point.y())), 0, FPicture.height())};
}

std::optional<TRect> TFramePreview::Marked() const
{
    if (!FHasMark)
        return std::nullopt;
    const TRect Area{std::min(FStart.x(), FEnd.x()), std::min(FStart.y(), FEnd.y()), std::max(FStart.x(), FEnd.x()),
                     std::max(FStart.y(), FEnd.y())};
    TRect Cut;
    if (!IntersectRect(Cut, Area, TRect{0, 0, FPicture.width(), FPicture.height()}))
        return std::nullopt;
    return Cut;
}

void TFramePreview::Mark(QPoint Start, QPoint End)
{
    FStart = Start;
    FEnd = End;
    FHasMark = true;
    update();
}

void TFramePreview::ClearMark()
{
    FHasMark = false;
    update();
}

void TFramePreview::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.fillRect(rect(), palette().window());
    if (FPicture.isNull())
        return;
    const QRectF Place = Shown();
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, Place.width() < FPicture.width());
    Painter.drawImage(Place, FPicture);
    if (const std::optional<TRect> Area = Marked()) {
        const QRectF Box(ToWidget(QPointF(Area->Left, Area->Top)), ToWidget(QPointF(Area->Right, Area->Bottom)));
        // Dashes of two colors show on any picture.
        Painter.setPen(QPen(Qt::white, 1));
        Painter.drawRect(Box.adjusted(0, 0, -1, -1));
        Painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        Painter.drawRect(Box.adjusted(0, 0, -1, -1));
    }
}

void TFramePreview::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || FPicture.isNull())
        return;
    FDragging = true;
    Mark(ToFrame(Event->position()), ToFrame(Event->position()));
}

void TFramePreview::mouseMoveEvent(QMouseEvent* Event)
{
    if (!FDragging)
        return;
    FEnd = ToFrame(Event->position());
    update();
}

void TFramePreview::mouseReleaseEvent(QMouseEvent* Event)
{
    if (!FDragging || Event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    FEnd = ToFrame(Event->position());
    update();
    if (OnMarked)
        OnMarked();
}
