// Serializing a document as a GIF stream (GIF89a layout): each class writes its own block.
// Color tables and image data go through the complete write; the fixed-size fields go through
// the plain write.
#include <algorithm>
#include <cstring>

#include "gif/model/GIFException.h"
#include "gif/model/GIFImage.h"
#include "gif/writer/Encoders.h"
#include "gif/writer/GIFWriter.h"
#include "gif/writer/IncrementalWriter.h"
#include "core/Graphic.h"

namespace {

void WritePlain(TStream& Stream, const void* Bytes, std::size_t Count)
{
    Stream.Write(Bytes, Count);
}

void WriteByte(TStream& Stream, std::uint8_t Value)
{
    Stream.Write(&Value, 1);
}

// Text lines go out in a single-byte code page: Latin-1, with '?' for what it cannot hold.
std::string ToSingleByte(const std::string& Line)
{
    std::string Result;
    for (std::size_t Index = 0; Index < Line.size();) {
        const auto Lead = static_cast<unsigned char>(Line[Index]);
        int Length = Lead < 0x80 ? 1 : (Lead & 0xE0) == 0xC0 ? 2 : (Lead & 0xF0) == 0xE0 ? 3 : (Lead & 0xF8) == 0xF0 ? 4 : 0;
        bool Valid = Length > 0 && Index + static_cast<std::size_t>(Length) <= Line.size();
        unsigned CodePoint = Length == 1 ? Lead : Lead & (0x7Fu >> Length);
        for (int Next = 1; Valid && Next < Length; ++Next) {
            const auto Continuation = static_cast<unsigned char>(Line[Index + static_cast<std::size_t>(Next)]);
            Valid = (Continuation & 0xC0) == 0x80;
            CodePoint = (CodePoint << 6) | (Continuation & 0x3Fu);
        }
        if (!Valid) {  // not UTF-8: the byte stands for itself
            Result += static_cast<char>(Lead);
            ++Index;
            continue;
        }
        Result += CodePoint <= 0xFF ? static_cast<char>(CodePoint) : '?';
        Index += static_cast<std::size_t>(Length);
    }
    return Result;
}

// Each line as sub-blocks of up to 255 bytes (lines never share a block), then one terminator.
void WriteStrings(TStream& Stream, const std::vector<std::string>& Lines)
{
    for (const std::string& Line : Lines) {
        const std::string Bytes = ToSingleByte(Line);
        for (std::size_t Offset = 0; Offset < Bytes.size(); Offset += 255) {
            const auto Size = static_cast<std::uint8_t>(std::min<std::size_t>(255, Bytes.size() - Offset));
            WriteByte(Stream, Size);
            WritePlain(Stream, Bytes.data() + Offset, Size);
        }
    }
    WriteByte(Stream, 0);
}

} // namespace

TGIFIncrementalWriter::TGIFIncrementalWriter(TGIFImage& Image, TStream& Stream, bool Seekable)
    : FImage(Image), FStream(Stream), FSeekable(Seekable)
{
}

std::vector<std::uint8_t> TGIFIncrementalWriter::HeaderBytes()
{
    TMemoryStream Bytes;
    FImage.Header().SaveToStream(Bytes, FFrames);
    return Bytes.Bytes();
}

void TGIFIncrementalWriter::Note(const TGIFSubImage& Frame)
{
    FFrames.Version = std::max(FFrames.Version, Frame.Version());
    FFrames.BitsPerPixel = std::max(FFrames.BitsPerPixel, Frame.BitsPerPixel());
    if (FHeader.empty())
        FHeader = HeaderBytes();
}

std::vector<std::uint8_t> TGIFIncrementalWriter::Encode(TGIFSubImage& Frame)
{
    TMemoryStream Bytes;
    Frame.SaveToStream(Bytes);
    return Bytes.Bytes();
}

void TGIFIncrementalWriter::Append(const std::vector<std::uint8_t>& Bytes)
{
    if (!FHeaderWritten) {
        if (FSeekable)
            FHeaderAt = FStream.Position();
        FStream.WriteBuffer(FHeader.data(), FHeader.size());
        FWrittenBytes += static_cast<std::int64_t>(FHeader.size());
        FHeaderWritten = true;
    }
    // The frame goes out whole in one write: a file stream passes each write straight to the system.
    FStream.WriteBuffer(Bytes.data(), Bytes.size());
    FWrittenBytes += static_cast<std::int64_t>(Bytes.size());
}

