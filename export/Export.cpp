#include "export/Export.h"

#include <algorithm>

#include "core/BitmapCompare.h"
#include "core/Exceptions.h"
#include "recording/FrameStore.h"

namespace {

const TColorMode& ModeOf(TColorReduction Reduction)
{
    const TColorMode* Mode = ColorModeOf(Reduction);
    if (Mode == nullptr)
        throw Exception("no color mode reduces with color reduction " + std::to_string(static_cast<int>(Reduction)));
    return *Mode;
}

} // namespace

TGIFExport::TGIFExport(TColorReduction Reduction) : TGIFExport(ModeOf(Reduction)) {}

TGIFExport::TGIFExport(const TColorMode& Mode) : FMode(Mode), FImage(std::make_unique<TGIFImage>())
{
    FImage->SetColorReduction(Mode.Reduction);
    FImage->SetDitherMode(dmBurkes);
}

void TGIFExport::AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay)
{
    TGIFImageList& Frames = FImage->Images();
    if (FMode.Prepare != nullptr) {
        FImage->Add(*FMode.Prepare(*Frame));
    } else {
        TBitmap Copy;  // the reduction converts its source; the recorded frame stays as it is
        Copy.Assign(*Frame);
        // Pixels as they were in the frame before keep its picture: they take an entry of their
        // own, the frame's transparent color, and lend the palette and the dithering nothing.
        if (FMode.KeysUnchangedPixels && FPrevious != nullptr)
            FImage->AddChanges(Copy, UnchangedPixels(*FPrevious, *Frame));
        else
            FImage->Add(Copy);
    }
    const int Index = FAdded++;
    FPrevious = std::move(Frame);

    TGIFSubImage& Added = *Frames.SubImages(Frames.Count() - 1);
    TGIFGraphicControlExtension* Control = Added.GraphicControlExtension();
    if (Control == nullptr) {
        auto Created = std::make_unique<TGIFGraphicControlExtension>(&Added);
        Control = Created.get();
        Added.Extensions().Add(std::move(Created));
    }
    const auto Shown = static_cast<std::uint16_t>(std::clamp<std::int32_t>(Delay, 0, 65535));
    Control->SetDelay(Shown);
    if (Index > 0 && !Control->Transparent() && FMode.OptimizesOnlyWhenEveryFrameKeys)
        FFinalOptimization = false;

    Added.Crop();  // a frame cropped to nothing loses its extensions with its pixels
    if (Added.Empty()) {
        // Nothing of it shows: it goes, and its time goes to the frame shown before it.
        Frames.Delete(Frames.Count() - 1);
        if (Frames.Count() > 0) {
            if (TGIFGraphicControlExtension* Before = Frames.SubImages(Frames.Count() - 1)->GraphicControlExtension())
                Before->SetDelay(static_cast<std::uint16_t>(std::min(65535, Before->Delay() + Shown)));
        }
        return;
    }
    if (Frames.Count() > 1)
        Added.Merge(Frames.SubImages(Frames.Count() - 2));
}

bool TGIFExport::Finish(const std::string& FileName)
{
    if (FImage->Images().Count() == 0)
        return false;
    if (FFinalOptimization)
        FImage->Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}, FImage->ColorReduction(), FImage->DitherMode(), FImage->ReductionBits());
    if (FImage->Images().Count() == 0)
        return false;
    TGIFSubImage& First = *FImage->Images().SubImages(0);
    auto Loop = std::make_unique<TGIFAppExtNSLoop>(&First);
    Loop->SetLoops(0);
    First.Extensions().Add(std::move(Loop));
    FImage->SaveToFile(FileName);
    return true;
}

THeldFrames::THeldFrames(const TFrameStore& Store) : FStore(Store)
{
    for (int Slot = 0; Slot <= Store.FrameCount; ++Slot)
        FTotal += Store.Holds(Slot) ? 1 : 0;
}

std::optional<TTimedFrame> THeldFrames::Next()
{
    for (; FSlot <= FStore.FrameCount; ++FSlot) {
        if (FStore.Holds(FSlot)) {
            const auto Slot = FSlot++;
            return TTimedFrame{FStore.Frame(Slot), FStore.FrameDelays[static_cast<std::size_t>(Slot)]};
        }
    }
    return std::nullopt;
}

bool ExportFrames(TFrameSequence& Frames, TFrameExporter& Exporter, const std::string& FileName, const TExportCallbacks& Callbacks)
{
    const auto StopIfAsked = [&Callbacks] {
        if (Callbacks.CancelRequested && Callbacks.CancelRequested())
            throw EExportCancelled();
    };
    int Done = 0;
    for (;;) {
        StopIfAsked();
        std::optional<TTimedFrame> Next = Frames.Next();
        if (!Next)
            break;
        Exporter.AddFrame(std::move(Next->Frame), Next->Delay);
        ++Done;
        if (Callbacks.FrameDone)
            Callbacks.FrameDone(Done, Frames.Total());
    }
    StopIfAsked();
    return Done > 0 && Exporter.Finish(FileName);
}
