#include "gif/model/GIFImage.h"

#include <algorithm>
#include <cstring>

#include "gif/model/GIFException.h"
#include "core/Exceptions.h"

// ---- items and lists ------------------------------------------------------------------------

void TGIFItem::Warning(TGIFSeverity Severity, const std::string& Message)
{
    if (FImage != nullptr)
        FImage->Warning(this, Severity, Message);
}

void TGIFItem::SaveToFile(const std::string& FileName)
{
    TFileStream Stream(FileName, TFileMode::fmCreate);
    SaveToStream(Stream);
    Stream.Close();
}

TGIFItem* TGIFList::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(PlatformMessages::ListIndexError(Index));
    return FItems[static_cast<std::size_t>(Index)].get();
}

int TGIFList::IndexOf(const TGIFItem* Item) const
{
    const auto Found = std::find_if(FItems.begin(), FItems.end(), [Item](const auto& Owned) { return Owned.get() == Item; });
    return Found == FItems.end() ? -1 : static_cast<int>(Found - FItems.begin());
}

int TGIFList::Add(std::unique_ptr<TGIFItem> Item)
{
    FItems.push_back(std::move(Item));
    return Count() - 1;
}

void TGIFList::Delete(int Index)
{
    Items(Index);  // range check
    std::unique_ptr<TGIFItem> Item = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    Item.reset();
}

void TGIFList::Clear()
{
    // Items are freed first to last, each already out of the list when it goes.
    std::vector<std::unique_ptr<TGIFItem>> Items = std::move(FItems);
    FItems.clear();
    for (auto& Item : Items)
        Item.reset();
}

std::unique_ptr<TGIFItem> TGIFList::Remove(TGIFItem* Item)
{
    const int Index = IndexOf(Item);
    if (Index < 0)
        return nullptr;
    std::unique_ptr<TGIFItem> Owned = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    return Owned;
}

void TGIFList::Warning(TGIFSeverity Severity, const std::string& Message)
{
    if (FImage != nullptr)
        FImage->Warning(this, Severity, Message);
}

TGIFSubImage* TGIFImageList::SubImages(int Index) const
{
    return static_cast<TGIFSubImage*>(Items(Index));
}

TGIFExtension* TGIFExtensionList::Extensions(int Index) const
{
    return static_cast<TGIFExtension*>(Items(Index));
}

// ---- header -----------------------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* Image) : TGIFItem(Image), FColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {}

void TGIFHeader::Prepare(const TGIFFramesWritten& Written)
{
    const TGIFColorMap& Map = *FColorMap;
    unsigned Packed = 0;
    if (Map.Count() > 0)
        Packed |= 0x80;
    // Without any table the resolution is -1, which sets all three bits.
    const int Resolution = std::max(FImage->ColorResolution(), Written.BitsPerPixel - 1);
    Packed |= (static_cast<unsigned>(Resolution) << 4) & 0x70;
    if (Map.Count() > 0 && Map.Optimized())
        Packed |= 0x08;
    if (Map.Count() > 0)
        Packed |= static_cast<unsigned>(Map.BitsPerPixel() - 1);
    else
        Packed |= static_cast<unsigned>(std::max(FImage->BitsPerPixel(), Written.BitsPerPixel) - 1) & 7;
    FLogicalScreenDescriptor.PackedFields = static_cast<std::uint8_t>(Packed);
}

// ---- frames -----------------------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* Image)
    : TGIFItem(Image),
      FColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      FExtensions(std::make_unique<TGIFExtensionList>(Image))
{
}

TGIFSubImage::~TGIFSubImage()
{
    // The extensions reach back into this frame while they go, so they go first.
    FExtensions->Clear();
}

void TGIFSubImage::Clear()
{
    FExtensions->Clear();
    FColorMap->Clear();
    FreePixels();
    SetHeight(0);
    SetWidth(0);
    FTransparent = false;
    FGraphicControlExtension = nullptr;
    FreeBitmap();
}

