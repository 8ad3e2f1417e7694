#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/model/ColorMap.h"
#include "gif/model/GIFTypes.h"
#include "core/Bitmap.h"
#include "core/Graphic.h"
#include "core/PixelMask.h"

class TGIFImage;
class TGIFSubImage;
class TGIFGraphicControlExtension;

// Anything a GIF document is made of. Each item writes its own block.
class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* Image) : FImage(Image) {}

    TGIFImage* Image() const { return FImage; }
    // The lowest GIF version that can hold this item.
    virtual TGIFVersion Version() const { return gv87a; }
    virtual void Warning(TGIFSeverity Severity, const std::string& Message);
    virtual void SaveToStream(TStream& Stream) = 0;
    void SaveToFile(const std::string& FileName);

    std::string ClassName() const override { return "TGIFItem"; }

protected:
    TGIFImage* FImage;
};

// An ordered list that owns its items.
class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* Image) : FImage(Image) {}
    ~TGIFList() override { Clear(); }

    TGIFImage* Image() const { return FImage; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TGIFItem* Items(int Index) const;
    int IndexOf(const TGIFItem* Item) const;

    // Appends Item and returns its index.
    int Add(std::unique_ptr<TGIFItem> Item);
    // Takes the item out of the list, then frees it.
    void Delete(int Index);
    void Clear();
    // Takes Item out without freeing it; ownership returns to the caller. None when absent.
    std::unique_ptr<TGIFItem> Remove(TGIFItem* Item);

    virtual void Warning(TGIFSeverity Severity, const std::string& Message);
    virtual void SaveToStream(TStream& Stream);

    std::string ClassName() const override { return "TGIFList"; }

protected:
    std::vector<std::unique_ptr<TGIFItem>> FItems;
    TGIFImage* FImage;
};

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;
    TGIFSubImage* SubImages(int Index) const;
    std::string ClassName() const override { return "TGIFImageList"; }
};

class TGIFExtension;

class TGIFExtensionList : public TGIFList {
public:
    using TGIFList::TGIFList;
    TGIFExtension* Extensions(int Index) const;
    std::string ClassName() const override { return "TGIFExtensionList"; }
};

// The 7 bytes of the logical screen descriptor, in file order.
struct TLogicalScreenDescriptor {
    std::uint16_t ScreenWidth = 0;
    std::uint16_t ScreenHeight = 0;
    std::uint8_t PackedFields = 0;
    std::uint8_t BackgroundColorIndex = 0;
    std::uint8_t AspectRatio = 0;
};

// Frames a save has already written and taken out of the document: the header must still hold
// them (its version, its bits per pixel) when it is written again at the end.
struct TGIFFramesWritten {
    TGIFVersion Version = gvUnknown;
    int BitsPerPixel = 0;
};

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* Image);

    TLogicalScreenDescriptor& LogicalScreenDescriptor() { return FLogicalScreenDescriptor; }
    const TLogicalScreenDescriptor& LogicalScreenDescriptor() const { return FLogicalScreenDescriptor; }
    TGIFGlobalColorMap& ColorMap() const { return *FColorMap; }

    // Recomputes the descriptor's packed fields from the document's color tables and Written's.
    void Prepare(const TGIFFramesWritten& Written = {});
    void SaveToStream(TStream& Stream) override { SaveToStream(Stream, {}); }
    void SaveToStream(TStream& Stream, const TGIFFramesWritten& Written);

    std::string ClassName() const override { return "TGIFHeader"; }

private:
    TLogicalScreenDescriptor FLogicalScreenDescriptor;
    std::unique_ptr<TGIFGlobalColorMap> FColorMap;
};

// The 10 bytes of an image descriptor, in file order.
struct TImageDescriptor {
    std::uint8_t Separator = 0x2C;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t PackedFields = 0;
};

