// Making a finished document smaller before it is written.
#include <algorithm>

#include "gif/model/GIFException.h"
#include "gif/model/GIFImage.h"

namespace {

// A frame of this disposal does not leave its picture on the canvas once its time is up.
bool TakesItsPictureAway(const TGIFGraphicControlExtension* Control)
{
    return Control != nullptr && (Control->Disposal() == dmBackground || Control->Disposal() == dmPrevious);
}

bool UsesIndex(const TGIFSubImage& Frame, std::uint8_t Index)
{
    const std::uint8_t* Pixel = Frame.Data();
    return Pixel != nullptr && std::find(Pixel, Pixel + Frame.DataSize(), Index) != Pixel + Frame.DataSize();
}

bool AllPixelsAre(const TGIFSubImage& Frame, std::uint8_t Index)
{
    const std::uint8_t* Pixel = Frame.Data();
    return Pixel != nullptr && std::all_of(Pixel, Pixel + Frame.DataSize(), [Index](std::uint8_t Value) { return Value == Index; });
}

bool IsNeedlessExtension(const TGIFExtension* Extension, bool FirstOfSeveral)
{
    return dynamic_cast<const TGIFCommentExtension*>(Extension) != nullptr ||
           dynamic_cast<const TGIFTextExtension*>(Extension) != nullptr ||
           dynamic_cast<const TGIFUnknownAppExtension*>(Extension) != nullptr ||
           (dynamic_cast<const TGIFAppExtNSLoop*>(Extension) != nullptr && !FirstOfSeveral);
}

} // namespace

bool TGIFSubImage::DropUnusedTransparency()
{
    if (!Transparent() || FGraphicControlExtension == nullptr || UsesIndex(*this, FGraphicControlExtension->TransparentColorIndex()))
        return false;
    FGraphicControlExtension->SetTransparent(false);
    return true;
}

void TGIFSubImage::DropNeedlessExtensions(bool FirstOfSeveral, bool OneFrame)
{
    TGIFExtensionList& Extensions = *FExtensions;
    for (int Item = Extensions.Count() - 1; Item >= 0; --Item)
        if (IsNeedlessExtension(Extensions.Extensions(Item), FirstOfSeveral))
            Extensions.Delete(Item);

    if (TGIFGraphicControlExtension* Control = FGraphicControlExtension) {
        const bool SaysNothing = (Control->Delay() == 0 || OneFrame) && !Control->Transparent() && !Control->UserInput() &&
                                 (Control->Disposal() == dmNone || Control->Disposal() == dmNoDisposal || OneFrame);
        const int Item = Extensions.IndexOf(Control);
        if (SaysNothing && Item >= 0)
            Extensions.Delete(Item);
    }
}

