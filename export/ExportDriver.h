#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/Exceptions.h"
#include "export/ExportSink.h"
#include "export/FrameSequence.h"

// Raised by ExportFrames when its caller asked it to stop.
class EExportCancelled : public Exception {
public:
    EExportCancelled() : Exception("the export was cancelled") {}
};

// Where an export stands, for the progress shown.
struct TExportProgress {
    int Done = 0;   // frames added
    int Total = 0;  // frames there are at most
    std::int64_t Bytes = 0;  // written so far
    // The final size and the time left, both guessed from the frames done; none before the first.
    std::optional<std::int64_t> EstimatedBytes;
    std::optional<std::chrono::seconds> TimeLeft;
    // Which attempt this is, where an export is made again to fit a size limit.
    int Attempt = 1;
};

// The progress after Done of Total frames, with Bytes written in Elapsed: the frames still to come
// are taken to cost what the frames done cost on average.
TExportProgress EstimateProgress(int Done, int Total, std::int64_t Bytes, std::chrono::steady_clock::duration Elapsed);

struct TExportCallbacks {
    // After each frame, on the thread that called ExportFrames.
    std::function<void(const TExportProgress&)> FrameDone;
    // Asked before each frame and before the file is put in place: true stops the export with
    // EExportCancelled, and no file is written.
    std::function<bool()> CancelRequested;
    // Threads that reduce frames while the calling thread optimizes and writes them: 0, one for
    // each usable core.
    int ReducingThreads = 0;
};

// The cores this process may run on (its CPU affinity, as taskset sets it), at least 1.
int UsableCores();

// For the threads an export starts, called first on each: signals to the process are the
// caller's, and stay with its thread, where they may interrupt a write blocked on a pipe.
void LeaveSignalsToTheCaller();

// Hands every frame of Frames to Sink in order (prepared ahead on other threads, a few frames at
// most), then has it finish the file; a sink that needs a survey of every frame first reads
// Frames twice. False, and no file written, when nothing was left to write.
bool ExportFrames(TFrameSequence& Frames, TExportSink& Sink, const TExportCallbacks& Callbacks = {});
