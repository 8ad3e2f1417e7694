// morvak-export: turns a series of screen grabs (image files, one every 100 ms) into the GIF that
// the recorder's Save writes for them.
//
//   morvak-export [--format gif|webp|apng] [--mode MODE] [--quality Q] [--scale F] [--fps N] -o OUT.gif|- [--] FRAME...
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <exception>
#include <deque>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QBuffer>
#include <QImageReader>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export/gif/ColorModes.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "export/ReplayedFrames.h"
#include "export/SizeLimit.h"
#include "export/gif/GIFSizeLimit.h"
#include "export/formats/OutputFormats.h"
#include "recording/FrameStore.h"
#include "recording/RecordingFile.h"

namespace {

std::string Usage()
{
    std::string Formats;
    for (const TOutputFormat& Format : OutputFormats())
        Formats += "  " + std::string(Format.Name) + std::string(6 - std::string_view(Format.Name).size(), ' ') + Format.GoodFor + "\n";
    return "usage: morvak-export [--format " + OutputFormatNames("|") + "] [--mode MODE] [--quality Q] [--scale F] [--fps N]\n"
           "                     [--max-size N[K|M]] [--quiet] -o OUT [--] FRAME...\n"
           "       morvak-export --help | --version\n"
           "the format is --format's, else OUT's extension's (.gif, .webp, .png, .apng, .mp4 or .webm;\n"
           "none: gif):\n" +
           Formats +
           "--mode: for gif " + ColorModeNames("|", "|") + " (quantize unless given);\n"
           "        for webp lossless (unless given), lossy or mixed (the encoder chooses for each frame)\n"
           "--quality Q (0 to 100) for a lossy webp: the picture's quality (80 unless given); for a\n"
           "lossless one the effort spent on a smaller file (75); for mp4 and webm the picture's quality\n"
           "(the codec's constant rate factor: 55 is H.264's usual 23, 50 VP9's 32)\n"
           "FRAMEs are grabs taken N a second (--fps: 5, 10, 15, 20, 25 or 30; 10 unless given)\n"
           "--scale F shrinks every frame by F (0.25 to 1), each pixel the mean of the area it covers\n"
           "--max-size N makes OUT at most N bytes (K: thousands, M: millions), giving up as little as\n"
           "it must: for gif dithering, colors moved a little for shorter codes, fewer colors; for webp\n"
           "a lossy picture of falling quality; for mp4 and webm a lower bit rate; then, for every\n"
           "format, fewer frames, and last a smaller picture (down to half its width and height)\n"
           "on a terminal, standard error shows the frames done, the bytes written, the size and\n"
           "the time still expected; --quiet leaves it out\n"
           "OUT may be - (standard output), a FIFO or a device, written to directly; a file is\n"
           "replaced only once it is whole, and a read-only one is left as it is\n"
           "exit status: 0 written; 1 the export or the file failed; 2 bad arguments or an\n"
           "unreadable frame; 3 nothing to write (no frame is left once unchanged ones are dropped);\n"
           "128+N stopped by signal N (SIGINT, SIGTERM): an existing OUT is left as it was\n";
}
constexpr int NothingToWrite = 3;

struct TCommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The factor of --scale: a number from 0.25 to 1, the whole argument, with a decimal point
// whatever the locale.
double ScaleFactor(const std::string& Text)
{
    double Factor = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Factor);
    if (Error != std::errc() || End != Text.data() + Text.size() || Text.empty() ||
        !(Factor >= TScaledFrames::SmallestFactor && Factor <= TScaledFrames::LargestFactor))
        throw TCommandError("--scale takes a factor from 0.25 to 1, not '" + Text + "'");
    return Factor;
}
// The quality of --quality: 0 to 100, the whole argument.
int QualityOf(const std::string& Text)
{
    int Quality = -1;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Quality);
    if (Error != std::errc() || End != Text.data() + Text.size() || Text.empty() || Quality < 0 || Quality > 100)
        throw TCommandError("--quality takes a number from 0 to 100, not '" + Text + "'");
    return Quality;
}