void TGIFImage::Optimize(TGIFOptimizeOptions Options, TColorReduction AColorReduction, TDitherMode, int)
{
    TGIFImageList& Frames = *FImages;
    if (Frames.Count() == 0)
        return;

    Progress(this, psStarting, 0, false, TRect{}, GIFMessages::Optimizing);
    try {
        const int Total = 6 * Frames.Count();
        int Step = 0;
        auto Report = [&] { Progress(this, psRunning, MulDiv(Step, 100, Total), false, TRect{}, GIFMessages::Optimizing); };

        if (Options.Contains(ooColorMap)) {
            if (GlobalColorMap().Count() > 0)
                GlobalColorMap().Optimize();
            for (int Index = 0; Index < Frames.Count(); ++Index) {
                ++Step;
                if (Frames.SubImages(Index)->ColorMap().Count() > 0) {
                    Frames.SubImages(Index)->ColorMap().Optimize();
                    Report();
                }
            }
        }

        // Transparency no pixel uses, and disposal that the next frame hides anyway.
        if (Options.Contains(ooCleanup)) {
            for (int Index = 0; Index < Frames.Count(); ++Index) {
                ++Step;
                if (Frames.SubImages(Index)->DropUnusedTransparency())
                    Report();
            }
            for (int Index = 0; Index < Frames.Count() - 1; ++Index) {
                ++Step;
                TGIFSubImage& Frame = *Frames.SubImages(Index);
                const TGIFSubImage& Next = *Frames.SubImages(Index + 1);
                TRect Overlap;
                if (TakesItsPictureAway(Frame.GraphicControlExtension()) && !Next.Transparent() &&
                    IntersectRect(Overlap, Frame.BoundsRect(), Next.BoundsRect())) {
                    // A next frame that restores the canvas from before it was drawn would bring
                    // this frame's picture back, so its disposal still matters then.
                    const bool NextRestores = Next.GraphicControlExtension() != nullptr && Next.GraphicControlExtension()->Disposal() == dmPrevious;
                    if (Overlap == Frame.BoundsRect() && !NextRestores)
                        Frame.GraphicControlExtension()->SetDisposal(dmNone);
                    Report();
                }
            }
        } else {
            Step += 2 * Frames.Count();
        }

        // Backwards, so each frame is compared with a predecessor this pass has not changed yet.
        if (Options.Contains(ooMerge)) {
            for (int Index = Frames.Count() - 1; Index >= 1; --Index) {
                ++Step;
                int Previous = Index - 1;
                while (Previous > 0 && Frames.SubImages(Previous)->GraphicControlExtension() != nullptr &&
                       Frames.SubImages(Previous)->GraphicControlExtension()->Disposal() == dmPrevious)
                    --Previous;
                Frames.SubImages(Index)->Merge(Frames.SubImages(Previous));
                Report();
            }
        } else {
            Step += Frames.Count();
        }

        // A frame that crops to nothing goes; its display time goes to the frame shown before it.
        if (Options.Contains(ooCrop)) {
            for (int Index = Frames.Count() - 1; Index >= 0; --Index) {
                ++Step;
                TGIFSubImage& Frame = *Frames.SubImages(Index);
                if (Frame.Empty() || !Frame.Transparent())
                    continue;
                const int Delay = Frame.GraphicControlExtension() != nullptr ? Frame.GraphicControlExtension()->Delay() : 0;
                // After a frame that takes its picture away, an invisible frame still shows the
                // restored canvas for its time: it shrinks to one transparent pixel but stays.
                const std::uint8_t Transparent = Frame.GraphicControlExtension() != nullptr ? Frame.GraphicControlExtension()->TransparentColorIndex() : 0;
                if (Index > 0 && TakesItsPictureAway(Frames.SubImages(Index - 1)->GraphicControlExtension()) &&
                    AllPixelsAre(Frame, Transparent)) {
                    Frame.SetBounds(Frame.Left(), Frame.Top(), 1, 1);
                    Frame.Data()[0] = Transparent;
                    Report();
                    continue;
                }
                Frame.Crop();
                if (Frame.Empty()) {
                    if (Index > 0) {
                        if (TGIFGraphicControlExtension* Before = Frames.SubImages(Index - 1)->GraphicControlExtension())
                            Before->SetDelay(static_cast<std::uint16_t>(std::min(65535, Before->Delay() + Delay)));
                    }
                    Frames.Delete(Index);
                }
                Report();
            }
        } else {
            Step += Frames.Count();
        }

        Step += Frames.Count();

        if (Options.Contains(ooCleanup)) {
            for (int Index = Frames.Count() - 1; Index >= 0; --Index) {
                TGIFSubImage& Frame = *Frames.SubImages(Index);
                Frame.DropNeedlessExtensions(Index == 0 && Frames.Count() > 1, Frames.Count() == 1);
                if (Frame.Empty() && Frame.Extensions().Count() == 0)
                    Frames.Delete(Index);
            }
            Report();
        } else if (Options.Contains(ooRecolor) && AColorReduction == rmPalette) {
            throw GIFException(GIFMessages::InvalidReductionMethod);
        }
    } catch (...) {
        Progress(this, psEnding, 0, false, TRect{}, GIFMessages::Optimizing);
        throw;
    }
    Progress(this, psEnding, 100, false, TRect{}, GIFMessages::Optimizing);
}
