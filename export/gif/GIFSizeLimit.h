#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "export/SizeLimit.h"
#include "export/gif/ColorModes.h"
#include "export/gif/GIFExport.h"

// The size a save of Frames in Mode would have (see the EstimateSize of any sink).
std::optional<TSizeEstimate> EstimateSize(TFrameSequence& Frames, const TColorMode& Mode, const std::filesystem::path& ScratchFolder = {},
                                          std::int64_t PixelBudget = 12'000'000);

// One setting of what a size-limited GIF gives up: the lossiness of the export itself, the frame
// rate (see TFewerFrames; 0: every frame) and the picture's size (see TScaledFrames).
struct TSizeSetting {
    TLossiness Lossiness;
    double FrameInterval = 0;
    double Scale = 1;
    bool operator==(const TSizeSetting&) const = default;
};

// The settings a size-limited export searches, by a level from 0 (nothing given up) to
// HighestSizeLevel(Mode) (the least a GIF of the mode can be): first, in a mode with one palette
// for the whole recording, its dithering fades out (the noise it adds costs codes); then colors
// are let move for shorter codes (up to a distance of 48); then, in such a mode, its colors go
// from 255 down to 32; then frames are dropped, from one in ten grabs' time to one in 2 s; then
// the palette goes down to 4 colors; and last the picture shrinks to half its width and height.
// Each step gives up more than the one before, so the size (roughly) falls as the level rises.
TSizeSetting SizeSettingAt(const TColorMode& Mode, double Level);
double HighestSizeLevel(const TColorMode& Mode);

// The GIF's ladder for ExportWithinSize: the levels of SizeSettingAt. Attempts on frames of the
// first attempt's size take its survey instead of making one.
class TGIFSizeLadder final : public TSizeLadder {
public:
    explicit TGIFSizeLadder(const TColorMode& Mode) : FMode(Mode) {}
    double HighestLevel() const override { return HighestSizeLevel(FMode); }
    TFramesGivenUp FramesAt(double Level) const override;
    bool SameSetting(double Level, double Other) const override;
    std::unique_ptr<TExportSink> SinkAt(double Level, const TSaveDestination& Destination, const std::filesystem::path& ScratchFolder) override;
    void Attempted(double Level, TExportSink& Sink) override;
    // "colors moved by up to 12, no dithering, at most 64 colors, every frame"
    std::string Describe(double Level) const override;

private:
    const TColorMode& FMode;
    std::shared_ptr<const TFrameSurvey> FSurvey;
};