// A WebP's --mode.
TWebPOptions::TKind WebPKindNamed(const std::string& Name)
{
    if (Name == "lossless")
        return TWebPOptions::Lossless;
    if (Name == "lossy")
        return TWebPOptions::Lossy;
    if (Name == "mixed")
        return TWebPOptions::Mixed;
    throw TCommandError("unknown webp mode '" + Name + "' (lossless, lossy, mixed)");
}

// The rate of --fps: one the recorder offers.
int GrabRate(const std::string& Text)
{
    int Rate = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Rate);
    if (Error != std::errc() || End != Text.data() + Text.size() || Text.empty() || !IsGrabRate(Rate))
        throw TCommandError("--fps takes 5, 10, 15, 20, 25 or 30 grabs a second, not '" + Text + "'");
    return Rate;
}
// The size of --max-size.
std::int64_t SizeLimit(const std::string& Text)
{
    const std::optional<std::int64_t> Bytes = ParseByteSize(Text);
    if (!Bytes)
        throw TCommandError("--max-size takes a size in bytes, K or M (such as 500K or 2.5M), not '" + Text + "'");
    return *Bytes;
}
constexpr const char* Version = "morvak-export 1.1\n";

// The signal (SIGINT, SIGTERM) that asked the command to stop; 0 while none did. A handler can
// only note it: the export looks at its next step and unwinds, which removes the temporary file
// of a save under way and leaves an existing output as it was.
volatile std::sig_atomic_t StopSignal = 0;
extern "C" void NoteStopSignal(int Signal)
{
    StopSignal = Signal;
}

std::string Megabytes(std::int64_t Bytes)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.1f MB", static_cast<double>(Bytes) / 1e6);
    return Text;
}

// "12/300 frames, 1.4 MB, about 35.0 MB in all, 0:42 left"; "attempt 2: " before it when an
// export is made again to fit a size limit.
std::string ProgressLine(const TExportProgress& Progress)
{
    std::string Line = Progress.Attempt > 1 ? "attempt " + std::to_string(Progress.Attempt) + ": " : std::string();
    Line += std::to_string(Progress.Done) + "/" + std::to_string(Progress.Total) + " frames, " + Megabytes(Progress.Bytes);
    if (Progress.EstimatedBytes && Progress.TimeLeft) {
        const auto Seconds = Progress.TimeLeft->count();
        char Left[32];
        std::snprintf(Left, sizeof(Left), "%lld:%02lld", static_cast<long long>(Seconds / 60), static_cast<long long>(Seconds % 60));
        Line += ", about " + Megabytes(*Progress.EstimatedBytes) + " in all, " + Left + " left";
    }
    return Line;
}

// "812594 bytes after 4 attempts: colors moved by up to 12, no dithering, at most 64 colors,
// every frame" (and ", shrunk to 80% of its width and height" where it was)
std::string SizedLine(const TSizedExport& Sized, const TSizeLadder& Ladder)
{
    return std::to_string(Sized.Bytes) + " bytes after " + std::to_string(Sized.Attempts) + (Sized.Attempts == 1 ? " attempt: " : " attempts: ") +
           Ladder.Describe(Sized.Level);
}

void StopIfAsked()
{
    if (StopSignal != 0)
        throw EExportCancelled();
}