// One frame: a local color table, one index byte per pixel and the extensions written before it.
//
// The GIF library is one target whose folders are its concerns, and a frame takes part in each:
// the model's members are defined in gif/model, converting a bitmap into a frame (Assign,
// AssignBitmap) in gif/color, Crop and Merge in gif/optimize, Prepare and SaveToStream in
// gif/writer, each beside the code it shares. The same holds for TGIFImage's Optimize
// (gif/optimize) and its saving (gif/writer).
class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* Image);
    ~TGIFSubImage() override;

    // Makes the frame a copy of Source: a bitmap (reduced to a palette when it has none), another
    // frame, or nothing.
    void Assign(const TPersistent& Source) override;
    // Makes the frame one of a bitmap reduced already (see TGIFImage::ReduceFrame): its table and
    // indices as they are, its key entry (if any) the transparent color.
    void AssignReduced(TReducedBitmap&& Reduced);
    void Clear();

    int Left() const { return FImageDescriptor.Left; }
    int Top() const { return FImageDescriptor.Top; }
    int Width() const { return FImageDescriptor.Width; }
    int Height() const { return FImageDescriptor.Height; }
    void SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
    void SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }
    void SetWidth(int Value) { SetBounds(Left(), Top(), Value, Height()); }
    void SetHeight(int Value) { SetBounds(Left(), Top(), Width(), Value); }
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return {Left(), Top(), Left() + Width(), Top() + Height()}; }
    const TImageDescriptor& ImageDescriptor() const { return FImageDescriptor; }
    bool Interlaced() const { return (FImageDescriptor.PackedFields & 0x40) != 0; }

    void AllocatePixels();
    void FreePixels();
    void RequirePixels();
    std::uint8_t* Data() { return FData.get(); }
    const std::uint8_t* Data() const { return FData.get(); }
    std::size_t DataSize() const { return FDataSize; }
    std::uint8_t Pixels(int X, int Y);
    std::uint8_t* Scanline(int Y);

    TGIFLocalColorMap& ColorMap() const { return *FColorMap; }
    TGIFColorMap& ActiveColorMap() const;
    TGIFExtensionList& Extensions() const { return *FExtensions; }

    bool Transparent() const { return FTransparent; }
    TGIFGraphicControlExtension* GraphicControlExtension() const { return FGraphicControlExtension; }
    bool Empty() const;
    TBitmap* Bitmap() const { return FBitmap.get(); }
    // Drops the bitmap the frame was made from, for a writer that needs only its pixels' indices.
    void FreeBitmap() { FBitmap.reset(); }

    TGIFVersion Version() const override;
    int BitsPerPixel() const { return FColorMap->BitsPerPixel(); }
    int ColorResolution() const { return BitsPerPixel() - 1; }

    // Cuts the frame to the smallest rectangle that holds a pixel other than its transparent index.
    void Crop();
    // Makes every pixel that shows the same color as Previous at the same place transparent.
    void Merge(TGIFSubImage* Previous);
    // For a frame on the global table drawn over Shown (the indices the screen shows, ShownWidth
    // to a row): every pixel that may be either transparent or its own index (it shows what is
    // shown there already) becomes whichever LZW codes in the fewest bytes, trying a few ways:
    // all of them transparent, none, or those in runs long enough. The picture shown is the same.
    void ChooseTransparency(const std::uint8_t* Shown, int ShownWidth);
    // Lossy coding: where the LZW encoder would end a string, a pixel takes another index that
    // continues it, if that index's color is within ColorError (distance in RGB) of its own. A
    // transparent pixel stays transparent unless, drawn over Shown (as for ChooseTransparency),
    // it may show the index under it, and an opaque pixel becomes transparent only where the color
    // under it is near enough; without Shown, transparency is left as it is. Needs the frame's
    // pixels in rows as coded (not interlaced); ColorError 0 changes nothing.
    void ApproximateForCoding(int ColorError, const std::uint8_t* Shown = nullptr, int ShownWidth = 0);
    // Steps of the whole-document Optimize that concern this frame alone, for saves that optimize
    // frame by frame. A transparent color no pixel uses stops being one (true when it did).
    bool DropUnusedTransparency();
    // Drops comments, plain text, unknown application extensions, a looping extension unless
    // FirstOfSeveral, and a graphic control extension that changes nothing: no delay (or OneFrame,
    // the document's only frame), no transparency, no user input, no disposal that matters.
    void DropNeedlessExtensions(bool FirstOfSeveral, bool OneFrame);

    void Prepare();
    void SaveToStream(TStream& Stream) override;

    std::string ClassName() const override { return "TGIFSubImage"; }

private:
    friend class TGIFGraphicControlExtension;
    friend class TGIFImage;

    void AssignBitmap(TBitmap& Source, const TPixelMask* Unchanged = nullptr);
    void AssignFrame(const TGIFSubImage& Source);
    // The frame's pixels and table from a reduction for a frame of the size already set.
    void TakeReduced(TReducedBitmap&& Reduced);
    bool CanAddTransparentColor() const;
    int NewTransparentIndex();

    std::unique_ptr<std::uint8_t[]> FData;
    std::size_t FDataSize = 0;
    std::unique_ptr<TGIFLocalColorMap> FColorMap;
    TImageDescriptor FImageDescriptor;
    std::unique_ptr<TGIFExtensionList> FExtensions;
    bool FTransparent = false;
    TGIFGraphicControlExtension* FGraphicControlExtension = nullptr;
    std::unique_ptr<TBitmap> FBitmap;
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* SubImage);

    TGIFSubImage* SubImage() const { return FSubImage; }
    TGIFVersion Version() const override { return gv89a; }
    // The label byte written after the 0x21 introducer.
    virtual std::uint8_t ExtensionType() const = 0;
    void SaveToStream(TStream& Stream) override;

    std::string ClassName() const override { return "TGIFExtension"; }

