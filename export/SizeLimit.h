#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Exceptions.h"
#include "core/SaveTarget.h"
#include "export/ExportDriver.h"
#include "export/ExportSink.h"

// What every format gives up the same way for a smaller file: frames (see TFewerFrames; an
// interval of 0 keeps every frame) and pixels (see TScaledFrames).
struct TFramesGivenUp {
    double FrameInterval = 0;
    double Scale = 1;
    bool operator==(const TFramesGivenUp&) const = default;
};

// The settings a size-limited export of one format searches, by a level from 0 (nothing given up:
// the file a save without a limit writes) to HighestLevel() (the least the format can make of the
// frames). Each level gives up no less than the ones below it, so the size (roughly) falls as the
// level rises.
class TSizeLadder {
public:
    virtual ~TSizeLadder() = default;
    virtual double HighestLevel() const = 0;
    virtual TFramesGivenUp FramesAt(double Level) const = 0;
    // Whether the format's own settings at two levels are the same: with the same frames, the
    // same file, made once.
    virtual bool SameSetting(double Level, double Other) const = 0;
    // A sink that writes the frames into Destination as the format does at Level; scratch files go
    // to ScratchFolder.
    virtual std::unique_ptr<TExportSink> SinkAt(double Level, const TSaveDestination& Destination, const std::filesystem::path& ScratchFolder) = 0;
    // The attempt at Level is over (Sink written, or given up once over the limit): what it
    // learnt of the frames may serve the next ones.
    virtual void Attempted(double /*Level*/, TExportSink& /*Sink*/) {}
    // What is given up at Level, in words: "colors moved by up to 12, every frame".
    virtual std::string Describe(double Level) const = 0;
};

// From From to To as Part goes from 0 to 1, in equal ratios.
double Geometric(double From, double To, double Part);

// The frames given up past a format's own steps, by a level from 0 to 2: first frames are dropped,
// from one in ten grabs' time to one in 2 s; then the picture shrinks to half its width and height.
TFramesGivenUp FramesGivenUpAt(double Level);
// "every frame" or "frames 200 ms apart on average", and ", shrunk to 80% of its width and height"
// where it was.
std::string DescribeFramesGivenUp(const TFramesGivenUp& Given);

// A ladder for a format with one setting of its own that trades quality for bytes (a quality, a
// bit rate), or none: that setting from level 0 to 1 (OwnSteps 1) and then FramesGivenUpAt.
class TOwnThenFramesLadder : public TSizeLadder {
public:
    // Part: none at level 0 (the format as the save sets it), else from just above 0 to 1.
    using TMakeSink = std::function<std::unique_ptr<TExportSink>(std::optional<double> Part, const TSaveDestination& Destination,
                                                                 const std::filesystem::path& ScratchFolder)>;
    using TDescribe = std::function<std::string(std::optional<double> Part)>;
    // OwnSteps: 1 for a format with a setting of its own, 0 for one without (only frames and pixels).
    TOwnThenFramesLadder(int OwnSteps, TMakeSink MakeSink, TDescribe DescribeOwn);
    double HighestLevel() const override { return FOwnSteps + 2.0; }
    TFramesGivenUp FramesAt(double Level) const override;
    bool SameSetting(double Level, double Other) const override { return OwnPart(Level) == OwnPart(Other); }
    std::unique_ptr<TExportSink> SinkAt(double Level, const TSaveDestination& Destination, const std::filesystem::path& ScratchFolder) override;
    std::string Describe(double Level) const override;

private:
    std::optional<double> OwnPart(double Level) const;
    int FOwnSteps;
    TMakeSink FMakeSink;
    TDescribe FDescribeOwn;
};

// A private folder for scratch files, gone with everything in it at the end; a killed process
// leaves it behind, and the next one made in the same parent sweeps those away (see
// RemoveAbandonedAttempts).
class TAttemptFolder {
public:
    explicit TAttemptFolder(const std::filesystem::path& Parent);
    ~TAttemptFolder();
    TAttemptFolder(const TAttemptFolder&) = delete;
    TAttemptFolder& operator=(const TAttemptFolder&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// The size a save of Frames into the sinks Make makes would have, guessed before the save in a
// fraction of its time. When the frames hold no more than PixelBudget pixels they are exported as the save would
// export them, and the size is exact (Exact set). Otherwise pairs of frames spread evenly over the
// recording are exported (as many as a budget of that many pixels allows, up to 16), each pair
// and its first frame alone: what a frame adds after the one before it, on average, is taken for
// every frame after the first. Scratch files go to ScratchFolder (the system's temporary folder
// when empty) and are gone after. None when there are no frames. The frames are rewound after.
struct TSizeEstimate {
    std::int64_t Bytes = 0;
    bool Exact = false;
};
using TSinkMaker = std::function<std::unique_ptr<TExportSink>(const TSaveDestination& Destination)>;
std::optional<TSizeEstimate> EstimateSize(TFrameSequence& Frames, const TSinkMaker& Make, const std::filesystem::path& ScratchFolder = {},
                                          std::int64_t PixelBudget = 12'000'000);

// A size as users write it: a number of bytes, or of thousands (K) or millions (M) of bytes
// ("500K", "2.5M"; k and m too), as file sizes are shown. None for anything else, zero and
// negative sizes included.
std::optional<std::int64_t> ParseByteSize(std::string_view Text);

// Raised when even the smallest file the format can make of the frames is larger than the limit.
class ESizeLimitTooSmall : public Exception {
public:
    ESizeLimitTooSmall(std::int64_t Limit, std::int64_t Smallest);
    const std::int64_t Limit, Smallest;
};

// How a size-limited export ended.
struct TSizedExport {
    bool Written = false;  // false: no frame was left to write (as ExportFrames)
    std::int64_t Bytes = 0;
    double Level = 0;  // of the ladder searched
    int Attempts = 0;  // exports made to find it
};

// Exports Frames into Destination, at most MaxBytes long and, where the recording allows, less
// than a tenth below: as it is when that fits, else at the lowest level of Ladder found to fit,
// searched by halving (each attempt a whole export into a scratch file, one that outgrows the
// limit given up at once). Scratch files go to ScratchFolder (the attempts in a
// folder of their own there, which a killed process leaves for the next to sweep away, see
// RemoveAbandonedAttempts); the system's temporary folder when it is empty. The callbacks are
// those of ExportFrames, for every attempt (the progress's Attempt counts them). Raises
// ESizeLimitTooSmall when even the highest level does not fit.
TSizedExport ExportWithinSize(TFrameSequence& Frames, TSizeLadder& Ladder, const TSaveDestination& Destination, std::int64_t MaxBytes,
                              const std::filesystem::path& ScratchFolder, const TExportCallbacks& Callbacks = {});

// Removes from Folder what size-limited exports of a process that was killed left there: their
// attempts' folders, when they are this user's and nothing was made in them for a day.
void RemoveAbandonedAttempts(const std::filesystem::path& Folder);
