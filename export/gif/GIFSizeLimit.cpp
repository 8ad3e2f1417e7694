#include "export/gif/GIFSizeLimit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The steps of SizeSettingAt, each a span of one level.
enum TSizeStep { LessDithering, ColorsMove, FewerColors, FewerFrames, FewestColors, FewerPixels };

// Shrinking the picture comes last: a static screen (most of its file the first frame) keeps
// most of its size through every other step.
std::vector<TSizeStep> SizeSteps(const TColorMode& Mode)
{
    if (Mode.PaletteForTheWhole)
        return {LessDithering, ColorsMove, FewerColors, FewerFrames, FewestColors, FewerPixels};
    return {ColorsMove, FewerFrames, FewerPixels};
}

constexpr int MostColorError = 48;
constexpr int ColorsAfterFewer = 32, FewestColorsLeft = 4;

} // namespace

TSizeSetting SizeSettingAt(const TColorMode& Mode, double Level)
{
    TSizeSetting Setting;
    const std::vector<TSizeStep> Steps = SizeSteps(Mode);
    Level = std::clamp(Level, 0.0, static_cast<double>(Steps.size()));
    for (std::size_t Step = 0; Step < Steps.size(); ++Step) {
        const double Part = std::clamp(Level - static_cast<double>(Step), 0.0, 1.0);
        switch (Steps[Step]) {
        case LessDithering:
            Setting.Lossiness.DitherShare = static_cast<int>(std::lround((1 - Part) * TLossiness{}.DitherShare));
            break;
        case ColorsMove:
            Setting.Lossiness.ColorError = static_cast<int>(std::lround(Part * MostColorError));
            break;
        case FewerColors:
            Setting.Lossiness.Colors = static_cast<int>(std::lround(Geometric(255, ColorsAfterFewer, Part)));
            break;
        case FewerFrames:
            Setting.FrameInterval = FramesGivenUpAt(Part).FrameInterval;
            break;
        case FewestColors:
            if (Part > 0)
                Setting.Lossiness.Colors = static_cast<int>(std::lround(Geometric(ColorsAfterFewer, FewestColorsLeft, Part)));
            break;
        case FewerPixels:
            Setting.Scale = FramesGivenUpAt(1 + Part).Scale;
            break;
        }
    }
    return Setting;
}

double HighestSizeLevel(const TColorMode& Mode)
{
    return static_cast<double>(SizeSteps(Mode).size());
}

TFramesGivenUp TGIFSizeLadder::FramesAt(double Level) const
{
    const TSizeSetting Setting = SizeSettingAt(FMode, Level);
    return {Setting.FrameInterval, Setting.Scale};
}

bool TGIFSizeLadder::SameSetting(double Level, double Other) const
{
    return SizeSettingAt(FMode, Level).Lossiness == SizeSettingAt(FMode, Other).Lossiness;
}

std::unique_ptr<TExportSink> TGIFSizeLadder::SinkAt(double Level, const TSaveDestination& Destination, const fs::path& ScratchFolder)
{
    const TSizeSetting Setting = SizeSettingAt(FMode, Level);
    auto Export = std::make_unique<TGIFExport>(FMode, Destination, ScratchFolder, Setting.Lossiness);
    // Frames shrunk show other colors: they are surveyed anew.
    if (FSurvey != nullptr && Setting.Scale == 1)
        Export->TakeSurvey(FSurvey);
    return Export;
}

void TGIFSizeLadder::Attempted(double Level, TExportSink& Sink)
{
    if (FSurvey == nullptr && SizeSettingAt(FMode, Level).Scale == 1)
        FSurvey = static_cast<TGIFExport&>(Sink).Surveyed();
}

std::string TGIFSizeLadder::Describe(double Level) const
{
    const TSizeSetting Setting = SizeSettingAt(FMode, Level);
    std::string Line = Setting.Lossiness.ColorError > 0 ? "colors moved by up to " + std::to_string(Setting.Lossiness.ColorError) : "colors exact";
    if (Setting.Lossiness.DitherShare < TLossiness().DitherShare)
        Line += Setting.Lossiness.DitherShare == 0 ? ", no dithering" : ", lighter dithering";
    if (Setting.Lossiness.Colors < TLossiness().Colors)
        Line += ", at most " + std::to_string(Setting.Lossiness.Colors) + " colors";
    return Line + ", " + DescribeFramesGivenUp({Setting.FrameInterval, Setting.Scale});
}

std::optional<TSizeEstimate> EstimateSize(TFrameSequence& Frames, const TColorMode& Mode, const fs::path& ScratchFolder, std::int64_t PixelBudget)
{
    const fs::path Scratch = ScratchFolder.empty() ? TemporaryFolder() : ScratchFolder;
    return EstimateSize(
        Frames, [&](const TSaveDestination& Destination) { return std::make_unique<TGIFExport>(Mode, Destination, Scratch); }, ScratchFolder,
        PixelBudget);
}