void TGIFSubImage::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The format's fields are 16 bits: a frame it cannot hold is refused, never cut.
    constexpr int Most = 65535;
    if (AWidth < 0 || AHeight < 0 || AWidth > Most || AHeight > Most || ALeft < 0 || ATop < 0 || ALeft > Most || ATop > Most)
        throw GIFException(GIFMessages::FrameTooLarge(ALeft, ATop, AWidth, AHeight));
    const bool SizeChanged = AWidth != Width() || AHeight != Height();
    FImageDescriptor.Left = static_cast<std::uint16_t>(ALeft);
    FImageDescriptor.Top = static_cast<std::uint16_t>(ATop);
    FImageDescriptor.Width = static_cast<std::uint16_t>(AWidth);
    FImageDescriptor.Height = static_cast<std::uint16_t>(AHeight);
    if (SizeChanged) {
        FreeBitmap();
        AllocatePixels();
    }
    if (FImage == nullptr)
        return;

    // The logical screen grows silently from nothing; later frames that stick out only warn.
    bool Warned = false;
    if (FImage->Width() < Left() + Width()) {
        if (FImage->Width() >= 1) {
            Warning(gsWarning, GIFMessages::ImageWidthTooSmall);
            Warned = true;
        }
        FImage->SetWidth(Left() + Width());
    }
    if (FImage->Height() < Top() + Height()) {
        if (FImage->Height() > 0) {
            Warning(gsWarning, GIFMessages::ImageHeightTooSmall);
            Warned = true;
        }
        FImage->SetHeight(Top() + Height());
    }
    if (Warned)
        Warning(gsWarning, GIFMessages::ImageExceedsScreen);
}

void TGIFSubImage::AllocatePixels()
{
    FreePixels();
    const std::size_t N = static_cast<std::size_t>(Height()) * static_cast<std::size_t>(Width());
    if (N != 0)
        FData = std::make_unique<std::uint8_t[]>(N);  // zero-filled
    FDataSize = N;
}

void TGIFSubImage::FreePixels()
{
    FData.reset();
    FDataSize = 0;
}

void TGIFSubImage::RequirePixels()
{
    if (!FData)
        AllocatePixels();
    if (FDataSize == 0)
        throw GIFException(GIFMessages::ImageEmpty);
}

std::uint8_t TGIFSubImage::Pixels(int X, int Y)
{
    if (X < 0 || X > Width() - 1)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    return Scanline(Y)[X];
}

std::uint8_t* TGIFSubImage::Scanline(int Y)
{
    if (Y < 0 || Y > Height() - 1)
        throw GIFException(GIFMessages::InvalidPixelCoordinates);
    RequirePixels();
    return FData.get() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width());
}

TGIFColorMap& TGIFSubImage::ActiveColorMap() const
{
    if (FColorMap->Count() > 0)
        return *FColorMap;
    if (FImage != nullptr && FImage->GlobalColorMap().Count() != 0)
        return FImage->GlobalColorMap();
    return *FColorMap;
}

bool TGIFSubImage::Empty() const
{
    return !FData || FDataSize == 0 || Height() == 0 || Width() == 0;
}

TGIFVersion TGIFSubImage::Version() const
{
    TGIFVersion Result = FColorMap->Optimized() ? gv89a : gv87a;
    for (int Index = 0; Index < FExtensions->Count() && Result < gv89a; ++Index)
        Result = std::max(Result, FExtensions->Extensions(Index)->Version());
    return Result;
}

// ---- extensions -------------------------------------------------------------------------------

TGIFExtension::TGIFExtension(TGIFSubImage* SubImage) : TGIFItem(SubImage->Image()), FSubImage(SubImage) {}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* SubImage) : TGIFExtension(SubImage)
{
    // An extension made for a frame that has none is the frame's own, added to its list or not.
    if (FSubImage->FGraphicControlExtension == nullptr)
        FSubImage->FGraphicControlExtension = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    if (Transparent())
        FSubImage->FTransparent = false;
    if (FSubImage->FGraphicControlExtension == this)
        FSubImage->FGraphicControlExtension = nullptr;
}

void TGIFGraphicControlExtension::SetTransparent(bool Value)
{
    FSubImage->FTransparent = Value;
    if (Value)
        FGCExtension.PackedFields |= 0x01;
    else
        FGCExtension.PackedFields &= static_cast<std::uint8_t>(~0x01);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int Value)
{
    const TGIFColorMap& Map = FSubImage->ActiveColorMap();
    if (Value >= Map.Count() && Map.Count() > 0) {
        Warning(gsWarning, GIFMessages::InvalidColorIndex);
        Value = 0;
    }
    FGCExtension.TransparentColorIndex = static_cast<std::uint8_t>(Value);
}

