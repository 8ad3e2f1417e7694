#include "export/SizeLimit.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

std::optional<TTimedFrame> TFewerFrames::Next()
{
    if (!FStarted) {
        FStarted = true;
        FAhead = FFrames.Next();
        FAheadAt = 0;
    }
    if (!FAhead)
        return std::nullopt;
    TTimedFrame Kept = std::move(*FAhead);
    FAheadAt += Kept.Delay;
    FAhead = FFrames.Next();
    // Whether the frame ahead is on screen at a sampling time.
    const auto Sampled = [this] {
        if (FInterval <= 0)
            return true;
        const double Start = static_cast<double>(FAheadAt);
        return std::ceil(Start / FInterval) * FInterval < Start + static_cast<double>(FAhead->Delay);
    };
    while (FAhead && !Sampled()) {
        std::optional<TTimedFrame> After = FFrames.Next();
        if (!After)
            break;  // the one ahead is the last: it stays
        Kept.Delay += FAhead->Delay;
        FAheadAt += FAhead->Delay;
        FAhead = std::move(After);
    }
    return Kept;
}

void TFewerFrames::Rewind()
{
    FFrames.Rewind();
    FAhead.reset();
    FStarted = false;
}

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
constexpr double GrabDelay = 10, LongestInterval = 200;
constexpr double SmallestScale = 0.5;

// From From to To as Part goes from 0 to 1, in equal ratios.
double Geometric(double From, double To, double Part)
{
    return From * std::pow(To / From, Part);
}

constexpr const char* AttemptFolderPrefix = "morvak-size-";

// A private folder for the attempts' files, gone with everything in it at the end. A killed
// process leaves it behind: the next one sweeps those away.
class TAttemptFolder {
public:
    explicit TAttemptFolder(const fs::path& Parent)
    {
        RemoveAbandonedAttempts(Parent);
        std::string Template = (Parent / (std::string(AttemptFolderPrefix) + "XXXXXX")).string();
        if (::mkdtemp(Template.data()) == nullptr)
            throw EFCreateError("Cannot create a scratch folder in \"" + Parent.string() + "\". " + std::strerror(errno));
        FPath = Template;
    }
    ~TAttemptFolder()
    {
        std::error_code Ignored;
        fs::remove_all(FPath, Ignored);
    }
    TAttemptFolder(const TAttemptFolder&) = delete;
    TAttemptFolder& operator=(const TAttemptFolder&) = delete;
    const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
};

} // namespace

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
            if (Part > 0)
                Setting.FrameInterval = Geometric(GrabDelay, LongestInterval, Part);
            break;
        case FewestColors:
            if (Part > 0)
                Setting.Lossiness.Colors = static_cast<int>(std::lround(Geometric(ColorsAfterFewer, FewestColorsLeft, Part)));
            break;
        case FewerPixels:
            Setting.Scale = Geometric(1, SmallestScale, Part);
            break;
        }
    }
    return Setting;
}

