// Turning a bitmap into a paletted frame.
#include <algorithm>
#include <cstring>

#include "gif/color/ColorLookup.h"
#include "gif/color/DIB.h"
#include "gif/color/Dither.h"
#include "gif/color/Octree.h"
#include "gif/color/Palettes.h"
#include "gif/color/ReduceBitmap.h"
#include "gif/model/GIFException.h"
#include "gif/model/GIFImage.h"

namespace {

std::unique_ptr<TPalette> BuildReductionPalette(TColorReduction Reduction, TDIBReader& Reader, int ReductionBits,
                                                const TPalette* CustomPalette, std::optional<TColor> KeyColor)
{
    switch (Reduction) {
    case rmWindows20: return std::make_unique<TPalette>(StockDefaultPalette());
    case rmWindows256: return BuildHalftonePalette();
    case rmWindowsGray: return BuildWindowsGrayPalette();
    case rmMonochrome: return BuildBlackWhitePalette();
    case rmGrayScale: return BuildGrayPalette();
    case rmNetscape: return BuildNetscapePalette();
    case rmQuantize: return BuildQuantizedPalette(Reader, 1 << std::clamp(ReductionBits, 0, 8), 8, false, KeyColor);
    case rmQuantizeWindows: return BuildQuantizedBitmapPalette(Reader.Bitmap(), 256, 8, true, KeyColor);
    case rmPalette: return CustomPalette != nullptr ? std::make_unique<TPalette>(*CustomPalette) : std::make_unique<TPalette>();
    case rmNone: break;
    }
    return std::make_unique<TPalette>();
}

bool IsPaletted(TPixelFormat Format)
{
    return Format == pf1bit || Format == pf4bit || Format == pf8bit;
}

} // namespace

std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                      const TPalette* CustomPalette, std::optional<TColor> KeyColor)
{
    auto Result = std::make_unique<TBitmap>();
    if (Reduction == rmNone) {
        Result->Assign(Bitmap);
        Result->SetPixelFormat(pf24bit);
        return Result;
    }

    TDIBReader Reader(Bitmap, pf24bit);
    const std::unique_ptr<TPalette> Palette = BuildReductionPalette(Reduction, Reader, ReductionBits, CustomPalette, KeyColor);
    const std::unique_ptr<TColorLookup> Lookup = CreateLookup(Reduction, *Palette, KeyColor);
    if (Lookup->Colors() == 0)
        return Result;
    const std::unique_ptr<TDitherEngine> Ditherer = CreateDitherer(DitherMode, Bitmap.Width(), *Lookup);
    TDIBWriter Writer(*Result, pf8bit, Bitmap.Width(), Bitmap.Height(), Palette.get());

    // The ditherer decides where each row starts and which way it runs.
    for (int Row = 0; Row < Bitmap.Height(); ++Row) {
        Ditherer->DitherRow(Reader.Scanline(Row), Writer.Scanline(Row));
        Ditherer->NextLine();
    }
    Writer.UpdateBitmap();
    return Result;
}

void TGIFSubImage::Assign(const TPersistent& Source)
{
    if (&Source == this)
        return;
    if (const auto* Frame = dynamic_cast<const TGIFSubImage*>(&Source)) {
        AssignFrame(*Frame);
        return;
    }
    if (const auto* Bitmap = dynamic_cast<const TBitmap*>(&Source)) {
        // The reduction converts its source to 24 bits in place, as callers of Add expect.
        AssignBitmap(const_cast<TBitmap&>(*Bitmap));
        return;
    }
    TGIFItem::Assign(Source);
}

void TGIFSubImage::AssignFrame(const TGIFSubImage& Source)
{
    Clear();
    if (Source.Empty())
        return;
    FImageDescriptor = Source.FImageDescriptor;
    FTransparent = Source.FTransparent;
    AllocatePixels();
    std::memcpy(FData.get(), Source.FData.get(), FDataSize);
    FColorMap->Assign(*Source.FColorMap);
    for (int Index = 0; Index < Source.FExtensions->Count(); ++Index) {
        TGIFExtension* Extension = Source.FExtensions->Extensions(Index);
        std::unique_ptr<TGIFExtension> Copy;
        if (const auto* Control = dynamic_cast<const TGIFGraphicControlExtension*>(Extension)) {
            auto Made = std::make_unique<TGIFGraphicControlExtension>(this);
            Made->SetRecord(Control->Record());
            Copy = std::move(Made);
        } else if (auto* Comment = dynamic_cast<TGIFCommentExtension*>(Extension)) {
            auto Made = std::make_unique<TGIFCommentExtension>(this);
            Made->Text() = Comment->Text();
            Copy = std::move(Made);
        } else if (auto* Text = dynamic_cast<TGIFTextExtension*>(Extension)) {
            auto Made = std::make_unique<TGIFTextExtension>(this);
            Made->Text() = Text->Text();
            Made->Record() = Text->Record();
            Copy = std::move(Made);
        } else if (const auto* Loop = dynamic_cast<const TGIFAppExtNSLoop*>(Extension)) {
            auto Made = std::make_unique<TGIFAppExtNSLoop>(this);
            Made->SetLoops(Loop->Loops());
            Made->SetBufferSize(Loop->BufferSize());
            Copy = std::move(Made);
        } else if (auto* Unknown = dynamic_cast<TGIFUnknownAppExtension*>(Extension)) {
            auto Made = std::make_unique<TGIFUnknownAppExtension>(this);
            Made->Application() = Unknown->Application();
            Made->Blocks() = Unknown->Blocks();
            Copy = std::move(Made);
        }
        if (Copy)
            FExtensions->Add(std::move(Copy));
    }
    if (Source.FBitmap) {
        FBitmap = std::make_unique<TBitmap>();
        FBitmap->Assign(*Source.FBitmap);
    }
}