// The bytes of a frame file, read so that a stop is noticed within a tenth of a second even
// while the file gives nothing (a FIFO, a slow device): nothing blocks longer than that.
QByteArray ReadFrameFile(const std::string& Path, std::int64_t Limit)
{
    const auto Fail = [&Path](const std::string& Reason) { return TCommandError("cannot read frame '" + Path + "': " + Reason); };
    const int Handle = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (Handle < 0)
        throw Fail(std::strerror(errno));
    const struct TClosed {
        int Handle;
        ~TClosed() { ::close(Handle); }
    } Closed{Handle};
    struct stat Info {};
    if (::fstat(Handle, &Info) != 0)
        throw Fail(std::strerror(errno));
    if (S_ISDIR(Info.st_mode))
        throw Fail(std::strerror(EISDIR));
    QByteArray Bytes;
    char Buffer[1 << 16];
    for (;;) {
        StopIfAsked();
        const ssize_t Count = ::read(Handle, Buffer, sizeof Buffer);
        if (Count > 0) {
            if (Bytes.size() + Count > Limit)
                throw Fail("larger than " + std::to_string(Limit >> 20) + " MB, the limit for one frame file");
            Bytes.append(Buffer, static_cast<qsizetype>(Count));
        } else if (Count == 0) {
            if (!S_ISFIFO(Info.st_mode))
                return Bytes;
            // A FIFO reads as ended also before anyone opened it to write: it has ended only
            // once a writer has come and gone (the hang-up a wait then reports).
            pollfd Wait{Handle, POLLIN, 0};
            if (::poll(&Wait, 1, 100) > 0 && (Wait.revents & POLLHUP) != 0 && (Wait.revents & POLLIN) == 0)
                return Bytes;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd Wait{Handle, POLLIN, 0};
            ::poll(&Wait, 1, 100);
        } else if (errno != EINTR) {
            throw Fail(std::strerror(errno));
        }
    }
}

// Bytes held by frames decoded ahead of the export, kept under a budget: a frame takes its share
// before it is decoded and gives it back once the export takes it. Shares are taken in the
// frames' order, so a frame waiting for one waits only for frames the export takes first; one
// larger than the whole budget waits until nothing else is held, and is then decoded alone.
class TReadAheadBudget {
public:
    explicit TReadAheadBudget(std::int64_t Bytes) : FBudget(Bytes) {}
    // Takes Bytes for the frame numbered Turn (from 0, each once, in any thread).
    void Take(std::size_t Turn, std::int64_t Bytes)
    {
        std::unique_lock Lock(FMutex);
        // A stop is noticed within a tenth of a second, as everywhere a frame is read.
        while (FTurn != Turn || (FHeld > 0 && FHeld + Bytes > FBudget)) {
            if (FAbandoned)
                throw EExportCancelled();
            FChanged.wait_for(Lock, std::chrono::milliseconds(100));
            StopIfAsked();
        }
        FHeld += Bytes;
        ++FTurn;
        FChanged.notify_all();
    }
    void Give(std::int64_t Bytes)
    {
        const std::lock_guard Lock(FMutex);
        FHeld -= Bytes;
        FChanged.notify_all();
    }
    // No frame that waits for its share will be taken: the waits end (with EExportCancelled).
    void Abandon()
    {
        const std::lock_guard Lock(FMutex);
        FAbandoned = true;
        FChanged.notify_all();
    }
    // Frames are read again from the first, once every frame read before has ended.
    void Restart()
    {
        const std::lock_guard Lock(FMutex);
        FTurn = 0;
        FHeld = 0;
        FAbandoned = false;
    }

private:
    const std::int64_t FBudget;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::size_t FTurn = 0;
    std::int64_t FHeld = 0;
    bool FAbandoned = false;
};

// A decoded frame and the bytes of the read-ahead budget it holds.
struct TDecodedGrab {
    std::unique_ptr<TBitmap> Grab;
    std::int64_t Held = 0;
};

// The picture Reader reads, in the screen's format.
template <class TFail>
std::unique_ptr<TBitmap> DecodeGrab(QImageReader& Reader, const TFail& Fail)
{
    const QImage Image = Reader.read();
    if (Image.isNull())
        throw Fail(Reader.errorString().toStdString(), Reader.device()->size() == 0 ? "the file is empty" : "");
    const int Width = Image.width(), Height = Image.height();
    auto Grab = std::make_unique<TBitmap>(Width, Height, pfDevice);
    // Converted a strip at a time: a whole converted copy would double what a large frame takes.
    constexpr int StripRows = 64;
    for (int Top = 0; Top < Height; Top += StripRows) {
        const int Rows = std::min(StripRows, Height - Top);
        const QImage Strip = Image.copy(0, Top, Width, Rows).convertToFormat(QImage::Format_RGB32);
        for (int Y = 0; Y < Rows; ++Y) {
            // RGB32 lies in memory as blue, green, red, unused: the device format.
            std::uint8_t* Row = Grab->Scanline(Top + Y);
            std::memcpy(Row, Strip.constScanLine(Y), static_cast<std::size_t>(Width) * 4);
            for (int X = 0; X < Width; ++X)
                Row[4 * X + 3] = 0;
        }
    }
    return Grab;
}

