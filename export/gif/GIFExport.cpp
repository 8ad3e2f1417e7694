#include "export/gif/GIFExport.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include "core/BitmapCompare.h"
#include "core/Exceptions.h"
#include "export/ExportDriver.h"
#include "gif/color/ReduceBitmap.h"

namespace {

namespace fs = std::filesystem;

const TColorMode& ModeOf(TColorReduction Reduction)
{
    const TColorMode* Mode = ColorModeOf(Reduction);
    if (Mode == nullptr)
        throw Exception("no color mode reduces with color reduction " + std::to_string(static_cast<int>(Reduction)));
    return *Mode;
}

// Frames of this many pixels and more have their changes surveyed on a thread of their own.
constexpr std::uint64_t CountBesideFrom = 65536;

std::uint16_t AddedDelay(std::int32_t Delay, std::int32_t More)
{
    return static_cast<std::uint16_t>(std::min<std::int32_t>(65535, Delay + More));
}

// What the frames written so far show, as indices of the global table: 0, the key, where none
// has shown anything. It grows with the frames (the logical screen does too).
struct TShownScreen {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Indices;

    // For a frame on the global table: picks its transparent pixels for size against what is
    // shown, lets its pixels move by ColorError where that codes shorter, then draws it.
    void Show(TGIFSubImage& Frame, int ColorError)
    {
        Fit(Frame.Left() + Frame.Width(), Frame.Top() + Frame.Height());
        Frame.ChooseTransparency(Indices.data(), Width);
        Frame.ApproximateForCoding(ColorError, Indices.data(), Width);
        const int Clear = Frame.Transparent() ? Frame.GraphicControlExtension()->TransparentColorIndex() : -1;
        for (int Y = 0; Y < Frame.Height(); ++Y) {
            const std::uint8_t* Row = Frame.Scanline(Y);
            std::uint8_t* Under = Indices.data() + static_cast<std::size_t>(Frame.Top() + Y) * static_cast<std::size_t>(Width) + Frame.Left();
            for (int X = 0; X < Frame.Width(); ++X)
                if (Row[X] != Clear)
                    Under[X] = Row[X];
        }
    }

private:
    void Fit(int Right, int Bottom)
    {
        if (Right <= Width && Bottom <= Height)
            return;
        const int NewWidth = std::max(Width, Right), NewHeight = std::max(Height, Bottom);
        std::vector<std::uint8_t> Grown(static_cast<std::size_t>(NewWidth) * static_cast<std::size_t>(NewHeight), 0);
        for (int Y = 0; Y < Height; ++Y)
            std::copy_n(Indices.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width), Width,
                        Grown.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(NewWidth));
        Indices = std::move(Grown);
        Width = NewWidth;
        Height = NewHeight;
    }
};

} // namespace

// Encodes the frames of one output and appends them to it, in order, on a thread of its own.
// Two frames wait at most; a frame that cannot be written stops the output, and the caller learns
// why at its next step.
class TEncodingThread {
public:
    // BeforeEncoding, if any, sees each frame first, in order, on the same thread.
    explicit TEncodingThread(TGIFIncrementalWriter& Writer, std::function<void(TGIFSubImage&)> BeforeEncoding = {})
        : FWriter(Writer), FBeforeEncoding(std::move(BeforeEncoding)), FThread([this] { Work(); })
    {
    }