protected:
    // The bytes after the label.
    virtual void SaveBody(TStream& Stream) = 0;

    TGIFSubImage* FSubImage;
};

// The 6 bytes after the graphic control label, in file order.
struct TGIFGCERec {
    std::uint8_t BlockSize = 4;
    std::uint8_t PackedFields = 0;
    std::uint16_t DelayTime = 0;
    std::uint8_t TransparentColorIndex = 0;
    std::uint8_t Terminator = 0;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage* SubImage);
    ~TGIFGraphicControlExtension() override;

    std::uint8_t ExtensionType() const override { return 0xF9; }

    std::uint16_t Delay() const { return FGCExtension.DelayTime; }
    void SetDelay(std::uint16_t Value) { FGCExtension.DelayTime = Value; }
    bool Transparent() const { return (FGCExtension.PackedFields & 0x01) != 0; }
    void SetTransparent(bool Value);
    std::uint8_t TransparentColorIndex() const { return FGCExtension.TransparentColorIndex; }
    void SetTransparentColorIndex(int Value);
    TDisposalMethod Disposal() const { return static_cast<TDisposalMethod>((FGCExtension.PackedFields >> 2) & 7); }
    void SetDisposal(TDisposalMethod Value);
    bool UserInput() const { return (FGCExtension.PackedFields & 0x02) != 0; }
    const TGIFGCERec& Record() const { return FGCExtension; }
    void SetRecord(const TGIFGCERec& Value) { FGCExtension = Value; }

    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }

protected:
    void SaveBody(TStream& Stream) override;

private:
    TGIFGCERec FGCExtension;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::uint8_t ExtensionType() const override { return 0xFE; }
    std::vector<std::string>& Text() { return FText; }
    // Writes nothing for a comment without text.
    void SaveToStream(TStream& Stream) override;
    std::string ClassName() const override { return "TGIFCommentExtension"; }

protected:
    void SaveBody(TStream& Stream) override;

private:
    std::vector<std::string> FText;
};

// The 13 bytes after the plain text label, in file order.
struct TGIFPlainTextExtensionRec {
    std::uint8_t BlockSize = 12;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t CellWidth = 0;
    std::uint8_t CellHeight = 0;
    std::uint8_t TextFGColorIndex = 0;
    std::uint8_t TextBGColorIndex = 0;
};

class TGIFTextExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::uint8_t ExtensionType() const override { return 0x01; }
    std::vector<std::string>& Text() { return FText; }
    TGIFPlainTextExtensionRec& Record() { return FPlainTextExtension; }
    std::string ClassName() const override { return "TGIFTextExtension"; }

protected:
    void SaveBody(TStream& Stream) override;

private:
    std::vector<std::string> FText;
    TGIFPlainTextExtensionRec FPlainTextExtension;
};

// The 11 identification bytes of an application extension.
struct TGIFApplicationRec {
    char Identifier[8] = {};
    char Authentication[3] = {};
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    std::uint8_t ExtensionType() const override { return 0xFF; }
    TGIFApplicationRec& Application() { return FApplication; }
    const TGIFApplicationRec& Application() const { return FApplication; }
    virtual void WriteSubBlocks(TStream& Stream) = 0;
    std::string ClassName() const override { return "TGIFApplicationExtension"; }

protected:
    void SaveBody(TStream& Stream) override;

    TGIFApplicationRec FApplication;
};

// The looping extension ("NETSCAPE2.0"): how often the animation repeats, 0 meaning forever.
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* SubImage);
    std::uint16_t Loops() const { return FLoops; }
    void SetLoops(std::uint16_t Value) { FLoops = Value; }
    std::uint32_t BufferSize() const { return FBufferSize; }
    void SetBufferSize(std::uint32_t Value) { FBufferSize = Value; }
    void WriteSubBlocks(TStream& Stream) override;
    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }

private:
    std::uint16_t FLoops = 0;
    std::uint32_t FBufferSize = 0;
};

// One raw data sub-block: 1 to 255 bytes.
struct TGIFBlock {
    std::vector<std::uint8_t> Data;
    std::uint8_t Size() const { return static_cast<std::uint8_t>(Data.size()); }
};

