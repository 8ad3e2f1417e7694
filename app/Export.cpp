#include "app/Export.h"

#include <algorithm>

#include "app/FrameStore.h"
#include "gif/color/ReduceBitmap.h"

TGIFExport::TGIFExport(TColorReduction Mode) : FMode(Mode), FImage(std::make_unique<TGIFImage>())
{
    FImage->SetColorReduction(Mode);
    FImage->SetDitherMode(dmBurkes);
    // Unchanged pixels are marked lime: they must stay lime to become transparent, and must not
    // lend their color to the palette nor pass dithering error to the pixels that did change.
    if (Mode != rmGrayScale && Mode != rmMonochrome)
        FImage->SetKeyColor(clLime);
}

void TGIFExport::AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay)
{
    TGIFImageList& Frames = FImage->Images();
    if (FMode == rmGrayScale) {
        FImage->Add(*ToGrayScale(*Frame));
    } else if (FMode == rmMonochrome) {
        FImage->Add(*ToMonochrome(*Frame));
    } else if (FAdded == 0 || FPrevious == nullptr) {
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
    if (Index > 0 && !Control->Transparent() && FMode == rmQuantize)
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

std::unique_ptr<TBitmap> ToGrayScale(const TBitmap& Frame)
{
    auto Gray = std::make_unique<TBitmap>();
    Gray->Assign(Frame);
    Gray->SetPixelFormat(pf32bit);
    for (int Y = 0; Y < Gray->Height(); ++Y) {
        std::uint8_t* Pixel = Gray->Scanline(Y);
        for (int X = 0; X < Gray->Width(); ++X, Pixel += 4) {
            // Exactly, in integers: binary fractions would round some exact halves the wrong way.
            const int Weighted = 1313 * Pixel[2] + 6781 * Pixel[1] + 1566 * Pixel[0];
            int Value = Weighted / 10000;
            const int Rest = Weighted % 10000;
            if (Rest > 5000 || (Rest == 5000 && Value % 2 == 1))
                ++Value;
            Pixel[0] = Pixel[1] = Pixel[2] = static_cast<std::uint8_t>(Value);
        }
    }
    return Gray;
}

std::unique_ptr<TBitmap> ToMonochrome(const TBitmap& Frame)
{
    TBitmap Copy;  // the reduction converts its source; the stored frame stays as it is
    Copy.Assign(Frame);
    return ReduceBitmap(Copy, rmMonochrome, dmFloydSteinberg, 8, nullptr);
}