    // Frames still waiting are dropped: the output is being given up.
    ~TEncodingThread()
    {
        {
            std::lock_guard Lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }

    // Hands over a frame the writer has noted. Raises what writing an earlier frame raised.
    void Push(std::unique_ptr<TGIFSubImage> Frame)
    {
        std::unique_lock Lock(FMutex);
        FChanged.wait(Lock, [this] { return FWaiting.size() < 2 || FError; });
        if (FError)
            std::rethrow_exception(FError);
        FWaiting.push_back(std::move(Frame));
        Lock.unlock();
        FChanged.notify_all();
    }

    // Returns once every frame handed over is written; raises what failed.
    void Drain()
    {
        std::unique_lock Lock(FMutex);
        FChanged.wait(Lock, [this] { return (FWaiting.empty() && !FBusy) || FError; });
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    void Work()
    {
        LeaveSignalsToTheCaller();
        for (;;) {
            std::unique_lock Lock(FMutex);
            FChanged.wait(Lock, [this] { return FStop || (!FWaiting.empty() && !FError); });
            if (FStop)
                return;
            std::unique_ptr<TGIFSubImage> Frame = std::move(FWaiting.front());
            FWaiting.pop_front();
            FBusy = true;
            Lock.unlock();
            std::exception_ptr Error;
            try {
                if (FBeforeEncoding)
                    FBeforeEncoding(*Frame);
                const std::vector<std::uint8_t> Bytes = TGIFIncrementalWriter::Encode(*Frame);
                Frame.reset();
                FWriter.Append(Bytes);
            } catch (...) {
                Error = std::current_exception();
            }
            Lock.lock();
            FBusy = false;
            if (Error)
                FError = Error;
            Lock.unlock();
            FChanged.notify_all();
        }
    }

    TGIFIncrementalWriter& FWriter;
    std::function<void(TGIFSubImage&)> FBeforeEncoding;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::unique_ptr<TGIFSubImage>> FWaiting;
    bool FBusy = false;
    bool FStop = false;
    std::exception_ptr FError;
    std::thread FThread;  // last: it starts once all the rest is there
};

TGIFExport::TOutput::TOutput() = default;
TGIFExport::TOutput::TOutput(TOutput&&) noexcept = default;
TGIFExport::TOutput& TGIFExport::TOutput::operator=(TOutput&&) noexcept = default;
TGIFExport::TOutput::~TOutput() = default;

TGIFExport::TGIFExport(TColorReduction Reduction, const TSaveDestination& Destination) : TGIFExport(ModeOf(Reduction), Destination) {}

TGIFExport::TGIFExport(const TColorMode& Mode, const TSaveDestination& Destination, fs::path ScratchFolder, TLossiness Lossiness)
    : FMode(Mode),
      FLossiness(Lossiness),
      FFile(Destination),
      FScratchFolder(ScratchFolder.empty() ? TemporaryFolder() : std::move(ScratchFolder)),
      FImage(std::make_unique<TGIFImage>())
{
    FImage->SetColorReduction(Mode.Reduction);
    FImage->SetDitherMode(dmBurkes);
    FImage->SetCodeSizePerFrame(Mode.PaletteForTheWhole);
    FImage->SetKeepFullTable(Mode.PaletteForTheWhole);
    FOptimized = OpenOutput(FFile.Seekable());
}

TGIFExport::TOutput TGIFExport::OpenOutput(bool IntoTarget)
{
    TOutput Output;
    TStream* Stream = &FFile.Stream();
    if (!IntoTarget) {
        Output.Scratch = CreateScratchFile(FScratchFolder);
        Stream = Output.Scratch.get();
    }
    Output.Writer = std::make_unique<TGIFIncrementalWriter>(*FImage, *Stream, true);
    std::function<void(TGIFSubImage&)> BeforeEncoding;
    if (FMode.PaletteForTheWhole)
        BeforeEncoding = [Shown = TShownScreen(), ColorError = FLossiness.ColorError](TGIFSubImage& Frame) mutable {
            Shown.Show(Frame, ColorError);
        };
    else if (FLossiness.ColorError > 0)
        BeforeEncoding = [ColorError = FLossiness.ColorError](TGIFSubImage& Frame) { Frame.ApproximateForCoding(ColorError); };
    Output.Encoder = std::make_unique<TEncodingThread>(*Output.Writer, std::move(BeforeEncoding));
    return Output;
}

std::unique_ptr<TGIFSubImage> TGIFExport::MakeFrame()
{
    return std::make_unique<TGIFSubImage>(FImage.get());
}

void TGIFExport::Survey(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay)
{
    if (!FMode.PaletteForTheWhole)
        return;
    if (FSurvey == nullptr)
        FSurvey = std::make_shared<TFrameSurvey>();
    const auto Time = static_cast<std::uint64_t>(std::max<std::int32_t>(Delay, 1));
    const std::uint64_t Pixels = static_cast<std::uint64_t>(Frame->Width()) * static_cast<std::uint64_t>(Frame->Height());
    // The changed pixels are counted beside the shown ones, on another thread for a large frame.
    const auto CountChanges = [&] { return FSurveyedLast != nullptr ? FSurvey->Changed.Add(*Frame, 1, FSurveyedLast.get()) : 0; };
    std::future<std::uint64_t> Changes;
    if (Pixels >= CountBesideFrom)
        Changes = std::async(std::launch::async, [&] {
            LeaveSignalsToTheCaller();
            return CountChanges();
        });
    // Shown counts each color for as long as it is shown. Where frames change little, a frame is
    // counted by its changes: a color that comes counts minus the time so far, one that goes plus
    // it, and the colors still shown the whole time once counting by changes stops (weights add
    // up modulo 2^64); that time runs on over the frames counted so. It costs the pixels that
    // change, twice. Where they change much (the frame before changed more than half), a frame
    // is counted whole, for its own time. Either way counts the same.
    const bool Comparable = FSurveyedLast != nullptr && FSurveyedLast->Width() == Frame->Width() &&
                            FSurveyedLast->Height() == Frame->Height() && FSurveyedLast->PixelFormat() == Frame->PixelFormat();
    const bool ByChanges = Comparable && FChangesLittle;
    const std::uint64_t Now = FSurveyedTime;
    if (FCountingChanges && !ByChanges) {
        FSurvey->Shown.Add(*FSurveyedLast, Now);
        FCountingChanges = false;
    }
    if (!ByChanges) {
        FSurvey->Shown.Add(*Frame, Time);
    } else {
        if (FCountingChanges)
            FSurvey->Shown.AddChanges(*Frame, *FSurveyedLast, 0 - Now, Now);
        else
            FSurvey->Shown.Add(*Frame, 0 - Now);
        FCountingChanges = true;
        FSurveyedTime += Time;
    }
    FChangesLittle = (Changes.valid() ? Changes.get() : CountChanges()) * 2 < Pixels;
    FSurveyedLast = std::move(Frame);
}

void TGIFExport::EndSurvey() const
{
    std::call_once(FSurveyEnded, [this] {
        if (FCountingChanges)
            FSurvey->Shown.Add(*FSurveyedLast, FSurveyedTime);
    });
}

std::shared_ptr<const TFrameSurvey> TGIFExport::Surveyed() const
{
    if (FTakenSurvey != nullptr)
        return FTakenSurvey;
    EndSurvey();
    return FSurvey;
}

const TPalette& TGIFExport::SurveyedPalette() const
{
    std::call_once(FPaletteMade, [this] {
        const std::shared_ptr<const TFrameSurvey> Survey = Surveyed();
        if (Survey == nullptr)
            throw Exception("a palette for the whole recording needs its frames surveyed first");
        // One entry stays free for the key: the transparent color of every frame after the first.
        for (const std::uint32_t Color : OrderedByUse(BuildPalette(Survey->Shown.Colors(), std::clamp(FLossiness.Colors, 2, 255)), Survey->Changed))
            FPalette.push_back({static_cast<std::uint8_t>(Color), static_cast<std::uint8_t>(Color >> 8),
                                static_cast<std::uint8_t>(Color >> 16), 0});
        FNearest = std::make_unique<TSharedNearest>(FPalette);
    });
    return FPalette;
}

TReducedBitmap TGIFExport::Reduce(std::shared_ptr<const TBitmap> Previous, const TBitmap& Frame) const
{
    if (FMode.Prepare != nullptr) {
        Previous.reset();
        const std::unique_ptr<TBitmap> Prepared = FMode.Prepare(Frame);
        return Prepared->Empty() ? TReducedBitmap{} : FImage->ReduceFrame(*Prepared, nullptr);
    }
    if (Frame.Empty())
        return {};
    // Pixels as they were in the frame before keep its picture: they take an entry of their own,
    // the frame's transparent color, and lend the palette and the dithering nothing.
    std::optional<TPixelMask> Unchanged;
    if (FMode.PaletteForTheWhole)
        Unchanged = Previous != nullptr ? UnchangedPixels(*Previous, Frame) : TPixelMask(Frame.Width(), Frame.Height());
    else if (FMode.KeysUnchangedPixels && Previous != nullptr)
        Unchanged = UnchangedPixels(*Previous, Frame);
    Previous.reset();
    // The reduction works on 24 bits and converts its source in place; the recorded frame stays
    // as it is, and a grab is copied straight into 24 bits.
    TBitmap Copy;
    if (FMode.PaletteForTheWhole || Frame.PixelFormat() == pfDevice || Frame.PixelFormat() == pf32bit)
        Copy.AssignAs(Frame, pf24bit);
    else
        Copy.Assign(Frame);
    if (FMode.PaletteForTheWhole) {
        // Unchanged pixels take the key, the entry after the palette's colors, so they show the
        // dithered picture they showed; every other pixel its own color where the palette has it,
        // else one dithered among the others the palette lacks.
        const TPalette& Palette = SurveyedPalette();  // first: it makes FNearest
        return ReduceToPaletteDitheringInexact(Copy, Palette, *Unchanged, FLossiness.DitherShare, FNearest.get());
    }
    return FImage->ReduceFrame(Copy, Unchanged ? &*Unchanged : nullptr);
}

namespace {

struct TReducedFrame final : TPreparedFrame {
    explicit TReducedFrame(TReducedBitmap InReduced) : Reduced(std::move(InReduced)) {}
    TReducedBitmap Reduced;
};

} // namespace

std::unique_ptr<TPreparedFrame> TGIFExport::Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const
{
    return std::make_unique<TReducedFrame>(Reduce(std::move(Previous), *Frame));
}

void TGIFExport::Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay)
{
    Add(std::move(static_cast<TReducedFrame&>(*Frame).Reduced), Delay);
}

void TGIFExport::AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay)
{
    TReducedBitmap Reduced = Reduce(FPrevious, *Frame);
    FPrevious = std::move(Frame);
    Add(std::move(Reduced), Delay);
}

