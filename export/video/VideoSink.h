#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/SaveTarget.h"
#include "export/ExportSink.h"

// How a video trades quality for bytes.
struct TVideoOptions {
    int Quality = -1;          // 0 to 100, as a constant rate factor; -1: the codec's usual
    std::int64_t BitRate = 0;  // bits a second on average, in place of Quality; 0: constant quality
};

// A video through FFmpeg's libraries: MP4 with H.264 (x264) or WebM with VP9 (libvpx), in
// yuv420p, the picture padded with black to even dimensions (never cropped). Each frame keeps its
// own time (variable frame timestamps, in hundredths of a second), so a still screen costs one
// frame. Quality is x264's or VP9's constant rate factor, from --quality's 0 (least) to 100; a
// bit rate, what a size limit searches, is kept on average over the video.
//
// The video is made in a scratch file of its own name (an MP4 moves its index to the front once
// it is whole, so that it plays while it downloads, which needs the file by name), and copied to
// the target by Finish.
class TVideoSink final : public TExportSink {
public:
    enum TContainer { Mp4, WebM };
    TVideoSink(const TSaveDestination& Destination, TContainer Container, TVideoOptions Options, std::filesystem::path ScratchFolder = {});
    ~TVideoSink() override;

    std::unique_ptr<TPreparedFrame> Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const override;
    int PreparingBytesPerPixel() const override { return 4; }
    void Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay) override;
    std::int64_t BytesWritten() const override;
    bool Finish() override;

    // The constant rate factor of a --quality for the container's codec (-1: CRF 23 for H.264, 32
    // for VP9).
    static int RateFactor(TContainer Container, int Quality);

private:
    struct TCoder;
    void Open(int Width, int Height);
    // Writes the packets the encoder has made.
    void Drain();

    TSaveFile FFile;
    TContainer FContainer;
    TVideoOptions FOptions;
    std::filesystem::path FScratchFolder;
    std::filesystem::path FScratch;  // the video being made
    std::unique_ptr<TCoder> FCoder;
    std::int64_t FTime = 0;  // hundredths: where the next frame starts
    std::map<std::int64_t, std::int32_t> FDelays;  // each frame's time, by its start, until its packet is written
    int FFrames = 0;
};
