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

std::unique_ptr<TPalette> BuildFixedPalette(TColorReduction Reduction, const TPalette* CustomPalette)
{
    switch (Reduction) {
    case rmWindows20: return std::make_unique<TPalette>(StockDefaultPalette());
    case rmWindows256: return BuildHalftonePalette();
    case rmWindowsGray: return BuildWindowsGrayPalette();
    case rmMonochrome: return BuildBlackWhitePalette();
    case rmGrayScale: return BuildGrayPalette();
    case rmNetscape: return BuildNetscapePalette();
    case rmPalette: return CustomPalette != nullptr ? std::make_unique<TPalette>(*CustomPalette) : std::make_unique<TPalette>();
    default: break;
    }
    return std::make_unique<TPalette>();
}

// The entry of pixels keyed by position in a fixed palette: the first lime when the palette holds
// lime more than once (so that lime pixels of the screen keep the other), else a lime entry
// added after the palette's colors.
int AddPositionKey(TPalette& Palette)
{
    const TPaletteEntry Lime{0, 255, 0, 0};
    const auto IsLime = [&Lime](const TPaletteEntry& Entry) {
        return Entry.peRed == Lime.peRed && Entry.peGreen == Lime.peGreen && Entry.peBlue == Lime.peBlue;
    };
    const auto End = Palette.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(Palette.size(), 256));
    if (std::count_if(Palette.begin(), End, IsLime) >= 2)
        return static_cast<int>(std::find_if(Palette.begin(), End, IsLime) - Palette.begin());
    if (Palette.size() >= 256)
        throw GIFException(GIFMessages::ColorTableOverflow);
    Palette.push_back(Lime);
    return static_cast<int>(Palette.size()) - 1;
}

// The palette of a reduction and the entry of its keyed pixels. A key color picks its first entry
// and keeps all entries of its color; a key by position gets an entry of its own.
struct TReductionPalette {
    std::unique_ptr<TPalette> Palette;
    TKeyEntry Key;
};

TReductionPalette BuildReductionPalette(TColorReduction Reduction, TDIBReader& Reader, int ReductionBits, const TPalette* CustomPalette,
                                        const TPixelMask* Keyed, std::optional<TColor> KeyColor)
{
    TReductionPalette Result;
    if (Reduction == rmQuantize || Reduction == rmQuantizeWindows) {
        TQuantizedPalette Quantized = Reduction == rmQuantize
                                          ? BuildQuantizedPalette(Reader, 1 << std::clamp(ReductionBits, 0, 8), 8, false, Keyed, KeyColor.value_or(clLime))
                                          : BuildQuantizedPalette(Reader, 256, 8, true, Keyed, KeyColor.value_or(clLime));
        Result.Palette = std::move(Quantized.Palette);
        Result.Key = KeyColor ? KeyEntryOfColor(*Result.Palette, *KeyColor) : TKeyEntry{Quantized.KeyIndex, false};
        return Result;
    }
    Result.Palette = BuildFixedPalette(Reduction, CustomPalette);
    if (Keyed != nullptr)
        Result.Key = KeyColor ? KeyEntryOfColor(*Result.Palette, *KeyColor) : TKeyEntry{AddPositionKey(*Result.Palette), false};
    return Result;
}

// The pixels of exactly Color, or none when no pixel has it.
std::optional<TPixelMask> PixelsOfColor(TDIBReader& Reader, TColor Color)
{
    const int Width = Reader.Bitmap().Width(), Height = Reader.Bitmap().Height();
    TPixelMask Mask(Width, Height);
    bool Any = false;
    for (int Row = 0; Row < Height; ++Row) {
        const std::uint8_t* Pixel = Reader.Scanline(Row);
        std::uint8_t* Flags = Mask.Row(Row);
        for (int Column = 0; Column < Width; ++Column, Pixel += 3) {
            Flags[Column] = Pixel[2] == GetRValue(Color) && Pixel[1] == GetGValue(Color) && Pixel[0] == GetBValue(Color) ? 1 : 0;
            Any = Any || Flags[Column] != 0;
        }
    }
    return Any ? std::optional<TPixelMask>(std::move(Mask)) : std::nullopt;
}

