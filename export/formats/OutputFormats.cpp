#include "export/formats/OutputFormats.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "export/apng/ApngSink.h"
#include "export/gif/GIFExport.h"
#include "export/gif/GIFSizeLimit.h"

namespace {

std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char Letter) { return static_cast<char>(std::tolower(Letter)); });
    return Text;
}

// A WebP made smaller is lossy: from quality 90 (or the quality asked for, if lower) down to 0.
std::unique_ptr<TSizeLadder> WebPLadder(const TFormatSettings& Settings)
{
    const TWebPOptions Asked = Settings.WebP;
    const int Highest = Asked.Kind == TWebPOptions::Lossless ? 90 : std::min(Asked.Quality, 90);
    const auto At = [Asked, Highest](std::optional<double> Part) {
        TWebPOptions Options = Asked;
        if (Part) {
            Options.Kind = TWebPOptions::Lossy;
            Options.Quality = static_cast<int>(std::lround((1 - *Part) * Highest));
        }
        return Options;
    };
    return std::make_unique<TOwnThenFramesLadder>(
        1,
        [At](std::optional<double> Part, const TSaveDestination& Destination, const std::filesystem::path& Scratch) -> std::unique_ptr<TExportSink> {
            return std::make_unique<TWebPSink>(Destination, At(Part), Scratch);
        },
        [At](std::optional<double> Part) { return Part ? "lossy at quality " + std::to_string(At(Part).Quality) : std::string(); });
}

// A video made smaller keeps a bit rate: from 8 Mbit/s down to 16 kbit/s, in equal ratios.
std::unique_ptr<TSizeLadder> VideoLadder(TVideoSink::TContainer Container, const TFormatSettings& Settings)
{
    const TVideoOptions Asked = Settings.Video;
    const auto At = [Asked](std::optional<double> Part) {
        TVideoOptions Options = Asked;
        if (Part)
            Options.BitRate = std::llround(Geometric(8e6, 16e3, *Part));
        return Options;
    };
    return std::make_unique<TOwnThenFramesLadder>(
        1,
        [At, Container](std::optional<double> Part, const TSaveDestination& Destination,
                        const std::filesystem::path& Scratch) -> std::unique_ptr<TExportSink> {
            return std::make_unique<TVideoSink>(Destination, Container, At(Part), Scratch);
        },
        [At](std::optional<double> Part) {
            return Part ? "about " + std::to_string(At(Part).BitRate / 1000) + " kbit/s" : std::string();
        });
}

} // namespace

const std::vector<TOutputFormat>& OutputFormats()
{
    static const std::vector<TOutputFormat> Formats = {
        {"gif", {".gif"}, "shown everywhere, 256 colors a frame; best for short clips of screens", false,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TGIFExport>(*Settings.GifMode, Destination, Settings.ScratchFolder);
         },
         [](const TFormatSettings& Settings) -> std::unique_ptr<TSizeLadder> { return std::make_unique<TGIFSizeLadder>(*Settings.GifMode); }},
        {"webp", {".webp"}, "full color and far smaller than GIF, shown by every current browser; lossless for screens, lossy for video", true,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TWebPSink>(Destination, Settings.WebP, Settings.ScratchFolder);
         },
         WebPLadder},
        {"apng", {".png", ".apng"}, "full color and every pixel exact, shown by every current browser; larger than WebP", false,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TApngSink>(Destination, Settings.ScratchFolder);
         },
         // Every pixel stays exact: only frames and pixels can go.
         [](const TFormatSettings&) -> std::unique_ptr<TSizeLadder> {
             return std::make_unique<TOwnThenFramesLadder>(
                 0,
                 [](std::optional<double>, const TSaveDestination& Destination, const std::filesystem::path& Scratch) -> std::unique_ptr<TExportSink> {
                     return std::make_unique<TApngSink>(Destination, Scratch);
                 },
                 nullptr);
         }},
        {"mp4", {".mp4"}, "H.264 video: an order of magnitude smaller for long or video-like recordings; plays while it downloads", true,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TVideoSink>(Destination, TVideoSink::Mp4, Settings.Video, Settings.ScratchFolder);
         },
         [](const TFormatSettings& Settings) { return VideoLadder(TVideoSink::Mp4, Settings); }},
        {"webm", {".webm"}, "VP9 video: as small as MP4 or smaller, for the web", true,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TVideoSink>(Destination, TVideoSink::WebM, Settings.Video, Settings.ScratchFolder);
         },
         [](const TFormatSettings& Settings) { return VideoLadder(TVideoSink::WebM, Settings); }},
    };
    return Formats;
}

const TOutputFormat* OutputFormatNamed(std::string_view Name)
{
    for (const TOutputFormat& Format : OutputFormats())
        if (Name == Format.Name)
            return &Format;
    return nullptr;
}

const TOutputFormat* OutputFormatOfName(const std::string& FileName)
{
    const std::string Extension = Lower(std::filesystem::path(FileName).extension().string());
    if (Extension.empty())
        return OutputFormatNamed("gif");
    for (const TOutputFormat& Format : OutputFormats())
        for (const char* Own : Format.Extensions)
            if (Extension == Own)
                return &Format;
    return nullptr;
}

std::string OutputFormatNames(const char* Separator)
{
    std::string Names;
    for (const TOutputFormat& Format : OutputFormats())
        Names += (Names.empty() ? "" : Separator) + std::string(Format.Name);
    return Names;
}
