#include "session/Overlays.h"

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int CapHeight = 30, CapPadding = 9, CapGap = 6, CapFontPixels = 16;

QFont CapFont()
{
    QFont Font;
    Font.setPixelSize(CapFontPixels);
    Font.setBold(true);
    return Font;
}

TOverlayPicture PictureOf(const QImage& Image)
{
    TOverlayPicture Picture{Image.width(), Image.height(), {}};
    Picture.Argb.resize(static_cast<std::size_t>(Image.width()) * static_cast<std::size_t>(Image.height()));
    for (int Row = 0; Row < Image.height(); ++Row)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(Image.constScanLine(Row)), Image.width(),
                    Picture.Argb.begin() + static_cast<std::ptrdiff_t>(Row) * Image.width());
    return Picture;
}

QColor ButtonColor(TMouseButton Button)
{
    switch (Button) {
    case TMouseButton::Left: return {255, 59, 48};
    case TMouseButton::Right: return {10, 132, 255};
    case TMouseButton::Middle: return {48, 209, 88};
    }
    return Qt::white;
}

} // namespace

TOverlayPicture KeyStrip(const std::vector<std::string>& Caps, int MaxWidth)
{
    const QFont Font = CapFont();
    const QFontMetrics Metrics(Font);
    std::vector<int> Widths;
    for (const std::string& Cap : Caps)
        Widths.push_back(Metrics.horizontalAdvance(QString::fromStdString(Cap)) + 2 * CapPadding);
    // The newest caps stay; older ones give way while the strip is too wide. The newest shows
    // whole even then: in a narrow area its ends are cut off.
    std::size_t First = 0;
    const auto StripWidth = [&] {
        int Width = 0;
        for (std::size_t Index = First; Index < Widths.size(); ++Index)
            Width += Widths[Index] + (Index > First ? CapGap : 0);
        return Width;
    };
    while (First + 1 < Widths.size() && StripWidth() > MaxWidth)
        ++First;
    if (Caps.empty())
        return {};
    QImage Image(StripWidth(), CapHeight, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setFont(Font);
    int X = 0;
    for (std::size_t Index = First; Index < Caps.size(); ++Index) {
        const QRectF Cap(X + 0.5, 0.5, Widths[Index] - 1, CapHeight - 1);
        Painter.setPen(QPen(QColor(255, 255, 255, 110), 1));
        Painter.setBrush(QColor(28, 28, 30, 225));
        Painter.drawRoundedRect(Cap, 6, 6);
        Painter.setPen(Qt::white);
        Painter.drawText(Cap, Qt::AlignCenter, QString::fromStdString(Caps[Index]));
        X += Widths[Index] + CapGap;
    }
    Painter.end();
    return PictureOf(Image);
}

TOverlayPicture TOverlays::Ring(TMouseButton Button, std::chrono::nanoseconds Age)
{
    const double Left = 1.0 - std::chrono::duration<double>(Age) / std::chrono::duration<double>(ClickShown);
    const int Size = 2 * (RingRadius + RingWidth);
    QImage Image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
    if (Left > 0) {
        QPainter Painter(&Image);
        Painter.setRenderHint(QPainter::Antialiasing);
        QColor Color = ButtonColor(Button);
        Color.setAlphaF(static_cast<float>(std::clamp(Left, 0.0, 1.0)));
        Painter.setPen(QPen(Color, RingWidth));
        Painter.setBrush(Qt::NoBrush);
        Painter.drawEllipse(QPointF(Size / 2.0, Size / 2.0), RingRadius, RingRadius);
    }
    return PictureOf(Image);
}

TRect TOverlays::StripPlace(const TOverlayPicture& Strip, const TRect& Area)
{
    const int Left = (Area.Width() - Strip.Width) / 2, Top = Area.Height() - StripMargin - Strip.Height;
    return {Left, Top, Left + Strip.Width, Top + Strip.Height};
}

void TOverlays::AddClick(int X, int Y, TMouseButton Button, TTime When)
{
    FClicks.push_back({X, Y, Button, When});
}

void TOverlays::AddKey(const TKeyPress& Key, TTime When)
{
    FKeys.push_back({Key.Cap, When});
}

void TOverlays::Clear()
{
    FClicks.clear();
    FKeys.clear();
}

void TOverlays::Forget(TTime Now)
{
    while (!FClicks.empty() && Now - FClicks.front().When >= ClickShown)
        FClicks.pop_front();
    while (!FKeys.empty() && Now - FKeys.front().When >= KeyShown)
        FKeys.pop_front();
}

std::vector<std::string> TOverlays::CapsShown(TTime Now) const
{
    std::vector<std::string> Caps;
    for (const TKey& Key : FKeys)
        if (Key.When <= Now && Now - Key.When < KeyShown)
            Caps.push_back(Key.Cap);
    return Caps;
}

void TOverlays::Draw(TBitmap& Grab, const TRect& Area, TTime Now, const TPointerPicture* Pointer)
{
    Forget(Now);
    for (const TClick& Click : FClicks) {
        if (Click.When > Now)
            continue;
        const TOverlayPicture Picture = Ring(Click.Button, Now - Click.When);
        BlendOver(Grab, Picture.Argb.data(), Picture.Width, Picture.Height, Click.X - Area.Left - Picture.Width / 2,
                  Click.Y - Area.Top - Picture.Height / 2);
    }
    if (const std::vector<std::string> Caps = CapsShown(Now); !Caps.empty()) {
        const TOverlayPicture Strip = KeyStrip(Caps, Area.Width() - 2 * StripMargin);
        const TRect Place = StripPlace(Strip, Area);
        BlendOver(Grab, Strip.Argb.data(), Strip.Width, Strip.Height, Place.Left, Place.Top);
    }
    if (Pointer != nullptr && !Pointer->Argb.empty())
        BlendOver(Grab, Pointer->Argb.data(), Pointer->Width, Pointer->Height, Pointer->X - Pointer->HotX - Area.Left,
                  Pointer->Y - Pointer->HotY - Area.Top);
}
