#pragma once

#include <cstdint>
#include <vector>

#include "core/Stream.h"

class TGIFImage;
class TGIFSubImage;

// Writes a GIF piece by piece as it is made: Begin the header and the global table as the
// document stands, Write each frame (its extensions, descriptor, table and pixels) once it is
// finished, Finish the trailer. TGIFImage::SaveToStream is Begin, Write for every frame, Finish:
// there is one writer.
//
// The header's version, color resolution and bits per pixel follow from every frame. Finish
// writes the header again where it stood when frames written after Begin changed it, which needs
// a stream that can go back (a file, not a pipe): Seekable says so, and without it a header that
// changed is an error rather than a wrong file.
class TGIFIncrementalWriter {
public:
    TGIFIncrementalWriter(TGIFImage& Image, TStream& Stream, bool Seekable);

    void Begin();
    void Write(TGIFSubImage& Frame);
    void Finish();

private:
    std::vector<std::uint8_t> HeaderBytes();

    TGIFImage& FImage;
    TStream& FStream;
    bool FSeekable;
    std::int64_t FHeaderAt = 0;
    std::vector<std::uint8_t> FHeader;  // as Begin wrote it
};