void TGIFExport::Add(TReducedBitmap Reduced, std::int32_t Delay)
{
    if (FMode.PaletteForTheWhole && FAdded == 0) {
        // The global table: the key (lime; its color is never shown), then the palette.
        TGIFColorMap& Global = FImage->GlobalColorMap();
        Global.Add(clLime);
        for (const TPaletteEntry& Entry : SurveyedPalette())
            Global.Add(RGB(Entry.peRed, Entry.peGreen, Entry.peBlue));
    }
    std::unique_ptr<TGIFSubImage> Added = MakeFrame();
    Added->AssignReduced(std::move(Reduced));
    Added->FreeBitmap();  // only its indices are written: the reduced bitmap is a frame's worth
    const int Index = FAdded++;
    if (FMode.PaletteForTheWhole && !Added->Empty()) {
        // Its table is the global one, where the key comes first and the colors after it, most
        // used first: a frame of common colors uses low indices only, coded in shorter codes.
        Added->ColorMap().Clear();
        const auto Key = static_cast<std::uint8_t>(SurveyedPalette().size());
        std::uint8_t* Pixel = Added->Data();
        for (std::size_t At = 0; At < Added->DataSize(); ++At)
            Pixel[At] = Pixel[At] == Key ? 0 : static_cast<std::uint8_t>(Pixel[At] + 1);
        if (Added->Transparent())
            Added->GraphicControlExtension()->SetTransparentColorIndex(0);
    }

    TGIFGraphicControlExtension* Control = Added->GraphicControlExtension();
    if (Control == nullptr) {
        auto Created = std::make_unique<TGIFGraphicControlExtension>(Added.get());
        Control = Created.get();
        Added->Extensions().Add(std::move(Created));
    }
    const auto Shown = static_cast<std::uint16_t>(std::clamp<std::int32_t>(Delay, 0, 65535));
    Control->SetDelay(Shown);
    if (FMode.PaletteForTheWhole && Index > 0 && !Control->Transparent()) {
        // Every frame after the first may leave pixels as they are shown (the key), so that
        // merging never asks for a transparent color the global table may have no room for.
        Control->SetTransparentColorIndex(0);
        Control->SetTransparent(true);
    }
    if (Index > 0 && !Control->Transparent() && FMode.OptimizesOnlyWhenEveryFrameKeys)
        StopOptimizing();

    Added->Crop();  // a frame cropped to nothing loses its extensions with its pixels
    if (Added->Empty()) {
        // Nothing of it shows: it goes, and its time goes to the frame shown before it.
        if (FLast != nullptr)
            if (TGIFGraphicControlExtension* Before = FLast->GraphicControlExtension())
                Before->SetDelay(AddedDelay(Before->Delay(), Shown));
        return;
    }
    if (FLast != nullptr) {
        Added->Merge(FLast.get());
        Settle(std::move(FLast));
    }
    FLast = std::move(Added);
}