// A frame file as a grab in the screen's format. With a budget, the memory its decoding takes
// (read off the file's header) is taken from it first, for the frame numbered Turn; what the grab
// itself takes is still held when it returns.
TDecodedGrab ReadGrab(const std::string& Path, TReadAheadBudget* Budget = nullptr, std::size_t Turn = 0)
{
    const auto Fail = [&Path](const std::string& Text, const std::string& Cause) {
        return TCommandError("cannot read frame '" + Path + "': " + Text + (Cause.empty() ? "" : " (" + Cause + ")"));
    };
    const std::int64_t Limit = std::int64_t{QImageReader::allocationLimit()} << 20;
    QByteArray Bytes = ReadFrameFile(Path, Limit);
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer);
    const QSize Size = Reader.size();
    const double Megabytes = static_cast<double>(Size.width()) * Size.height() * 4 / (1024.0 * 1024.0);
    if (Size.isValid() && Megabytes > Reader.allocationLimit())
        throw Fail("Unable to read image data", std::to_string(Size.width()) + " x " + std::to_string(Size.height()) + " pixels need " +
                                                    std::to_string(static_cast<long long>(Megabytes)) + " MB, over the limit of " +
                                                    std::to_string(Reader.allocationLimit()) + " MB for one frame");
    // The grab, four bytes a pixel, and the picture as the file holds it, which goes once the
    // grab is made; a size the header does not tell counts as the largest one frame may have.
    const std::int64_t Pixels = Size.isValid() ? std::int64_t{Size.width()} * Size.height() : Limit / 4;
    const int SourceBits = Reader.imageFormat() != QImage::Format_Invalid ? QImage::toPixelFormat(Reader.imageFormat()).bitsPerPixel() : 32;
    const std::int64_t GrabBytes = Pixels * 4, SourceBytes = Pixels * SourceBits / 8 + Bytes.size();
    if (Budget != nullptr)
        Budget->Take(Turn, GrabBytes + SourceBytes);
    std::unique_ptr<TBitmap> Grab;
    try {
        Grab = DecodeGrab(Reader, Fail);
    } catch (...) {
        if (Budget != nullptr)
            Budget->Give(GrabBytes + SourceBytes);
        throw;
    }
    if (Budget == nullptr)
        return {std::move(Grab), 0};
    Budget->Give(SourceBytes);  // the file's picture is gone
    return {std::move(Grab), GrabBytes};
}

const TColorMode& ModeNamed(const std::string& Name)
{
    const TColorMode* Mode = ColorModeNamed(Name);
    if (Mode == nullptr)
        throw TCommandError("unknown mode '" + Name + "' (" + ColorModeNames() + ")");
    return *Mode;
}

// The grabs of the command line as the frames a recording would hold: an identical grab
// lengthens the frame before it, as when recording. Decoding a file takes about as long as the
// rest of a frame's work, so files are decoded ahead, up to two for each core (a core that
// finishes one finds the next already begun), while the frames before them are reduced and
// written. The frames decoded and not yet handed out (the one whose delay waits for the next, and
// those being decoded) hold no more than the read-ahead budget, whatever their size and the number
// of cores: two seconds of 1080p grabs, but a single huge frame at a time.
class TGrabFiles final : public TFrameSequence {
public:
    static constexpr std::int64_t ReadAheadBytes = std::int64_t{192} << 20;