// Keyed pixels (by a key color or by position; none when Keyed is null or flags nothing) take the
// key's entry, which no other pixel gets.
// InexactShare > 0 dithers only the colors the palette lacks (TInexactDitherer) instead of by
// DitherMode; Shared answers for the palette where it serves it.
TReducedBitmap Reduce(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                      const TPalette* CustomPalette, const TPixelMask* Keyed, std::optional<TColor> KeyColor, int InexactShare = 0,
                      const TSharedNearest* Shared = nullptr)
{
    TReducedBitmap Result;
    Result.Bitmap = std::make_unique<TBitmap>();
    if (Reduction == rmNone) {
        Result.Bitmap->Assign(Bitmap);
        Result.Bitmap->SetPixelFormat(pf24bit);
        return Result;
    }

    TDIBReader Reader(Bitmap, pf24bit);
    std::optional<TPixelMask> KeyColorPixels;
    if (KeyColor) {
        KeyColorPixels = PixelsOfColor(Reader, *KeyColor);
        Keyed = KeyColorPixels ? &*KeyColorPixels : nullptr;
    } else if (Keyed != nullptr && !Keyed->Any()) {
        Keyed = nullptr;
    }
    TReductionPalette Palette = BuildReductionPalette(Reduction, Reader, ReductionBits, CustomPalette, Keyed, KeyColor);
    const std::unique_ptr<TColorLookup> Lookup = CreateLookup(Reduction, *Palette.Palette, Palette.Key, Shared);
    if (Lookup->Colors() == 0)
        return Result;
    // A key color the palette lacks keys nothing: its pixels are reduced as any other.
    if (Lookup->KeyIndex() < 0)
        Keyed = nullptr;
    Result.KeyIndex = Keyed != nullptr ? Lookup->KeyIndex() : -1;
    std::unique_ptr<TDitherEngine> Ditherer;
    if (InexactShare > 0) {
        auto Inexact = std::make_unique<TInexactDitherer>(Bitmap.Width(), *Lookup, *Palette.Palette, InexactShare);
        Inexact->Plan(
            Bitmap.Height(), [&Reader](int Row) { return Reader.Scanline(Row); },
            [Keyed](int Row) { return Keyed != nullptr ? Keyed->Row(Row) : nullptr; });
        Ditherer = std::move(Inexact);
    } else {
        Ditherer = CreateDitherer(DitherMode, Bitmap.Width(), *Lookup);
    }
    TDIBWriter Writer(*Result.Bitmap, pf8bit, Bitmap.Width(), Bitmap.Height(), Palette.Palette.get());

    // The ditherer decides where each row starts and which way it runs.
    for (int Row = 0; Row < Bitmap.Height(); ++Row) {
        Ditherer->DitherRow(Reader.Scanline(Row), Writer.Scanline(Row), Keyed != nullptr ? Keyed->Row(Row) : nullptr);
        Ditherer->NextLine();
    }
    Writer.UpdateBitmap();
    return Result;
}

bool IsPaletted(TPixelFormat Format)
{
    return Format == pf1bit || Format == pf4bit || Format == pf8bit;
}

} // namespace

std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                      const TPalette* CustomPalette, std::optional<TColor> KeyColor)
{
    return Reduce(Bitmap, Reduction, DitherMode, ReductionBits, CustomPalette, nullptr, KeyColor).Bitmap;
}

TReducedBitmap ReduceBitmapKeyed(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                 const TPalette* CustomPalette, const TPixelMask& Keyed)
{
    if (Keyed.Width() != Bitmap.Width() || Keyed.Height() != Bitmap.Height())
        throw GIFException(GIFMessages::InvalidImageDimensions);
    return Reduce(Bitmap, Reduction, DitherMode, ReductionBits, CustomPalette, &Keyed, std::nullopt);
}

TReducedBitmap ReduceToPaletteDitheringInexact(TBitmap& Bitmap, const TPalette& Palette, const TPixelMask& Keyed, int Share,
                                               const TSharedNearest* Shared)
{
    if (Keyed.Width() != Bitmap.Width() || Keyed.Height() != Bitmap.Height())
        throw GIFException(GIFMessages::InvalidImageDimensions);
    return Reduce(Bitmap, rmPalette, dmNearest, 8, &Palette, &Keyed, std::nullopt, Share, Shared);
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

TReducedBitmap TGIFImage::ReduceFrame(TBitmap& Source, const TPixelMask* Unchanged) const
{
    TReducedBitmap Result;
    if (Unchanged != nullptr) {
        Result = ReduceBitmapKeyed(Source, FColorReduction, FDitherMode, FReductionBits, nullptr, *Unchanged);
    } else if (IsPaletted(Source.PixelFormat())) {
        // Paletted sources keep their own table and indices: no reduction, no dithering.
        Result.Bitmap = std::make_unique<TBitmap>();
        Result.Bitmap->Assign(Source);
    } else {
        Result.Bitmap = ReduceBitmap(Source, FColorReduction, FDitherMode, FReductionBits, nullptr, FKeyColor);
    }
    return Result;
}

void TGIFSubImage::AssignBitmap(TBitmap& Source, const TPixelMask* Unchanged)
{
    Clear();
    if (Source.Empty())
        return;
    SetBounds(Left(), Top(), Source.Width(), Source.Height());  // both at once: a size too large is told whole
    TakeReduced(FImage->ReduceFrame(Source, Unchanged));
}

void TGIFSubImage::AssignReduced(TReducedBitmap&& Reduced)
{
    Clear();
    if (Reduced.Bitmap == nullptr || Reduced.Bitmap->Empty())
        return;
    SetBounds(Left(), Top(), Reduced.Bitmap->Width(), Reduced.Bitmap->Height());
    TakeReduced(std::move(Reduced));
}

void TGIFSubImage::TakeReduced(TReducedBitmap&& Reduced)
{
    FBitmap = std::move(Reduced.Bitmap);
    const int KeyIndex = Reduced.KeyIndex;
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
    if (KeyIndex >= 0) {
        auto Control = std::make_unique<TGIFGraphicControlExtension>(this);
        Control->SetTransparent(true);
        Control->SetTransparentColorIndex(KeyIndex);
        FExtensions->Add(std::move(Control));
    }
    FImage->Progress(this, psEnding, 100, false, TRect{}, GIFMessages::Converting);
}