void TGIFSubImage::AssignBitmap(TBitmap& Source)
{
    Clear();
    if (Source.Empty())
        return;
    SetBounds(Left(), Top(), Source.Width(), Source.Height());  // both at once: a size too large is told whole

    // Paletted sources keep their own table and indices: no reduction, no dithering.
    if (IsPaletted(Source.PixelFormat())) {
        FBitmap = std::make_unique<TBitmap>();
        FBitmap->Assign(Source);
    } else {
        FBitmap = ReduceBitmap(Source, FImage->ColorReduction(), FImage->DitherMode(), FImage->ReductionBits(), nullptr,
                               FImage->KeyColor());
    }
    TPixelFormat Format = FBitmap->PixelFormat();

    AllocatePixels();
    FImage->Progress(this, psStarting, 0, false, TRect{}, GIFMessages::Converting);
    try {
        if (!IsPaletted(Format) && Format != pf24bit)
            Format = pf24bit;
        TDIBReader Reader(*FBitmap, Format);
        const int W = Width();
        auto ReportRow = [&](int Row) {
            if (Row % 32 == 0)
                FImage->Progress(this, psRunning, MulDiv(Row, 100, Height()), false, TRect{}, GIFMessages::Converting);
        };
        if (Format == pf8bit)
            FColorMap->ImportDIBColors(*FBitmap);
        else if (Format == pf4bit || Format == pf1bit)
            FColorMap->ImportPalette(FBitmap->Palette());

        // The 24-bit fill: an 8-slot ring of recent (color, index) pairs spares most table searches.
        struct TSlot {
            TColor Color = 0;
            int Index = -1;  // -1: empty
        };
        TSlot Cache[8];
        int Current = 0;

        for (int Row = 0; Row < Height(); ++Row) {
            ReportRow(Row);
            const std::uint8_t* Line = Reader.Scanline(Row);
            std::uint8_t* Target = FData.get() + static_cast<std::size_t>(Row) * static_cast<std::size_t>(W);
            switch (Format) {
            case pf8bit: std::memcpy(Target, Line, static_cast<std::size_t>(W)); break;
            case pf4bit:
                for (int X = 0; X < W; ++X)
                    Target[X] = static_cast<std::uint8_t>(X % 2 == 0 ? Line[X / 2] >> 4 : Line[X / 2] & 0x0F);
                break;
            case pf1bit:
                for (int X = 0; X < W; ++X)
                    Target[X] = static_cast<std::uint8_t>((Line[X / 8] >> (7 - X % 8)) & 1);
                break;
            default:
                for (int X = 0; X < W; ++X) {
                    const TColor Color = RGB(Line[3 * X + 2], Line[3 * X + 1], Line[3 * X]);
                    int Slot = Current;
                    int Index = -1;
                    do {
                        if (Cache[Slot].Index < 0)
                            break;
                        if (Cache[Slot].Color == Color) {
                            Index = Cache[Slot].Index;
                            Current = Slot;
                            break;
                        }
                        Slot = (Slot + 7) % 8;
                    } while (Slot != Current);
                    if (Index < 0) {
                        Index = FColorMap->AddUnique(Color);
                        Current = (Current + 1) % 8;
                        Cache[Current] = {Color, Index};
                    }
                    Target[X] = static_cast<std::uint8_t>(Index);
                }
                break;
            }
        }
    } catch (...) {
        FImage->Progress(this, psEnding, 0, false, TRect{}, GIFMessages::Converting);
        throw;
    }
    FImage->Progress(this, psEnding, 100, false, TRect{}, GIFMessages::Converting);
}
