// What a browser shows of a GIF, held against the screen it was made from: every grab (one each
// tenth of a second) against the frame the GIF shows at that moment, decoded by giflib and
// composed here (disposal as written; delays below 0.02 s shown as 0.1 s, as browsers do).
//   morvak_gif_quality OUT.gif GRAB...
// prints "psnr_mean DB psnr_all DB grabs N": the mean of the grabs' PSNR (99 for an exact
// grab) and the PSNR of all the grabs' pixels together.
#include <cmath>
#include <cstdio>
#include <vector>

#include <QImage>

#include "TestSupport.h"

namespace {

using TRGB = std::vector<std::uint8_t>;

TRGB ReadGrab(const char* Path, int& Width, int& Height)
{
    const QImage Image = QImage(QString::fromLocal8Bit(Path)).convertToFormat(QImage::Format_RGB888);
    if (Image.isNull())
        throw std::runtime_error(std::string("cannot read ") + Path);
    Width = Image.width();
    Height = Image.height();
    TRGB Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 3);
    for (int Y = 0; Y < Height; ++Y)
        std::copy_n(Image.constScanLine(Y), static_cast<std::size_t>(Width) * 3, Pixels.data() + static_cast<std::size_t>(Y) * Width * 3);
    return Pixels;
}

// The pictures the GIF shows, one per frame, and when each starts (hundredths of a second).
std::vector<TRGB> Compose(const TDecodedGIF& Gif, std::vector<int>& Starts)
{
    const std::size_t Pixels = static_cast<std::size_t>(Gif.ScreenWidth) * static_cast<std::size_t>(Gif.ScreenHeight);
    TRGB Canvas(Pixels * 3, 0);
    std::vector<TRGB> Shown;
    int Time = 0;
    for (const TDecodedFrame& Frame : Gif.Frames) {
        const TRGB Before = Canvas;
        for (int Y = 0; Y < Frame.Height; ++Y)
            for (int X = 0; X < Frame.Width; ++X) {
                const int Index = Frame.Indices[static_cast<std::size_t>(Y * Frame.Width + X)];
                const int ScreenX = Frame.Left + X, ScreenY = Frame.Top + Y;
                if (Index == Frame.TransparentIndex || ScreenX >= Gif.ScreenWidth || ScreenY >= Gif.ScreenHeight ||
                    static_cast<std::size_t>(Index) * 3 + 2 >= Frame.Colors.size())
                    continue;
                std::copy_n(&Frame.Colors[static_cast<std::size_t>(Index) * 3], 3,
                            &Canvas[(static_cast<std::size_t>(ScreenY) * Gif.ScreenWidth + ScreenX) * 3]);
            }
        Shown.push_back(Canvas);
        Starts.push_back(Time);
        Time += Frame.Delay <= 1 ? 10 : Frame.Delay;
        if (Frame.Disposal == 2) {
            for (int Y = Frame.Top; Y < std::min(Gif.ScreenHeight, Frame.Top + Frame.Height); ++Y)
                std::fill_n(&Canvas[(static_cast<std::size_t>(Y) * Gif.ScreenWidth + Frame.Left) * 3],
                            static_cast<std::size_t>(std::min(Frame.Width, Gif.ScreenWidth - Frame.Left)) * 3, 0);
        } else if (Frame.Disposal == 3) {
            Canvas = Before;
        }
    }
    return Shown;
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc < 3) {
        std::fprintf(stderr, "usage: morvak_gif_quality OUT.gif GRAB...\n");
        return 2;
    }
    try {
        const TDecodedGIF Gif = DecodeWithGiflib(ReadFileBytes(Argv[1]));
        if (!Gif.Ok)
            throw std::runtime_error("giflib cannot read " + std::string(Argv[1]) + ": " + Gif.Error);
        std::vector<int> Starts;
        const std::vector<TRGB> Shown = Compose(Gif, Starts);
        double SumOfPSNR = 0, SquaredError = 0, Samples = 0;
        std::size_t Frame = 0;
        for (int Grab = 0; Grab + 2 < Argc; ++Grab) {
            int Width = 0, Height = 0;
            const TRGB Screen = ReadGrab(Argv[Grab + 2], Width, Height);
            if (Width != Gif.ScreenWidth || Height != Gif.ScreenHeight)
                throw std::runtime_error(std::string(Argv[Grab + 2]) + " is not the GIF's size");
            while (Frame + 1 < Shown.size() && Starts[Frame + 1] <= Grab * 10)
                ++Frame;
            double Error = 0;
            for (std::size_t Byte = 0; Byte < Screen.size(); ++Byte) {
                const double Difference = static_cast<double>(Screen[Byte]) - Shown[Frame][Byte];
                Error += Difference * Difference;
            }
            SquaredError += Error;
            Samples += static_cast<double>(Screen.size());
            SumOfPSNR += Error == 0 ? 99 : std::min(99.0, 10 * std::log10(255.0 * 255.0 * static_cast<double>(Screen.size()) / Error));
        }
        const int Grabs = Argc - 2;
        const double All = SquaredError == 0 ? 99 : std::min(99.0, 10 * std::log10(255.0 * 255.0 * Samples / SquaredError));
        std::printf("psnr_mean %.2f psnr_all %.2f grabs %d\n", SumOfPSNR / Grabs, All, Grabs);
        return 0;
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "morvak_gif_quality: %s\n", Error.what());
        return 1;
    }
}
