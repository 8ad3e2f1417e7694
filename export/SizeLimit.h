#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Exceptions.h"
#include "export/Export.h"

// The frames of another sequence at a lower frame rate, as if sampled every Interval hundredths
// of a second from the start: a frame on screen at one of those times is kept, one shown only
// between two of them is dropped and its time goes to the kept frame before it. An interval that
// is not a multiple of the time between frames keeps a share of them spread evenly; a frame shown
// longer than the interval (the screen stood still) is always kept, and so is the last, so that
// the GIF ends as the recording did.
class TFewerFrames final : public TFrameSequence {
public:
    TFewerFrames(TFrameSequence& Frames, double Interval) : FFrames(Frames), FInterval(Interval) {}
    int Total() const override { return FFrames.Total(); }
    std::optional<TTimedFrame> Next() override;
    void Rewind() override;

private:
    TFrameSequence& FFrames;
    double FInterval;
    std::optional<TTimedFrame> FAhead;  // the frame after the one handed out last
    std::int64_t FAheadAt = 0;          // when it is shown
    bool FStarted = false;
};

// The size a save of Frames in Mode would have, guessed before the save in a fraction of its
// time. When the frames hold no more than PixelBudget pixels they are exported as the save would
// export them, and the size is exact (Exact set). Otherwise pairs of frames spread evenly over the
// recording are exported (as many as a budget of that many pixels allows, up to 16), each pair
// and its first frame alone: what a frame adds after the one before it, on average, is taken for
// every frame after the first. Scratch files go to ScratchFolder (the system's temporary folder
// when empty) and are gone after. None when there are no frames. The frames are rewound after.
struct TSizeEstimate {
    std::int64_t Bytes = 0;
    bool Exact = false;
};
std::optional<TSizeEstimate> EstimateSize(TFrameSequence& Frames, const TColorMode& Mode, const std::filesystem::path& ScratchFolder = {},
                                          std::int64_t PixelBudget = 12'000'000);

// One setting of what a size-limited export gives up: the lossiness of the export itself, the
// frame rate (see TFewerFrames; 0: every frame) and the picture's size (see TScaledFrames).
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

// A size as users write it: a number of bytes, or of thousands (K) or millions (M) of bytes
// ("500K", "2.5M"; k and m too), as file sizes are shown. None for anything else, zero and
// negative sizes included.
std::optional<std::int64_t> ParseByteSize(std::string_view Text);

// Raised when even the smallest GIF the mode can make of the frames is larger than the limit.
class ESizeLimitTooSmall : public Exception {
public:
    ESizeLimitTooSmall(std::int64_t Limit, std::int64_t Smallest);
    const std::int64_t Limit, Smallest;
};

// How a size-limited export ended.
struct TSizedExport {
    bool Written = false;  // false: no frame was left to write (as ExportFrames)
    std::int64_t Bytes = 0;
    TSizeSetting Setting;
    int Attempts = 0;  // exports made to find it
};

// Exports Frames in Mode into Destination, at most MaxBytes long and, where the recording allows,
// less than a tenth below: as it is when that fits, else at the lowest level of SizeSettingAt
// found to fit, searched by halving (each attempt a whole export into a scratch file, one that
// outgrows the limit given up at once). Scratch files go to ScratchFolder (the attempts in a
// folder of their own there, which a killed process leaves for the next to sweep away, see
// RemoveAbandonedAttempts); the system's temporary folder when it is empty. The callbacks are
// those of ExportFrames, for every attempt (the progress's Attempt counts them). Raises
// ESizeLimitTooSmall when even the highest level does not fit.
TSizedExport ExportWithinSize(TFrameSequence& Frames, const TColorMode& Mode, const TSaveDestination& Destination, std::int64_t MaxBytes,
                              const std::filesystem::path& ScratchFolder, const TExportCallbacks& Callbacks = {});

// Removes from Folder what size-limited exports of a process that was killed left there: their
// attempts' folders, when they are this user's and nothing was made in them for a day.
void RemoveAbandonedAttempts(const std::filesystem::path& Folder);