void TGIFGraphicControlExtension::SetDisposal(TDisposalMethod Value)
{
    FGCExtension.PackedFields =
        static_cast<std::uint8_t>((FGCExtension.PackedFields & ~0x1C) | ((static_cast<unsigned>(Value) & 7) << 2));
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* SubImage) : TGIFApplicationExtension(SubImage)
{
    std::memcpy(FApplication.Identifier, "NETSCAPE", 8);
    std::memcpy(FApplication.Authentication, "2.0", 3);
}

// ---- document ---------------------------------------------------------------------------------

TGIFImage::TGIFImage() : FHeader(std::make_unique<TGIFHeader>(this)), FImages(std::make_unique<TGIFImageList>(this))
{
    Clear();
}

TGIFImage::~TGIFImage()
{
    FImages->Clear();
}

void TGIFImage::Clear()
{
    FImages->Clear();
    GlobalColorMap().Clear();
    FHeader->LogicalScreenDescriptor().ScreenWidth = 0;
    FHeader->LogicalScreenDescriptor().ScreenHeight = 0;
    FHeader->Prepare();
}

int TGIFImage::Add(TPersistent& Source)
{
    if (dynamic_cast<TGraphic*>(&Source) == nullptr && dynamic_cast<TGIFSubImage*>(&Source) == nullptr)
        throw GIFException(GIFMessages::UnsupportedObject);
    auto Frame = std::make_unique<TGIFSubImage>(this);
    Frame->Assign(Source);  // on failure the new frame is freed and nothing is added
    return Add(std::move(Frame));
}

int TGIFImage::AddChanges(TBitmap& Bitmap, const TPixelMask& Unchanged)
{
    auto Frame = std::make_unique<TGIFSubImage>(this);
    Frame->AssignBitmap(Bitmap, &Unchanged);
    return Add(std::move(Frame));
}

int TGIFImage::Add(std::unique_ptr<TGIFSubImage> Frame)
{
    const int Index = FImages->Add(std::move(Frame));
    Changed(this);
    return Index;
}

void TGIFImage::SetWidth(int Value)
{
    for (int Index = 0; Index < FImages->Count(); ++Index) {
        const TGIFSubImage* Frame = FImages->SubImages(Index);
        if (Value < Frame->Left() + Frame->Width())
            throw GIFException(GIFMessages::ImageWidthTooSmall);
    }
    if (Value != Width()) {
        FHeader->LogicalScreenDescriptor().ScreenWidth = static_cast<std::uint16_t>(Value);
        Changed(this);
    }
}

void TGIFImage::SetHeight(int Value)
{
    for (int Index = 0; Index < FImages->Count(); ++Index) {
        const TGIFSubImage* Frame = FImages->SubImages(Index);
        if (Value < Frame->Top() + Frame->Height())
            throw GIFException(GIFMessages::ImageHeightTooSmall);
    }
    if (Value != Height()) {
        FHeader->LogicalScreenDescriptor().ScreenHeight = static_cast<std::uint16_t>(Value);
        Changed(this);
    }
}

int TGIFImage::BitsPerPixel() const
{
    int Result = GlobalColorMap().BitsPerPixel();
    for (int Index = 0; Index < FImages->Count(); ++Index)
        Result = std::max(Result, FImages->SubImages(Index)->BitsPerPixel());
    return Result;
}

int TGIFImage::ColorResolution() const
{
    int Result = GlobalColorMap().BitsPerPixel() - 1;
    for (int Index = 0; Index < FImages->Count(); ++Index)
        Result = std::max(Result, FImages->SubImages(Index)->ColorResolution());
    return Result;
}

TGIFVersion TGIFImage::Version() const
{
    TGIFVersion Result = gvUnknown;
    for (int Index = 0; Index < FImages->Count() && Result < gv89a; ++Index)
        Result = std::max(Result, FImages->SubImages(Index)->Version());
    return Result;
}

void TGIFImage::Warning(TObject* Sender, TGIFSeverity Severity, const std::string& Message)
{
    if (OnWarning)
        OnWarning(Sender, Severity, Message);
}

// ---- color map owners -------------------------------------------------------------------------

void TGIFGlobalColorMap::Warning(TGIFSeverity Severity, const std::string& Message)
{
    if (FHeader != nullptr && FHeader->Image() != nullptr)
        FHeader->Image()->Warning(this, Severity, Message);
}

void TGIFLocalColorMap::Warning(TGIFSeverity Severity, const std::string& Message)
{
    if (FSubImage != nullptr && FSubImage->Image() != nullptr)
        FSubImage->Image()->Warning(this, Severity, Message);
}
