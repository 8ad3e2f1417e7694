// Writes a synthetic screen recording as PNG files, for comparing GIF encoders:
//   morvak_make_recording FOLDER [FRAMES=100] [WIDTH=1024] [HEIGHT=700]
// A desktop with windows; someone types a line, the pointer moves, a dialog comes and goes, and
// now and then nothing changes for a tick.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>
#include <QPainter>

#include "TestSupport.h"
#include "platform/forms/Forms.h"

int main(int Argc, char** Argv)
{
    if (Argc < 2) {
        std::fprintf(stderr, "usage: morvak_make_recording FOLDER [FRAMES] [WIDTH] [HEIGHT]\n");
        return 2;
    }
    const std::filesystem::path Folder = Argv[1];
    const int Frames = Argc > 2 ? std::atoi(Argv[2]) : 100;
    const int Width = Argc > 3 ? std::atoi(Argv[3]) : 1024;
    const int Height = Argc > 4 ? std::atoi(Argv[4]) : 700;
    std::filesystem::create_directories(Folder);

    QImage Screen = TImage::ImageOf(*ScreenLikeBitmap(Width, Height, 5));
    int Typed = 0;
    for (int Frame = 0; Frame < Frames; ++Frame) {
        QImage Picture = Screen;
        QPainter Painter(&Picture);
        if (Frame % 4 != 3)
            ++Typed;  // every fourth tick nothing new is typed
        for (int Glyph = 0; Glyph < Typed; ++Glyph) {
            const int X = 60 + (Glyph % 90) * 9, Y = 420 + (Glyph / 90) * 16;
            Painter.fillRect(X, Y + (Glyph * 7) % 4, 6, 10 - (Glyph * 3) % 4, QColor(30, 30, 30));
        }
        if (Frame % 40 >= 20) {  // a dialog comes and goes
            Painter.fillRect(Width / 3, Height / 3, Width / 3, Height / 4, QColor(236, 236, 236));
            Painter.fillRect(Width / 3, Height / 3, Width / 3, 22, QColor(40, 90, 170));
            Painter.fillRect(Width / 3 + 20, Height / 3 + 60, Width / 4, 12, QColor(60, 60, 60));
        }
        const int PointerX = 100 + (Frame / 4 * 11) % (Width - 200), PointerY = 150 + (Frame / 4 * 7) % (Height - 300);
        const QPoint Pointer[3] = {{PointerX, PointerY}, {PointerX, PointerY + 18}, {PointerX + 12, PointerY + 12}};
        Painter.setBrush(Qt::white);
        Painter.setPen(Qt::black);
        Painter.drawPolygon(Pointer, 3);
        Painter.end();
        char Name[32];
        std::snprintf(Name, sizeof(Name), "%03d.png", Frame);
        if (!Picture.save(QString::fromStdString((Folder / Name).string())))
            return 1;
    }
    return 0;
}
