#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture/StreamMapping.h"

// One PipeWire video stream of a screen (a monitor the compositor shares), received on a thread
// of its own. Only the latest frame is kept: a compositor sends a frame when the screen changes,
// so the latest one is what the screen shows now.
class TPipeWireStream {
public:
    // Connects to the PipeWire remote behind RemoteFd (taken over; -1 for the user's default
    // remote) and to the stream of node Node, asking for 32-bit pixels at up to MaxFramesPerSecond.
    TPipeWireStream(int RemoteFd, unsigned Node, int MaxFramesPerSecond);
    ~TPipeWireStream();
    TPipeWireStream(const TPipeWireStream&) = delete;
    TPipeWireStream& operator=(const TPipeWireStream&) = delete;

    // Waits up to Timeout for the first frame; false when none came.
    bool WaitForFirstFrame(std::chrono::milliseconds Timeout);
    // The stream's size in its own pixels, 0 x 0 before the first frame.
    TStreamSize FrameSize() const;
    // Draws the part of Area (root coordinates) that the stream shows into Target (a device-format
    // bitmap of Area's size), the stream's monitor lying at Layout (root coordinates). False
    // before the first frame.
    bool DrawInto(const TRect& Area, const TRect& Layout, TBitmap& Target) const;
    // Set once the stream ends or fails (the compositor stopped sharing, the remote went away),
    // with PipeWire's reason.
    bool Ended(std::string* Reason = nullptr) const;
    // Frames received so far.
    long long FramesReceived() const;

    // PipeWire's callbacks reach the stream's state through this.
    struct TState;

private:
    std::unique_ptr<TState> FState;
};
