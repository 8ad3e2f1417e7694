#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/Bitmap.h"
#include "core/Exceptions.h"
#include "core/Graphic.h"
#include "recording/FrameStore.h"

// Raised for an edit that cannot be made as asked (a crop outside the frames, a width larger
// than the frames); nothing is changed.
class EEditRefused : public Exception {
public:
    using Exception::Exception;
};

// Raised when an edit was stopped through TFrameEditor::Progress; nothing is changed.
class EEditCancelled : public Exception {
public:
    EEditCancelled() : Exception("the edit was cancelled") {}
};

// The editor's changes to a recording, each one step that Undo takes back and Redo makes again.
// Every change goes through the store: a picture made of a frame (cropped, scaled, blurred, drawn
// on) is written to the recording file like a grab, and what it replaced stays there, so that a
// step costs memory only for its list of slots, never for pixels, and frames are read one at a
// time. The steps belong to one recording: once the store holds another (a new recording, a
// restore), they are forgotten.
//
// Slots are the store's; "frames" are the slots it holds. Delays are hundredths of a second.
class TFrameEditor {
public:
    // The steps kept: the oldest goes when another is made.
    static constexpr std::size_t StepsKept = 100;
    // The least delay a scaled delay keeps: a browser shows a GIF frame of less than 2 hundredths
    // for 10.
    static constexpr std::int32_t ShortestDelay = 2;
    static constexpr std::int32_t LongestDelay = 65535;

    explicit TFrameEditor(TFrameStore& Store) : FStore(Store) {}

    // The slots of the frames shown, in order.
    std::vector<int> Frames() const;

    void Delete(const std::vector<int>& Slots);
    // Delay within 0 and LongestDelay.
    void SetDelay(const std::vector<int>& Slots, std::int32_t Delay);
    // Each delay times Factor, rounded, within ShortestDelay and LongestDelay.
    void ScaleDelays(const std::vector<int>& Slots, double Factor);
    // Deletes the frames at the start that show no more than Threshold (0 to 1) of their pixels
    // changed in the frame after them, and those at the end likewise against the frame before
    // (a pixel changes when a channel moves by more than 8); one frame always stays. With
    // KeepTime the time of a frame deleted at the start goes to the frame after it, at the end
    // to the one before. Returns how many went.
    int TrimStillEnds(double Threshold, bool KeepTime);

    // Every frame cut to Area (in its own pixels; cut to the frame). Refused when Area lies
    // outside every frame.
    void Crop(const TRect& Area);
    // Every frame shrunk to Width pixels, its height in proportion, each pixel the mean of the
    // area it covers. Refused for a width of less than 1 or more than the widest frame's.
    void ScaleToWidth(int Width);
    // The width of the widest frame; 0 for none.
    int WidestFrame() const;
    // Area of each frame in Slots filled with its mean color (blur), or pixelated in blocks.
    void Blur(const std::vector<int>& Slots, const TRect& Area);
    void Pixelate(const std::vector<int>& Slots, const TRect& Area, int Block);
    // A picture of premultiplied ARGB (see BlendOver) laid over each frame in Slots at Left, Top.
    void Draw(const std::vector<int>& Slots, const std::vector<std::uint32_t>& Argb, int Width, int Height, int Left, int Top);

    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();

    // Told before each frame of an edit that makes pictures: done of total. False stops the edit:
    // the frames changed so far are given back, and it raises EEditCancelled.
    std::function<bool(int Done, int Total)> Progress;

private:
    // What one step changed in one slot, before and after.
    struct TChange {
        int Slot;
        bool HeldBefore, HeldAfter;
        std::int32_t DelayBefore, DelayAfter;
        int PictureBefore, PictureAfter;
    };
    using TStep = std::vector<TChange>;

    // The recording the steps belong to; forgets them when the store holds another.
    void CheckRecording() const;
    // Makes the step: the store is told, and the step kept for Undo.
    void Make(TStep Step);
    void Apply(const TStep& Step, bool Forward);
    // Takes the last step of From, undone (Forward false) or made again, and puts it on To.
    void Replay(std::deque<TStep>& From, std::deque<TStep>& To, bool Forward);
    // A picture of every frame in Slots made by Change (given a copy of the frame; false leaves
    // the frame as it is).
    void Repaint(const std::vector<int>& Slots, const std::function<bool(TBitmap&)>& Change);
    TChange Unchanged(int Slot) const;

    TFrameStore& FStore;
    mutable std::filesystem::path FRecording;
    mutable std::deque<TStep> FDone, FUndone;
};
