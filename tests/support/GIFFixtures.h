#pragma once

#include <memory>
#include <vector>

#include "TestSupport.h"
#include "gif/model/GIFImage.h"

// Creates an extension of type T for Frame and appends it to the frame's list.
template <typename T>
T* AddExtension(TGIFSubImage& Frame)
{
    auto Made = std::make_unique<T>(&Frame);
    T* Result = Made.get();
    Frame.Extensions().Add(std::move(Made));
    return Result;
}

// Appends a frame of the given bounds, pixels and local table (Colors entries of distinct grays
// unless Table is given) to Image.
TGIFSubImage& AddFrame(TGIFImage& Image, int Left, int Top, int Width, int Height, const std::vector<std::uint8_t>& Pixels,
                       int Colors, const std::vector<TColor>& Table = {});

// The document written to memory.
std::vector<std::uint8_t> SaveToBytes(TGIFImage& Image);

// The bytes of the frame's image data as written.
std::int64_t CodedSize(TGIFSubImage& Frame);
