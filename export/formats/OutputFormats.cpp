#include "export/formats/OutputFormats.h"

#include <algorithm>
#include <cctype>

#include "export/Export.h"
#include "export/apng/ApngSink.h"
#include "export/video/VideoSink.h"

namespace {

std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(), [](unsigned char Letter) { return static_cast<char>(std::tolower(Letter)); });
    return Text;
}

} // namespace

const std::vector<TOutputFormat>& OutputFormats()
{
    static const std::vector<TOutputFormat> Formats = {
        {"gif", {".gif"}, "shown everywhere, 256 colors a frame; best for short clips of screens", false,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TGIFExport>(*Settings.GifMode, Destination, Settings.ScratchFolder);
         }},
        {"webp", {".webp"}, "full color and far smaller than GIF, shown by every current browser; lossless for screens, lossy for video", true,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TWebPSink>(Destination, Settings.WebP);
         }},
        {"apng", {".png", ".apng"}, "full color and every pixel exact, shown by every current browser; larger than WebP", false,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TApngSink>(Destination, Settings.ScratchFolder);
         }},
        {"mp4", {".mp4"}, "H.264 video: an order of magnitude smaller for long or video-like recordings; plays while it downloads", true,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TVideoSink>(Destination, TVideoSink::Mp4, Settings.VideoQuality, Settings.ScratchFolder);
         }},
        {"webm", {".webm"}, "VP9 video: as small as MP4 or smaller, for the web", true,
         [](const TSaveDestination& Destination, const TFormatSettings& Settings) -> std::unique_ptr<TExportSink> {
             return std::make_unique<TVideoSink>(Destination, TVideoSink::WebM, Settings.VideoQuality, Settings.ScratchFolder);
         }},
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