double HighestSizeLevel(const TColorMode& Mode)
{
    return static_cast<double>(SizeSteps(Mode).size());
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
    : Exception("the GIF cannot be made to fit in " + std::to_string(ALimit) + " bytes: the smallest it can be made is " +
                std::to_string(ASmallest) + " bytes"),
      Limit(ALimit),
      Smallest(ASmallest)
{
}

TSizedExport ExportWithinSize(TFrameSequence& Frames, const TColorMode& Mode, const TSaveDestination& Destination, std::int64_t MaxBytes,
                              const fs::path& ScratchFolder, const TExportCallbacks& Callbacks)
{
    const fs::path Scratch = ScratchFolder.empty() ? TemporaryFolder() : ScratchFolder;
    // Opened first, so that a name that cannot be written fails before any work.
    TSaveFile Target(Destination);
    const TAttemptFolder Folder(Scratch);

    struct TAttempt {
        TSizeSetting Setting;
        bool Written = false;
        bool Fits = false;
        bool Whole = false;      // made to the end, not given up once over the limit
        std::int64_t Bytes = 0;  // of the file; of what was written when it was given up
        fs::path File;           // of one that fits and is kept
    };
    std::vector<TAttempt> Made;
    std::shared_ptr<const TFrameSurvey> Survey;  // the first attempt's, taken by the others
    const auto Attempt = [&](const TSizeSetting& Setting, bool GiveUpWhenOver) -> TAttempt {
        for (const TAttempt& Before : Made)
            if (Before.Setting == Setting && (Before.Whole || GiveUpWhenOver))
                return Before;
        const int Number = static_cast<int>(Made.size()) + 1;
        TAttempt Result;
        Result.Setting = Setting;
        Result.File = Folder.Path() / ("attempt-" + std::to_string(Number) + ".gif");
        TGIFExport Export(Mode, Result.File.string(), Scratch, Setting.Lossiness);
        // Frames shrunk show other colors: they are surveyed anew.
        if (Survey != nullptr && Setting.Scale == 1)
            Export.TakeSurvey(Survey);
        if (Number > 1)
            Frames.Rewind();
        TScaledFrames Scaled(Frames, Setting.Scale);
        TFewerFrames Fewer(Scaled, Setting.FrameInterval);
        bool Over = false;
        TExportCallbacks Each = Callbacks;
        Each.CancelRequested = [&] {
            if (GiveUpWhenOver && Export.BytesWritten() > MaxBytes) {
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
            Result.Written = ExportFrames(Setting.FrameInterval > 0 ? static_cast<TFrameSequence&>(Fewer) : Scaled, Export, Each);
        } catch (const EExportCancelled&) {
            if (!Over)
                throw;
            Result.Written = true;
            Result.Bytes = Export.BytesWritten();
        }
        if (Survey == nullptr)
            Survey = Export.Surveyed();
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
    const TAttempt AsItIs = Attempt({}, true);
    if (!AsItIs.Written)
        return Outcome;
    if (AsItIs.Fits) {
        Best = AsItIs;
    } else {
        // Halving between a level known too large and one that may fit, keeping the largest file
        // that fits, until it is within a tenth of the limit or the levels are close together.
        constexpr int MostAttempts = 10;
        constexpr double Closest = 1.0 / 64;
        double TooLarge = 0, Fitting = HighestSizeLevel(Mode);
        while (static_cast<int>(Made.size()) < MostAttempts && Fitting - TooLarge > Closest &&
               !(Best && Best->Bytes * 10 >= MaxBytes * 9)) {
            const double Level = (TooLarge + Fitting) / 2;
            const TAttempt Tried = Attempt(SizeSettingAt(Mode, Level), true);
            if (!Tried.Fits) {
                TooLarge = Level;
                continue;
            }
            Fitting = Level;
            if (!Best || Tried.Bytes > Best->Bytes)
                Best = Tried;
        }
        if (!Best) {
            const TAttempt Smallest = Attempt(SizeSettingAt(Mode, HighestSizeLevel(Mode)), false);
            if (!Smallest.Fits)
                throw ESizeLimitTooSmall(MaxBytes, Smallest.Bytes);
            Best = Smallest;
        }
    }

    TFileStream Chosen(Best->File.string(), TFileMode::fmOpenRead);
    std::vector<std::uint8_t> Buffer(1 << 20);
    while (const std::size_t Count = Chosen.Read(Buffer.data(), Buffer.size()))
        Target.Stream().WriteBuffer(Buffer.data(), Count);
    if (Callbacks.CancelRequested && Callbacks.CancelRequested())
        throw EExportCancelled();
    Target.Commit();
    Outcome.Written = true;
    Outcome.Bytes = Best->Bytes;
    Outcome.Setting = Best->Setting;
    Outcome.Attempts = static_cast<int>(Made.size());
    return Outcome;
}

std::optional<TSizeEstimate> EstimateSize(TFrameSequence& Frames, const TColorMode& Mode, const fs::path& ScratchFolder, std::int64_t PixelBudget)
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
    // The size of the GIF of Sequence, as the save would make it.
    const auto SizeOf = [&](TFrameSequence& Sequence) -> std::int64_t {
        const fs::path File = Folder.Path() / ("sample-" + std::to_string(++Exports) + ".gif");
        TGIFExport Export(Mode, File.string(), Scratch);
        Sequence.Rewind();
        if (!ExportFrames(Sequence, Export, {}))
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
