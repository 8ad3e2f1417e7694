#include "platform/capture/StreamMapping.h"

#include <algorithm>
#include <cstring>

namespace {

// Value (root coordinates from the monitor's edge) in stream pixels, rounded down.
int ToStream(int Value, int StreamPixels, int LayoutSize)
{
    return static_cast<int>(static_cast<long long>(Value) * StreamPixels / LayoutSize);
}

} // namespace

std::optional<TStreamPiece> MapToStream(const TRect& Area, const TStreamPlacement& Placement)
{
    const TRect& Layout = Placement.Layout;
    TRect Shown;
    if (Layout.IsEmpty() || Placement.Pixels.Width <= 0 || Placement.Pixels.Height <= 0 ||
        !IntersectRect(Shown, Area, Layout))
        return std::nullopt;
    TStreamPiece Piece;
    Piece.Region = TRect{Shown.Left - Area.Left, Shown.Top - Area.Top, Shown.Right - Area.Left, Shown.Bottom - Area.Top};
    Piece.Source.Left = ToStream(Shown.Left - Layout.Left, Placement.Pixels.Width, Layout.Width());
    Piece.Source.Top = ToStream(Shown.Top - Layout.Top, Placement.Pixels.Height, Layout.Height());
    Piece.Source.Right = ToStream(Shown.Right - Layout.Left, Placement.Pixels.Width, Layout.Width());
    Piece.Source.Bottom = ToStream(Shown.Bottom - Layout.Top, Placement.Pixels.Height, Layout.Height());
    if (Piece.Source.IsEmpty())
        return std::nullopt;
    return Piece;
}

void SampleFrame(const std::uint8_t* Frame, TStreamSize Size, const TRect& Source, TBitmap& Target,
                 const TRect& Region)
{
    const int RegionWidth = Region.Width();
    const int RegionHeight = Region.Height();
    const int SourceWidth = Source.Width();
    const int SourceHeight = Source.Height();
    if (RegionWidth <= 0 || RegionHeight <= 0 || SourceWidth <= 0 || SourceHeight <= 0)
        return;
    const std::size_t FrameStride = static_cast<std::size_t>(Size.Width) * 4;
    auto SourcePixel = [&](int X, int Y) {
        return Frame + static_cast<std::size_t>(Y) * FrameStride + static_cast<std::size_t>(X) * 4;
    };
    if (SourceWidth == RegionWidth && SourceHeight == RegionHeight) {
        for (int Y = 0; Y < RegionHeight; ++Y)
            std::memcpy(Target.Scanline(Region.Top + Y) + 4 * Region.Left, SourcePixel(Source.Left, Source.Top + Y),
                        static_cast<std::size_t>(RegionWidth) * 4);
        return;
    }
    const int Block = SourceWidth / RegionWidth;
    if (Block > 1 && SourceWidth == Block * RegionWidth && SourceHeight == Block * RegionHeight) {
        const unsigned Count = static_cast<unsigned>(Block * Block);
        for (int Y = 0; Y < RegionHeight; ++Y) {
            std::uint8_t* To = Target.Scanline(Region.Top + Y) + 4 * Region.Left;
            for (int X = 0; X < RegionWidth; ++X, To += 4) {
                unsigned Sum[3] = {0, 0, 0};
                for (int By = 0; By < Block; ++By) {
                    const std::uint8_t* From = SourcePixel(Source.Left + X * Block, Source.Top + Y * Block + By);
                    for (int Bx = 0; Bx < Block; ++Bx, From += 4) {
                        Sum[0] += From[0];
                        Sum[1] += From[1];
                        Sum[2] += From[2];
                    }
                }
                for (int Channel = 0; Channel < 3; ++Channel)
                    To[Channel] = static_cast<std::uint8_t>((Sum[Channel] + Count / 2) / Count);
                To[3] = 0;
            }
        }
        return;
    }
    for (int Y = 0; Y < RegionHeight; ++Y) {
        const int FromY = Source.Top + static_cast<int>((2LL * Y + 1) * SourceHeight / (2LL * RegionHeight));
        std::uint8_t* To = Target.Scanline(Region.Top + Y) + 4 * Region.Left;
        for (int X = 0; X < RegionWidth; ++X, To += 4) {
            const int FromX = Source.Left + static_cast<int>((2LL * X + 1) * SourceWidth / (2LL * RegionWidth));
            std::memcpy(To, SourcePixel(FromX, FromY), 4);
        }
    }
}

std::optional<TBufferFrame> FrameInBuffer(const TBufferChunk& Chunk, std::optional<TBufferCrop> Crop, TStreamSize Negotiated)
{
    std::int64_t Left = 0, Top = 0, Width = Negotiated.Width, Height = Negotiated.Height;
    if (Crop && Crop->Width > 0 && Crop->Height > 0) {
        Left = Crop->Left;
        Top = Crop->Top;
        Width = Crop->Width;
        Height = Crop->Height;
    }
    const std::int64_t Stride = Chunk.Stride != 0 ? Chunk.Stride : 4 * Width;
    if (Left < 0 || Top < 0 || Width <= 0 || Height <= 0 || Width > 65536 || Height > 65536 || Stride < 4 * (Left + Width))
        return std::nullopt;
    if (std::uint64_t{Chunk.Offset} + Chunk.Size > Chunk.MappedSize)
        return std::nullopt;
    // The last row ends at (Top + Height - 1) × Stride + 4 × (Left + Width): within the chunk.
    const auto End = static_cast<std::uint64_t>(Top + Height - 1) * static_cast<std::uint64_t>(Stride) + 4 * static_cast<std::uint64_t>(Left + Width);
    if (End > Chunk.Size)
        return std::nullopt;
    return TBufferFrame{Chunk.Offset + static_cast<std::uint64_t>(Top) * static_cast<std::uint64_t>(Stride) + 4 * static_cast<std::uint64_t>(Left),
                        {static_cast<int>(Width), static_cast<int>(Height)}, static_cast<std::uint64_t>(Stride)};
}
