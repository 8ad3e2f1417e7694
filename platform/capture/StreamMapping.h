#pragma once

#include <cstdint>
#include <optional>

#include "core/Bitmap.h"
#include "core/Graphic.h"

// Where a compositor's screen stream lies on the desktop, and which of its pixels a grab takes.
//
// Three units meet here. Root coordinates: XWayland's root window, which is the compositor's
// desktop layout (logical pixels; a monitor at scale 2 is half its pixels wide). Stream pixels:
// the pixels of one monitor's stream, counted from its top left corner. Grab pixels: the grab's
// bitmap, one pixel per root coordinate, counted from the grab's top left corner.

struct TStreamSize {
    int Width = 0;
    int Height = 0;
};

// One stream: Layout is its monitor's rectangle in root coordinates (the portal's position and
// size); Pixels the size of its frames in stream pixels.
struct TStreamPlacement {
    TRect Layout;
    TStreamSize Pixels;
};

// The part of a grab that one stream fills: Region in grab pixels, Source in stream pixels.
struct TStreamPiece {
    TRect Region;
    TRect Source;
};

// The piece of Area (root coordinates) that Placement's monitor shows; none when they do not
// overlap or the stream has no frame yet.
std::optional<TStreamPiece> MapToStream(const TRect& Area, const TStreamPlacement& Placement);

// Draws Source (stream pixels of Frame, Width x Height, four bytes a pixel, blue first) into
// Region of Target (a device-format bitmap). The same sizes copy pixel for pixel; a Source a whole
// number of times larger (a monitor at scale 2) averages each block into one pixel; other ratios
// take the nearest pixel.
void SampleFrame(const std::uint8_t* Frame, TStreamSize Size, const TRect& Source, TBitmap& Target,
                 const TRect& Region);

// A fourth unit: buffer bytes, counted from the start of a stream buffer's mapped memory.
//
// What a stream buffer says of the frame in it: its chunk (offset and size of the valid bytes,
// stride, in buffer bytes) and its crop region (in stream pixels, none when it has none), each
// field read once from the memory the compositor shares, and the size of the mapping.
struct TBufferChunk {
    std::uint64_t MappedSize = 0;
    std::uint32_t Offset = 0;
    std::uint32_t Size = 0;
    std::int32_t Stride = 0;  // 0: the rows follow each other
};
struct TBufferCrop {
    std::int32_t Left = 0, Top = 0;
    std::uint32_t Width = 0, Height = 0;
};
// Where the frame's first pixel lies (in buffer bytes) and its size and stride.
struct TBufferFrame {
    std::uint64_t Start = 0;
    TStreamSize Size;
    std::uint64_t Stride = 0;
};
// The frame of a buffer of four-byte pixels, Negotiated in size unless Crop says otherwise; none
// unless every byte of it lies inside the chunk and the chunk inside the mapping (all in 64 bits).
std::optional<TBufferFrame> FrameInBuffer(const TBufferChunk& Chunk, std::optional<TBufferCrop> Crop, TStreamSize Negotiated);
