#pragma once

#include <string>

#include "core/Exceptions.h"

// The failures of the GIF library. Messages come from GIFMessages, word for word.
class GIFException : public EInvalidGraphic {
public:
    using EInvalidGraphic::EInvalidGraphic;
};

namespace GIFMessages {
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* PrematureEndOfData = "Premature end of data";
inline constexpr const char* UnsupportedObject = "Object type not supported for operation";
inline constexpr const char* ImageWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* ImageHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* ImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* ColorNotInTable = "Color not in color table";
inline constexpr const char* InvalidReductionMethod = "Invalid reduction method";
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* ImageHasNoDIB = "Image has no DIB";
inline constexpr const char* DIBAllocationFailed = "Failed to allocate memory for GIF DIB";
// A header that frames written after it changed, on a stream that cannot go back to it.
inline constexpr const char* InvalidStreamHeader = "The GIF header changed after it was written";

// A frame whose position or size does not fit the format's 16-bit fields.
inline std::string FrameTooLarge(int Left, int Top, int Width, int Height)
{
    return "Frame too large for GIF: " + std::to_string(Width) + " x " + std::to_string(Height) + " pixels at (" +
           std::to_string(Left) + ", " + std::to_string(Top) + "); a GIF holds at most 65535 x 65535";
}
inline constexpr const char* Saving = "Saving...";
inline constexpr const char* Converting = "Converting...";
inline constexpr const char* Optimizing = "Optimizing...";
} // namespace GIFMessages