    TGrabFiles(const std::vector<std::string>& Files, int Rate)
        : FFiles(Files), FRate(Rate), FAhead(static_cast<std::size_t>(2 * UsableCores())), FCurrent(ReadGrab(Files.front()).Grab)
    {
        ReadAhead();
    }
    ~TGrabFiles() override { FBudget.Abandon(); }
    TGrabFiles(const TGrabFiles&) = delete;
    TGrabFiles& operator=(const TGrabFiles&) = delete;
    int Total() const override { return static_cast<int>(FFiles.size()); }
    std::optional<TTimedFrame> Next() override
    {
        if (!FCurrent)
            return std::nullopt;
        // Each grab is on screen until the next; its number tells its share of the rounding.
        std::int64_t Grab = FCurrentGrab;
        std::int32_t Delay = GrabDelay(Grab, FRate);
        // The frame handed out is the export's from now on; the next one counts as read ahead
        // until it is handed out in turn.
        FBudget.Give(std::exchange(FCurrentHeld, 0));
        TDecodedGrab Next;
        while (!FPending.empty()) {
            Next = FPending.front().get();
            FPending.pop_front();
            ReadAhead();
            if (!LengthenIfSame(*Next.Grab, FCurrent.get(), Delay, GrabDelay(++Grab, FRate)))
                break;
            FBudget.Give(Next.Held);
            Next = {};
        }
        TTimedFrame Frame{std::move(FCurrent), Delay};
        FCurrent = std::move(Next.Grab);
        FCurrentGrab = Grab;
        FCurrentHeld = Next.Held;
        return Frame;
    }
    void Rewind() override
    {
        FBudget.Abandon();
        FPending.clear();  // waits for the files still being read
        FBudget.Restart();
        FCurrentHeld = 0;
        FCurrentGrab = 0;
        FRead = 1;
        FCurrent = ReadGrab(FFiles.front()).Grab;
        ReadAhead();
    }

private:
    void ReadAhead()
    {
        StopIfAsked();
        while (FRead < FFiles.size() && FPending.size() < FAhead) {
            FPending.push_back(std::async(std::launch::async, [this](const std::string& Path, std::size_t Turn) {
                // The stop signals go to the main thread, where they interrupt a blocked write;
                // this thread sees the stop within a tenth of a second anyway.
                sigset_t Signals;
                sigemptyset(&Signals);
                sigaddset(&Signals, SIGINT);
                sigaddset(&Signals, SIGTERM);
                pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
                return ReadGrab(Path, &FBudget, Turn);
            }, FFiles[FRead], FRead - 1));
            ++FRead;
        }
    }

    const std::vector<std::string>& FFiles;
    const int FRate;
    const std::size_t FAhead;
    std::size_t FRead = 1;
    std::unique_ptr<TBitmap> FCurrent;
    std::int64_t FCurrentGrab = 0;  // FCurrent's number among the grabs
    TReadAheadBudget FBudget{ReadAheadBytes};
    std::int64_t FCurrentHeld = 0;  // FCurrent's share of the budget
    std::deque<std::future<TDecodedGrab>> FPending;
};

// Where a size limit's attempts go: the user's private cache folder, as the recorder's, so that
// what a killed export leaves there is swept away by the next; else the temporary folder.
std::filesystem::path AttemptsFolder()
{
    const std::filesystem::path Cache = RecordingFolder();
    if (!Cache.empty()) {
        try {
            return TRecordingFile::PrivateFolder(Cache, true);
        } catch (const std::exception&) {
        }
    }
    return TemporaryFolder();
}

