#include "export/FrameSequence.h"

#include <cmath>

#include "core/BitmapScale.h"
#include "core/Exceptions.h"
#include "recording/FrameStore.h"

THeldFrames::THeldFrames(const TFrameStore& Store) : FStore(Store)
{
    for (int Slot = 0; Slot <= Store.FrameCount; ++Slot)
        FTotal += Store.Holds(Slot) ? 1 : 0;
}

std::optional<int> THeldFrames::TakeNextSlot()
{
    for (; FSlot <= FStore.FrameCount; ++FSlot)
        if (FStore.Holds(FSlot))
            return FSlot++;
    return std::nullopt;
}

std::optional<TTimedFrame> THeldFrames::Next()
{
    const std::optional<int> Slot = TakeNextSlot();
    if (!Slot)
        return std::nullopt;
    return TTimedFrame{FStore.Frame(*Slot), FStore.FrameDelays[static_cast<std::size_t>(*Slot)]};
}

bool THeldFrames::Skip()
{
    return TakeNextSlot().has_value();
}

TScaledFrames::TScaledFrames(TFrameSequence& Frames, double Factor) : FFrames(Frames), FFactor(Factor)
{
    if (!(Factor >= SmallestFactor && Factor <= LargestFactor))
        throw Exception("a recording is scaled by a factor from 0.25 to 1");
}

std::optional<TTimedFrame> TScaledFrames::Next()
{
    std::optional<TTimedFrame> Frame = FFrames.Next();
    if (!Frame || FFactor == 1 || Frame->Frame->Empty())
        return Frame;
    if (Frame->Frame->PixelFormat() == pfDevice || Frame->Frame->PixelFormat() == pf32bit) {
        Frame->Frame = ScaledByArea(*Frame->Frame, FFactor);
    } else {
        TBitmap Grab;
        Grab.AssignAs(*Frame->Frame, pfDevice);
        Frame->Frame = ScaledByArea(Grab, FFactor);
    }
    return Frame;
}

std::optional<TTimedFrame> TFewerFrames::Next()
{
    if (!FStarted) {
        FStarted = true;
        FAhead = FFrames.Next();
        FAheadAt = 0;
    }
    if (!FAhead)
        return std::nullopt;
    TTimedFrame Kept = std::move(*FAhead);
    FAheadAt += Kept.Delay;
    FAhead = FFrames.Next();
    // Whether the frame ahead is on screen at a sampling time.
    const auto Sampled = [this] {
        if (FInterval <= 0)
            return true;
        const double Start = static_cast<double>(FAheadAt);
        return std::ceil(Start / FInterval) * FInterval < Start + static_cast<double>(FAhead->Delay);
    };
    while (FAhead && !Sampled()) {
        std::optional<TTimedFrame> After = FFrames.Next();
        if (!After)
            break;  // the one ahead is the last: it stays
        Kept.Delay += FAhead->Delay;
        FAheadAt += FAhead->Delay;
        FAhead = std::move(After);
    }
    return Kept;
}

void TFewerFrames::Rewind()
{
    FFrames.Rewind();
    FAhead.reset();
    FStarted = false;
}
