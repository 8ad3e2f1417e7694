#include "export/SizeLimit.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* AttemptFolderPrefix = "morvak-size-";

constexpr double GrabDelay = 10, LongestInterval = 200;
constexpr double SmallestScale = 0.5;

} // namespace

double Geometric(double From, double To, double Part)
{
    return From * std::pow(To / From, Part);
}

TFramesGivenUp FramesGivenUpAt(double Level)
{
    TFramesGivenUp Given;
    if (const double Part = std::clamp(Level, 0.0, 1.0); Part > 0)
        Given.FrameInterval = Geometric(GrabDelay, LongestInterval, Part);
    Given.Scale = Geometric(1, SmallestScale, std::clamp(Level - 1, 0.0, 1.0));
    return Given;
}

std::string DescribeFramesGivenUp(const TFramesGivenUp& Given)
{
    std::string Line = Given.FrameInterval > 0 ? "frames " + std::to_string(std::lround(Given.FrameInterval * 10)) + " ms apart on average"
                                               : "every frame";
    if (Given.Scale < 1)
        Line += ", shrunk to " + std::to_string(std::lround(Given.Scale * 100)) + "% of its width and height";
    return Line;
}

TOwnThenFramesLadder::TOwnThenFramesLadder(int OwnSteps, TMakeSink MakeSink, TDescribe DescribeOwn)
    : FOwnSteps(std::clamp(OwnSteps, 0, 1)), FMakeSink(std::move(MakeSink)), FDescribeOwn(std::move(DescribeOwn))
{
}

std::optional<double> TOwnThenFramesLadder::OwnPart(double Level) const
{
    if (FOwnSteps == 0 || Level <= 0)
        return std::nullopt;
    return std::min(Level, 1.0);
}

TFramesGivenUp TOwnThenFramesLadder::FramesAt(double Level) const
{
    return FramesGivenUpAt(Level - FOwnSteps);
}

std::unique_ptr<TExportSink> TOwnThenFramesLadder::SinkAt(double Level, const TSaveDestination& Destination, const fs::path& ScratchFolder)
{
    return FMakeSink(OwnPart(Level), Destination, ScratchFolder);
}

std::string TOwnThenFramesLadder::Describe(double Level) const
{
    const std::string Own = FDescribeOwn ? FDescribeOwn(OwnPart(Level)) : std::string();
    return (Own.empty() ? "" : Own + ", ") + DescribeFramesGivenUp(FramesAt(Level));
}

TAttemptFolder::TAttemptFolder(const fs::path& Parent)
{
    RemoveAbandonedAttempts(Parent);
    std::string Template = (Parent / (std::string(AttemptFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(Template.data()) == nullptr)
        throw EFCreateError("Cannot create a scratch folder in \"" + Parent.string() + "\". " + std::strerror(errno));
    FPath = Template;
}

TAttemptFolder::~TAttemptFolder()
{
    std::error_code Ignored;
    fs::remove_all(FPath, Ignored);
}

void RemoveAbandonedAttempts(const fs::path& Folder)
{
    constexpr auto MinimumAge = std::chrono::hours(24);
    const std::size_t PrefixLength = std::strlen(AttemptFolderPrefix), RandomLength = 6;
    std::error_code Error;
    fs::directory_iterator Entries(Folder, Error);
    if (Error)
        return;
    const auto Now = std::chrono::system_clock::now();
    for (const fs::directory_entry& Entry : Entries) {
        const std::string Name = Entry.path().filename().string();
        if (Name.size() != PrefixLength + RandomLength || Name.compare(0, PrefixLength, AttemptFolderPrefix) != 0)
            continue;
        // Only a folder of this user's, not a link, that has seen no file made for a day.
        struct stat Info {};
        if (::lstat(Entry.path().c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode) || Info.st_uid != ::geteuid())
            continue;
        if (Now - std::chrono::system_clock::from_time_t(Info.st_mtim.tv_sec) >= MinimumAge)
            fs::remove_all(Entry.path(), Error);
    }
}

std::optional<std::int64_t> ParseByteSize(std::string_view Text)
{
    double Unit = 1;
    if (!Text.empty() && (Text.back() == 'K' || Text.back() == 'k'))
        Unit = 1e3;
    else if (!Text.empty() && (Text.back() == 'M' || Text.back() == 'm'))
        Unit = 1e6;
    if (Unit != 1)
        Text.remove_suffix(1);
    double Number = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Number);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size())
        return std::nullopt;
    const double Bytes = std::floor(Number * Unit);
    // Past a petabyte no GIF is meant.
    if (!(Bytes >= 1 && Bytes <= 1e15))
        return std::nullopt;
    return static_cast<std::int64_t>(Bytes);
}

