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
    // Unchanged pixels are marked lime: they must stay lime to become transparent, and must not
    // lend their color to the palette nor pass dithering error to the pixels that did change.
    if (Mode.KeysUnchangedPixels)
        FImage->SetKeyColor(clLime);
}

void TGIFExport::AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay)
{
    TGIFImageList& Frames = FImage->Images();
    if (FMode.Prepare != nullptr) {
        FImage->Add(*FMode.Prepare(*Frame));
    } else if (!FMode.KeysUnchangedPixels || FAdded == 0 || FPrevious == nullptr) {
        TBitmap Copy;  // the reduction converts its source; the recorded frame stays as it is
        Copy.Assign(*Frame);
        FImage->Add(Copy);
    } else {
        FImage->Add(*MarkUnchangedPixels(*FPrevious, *Frame));
    }
    const int Index = FAdded++;
    FPrevious = std::move(Frame);

    TGIFSubImage& Added = *Frames.SubImages(Frames.Count() - 1);
    auto Control = std::make_unique<TGIFGraphicControlExtension>(&Added);
    Control->SetDelay(static_cast<std::uint16_t>(std::clamp<std::int32_t>(Delay, 0, 65535)));
    // The first lime entry is the color of the pixels that did not change.
    for (int Entry = 0; Entry < Added.ColorMap().Count(); ++Entry) {
        if (TGIFColorMap::RGB2Color(Added.ColorMap().Data()[Entry]) == clLime) {
            Control->SetTransparent(true);
            Control->SetTransparentColorIndex(Entry);
            break;
        }
    }
    if (Index > 0 && !Control->Transparent() && FMode.OptimizesOnlyWhenEveryFrameKeys)
        FFinalOptimization = false;

    Added.Crop();
    if (Added.Empty()) {
        // Nothing of it shows: it goes, and its time goes to the frame shown before it, so that
        // no image ever gets two graphic control extensions.
        const int Kept = Control->Delay();
        Control.reset();
        Frames.Delete(Frames.Count() - 1);
        if (Frames.Count() > 0) {
            if (TGIFGraphicControlExtension* Before = Frames.SubImages(Frames.Count() - 1)->GraphicControlExtension())
                Before->SetDelay(static_cast<std::uint16_t>(std::min(65535, Before->Delay() + Kept)));
        }
        return;
    }
    if (Frames.Count() > 1)
        Added.Merge(Frames.SubImages(Frames.Count() - 2));
    Added.Extensions().Add(std::move(Control));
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