void TGIFExport::Settle(std::unique_ptr<TGIFSubImage> Frame)
{
    if (!FOptimizing) {
        Write(*FPlain, std::move(Frame));
        return;
    }
    if (FMode.OptimizesOnlyWhenEveryFrameKeys) {
        if (FPlainSpill == nullptr)
            FPlainSpill = std::make_unique<TFrameSpill>(FScratchFolder);
        FPlainSpill->Put(*Frame);
    }
    Optimize(std::move(Frame));
}

// The whole-image optimization's passes, for one frame: its table sorted and cut, a transparent
// color no pixel uses dropped, merged with the frame before as that one stood before its own
// merge, and cropped; a frame cropped to nothing gives its time to the kept frame before it.
void TGIFExport::Optimize(std::unique_ptr<TGIFSubImage> Frame)
{
    if (Frame->ColorMap().Count() > 0)
        Frame->ColorMap().Optimize();
    // On the global table a frame keeps its transparent color through the merge, which would
    // otherwise add one to the table already written.
    if (!FMode.PaletteForTheWhole)
        Frame->DropUnusedTransparency();
    std::unique_ptr<TGIFSubImage> Reference = MakeFrame();
    Reference->Assign(*Frame);
    if (FReference != nullptr)
        Frame->Merge(FReference.get());
    FReference = std::move(Reference);
    if (FMode.PaletteForTheWhole)
        Frame->DropUnusedTransparency();

    if (!Frame->Empty() && Frame->Transparent()) {
        const TGIFGraphicControlExtension* Control = Frame->GraphicControlExtension();
        const int Delay = Control != nullptr ? Control->Delay() : 0;
        Frame->Crop();  // which takes the extensions of a frame it empties
        if (Frame->Empty()) {
            if (FPending != nullptr)
                if (TGIFGraphicControlExtension* Before = FPending->GraphicControlExtension())
                    Before->SetDelay(AddedDelay(Before->Delay(), Delay));
            return;
        }
    }
    ++FSurvivors;
    if (FPending != nullptr)
        WritePending(false);
    FPending = std::move(Frame);
}

