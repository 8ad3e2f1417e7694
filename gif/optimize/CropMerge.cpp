// Cutting a frame to its visible part, and making pixels that repeat the previous frame transparent.
#include <algorithm>
#include <array>
#include <cstring>

#include "gif/model/GIFImage.h"

void TGIFSubImage::Crop()
{
    if (Empty() || !Transparent() || FGraphicControlExtension == nullptr)
        return;
    const std::uint8_t T = FGraphicControlExtension->TransparentColorIndex();
    const int W = Width(), H = Height();
    const std::uint8_t* Pixel = FData.get();

    // Trimming empty columns from both sides, then empty rows within the columns left, ends at
    // the bounding box of the pixels that are not T; it is found here in one pass row by row.
    int X0 = W, X1 = -1, Y0 = H, Y1 = -1;
    for (int Y = 0; Y < H; ++Y) {
        const std::uint8_t* Row = Pixel + static_cast<std::size_t>(Y) * static_cast<std::size_t>(W);
        int First = 0;
        while (First < W && Row[First] == T)
            ++First;
        if (First == W)
            continue;
        int Last = W - 1;
        while (Row[Last] == T)
            --Last;
        X0 = std::min(X0, First);
        X1 = std::max(X1, Last);
        Y0 = std::min(Y0, Y);
        Y1 = Y;
    }
    if (X0 > X1 || Y0 > Y1) {
        Clear();
        return;
    }

    const int NewWidth = X1 - X0 + 1, NewHeight = Y1 - Y0 + 1;
    // Every byte is copied in below, so the buffer needs no zeroing first.
    auto Cropped = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(NewWidth) * static_cast<std::size_t>(NewHeight));
    for (int Y = Y0; Y <= Y1; ++Y)
        std::memcpy(Cropped.get() + static_cast<std::size_t>(Y - Y0) * static_cast<std::size_t>(NewWidth),
                    Pixel + static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X0),
                    static_cast<std::size_t>(NewWidth));
    FData = std::move(Cropped);
    FDataSize = static_cast<std::size_t>(NewWidth) * static_cast<std::size_t>(NewHeight);
    // Written directly: the buffer is already the right size and the logical screen is unaffected.
    FImageDescriptor.Left = static_cast<std::uint16_t>(FImageDescriptor.Left + X0);
    FImageDescriptor.Top = static_cast<std::uint16_t>(FImageDescriptor.Top + Y0);
    FImageDescriptor.Width = static_cast<std::uint16_t>(NewWidth);
    FImageDescriptor.Height = static_cast<std::uint16_t>(NewHeight);
    FreeBitmap();
}

bool TGIFSubImage::CanAddTransparentColor() const
{
    if (FColorMap->Count() > 0)
        return FColorMap->Count() < 256;
    if (FImage != nullptr && FImage->GlobalColorMap().Count() > 0)
        return FImage->GlobalColorMap().Count() < 256;
    return false;
}

int TGIFSubImage::NewTransparentIndex()
{
    // Black is appended even when the table holds it already: that entry is in use as a color.
    if (FColorMap->Count() > 0)
        return FColorMap->Add(clBlack);
    // Another frame's transparent index on the global table serves as well, unless it is a color
    // this frame shows: its pixels of that index would turn invisible.
    const TGIFImageList& Images = FImage->Images();
    const std::uint8_t* Pixel = FData.get();
    for (int Index = 0; Index < Images.Count(); ++Index) {
        const TGIFSubImage* Other = Images.SubImages(Index);
        if (Other == this || !Other->Transparent() || Other->ColorMap().Count() != 0 || Other->GraphicControlExtension() == nullptr)
            continue;
        const std::uint8_t Shared = Other->GraphicControlExtension()->TransparentColorIndex();
        if (std::find(Pixel, Pixel + FDataSize, Shared) == Pixel + FDataSize)
            return Shared;
    }
    return FImage->GlobalColorMap().Add(clBlack);
}

