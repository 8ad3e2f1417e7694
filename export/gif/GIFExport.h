#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/Bitmap.h"
#include "core/Exceptions.h"
#include "core/SaveTarget.h"
#include "export/gif/ColorModes.h"
#include "export/ExportSink.h"
#include "export/gif/FrameSpill.h"
#include "gif/color/ColorLookup.h"
#include "gif/color/PaletteBuilder.h"
#include "gif/model/GIFImage.h"
#include "gif/writer/IncrementalWriter.h"

// What a survey of the frames found: every color as long as it is shown (what the palette is
// made for), and the colors of the pixels that change from one frame to the next (what the frames
// after the first code: the colors they use most get the lowest entries, so that a frame of
// them codes in fewer bits).
struct TFrameSurvey {
    TColorHistogram Shown;
    TColorHistogram Changed;
};

// What an export gives up for a smaller file; the defaults give up nothing.
struct TLossiness {
    // The most colors of a mode with one palette for the whole recording (2 to 255).
    int Colors = 255;
    // How far (distance in RGB, 0 to 441) a pixel may move to a color that lets LZW code it with
    // the pixels before it in one code.
    int ColorError = 0;
    // In such a mode, the sixteenths (0 to 16) of a pixel's error passed on to its neighbours
    // where the palette lacks its color: gradients and photos dithered, flat colors never. Three
    // quarters take a gradient's bands out; the whole error added a twentieth to a video's size
    // for little more.
    int DitherShare = 12;
    bool operator==(const TLossiness&) const = default;
};

// Builds a looping GIF from recorded frames the way Save does it, and writes it as the frames
// come: each frame reduced in the chosen color mode, its unchanged pixels (by position) made
// transparent, cropped to what changed and merged with the frame before it; then the whole-image
// optimization (color tables sorted and cut to what is used, merged again with the optimized frame
// before, cropped again, needless extensions dropped), frame by frame.
//
// The file is the one a save of the whole document would write, byte for byte, yet only a few
// frames are held: each rule of the optimization relates a frame to the one before it or to the
// next one that is kept, so a frame is written as soon as the next kept frame has come.
//
// Two things are known only at the end. The header counts every frame (its bits per pixel), so it
// is written again at the end: the GIF goes to a scratch file first when the target cannot go
// back (a pipe, a FIFO, a device) and is copied there at the end. And in a mode that optimizes
// only when every later frame keeps something of the frame before, a frame that keeps nothing
// means the frames are written as they were added: until such a frame comes, the frames as added
// are spilled to a scratch file (compressed, not encoded); when it comes, the optimized GIF is
// dropped and the spilled frames are written instead, and every frame after them.
class TGIFExport final : public TExportSink {
public:
    // Scratch files go to ScratchFolder (the system's temporary folder when empty). The target is
    // opened at once (see TSaveFile), so a name that cannot be written fails before any work.
    TGIFExport(const TColorMode& Mode, const TSaveDestination& Destination, std::filesystem::path ScratchFolder = {}, TLossiness Lossiness = {});
    TGIFExport(TColorReduction Reduction, const TSaveDestination& Destination);

    // In a mode with one palette for the whole recording, every frame is surveyed first, in
    // order, shown for Delay hundredths of a second; the palette is made when the first frame is
    // reduced. Other modes need no survey and ignore it.
    bool NeedsSurvey() const override { return FMode.PaletteForTheWhole && FTakenSurvey == nullptr; }
    void Survey(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay) override;
    // The survey (or the one taken), for another export of the same frames; null when none. No
    // frame is surveyed after it is asked for.
    std::shared_ptr<const TFrameSurvey> Surveyed() const;
    // Takes another export's survey of the same frames instead of making one.
    void TakeSurvey(std::shared_ptr<const TFrameSurvey> Survey) { FTakenSurvey = std::move(Survey); }