// An application extension this library does not know; its sub-blocks are kept as they are.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::vector<TGIFBlock>& Blocks() { return FBlocks; }
    void WriteSubBlocks(TStream& Stream) override;
    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }

private:
    std::vector<TGIFBlock> FBlocks;
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream& Stream) override;
    std::string ClassName() const override { return "TGIFTrailer"; }
};

// An animated GIF held in memory: header with the logical screen and global table, and frames.
class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;

    // Adds a frame made from a bitmap; raises "Object type not supported for operation" for any
    // other source. The bitmap stays the caller's.
    int Add(TPersistent& Source);
    // Adds a frame that this document now owns.
    int Add(std::unique_ptr<TGIFSubImage> Frame);
    // Adds a frame made from Bitmap in which the pixels Unchanged flags (a mask of the bitmap's
    // size) keep what the frames before show: reduced as ReduceBitmapKeyed does, they take one
    // entry that the frame's graphic control extension names as its transparent color. With none
    // flagged the frame is reduced whole: no key entry, no transparent color. The key color plays
    // no part here.
    int AddChanges(TBitmap& Bitmap, const TPixelMask& Unchanged);
    // What Add (Unchanged null) or AddChanges reduce Source to under this document's settings. It
    // reads the settings alone, so frames can be reduced on other threads while the document is
    // in use; TGIFSubImage::AssignReduced makes the frame.
    TReducedBitmap ReduceFrame(TBitmap& Source, const TPixelMask* Unchanged) const;

    TGIFImageList& Images() const { return *FImages; }
    TGIFHeader& Header() const { return *FHeader; }
    TGIFGlobalColorMap& GlobalColorMap() const { return FHeader->ColorMap(); }

    TColorReduction ColorReduction() const { return FColorReduction; }
    void SetColorReduction(TColorReduction Value) { FColorReduction = Value; }
    int ReductionBits() const { return FReductionBits; }
    void SetReductionBits(int Value) { FReductionBits = Value; }
    TDitherMode DitherMode() const { return FDitherMode; }
    void SetDitherMode(TDitherMode Value) { FDitherMode = Value; }
    // A color that stands for "no color of its own" in the bitmaps added: its pixels keep it
    // exactly and stay out of the palette building and the dithering (see ReduceBitmap).
    std::optional<TColor> KeyColor() const { return FKeyColor; }
    void SetKeyColor(std::optional<TColor> Value) { FKeyColor = Value; }
    TGIFEncoding EncodingMethod() const { return FEncodingMethod; }
    void SetEncodingMethod(TGIFEncoding Value) { FEncodingMethod = Value; }
    // Off: a frame on the global table is coded with the table's bits per pixel. On: with the
    // fewest that hold its highest index (at least 2), which every decoder takes and which codes
    // a frame of low indices in shorter codes.
    bool CodeSizePerFrame() const { return FCodeSizePerFrame; }
    void SetCodeSizePerFrame(bool Value) { FCodeSizePerFrame = Value; }
    // Off: the LZW coder starts its table over as soon as it is full. On: it goes on coding with
    // the full table as long as that codes no worse than before (looked at every 10,000 pixels),
    // as decoders allow: screens repeat what the table already holds.
    bool KeepFullTable() const { return FKeepFullTable; }
    void SetKeepFullTable(bool Value) { FKeepFullTable = Value; }

    bool Empty() const override { return FImages->Count() == 0; }
    int Width() const override { return FHeader->LogicalScreenDescriptor().ScreenWidth; }
    int Height() const override { return FHeader->LogicalScreenDescriptor().ScreenHeight; }
    void SetWidth(int Value);
    void SetHeight(int Value);
    int BitsPerPixel() const;
    int ColorResolution() const;
    TGIFVersion Version() const;

    void Optimize(TGIFOptimizeOptions Options, TColorReduction ColorReduction, TDitherMode DitherMode, int ReductionBits);
    void SaveToStream(TStream& Stream) override;
    virtual void Warning(TObject* Sender, TGIFSeverity Severity, const std::string& Message);
    void Clear();

    TGIFWarning OnWarning;

    std::string ClassName() const override { return "TGIFImage"; }

private:
    std::unique_ptr<TGIFHeader> FHeader;
    std::unique_ptr<TGIFImageList> FImages;
    TColorReduction FColorReduction = rmNetscape;
    int FReductionBits = 8;
    TDitherMode FDitherMode = dmNearest;
    std::optional<TColor> FKeyColor;
    TGIFEncoding FEncodingMethod = emLZW;
    bool FCodeSizePerFrame = false;
    bool FKeepFullTable = false;
};