void TGIFIncrementalWriter::Write(TGIFSubImage& Frame)
{
    Note(Frame);
    Append(Encode(Frame));
}

void TGIFIncrementalWriter::Finish()
{
    if (FHeader.empty())
        FHeader = HeaderBytes();
    if (!FHeaderWritten)
        Append({});
    TGIFTrailer Trailer(&FImage);
    Trailer.SaveToStream(FStream);
    ++FWrittenBytes;
    const std::vector<std::uint8_t> Final = HeaderBytes();
    if (Final == FHeader)
        return;
    // The global table's size is fixed once written; only the fixed fields may change.
    if (!FSeekable || Final.size() != FHeader.size())
        throw GIFException(GIFMessages::InvalidStreamHeader);
    const std::int64_t End = FStream.Position();
    FStream.SetPosition(FHeaderAt);
    FStream.WriteBuffer(Final.data(), Final.size());
    FStream.SetPosition(End);
}

void TGIFImage::SaveToStream(TStream& Stream)
{
    Progress(this, psStarting, 0, false, TRect{}, GIFMessages::Saving);
    try {
        TGIFIncrementalWriter Writer(*this, Stream, false);  // the header is known: every frame is here
        const int Total = FImages->Count();
        for (int Index = 0; Index < Total; ++Index) {
            Writer.Write(*FImages->SubImages(Index));
            Progress(FImages.get(), psRunning, MulDiv(Index + 1, 100, Total), false, TRect{}, GIFMessages::Saving);  // the list, as ever
        }
        Writer.Finish();
    } catch (...) {
        Progress(this, psEnding, 0, true, TRect{}, GIFMessages::Saving);
        throw;
    }
    Progress(this, psEnding, 100, true, TRect{}, GIFMessages::Saving);
}

void TGIFHeader::SaveToStream(TStream& Stream, const TGIFFramesWritten& Written)
{
    const TGIFVersion Version = std::max(FImage->Version(), Written.Version);
    if (Version == gvUnknown)
        throw GIFException(GIFMessages::UnsupportedVersion);
    const char* Signature = Version == gv87a ? "GIF87a" : "GIF89a";
    Prepare(Written);

    std::uint8_t Bytes[13];
    std::memcpy(Bytes, Signature, 6);
    WriteLE16(Bytes + 6, FLogicalScreenDescriptor.ScreenWidth);
    WriteLE16(Bytes + 8, FLogicalScreenDescriptor.ScreenHeight);
    Bytes[10] = FLogicalScreenDescriptor.PackedFields;
    Bytes[11] = FLogicalScreenDescriptor.BackgroundColorIndex;
    Bytes[12] = FLogicalScreenDescriptor.AspectRatio;
    WritePlain(Stream, Bytes, 6);
    WritePlain(Stream, Bytes + 6, 7);
    if ((FLogicalScreenDescriptor.PackedFields & 0x80) != 0)
        FColorMap->SaveToStream(Stream);
}

void TGIFList::SaveToStream(TStream& Stream)
{
    for (const auto& Item : FItems)
        Item->SaveToStream(Stream);
}

void TGIFSubImage::Prepare()
{
    std::uint8_t& Packed = FImageDescriptor.PackedFields;
    if (FColorMap->Count() > 0) {
        // A frame with its own table is always written without interlacing.
        Packed = static_cast<std::uint8_t>(0x80 | (FColorMap->Optimized() ? 0x20 : 0) | ((FColorMap->BitsPerPixel() - 1) & 7));
    } else {
        Packed = static_cast<std::uint8_t>(Packed & ~(0x80 | 0x20 | 0x07));
    }
}

