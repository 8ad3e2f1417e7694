#include "export/gif/FrameSpill.h"

#include <cstring>
#include <zstd.h>

#include "core/Exceptions.h"
#include "core/SaveTarget.h"
#include "gif/model/GIFImage.h"

namespace {

// What comes before a frame's table and pixels in the spill, in the machine's own layout: the
// file is read back only by the process that wrote it.
struct TSpilledFrame {
    std::uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    TGIFGCERec Control;
    std::uint16_t Colors = 0;
    std::uint64_t PackedSize = 0;
};

} // namespace

TFrameSpill::TFrameSpill(const std::filesystem::path& Folder) : FFile(CreateScratchFile(Folder)) {}

TFrameSpill::~TFrameSpill() = default;

void TFrameSpill::Put(const TGIFSubImage& Frame)
{
    const TGIFGraphicControlExtension* Control = Frame.GraphicControlExtension();
    if (Frame.Empty() || Control == nullptr || Frame.Extensions().Count() != 1 || Frame.ColorMap().Optimized())
        throw Exception("only frames as the export adds them can be spilled");
    TSpilledFrame Head{static_cast<std::uint16_t>(Frame.Left()), static_cast<std::uint16_t>(Frame.Top()),
                       static_cast<std::uint16_t>(Frame.Width()), static_cast<std::uint16_t>(Frame.Height()),
                       Control->Record(), static_cast<std::uint16_t>(Frame.ColorMap().Count()), 0};
    FBuffer.resize(ZSTD_compressBound(Frame.DataSize()));
    const std::size_t Packed = ZSTD_compress(FBuffer.data(), FBuffer.size(), Frame.Data(), Frame.DataSize(), 1);
    if (ZSTD_isError(Packed))
        throw Exception(std::string("cannot compress a frame: ") + ZSTD_getErrorName(Packed));
    Head.PackedSize = Packed;
    FFile->WriteBuffer(&Head, sizeof(Head));
    FFile->WriteBuffer(Frame.ColorMap().Data(), sizeof(TGIFColor) * Head.Colors);
    FFile->WriteBuffer(FBuffer.data(), Packed);
    ++FCount;
}

void TFrameSpill::Replay(TGIFImage& Image, const std::function<void(std::unique_ptr<TGIFSubImage>)>& Take)
{
    FFile->SetPosition(0);
    for (; FCount > 0; --FCount) {
        TSpilledFrame Head;
        FFile->ReadBuffer(&Head, sizeof(Head));
        auto Made = std::make_unique<TGIFSubImage>(&Image);
        TGIFSubImage& Frame = *Made;
        Frame.SetBounds(Head.Left, Head.Top, Head.Width, Head.Height);
        TGIFColor Colors[256];
        FFile->ReadBuffer(Colors, sizeof(TGIFColor) * Head.Colors);
        for (int Entry = 0; Entry < Head.Colors; ++Entry)
            Frame.ColorMap().Add(RGB(Colors[Entry].Red, Colors[Entry].Green, Colors[Entry].Blue));
        FBuffer.resize(Head.PackedSize);
        FFile->ReadBuffer(FBuffer.data(), FBuffer.size());
        Frame.AllocatePixels();
        const std::size_t Unpacked = ZSTD_decompress(Frame.Data(), Frame.DataSize(), FBuffer.data(), FBuffer.size());
        if (ZSTD_isError(Unpacked) || Unpacked != Frame.DataSize())
            throw Exception("a spilled frame does not come back whole");
        auto Control = std::make_unique<TGIFGraphicControlExtension>(&Frame);
        Control->SetRecord(Head.Control);
        Control->SetTransparent((Head.Control.PackedFields & 0x01) != 0);
        Frame.Extensions().Add(std::move(Control));
        Take(std::move(Made));
    }
    FFile->SetPosition(0);
    FFile->Truncate();
}
