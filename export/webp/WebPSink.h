#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SaveTarget.h"
#include "export/ExportSink.h"

// How an animated WebP codes its frames: lossless keeps every pixel (screens: text, flat colors),
// lossy trades them for size at a quality (video), mixed lets the encoder choose for each frame.
struct TWebPOptions {
    enum TKind { Lossless, Lossy, Mixed };
    TKind Kind = Lossless;
    // 0 to 100: the picture's quality where lossy; lossless, the effort spent on a smaller file.
    int Quality = 75;
};

// An animated WebP through libwebp's animation encoder, which keeps of each frame only the
// rectangle that changed and blends it over the frame before. The encoder holds the file until
// the end: it is written whole by Finish. Delays are hundredths of a second; it loops for ever.
class TWebPSink final : public TExportSink {
public:
    TWebPSink(const TSaveDestination& Destination, TWebPOptions Options);
    ~TWebPSink() override;

    // The frame as it is: the encoder compares it with the one before itself.
    std::unique_ptr<TPreparedFrame> Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const override;
    int PreparingBytesPerPixel() const override { return 4; }
    void Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay) override;
    // Nothing is written before Finish.
    std::int64_t BytesWritten() const override { return FWritten; }
    bool Finish() override;

private:
    struct TEncoder;
    TSaveFile FFile;
    TWebPOptions FOptions;
    std::unique_ptr<TEncoder> FEncoder;
    int FWidth = 0, FHeight = 0;
    // Frames of another size are drawn on the canvas, over what it showed: the frame shown last,
    // made into the canvas only when such a frame comes.
    std::shared_ptr<const TBitmap> FShown;
    std::vector<std::uint8_t> FCanvas;
    std::int64_t FTimestamp = 0;  // milliseconds: where the next frame starts
    int FFrames = 0;
    std::int64_t FWritten = 0;
};