ESizeLimitTooSmall::ESizeLimitTooSmall(std::int64_t ALimit, std::int64_t ASmallest)
    : Exception("the file cannot be made to fit in " + std::to_string(ALimit) + " bytes: the smallest it can be made is " +
                std::to_string(ASmallest) + " bytes"),
      Limit(ALimit),
      Smallest(ASmallest)
{
}

TSizedExport ExportWithinSize(TFrameSequence& Frames, TSizeLadder& Ladder, const TSaveDestination& Destination, std::int64_t MaxBytes,
                              const fs::path& ScratchFolder, const TExportCallbacks& Callbacks)
{
    const fs::path Scratch = ScratchFolder.empty() ? TemporaryFolder() : ScratchFolder;
    // Opened first, so that a name that cannot be written fails before any work.
    TSaveFile Target(Destination);
    const TAttemptFolder Folder(Scratch);

    struct TAttempt {
        double Level = 0;
        bool Written = false;
        bool Fits = false;
        bool Whole = false;      // made to the end, not given up once over the limit
        std::int64_t Bytes = 0;  // of the file; of what was written when it was given up
        fs::path File;           // of one that fits and is kept
    };
    std::vector<TAttempt> Made;
    const auto Attempt = [&](double Level, bool GiveUpWhenOver) -> TAttempt {
        const TFramesGivenUp Given = Ladder.FramesAt(Level);
        for (const TAttempt& Before : Made)
            if (Ladder.FramesAt(Before.Level) == Given && Ladder.SameSetting(Before.Level, Level) && (Before.Whole || GiveUpWhenOver))
                return Before;
        const int Number = static_cast<int>(Made.size()) + 1;
        TAttempt Result;
        Result.Level = Level;
        Result.File = Folder.Path() / ("attempt-" + std::to_string(Number));
        const std::unique_ptr<TExportSink> Export = Ladder.SinkAt(Level, Result.File.string(), Scratch);
        if (Number > 1)
            Frames.Rewind();
        TScaledFrames Scaled(Frames, Given.Scale);
        TFewerFrames Fewer(Scaled, Given.FrameInterval);
        bool Over = false;
        TExportCallbacks Each = Callbacks;
        Each.CancelRequested = [&] {
            if (GiveUpWhenOver && Export->BytesWritten() > MaxBytes) {
                Over = true;
                return true;
            }
            return Callbacks.CancelRequested && Callbacks.CancelRequested();
        };
        if (Callbacks.FrameDone)
            Each.FrameDone = [&](const TExportProgress& Progress) {
                TExportProgress Counted = Progress;
                Counted.Attempt = Number;
                Callbacks.FrameDone(Counted);
            };
        try {
            Result.Written = ExportFrames(Given.FrameInterval > 0 ? static_cast<TFrameSequence&>(Fewer) : Scaled, *Export, Each);
        } catch (const EExportCancelled&) {
            if (!Over)
                throw;
            Result.Written = true;
            Result.Bytes = Export->BytesWritten();
        }
        Ladder.Attempted(Level, *Export);
        if (Result.Written && !Over) {
            Result.Whole = true;
            Result.Bytes = static_cast<std::int64_t>(fs::file_size(Result.File));
            Result.Fits = Result.Bytes <= MaxBytes;
        }
        if (!Result.Fits)
            Result.File.clear();
        Made.push_back(Result);
        return Result;
    };

    TSizedExport Outcome;
    std::optional<TAttempt> Best;
    const TAttempt AsItIs = Attempt(0, true);
    if (!AsItIs.Written)
        return Outcome;
    if (AsItIs.Fits) {
        Best = AsItIs;
    } else {
        // Halving between a level known too large and one that may fit, keeping the largest file
        // that fits, until it is within a tenth of the limit or the levels are close together.
        constexpr int MostAttempts = 10;
        constexpr double Closest = 1.0 / 64;
        double TooLarge = 0, Fitting = Ladder.HighestLevel();
        while (static_cast<int>(Made.size()) < MostAttempts && Fitting - TooLarge > Closest &&
               !(Best && Best->Bytes * 10 >= MaxBytes * 9)) {
            const double Level = (TooLarge + Fitting) / 2;
            const TAttempt Tried = Attempt(Level, true);
            if (!Tried.Fits) {
                TooLarge = Level;
                continue;
            }
            Fitting = Level;
            if (!Best || Tried.Bytes > Best->Bytes)
                Best = Tried;
        }
        if (!Best) {
            const TAttempt Smallest = Attempt(Ladder.HighestLevel(), false);
            if (!Smallest.Fits)
                throw ESizeLimitTooSmall(MaxBytes, Smallest.Bytes);
            Best = Smallest;
        }
    }

    TFileStream Chosen(Best->File.string(), TFileMode::fmOpenRead);
    Target.Stream().CopyFrom(Chosen, Best->Bytes);
    if (Callbacks.CancelRequested && Callbacks.CancelRequested())
        throw EExportCancelled();
    Target.Commit();
    Outcome.Written = true;
    Outcome.Bytes = Best->Bytes;
    Outcome.Level = Best->Level;
    Outcome.Attempts = static_cast<int>(Made.size());
    return Outcome;
}