void TGIFExport::WritePending(bool OneFrame)
{
    const bool First = !FOptimized->Started;
    FPending->DropNeedlessExtensions(First && !OneFrame, OneFrame);
    if (!FPending->Empty() || FPending->Extensions().Count() > 0)
        Write(*FOptimized, std::move(FPending));
    FPending.reset();
}

void TGIFExport::Write(TOutput& Output, std::unique_ptr<TGIFSubImage> Frame)
{
    if (!Output.Started) {
        auto Loop = std::make_unique<TGIFAppExtNSLoop>(Frame.get());
        Loop->SetLoops(0);
        Frame->Extensions().Add(std::move(Loop));
    }
    Output.Writer->Note(*Frame);
    Output.Started = true;
    Output.Encoder->Push(std::move(Frame));
}

void TGIFExport::StopOptimizing()
{
    if (!FOptimizing)
        return;
    FOptimizing = false;
    FReference.reset();
    FPending.reset();
    FOptimized.reset();
    // The plain GIF is the file from now on: what went into the target so far is void.
    if (FFile.Seekable())
        FFile.StartOver();
    FPlain = OpenOutput(FFile.Seekable());
    if (FPlainSpill != nullptr)
        FPlainSpill->Replay(*FImage, [this](std::unique_ptr<TGIFSubImage> Frame) { Write(*FPlain, std::move(Frame)); });
    FPlainSpill.reset();
}

void TGIFExport::Deliver(TOutput& Output)
{
    Output.Encoder->Drain();
    Output.Writer->Finish();
    if (!Output.Scratch)
        return;
    const std::int64_t Written = Output.Scratch->Size();
    Output.Scratch->SetPosition(0);
    FFile.Stream().CopyFrom(*Output.Scratch, Written);
}

std::int64_t TGIFExport::BytesWritten() const
{
    const std::optional<TOutput>& Live = FOptimizing ? FOptimized : FPlain;
    return Live ? Live->Writer->Written() : 0;
}

bool TGIFExport::Finish()
{
    if (FLast == nullptr)
        return false;
    if (FOptimizing) {
        Optimize(std::move(FLast));
        if (FPending == nullptr)
            return false;
        WritePending(FSurvivors == 1);
        Deliver(*FOptimized);
    } else {
        Write(*FPlain, std::move(FLast));
        Deliver(*FPlain);
    }
    FFile.Commit();
    return true;
}