void TGIFSubImage::SaveToStream(TStream& Stream)
{
    FExtensions->SaveToStream(Stream);
    if (Empty())
        return;
    Prepare();
    std::uint8_t Bytes[10];
    Bytes[0] = FImageDescriptor.Separator;
    WriteLE16(Bytes + 1, FImageDescriptor.Left);
    WriteLE16(Bytes + 3, FImageDescriptor.Top);
    WriteLE16(Bytes + 5, FImageDescriptor.Width);
    WriteLE16(Bytes + 7, FImageDescriptor.Height);
    Bytes[9] = FImageDescriptor.PackedFields;
    WritePlain(Stream, Bytes, sizeof(Bytes));
    FColorMap->SaveToStream(Stream);
    CompressFrame(*this, Stream);
}

void TGIFExtension::SaveToStream(TStream& Stream)
{
    const std::uint8_t Introducer[2] = {0x21, ExtensionType()};
    WritePlain(Stream, Introducer, 2);
    SaveBody(Stream);
}

void TGIFGraphicControlExtension::SaveBody(TStream& Stream)
{
    std::uint8_t Bytes[6];
    Bytes[0] = FGCExtension.BlockSize;
    Bytes[1] = FGCExtension.PackedFields;
    WriteLE16(Bytes + 2, FGCExtension.DelayTime);
    Bytes[4] = FGCExtension.TransparentColorIndex;
    Bytes[5] = FGCExtension.Terminator;
    WritePlain(Stream, Bytes, sizeof(Bytes));
}

void TGIFCommentExtension::SaveToStream(TStream& Stream)
{
    // Without text the extension would hold no data block, and common decoders (giflib among
    // them) then read the next block's first byte as a block size: it is left out.
    if (std::all_of(FText.begin(), FText.end(), [](const std::string& Line) { return ToSingleByte(Line).empty(); }))
        return;
    TGIFExtension::SaveToStream(Stream);
}

void TGIFCommentExtension::SaveBody(TStream& Stream)
{
    WriteStrings(Stream, FText);
}

void TGIFTextExtension::SaveBody(TStream& Stream)
{
    std::uint8_t Bytes[13];
    Bytes[0] = FPlainTextExtension.BlockSize;
    WriteLE16(Bytes + 1, FPlainTextExtension.Left);
    WriteLE16(Bytes + 3, FPlainTextExtension.Top);
    WriteLE16(Bytes + 5, FPlainTextExtension.Width);
    WriteLE16(Bytes + 7, FPlainTextExtension.Height);
    Bytes[9] = FPlainTextExtension.CellWidth;
    Bytes[10] = FPlainTextExtension.CellHeight;
    Bytes[11] = FPlainTextExtension.TextFGColorIndex;
    Bytes[12] = FPlainTextExtension.TextBGColorIndex;
    WritePlain(Stream, Bytes, sizeof(Bytes));
    WriteStrings(Stream, FText);
}

void TGIFApplicationExtension::SaveBody(TStream& Stream)
{
    WriteByte(Stream, 0x0B);
    WritePlain(Stream, FApplication.Identifier, 8);
    WritePlain(Stream, FApplication.Authentication, 3);
    WriteSubBlocks(Stream);
}

void TGIFAppExtNSLoop::WriteSubBlocks(TStream& Stream)
{
    std::uint8_t Loop[4] = {0x03, 0x01, 0, 0};
    WriteLE16(Loop + 2, FLoops);
    WritePlain(Stream, Loop, sizeof(Loop));
    if (FBufferSize != 0) {
        const std::uint8_t Buffer[6] = {0x05, 0x02, static_cast<std::uint8_t>(FBufferSize), static_cast<std::uint8_t>(FBufferSize >> 8),
                                        static_cast<std::uint8_t>(FBufferSize >> 16), static_cast<std::uint8_t>(FBufferSize >> 24)};
        WritePlain(Stream, Buffer, sizeof(Buffer));
    }
    WriteByte(Stream, 0);
}

void TGIFUnknownAppExtension::WriteSubBlocks(TStream& Stream)
{
    for (const TGIFBlock& Block : FBlocks) {
        WriteByte(Stream, Block.Size());
        WritePlain(Stream, Block.Data.data(), Block.Size());
    }
    WriteByte(Stream, 0);
}

void TGIFTrailer::SaveToStream(TStream& Stream)
{
    WriteByte(Stream, 0x3B);
}
