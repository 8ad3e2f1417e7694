// A native Wayland window for the Wayland tests: maximized, it shows a picture that says at each
// pixel where in the window that pixel is and which phase the picture is in, so that a grab of
// any part of it can be checked exactly without knowing where the compositor put the window
// (a Wayland window cannot know). The phase changes every 150 ms. Each left click is printed on
// standard output as "click X Y" (window coordinates).
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include "PatternPicture.h"

class TPatternWindow : public QRasterWindow {
public:
    TPatternWindow()
    {
        auto* Tick = new QTimer(this);
        connect(Tick, &QTimer::timeout, this, [this] {
            Phase = (Phase + 1) % PatternPhases;
            update();
        });
        Tick->start(150);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QImage Picture(size(), QImage::Format_RGB32);
        for (int Y = 0; Y < Picture.height(); ++Y) {
            auto* Row = reinterpret_cast<QRgb*>(Picture.scanLine(Y));
            for (int X = 0; X < Picture.width(); ++X)
                Row[X] = PatternPixel(X, Y, Phase);
        }
        QPainter(this).drawImage(0, 0, Picture);
    }

    void mousePressEvent(QMouseEvent* Event) override
    {
        std::printf("click %d %d\n", Event->position().toPoint().x(), Event->position().toPoint().y());
        std::fflush(stdout);
    }

private:
    int Phase = 0;
};

int main(int Argc, char** Argv)
{
    QGuiApplication App(Argc, Argv);
    TPatternWindow Window;
    Window.showMaximized();
    return App.exec();
}