std::optional<TSizeEstimate> EstimateSize(TFrameSequence& Frames, const TSinkMaker& Make, const fs::path& ScratchFolder, std::int64_t PixelBudget)
{
    const int Total = Frames.Total();
    Frames.Rewind();
    std::optional<TTimedFrame> First = Frames.Next();
    if (!First || Total <= 0) {
        Frames.Rewind();
        return std::nullopt;
    }
    const fs::path Scratch = ScratchFolder.empty() ? TemporaryFolder() : ScratchFolder;
    const TAttemptFolder Folder(Scratch);
    int Exports = 0;
    // The size of the file of Sequence, as the save would make it.
    const auto SizeOf = [&](TFrameSequence& Sequence) -> std::int64_t {
        const fs::path File = Folder.Path() / ("sample-" + std::to_string(++Exports));
        const std::unique_ptr<TExportSink> Export = Make(File.string());
        Sequence.Rewind();
        if (!ExportFrames(Sequence, *Export, {}))
            return 0;
        const auto Bytes = static_cast<std::int64_t>(fs::file_size(File));
        fs::remove(File);
        return Bytes;
    };

    const std::int64_t FramePixels = std::max<std::int64_t>(1, static_cast<std::int64_t>(First->Frame->Width()) * First->Frame->Height());
    if (FramePixels * Total <= PixelBudget) {
        const TSizeEstimate Whole{SizeOf(Frames), true};
        Frames.Rewind();
        return Whole;
    }
    TListedFrames Alone({*First});
    const std::int64_t FirstAlone = SizeOf(Alone);
    // Each sample costs three frames' work (the pair, then its first frame alone); the samples lie
    // at the middles of equal stretches of the frames after the first.
    const int Samples = static_cast<int>(std::clamp<std::int64_t>(PixelBudget / (3 * FramePixels), 1, std::min(16, std::max(1, (Total - 1) / 2))));
    Frames.Rewind();
    Frames.Skip();
    int At = 1;  // the frame Next hands out next
    std::int64_t Added = 0;
    int Sampled = 0;
    for (int Sample = 0; Sample < Samples; ++Sample) {
        const int Wanted = 1 + static_cast<int>((2 * static_cast<std::int64_t>(Sample) + 1) * (Total - 1) / (2 * Samples));
        if (Wanted - 1 < At)
            continue;
        while (At < Wanted - 1 && Frames.Skip())
            ++At;
        std::optional<TTimedFrame> Before = At == Wanted - 1 ? Frames.Next() : std::nullopt;
        std::optional<TTimedFrame> Frame = Before ? Frames.Next() : std::nullopt;
        if (!Frame)
            break;
        At += 2;
        TListedFrames Pair({*Before, *Frame});
        TListedFrames Single({*Before});
        Added += std::max<std::int64_t>(0, SizeOf(Pair) - SizeOf(Single));
        ++Sampled;
    }
    Frames.Rewind();
    if (Sampled == 0)
        return TSizeEstimate{FirstAlone * Total, false};
    return TSizeEstimate{FirstAlone + Added * (Total - 1) / Sampled, false};
}