int Run(int Argc, char** Argv)
{
    std::optional<std::string> ModeName, FormatName;
    std::optional<int> Quality;
    std::string Output;
    std::vector<std::string> Frames;
    bool OptionsEnded = false;
    bool Quiet = false;
    double Scale = 1;
    int Rate = DefaultGrabRate;
    std::optional<std::int64_t> MaxBytes;
    for (int Index = 1; Index < Argc; ++Index) {
        const std::string Argument = Argv[Index];
        // After "--" everything is a frame, whatever its name; before it, "-x" is an option.
        if (OptionsEnded || Argument.size() < 2 || Argument[0] != '-') {
            Frames.push_back(Argument);
            continue;
        }
        if ((Argument == "--mode" || Argument == "--format" || Argument == "--quality" || Argument == "--scale" || Argument == "--fps" ||
             Argument == "--max-size" || Argument == "-o") && Index + 1 >= Argc)
            throw TCommandError(Argument + " needs a value");
        if (Argument == "--")
            OptionsEnded = true;
        else if (Argument == "--mode")
            ModeName = Argv[++Index];
        else if (Argument.rfind("--mode=", 0) == 0)
            ModeName = Argument.substr(7);
        else if (Argument == "--format")
            FormatName = Argv[++Index];
        else if (Argument.rfind("--format=", 0) == 0)
            FormatName = Argument.substr(9);
        else if (Argument == "--quality")
            Quality = QualityOf(Argv[++Index]);
        else if (Argument.rfind("--quality=", 0) == 0)
            Quality = QualityOf(Argument.substr(10));
        else if (Argument == "--scale")
            Scale = ScaleFactor(Argv[++Index]);
        else if (Argument.rfind("--scale=", 0) == 0)
            Scale = ScaleFactor(Argument.substr(8));
        else if (Argument == "--fps")
            Rate = GrabRate(Argv[++Index]);
        else if (Argument.rfind("--fps=", 0) == 0)
            Rate = GrabRate(Argument.substr(6));
        else if (Argument == "--max-size")
            MaxBytes = SizeLimit(Argv[++Index]);
        else if (Argument.rfind("--max-size=", 0) == 0)
            MaxBytes = SizeLimit(Argument.substr(11));
        else if (Argument == "-o")
            Output = Argv[++Index];
        else if (Argument == "-q" || Argument == "--quiet")
            Quiet = true;
        else if (Argument == "-h" || Argument == "--help") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        } else if (Argument == "--version") {
            std::fputs(Version, stdout);
            return 0;
        } else
            throw TCommandError("unknown option '" + Argument + "'\n" + Usage());
    }
    if (Output.empty() || Frames.empty())
        throw TCommandError("an output file and at least one frame are needed\n" + Usage());
    // The format: as given, else as the output's extension says (a name without one, and
    // standard output, are GIF).
    const TOutputFormat* Format = nullptr;
    if (FormatName) {
        Format = OutputFormatNamed(*FormatName);
        if (Format == nullptr)
            throw TCommandError("unknown format '" + *FormatName + "' (" + OutputFormatNames() + ")");
    } else {
        Format = Output == "-" ? OutputFormatNamed("gif") : OutputFormatOfName(Output);
        if (Format == nullptr)
            throw TCommandError("'" + Output + "' ends in no format's extension: give --format (" + OutputFormatNames() + ")");
    }
    const bool Gif = std::string_view(Format->Name) == "gif";
    TFormatSettings Settings;
    if (Gif && ModeName)
        Settings.GifMode = &ModeNamed(*ModeName);
    if (std::string_view(Format->Name) == "webp") {
        if (ModeName)
            Settings.WebP.Kind = WebPKindNamed(*ModeName);
        Settings.WebP.Quality = Quality.value_or(Settings.WebP.Kind == TWebPOptions::Lossless ? 75 : 80);
    } else if (ModeName && !Gif) {
        throw TCommandError(std::string(Format->Name) + " has no modes");
    }
    if (std::string_view(Format->Name) == "mp4" || std::string_view(Format->Name) == "webm")
        Settings.Video.Quality = Quality.value_or(-1);
    if (Quality && !Format->TakesQuality)
        throw TCommandError("--quality does not apply to " + std::string(Format->Name));
    // Writing over a frame would replace the grab with the GIF made of it: the same file, by any
    // name or link, or standard output opened on it, is refused.
    const bool ToStandardOutput = Output == "-";
    struct stat Target {};
    const bool Found = ToStandardOutput ? ::fstat(STDOUT_FILENO, &Target) == 0 : ::stat(Output.c_str(), &Target) == 0;
    if (Found && S_ISREG(Target.st_mode))
        for (const std::string& Frame : Frames) {
            struct stat Input {};
            if (::stat(Frame.c_str(), &Input) == 0 && Input.st_dev == Target.st_dev && Input.st_ino == Target.st_ino)
                throw TCommandError((ToStandardOutput ? std::string("standard output") : "the output '" + Output + "'") + " is the frame '" +
                                    Frame + "': writing it would replace the frame");
        }

    const bool ShowProgress = !Quiet && isatty(STDERR_FILENO) != 0;
    // "-" is standard output as it was handed over: a pipe, a socket, a terminal, or a file
    // written from where it stands.
    const TSaveDestination Destination = ToStandardOutput ? TSaveDestination::StandardOutput() : TSaveDestination(Output);
    std::unique_ptr<TExportSink> Export;
    if (!MaxBytes)
        Export = Format->Make(Destination, Settings);
    TGrabFiles Grabs(Frames, Rate);
    TExportCallbacks Callbacks;
    Callbacks.CancelRequested = [] { return StopSignal != 0; };
    if (ShowProgress)
        Callbacks.FrameDone = [](const TExportProgress& Progress) {
            // One line, written over in place; the rest of a longer line before is cleared.
            std::fprintf(stderr, "\rmorvak-export: %s\x1b[K", ProgressLine(Progress).c_str());
        };
    TScaledFrames Scaled(Grabs, Scale);
    // Frames read more than once (surveyed first, or exported once for each size tried) are
    // decoded and scaled once, and replayed from a scratch file after that.
    std::optional<TReplayedFrames> Replayed;
    if (Export ? Export->NeedsSurvey() : MaxBytes.has_value())
        Replayed.emplace(Scaled, TemporaryFolder());
    TFrameSequence& Read = Replayed ? static_cast<TFrameSequence&>(*Replayed) : Scaled;
    std::optional<TSizedExport> Sized;
    std::unique_ptr<TSizeLadder> Ladder;
    if (MaxBytes) {
        Ladder = Format->SizeLadder(Settings);
        Sized = ExportWithinSize(Read, *Ladder, Destination, *MaxBytes, AttemptsFolder(), Callbacks);
    }
    const bool Written = Sized ? Sized->Written : ExportFrames(Read, *Export, Callbacks);
    if (ShowProgress)
        std::fputc('\n', stderr);
    if (Sized && Sized->Written && !Quiet)
        std::fprintf(stderr, "morvak-export: %s\n", SizedLine(*Sized, *Ladder).c_str());
    if (!Written) {
        std::fprintf(stderr, "morvak-export: nothing to write to '%s': no frame is left once unchanged ones are dropped\n",
                     Output.c_str());
        return NothingToWrite;
    }
    return 0;
}

} // namespace

