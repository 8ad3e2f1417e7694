#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/Stream.h"

class TGIFImage;
class TGIFSubImage;

// Frames kept on disk until it is known whether they are needed: each frame's bounds, graphic
// control extension and color table as they are, and its pixels compressed with zstd at its
// fastest level (a small part of what LZW-encoding the frame would cost). Frames as an export
// adds them: a graphic control extension is their only extension, and their table is unsorted.
//
// The file has no name (see CreateScratchFile): it goes with the spill, or with the process.
class TFrameSpill {
public:
    explicit TFrameSpill(const std::filesystem::path& Folder);
    ~TFrameSpill();

    void Put(const TGIFSubImage& Frame);
    int Count() const { return FCount; }
    // Each frame put, in order, made again as a frame of Image and handed to Take; then the spill
    // is empty.
    void Replay(TGIFImage& Image, const std::function<void(std::unique_ptr<TGIFSubImage>)>& Take);

private:
    std::unique_ptr<TFileStream> FFile;
    int FCount = 0;
    std::vector<std::uint8_t> FBuffer;
};