void TGIFSubImage::Merge(TGIFSubImage* Previous)
{
    if (Empty() || Previous == nullptr || Previous->Empty())
        return;
    if (const TGIFGraphicControlExtension* PreviousControl = Previous->GraphicControlExtension())
        if (PreviousControl->Disposal() == dmBackground || PreviousControl->Disposal() == dmPrevious)
            return;
    TRect Overlap;
    if (!IntersectRect(Overlap, Previous->BoundsRect(), BoundsRect()))
        return;

    // A transparent index past the end of the table (its entry dropped as unused) marks no pixel,
    // and written into pixels it would make a frame that cannot be saved: it counts as none.
    const bool WasTransparent = Transparent() && FGraphicControlExtension != nullptr &&
                                FGraphicControlExtension->TransparentColorIndex() < ActiveColorMap().Count();
    int TransparentIndex = -1;
    if (WasTransparent)
        TransparentIndex = FGraphicControlExtension->TransparentColorIndex();
    else if (!CanAddTransparentColor())
        return;
    const bool PreviousTransparent = Previous->Transparent() && Previous->GraphicControlExtension() != nullptr;
    const int PreviousTransparentIndex = PreviousTransparent ? Previous->GraphicControlExtension()->TransparentColorIndex() : -1;

    TGIFColorMap& Map = ActiveColorMap();
    TGIFColorMap& PreviousMap = Previous->ActiveColorMap();
    const bool SameMap = &Map == &PreviousMap;
    // Entries as packed colors; indices beyond a table get values no color and no other has.
    std::array<std::uint32_t, 256> Colors{}, PreviousColors{};
    auto PackColors = [&] {
        for (std::uint32_t Entry = 0; Entry < 256; ++Entry) {
            Colors[Entry] = static_cast<int>(Entry) < Map.Count() ? TGIFColorMap::RGB2Color(Map.Data()[Entry]) : 0x01000000;
            PreviousColors[Entry] =
                static_cast<int>(Entry) < PreviousMap.Count() ? TGIFColorMap::RGB2Color(PreviousMap.Data()[Entry]) : 0x02000000;
        }
    };
    PackColors();

    // A pixel shows what Previous shows there when both have a color (neither is transparent) and
    // it is the same color: the same index of one table, or equal entries of two.
    const auto ShowsTheSame = [&](int S, int P) {
        return (S != TransparentIndex) & (P != PreviousTransparentIndex) &
               ((SameMap & (S == P)) | (Colors[static_cast<std::size_t>(S)] == PreviousColors[static_cast<std::size_t>(P)]));
    };
    for (int Y = Overlap.Top; Y < Overlap.Bottom; ++Y) {
        std::uint8_t* Row = Scanline(Y - Top()) + (Overlap.Left - Left());
        const std::uint8_t* PreviousRow = Previous->Scanline(Y - Previous->Top()) + (Overlap.Left - Previous->Left());
        int X = 0;
        // Until the first match the frame may have no transparent index yet: one is made then.
        for (; TransparentIndex < 0 && X < Overlap.Width(); ++X) {
            if (ShowsTheSame(Row[X], PreviousRow[X])) {
                TransparentIndex = NewTransparentIndex();
                PackColors();  // a table may have grown
                Row[X] = static_cast<std::uint8_t>(TransparentIndex);
            }
        }
        // Then without branches: a transparent pixel stays transparent either way.
        const auto Transparent = static_cast<std::uint8_t>(TransparentIndex);
        for (; X < Overlap.Width(); ++X)
            Row[X] = ShowsTheSame(Row[X], PreviousRow[X]) ? Transparent : Row[X];
    }

    if (!WasTransparent && TransparentIndex >= 0) {
        TGIFGraphicControlExtension* Control = FGraphicControlExtension;
        if (Control == nullptr) {
            auto Created = std::make_unique<TGIFGraphicControlExtension>(this);
            Control = Created.get();
            FExtensions->Add(std::move(Created));
        }
        Control->SetTransparent(true);
        Control->SetTransparentColorIndex(TransparentIndex);
    }
    FreeBitmap();
}