    // The part of adding a frame that needs nothing but the frame and the one shown before it
    // (null for the first): its color reduction. It only reads, so frames may be reduced on
    // several threads at once and then added in order. Previous is let go of as soon as the
    // pixels it kept are known, before the reduction's own buffers are made.
    TReducedBitmap Reduce(std::shared_ptr<const TBitmap> Previous, const TBitmap& Frame) const;
    // The sink's side of the same: the reduction, for Add.
    std::unique_ptr<TPreparedFrame> Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const override;
    void Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay) override;
    // Adds the next frame, as Reduce made it, shown for Delay hundredths of a second, and writes
    // the frames this one finishes.
    void Add(TReducedBitmap Reduced, std::int32_t Delay);
    // Reduce and Add in one; the export keeps the frame until the next one comes.
    void AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay);
    int FramesAdded() const { return FAdded; }
    // Bytes of the GIF written so far.
    std::int64_t BytesWritten() const override;
    // Writes the rest and puts the file in place. False, and no file written, when no frame is
    // left to write. Dropped without it, the export leaves no file and any old one as it was.
    bool Finish() override;

private:
    // A GIF being written, into the target or into a scratch file; its frames are encoded and
    // written on a thread of its own while the next ones are made.
    struct TOutput {
        std::unique_ptr<TFileStream> Scratch;
        std::unique_ptr<TGIFIncrementalWriter> Writer;
        bool Started = false;
        std::unique_ptr<class TEncodingThread> Encoder;  // last: it goes first
        TOutput();
        TOutput(TOutput&&) noexcept;
        TOutput& operator=(TOutput&&) noexcept;
        ~TOutput();
    };
    TOutput OpenOutput(bool IntoTarget);
    void Write(TOutput& Output, std::unique_ptr<TGIFSubImage> Frame);
    std::unique_ptr<TGIFSubImage> MakeFrame();
    // A kept frame as added is final: on to the plain GIF and through the optimization.
    void Settle(std::unique_ptr<TGIFSubImage> Frame);
    void Optimize(std::unique_ptr<TGIFSubImage> Frame);
    void WritePending(bool OneFrame);
    void StopOptimizing();
    void Deliver(TOutput& Output);

    // Counts the last frame surveyed, once no frame follows it: the survey is then whole.
    void EndSurvey() const;
    // The palette for the whole recording (the colors surveyed, then the key entry).
    const TPalette& SurveyedPalette() const;

    const TColorMode& FMode;
    const TLossiness FLossiness;
    TSaveFile FFile;
    std::shared_ptr<TFrameSurvey> FSurvey;
    std::shared_ptr<const TFrameSurvey> FTakenSurvey;
    std::shared_ptr<const TBitmap> FSurveyedLast;  // the frame surveyed last, for the changes
    bool FCountingChanges = false;  // the colors of the last frame surveyed are counted when they go
    bool FChangesLittle = true;     // the last frame surveyed changed less than half of its pixels
    std::uint64_t FSurveyedTime = 0;  // hundredths of a second of the frames counted by their changes
    mutable std::once_flag FSurveyEnded;
    mutable std::once_flag FPaletteMade;
    mutable TPalette FPalette;
    // Its nearest entries, found by one frame's reduction for the next ones.
    mutable std::unique_ptr<TSharedNearest> FNearest;
    std::filesystem::path FScratchFolder;
    std::unique_ptr<TGIFImage> FImage;  // the settings and the logical screen; it holds no frame
    std::shared_ptr<const TBitmap> FPrevious;  // for AddFrame
    int FAdded = 0;
    std::unique_ptr<TGIFSubImage> FLast;  // the last kept frame as added: the next merges with it

    bool FOptimizing = true;
    std::optional<TOutput> FOptimized;
    std::unique_ptr<TGIFSubImage> FReference;  // the frame before, optimized but not yet merged
    std::unique_ptr<TGIFSubImage> FPending;    // kept by the optimization; its delay may still grow
    int FSurvivors = 0;                        // frames the optimization kept, FPending among them
    // The frames as added: kept aside while the optimization may yet fail, written once it has.
    std::unique_ptr<TFrameSpill> FPlainSpill;
    std::optional<TOutput> FPlain;
};