int main(int Argc, char** Argv)
{
    // Every frame passes through several buffers of a few megabytes. Kept in the heap once freed
    // (instead of going back to the system each time), they are reused without page faults.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // One heap for every thread: a frame's buffer freed by the thread that reduced it is reused by
    // the thread that decodes the next, instead of each thread's heap keeping its own (a frame of
    // a huge grab's worth each). Its lock costs nothing beside buffers this large.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication Application(Argc, Argv);  // image format plugins
    struct sigaction Stop {};
    Stop.sa_handler = NoteStopSignal;
    Stop.sa_flags = 0;  // no restart: a wait the signal interrupts ends, and the stop is seen
    sigemptyset(&Stop.sa_mask);
    sigaction(SIGINT, &Stop, nullptr);
    sigaction(SIGTERM, &Stop, nullptr);
    // Past a file size limit a write then fails with an error, and the save cleans up as for a
    // full disk, instead of the process being killed with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run(Argc, Argv);
    } catch (const std::exception& Error) {
        // A stop interrupts whatever waited (an open or a write the signal broke off included).
        if (StopSignal != 0 || dynamic_cast<const EExportCancelled*>(&Error) != nullptr) {
            std::fprintf(stderr, "morvak-export: stopped by signal %d; nothing was written\n", static_cast<int>(StopSignal));
            return 128 + StopSignal;
        }
        std::fprintf(stderr, "morvak-export: %s\n", Error.what());
        return dynamic_cast<const TCommandError*>(&Error) != nullptr ? 2 : 1;
    }
}
