#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/Graphic.h"

// The editor's large view of one frame, as the saved file shows it: scaled down to fit (never
// up), centred. A drag with the left button marks a rectangle on the frame, in the frame's own
// pixels, for the edits that work on an area; where the drag started and ended is kept for an
// arrow.
class TFramePreview : public QWidget {
public:
    explicit TFramePreview(QWidget* Parent);

    void SetFrame(const TBitmap* Frame);
    QSize FrameSize() const { return FPicture.size(); }
    // The rectangle marked, cut to the frame; none before a drag or after ClearMark.
    std::optional<TRect> Marked() const;
    QPoint MarkStart() const { return FStart; }
    QPoint MarkEnd() const { return FEnd; }
    // Marks a rectangle as a drag from Start to End would (both in the frame's pixels).
    void Mark(QPoint Start, QPoint End);
    void ClearMark();
    // Where a point of the frame lies in the widget, and back.
    QPointF ToWidget(QPointF FramePoint) const;
    QPoint ToFrame(QPointF WidgetPoint) const;

    // After a drag ends.
    std::function<void()> OnMarked;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    // Where the frame is drawn, and its scale.
    QRectF Shown() const;

    QImage FPicture;
    QPoint FStart, FEnd;
    bool FHasMark = false;
    bool FDragging = false;
};
