#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/SaveTarget.h"
#include "core/Stream.h"
#include "export/ExportSink.h"

// How an animated WebP codes its frames: lossless keeps every pixel (screens: text, flat colors),
// lossy trades them for size at a quality (video), mixed codes each frame both ways and keeps the
// smaller.
struct TWebPOptions {
    enum TKind { Lossless, Lossy, Mixed };
    TKind Kind = Lossless;
    // 0 to 100: the picture's quality where lossy; lossless, the effort spent on a smaller file.
    int Quality = 75;
};

// An animated WebP written as the frames come, each frame coded by libwebp on the thread that
// prepares it: only the rectangle that changed since the frame before; lossy, its unchanged
// pixels transparent and blended over what was shown, so that they stay exactly as they were. The file's
// container is written here: memory holds a frame or two, however long the recording. The canvas
// is the first frame's size; a frame of another size is drawn whole at its top-left corner, over
// what was shown. Delays are hundredths of a second; it loops for ever.
//
// The header says how long the file is, which is known only at the end: it is written again there
// where the target can go back, and otherwise the frames go to a scratch file first.
class TWebPSink final : public TExportSink {
public:
    TWebPSink(const TSaveDestination& Destination, TWebPOptions Options, std::filesystem::path ScratchFolder = {});
    ~TWebPSink() override;

    std::unique_ptr<TPreparedFrame> Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const override;
    // The frame, the rectangle's pixels, and what the encoder holds.
    int PreparingBytesPerPixel() const override { return 16; }
    void Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay) override;
    std::int64_t BytesWritten() const override { return FWritten; }
    bool Finish() override;

    // The size of a frame's rectangle, its offset even as the format wants it.
    struct TCoded {
        int Left = 0, Top = 0, Width = 0, Height = 0;
        bool Blend = false;               // drawn over what was shown (its transparent pixels keep it)
        std::vector<std::uint8_t> Chunks;  // the picture's own chunks (ALPH, VP8, VP8L)
    };

private:
    // Codes Width × Height pixels of BGRA rows (Stride bytes apart), their alpha only if
    // Transparent (then drawn over what was shown), lossless or lossy.
    TCoded Code(const std::uint8_t* Bgra, int Stride, int Width, int Height, bool Transparent, bool Lossless) const;
    void WriteFrame(const TCoded& Frame, std::int64_t Milliseconds);
    void Write(const void* Bytes, std::size_t Count);

    TSaveFile FFile;
    TWebPOptions FOptions;
    std::filesystem::path FScratchFolder;
    std::unique_ptr<TStream> FScratch;  // the frames, where the target cannot go back
    TStream* FBody = nullptr;           // where the frames go
    std::int64_t FHeaderAt = 0;         // where the header was written, in a target that can go back
    int FWidth = 0, FHeight = 0;        // of the canvas
    std::unique_ptr<TCoded> FPending;   // its time may still grow
    std::int64_t FPendingMilliseconds = 0;
    int FFrames = 0;
    std::int64_t FWritten = 0;
};
