#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Stream.h"
#include "gif/model/GIFImage.h"

// Writes a GIF piece by piece as it is made: Write each frame (its extensions, descriptor, table
// and pixels) once it is finished, then Finish with the trailer. The header and the global table
// go out just before the first frame, as the document stands when that frame is noted.
// TGIFImage::SaveToStream is Write for every frame, then Finish: there is one writer.
//
// Write is Note, Encode and Append. A caller may encode frames on another thread: Note reads the
// document (call it where the document is changed), Encode reads only the frame, and Append
// only writes to the stream, in the order the frames were noted.
//
// A frame once noted may leave the document (a save that holds only the frames still to come):
// the writer remembers what the header needs of it. The header's version, color resolution and
// bits per pixel follow from every frame, so Finish writes the header again where it stood when
// frames noted later changed it. That needs a stream that can go back (a file, not a pipe):
// Seekable says so, and without it a header that changed is an error rather than a wrong file.
class TGIFIncrementalWriter {
public:
    TGIFIncrementalWriter(TGIFImage& Image, TStream& Stream, bool Seekable);

    void Write(TGIFSubImage& Frame);
    void Note(const TGIFSubImage& Frame);
    static std::vector<std::uint8_t> Encode(TGIFSubImage& Frame);
    void Append(const std::vector<std::uint8_t>& Bytes);
    // Once every frame noted is appended.
    void Finish();
    // Bytes given to the stream so far; read from any thread.
    std::int64_t Written() const { return FWrittenBytes; }

private:
    std::vector<std::uint8_t> HeaderBytes();

    TGIFImage& FImage;
    TStream& FStream;
    bool FSeekable;
    bool FHeaderWritten = false;
    std::int64_t FHeaderAt = 0;
    std::vector<std::uint8_t> FHeader;  // as first made; empty until then
    TGIFFramesWritten FFrames;
    std::atomic<std::int64_t> FWrittenBytes = 0;
};
