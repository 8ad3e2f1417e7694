#include "export/ExportDriver.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>

TExportProgress EstimateProgress(int Done, int Total, std::int64_t Bytes, std::chrono::steady_clock::duration Elapsed)
{
    TExportProgress Progress{Done, std::max(Total, Done), Bytes, std::nullopt, std::nullopt};
    if (Done <= 0)
        return Progress;
    const int Left = Progress.Total - Done;
    Progress.EstimatedBytes = Bytes + Bytes * Left / Done;
    Progress.TimeLeft = std::chrono::ceil<std::chrono::seconds>(Elapsed * Left / Done);
    return Progress;
}

namespace {

// Reads the frames in order and prepares them for the sink on threads of its own, a few frames
// ahead of the caller, who takes them in order. Preparing a frame needs only it and the frame
// before it, so the result is the same whatever the threads' timing. Frames read and not yet taken
// hold at most ReducingBudget bytes between them, counting the next as large as the last (but one
// frame is always read): large frames are prepared one at a time, on any number of cores.
class TReducingReader {
public:
    struct TReduced {
        std::unique_ptr<TPreparedFrame> Reduced;
        std::int32_t Delay = 0;
        std::exception_ptr Error;  // what reading or reducing the frame raised
        std::int64_t Bytes = 0;    // what it counted against the budget
    };

    TReducingReader(TFrameSequence& Frames, const TExportSink& Export, int Threads) : FFrames(Frames), FExport(Export)
    {
        const int Count = Threads > 0 ? Threads : UsableCores();
        FAhead = 2 * Count;
        for (int Thread = 0; Thread < Count; ++Thread)
            FThreads.emplace_back([this] {
                LeaveSignalsToTheCaller();
                Work();
            });
    }

    // Frames being read or reduced are finished first: a stop waits for a frame at most.
    ~TReducingReader()
    {
        {
            std::lock_guard Lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& Thread : FThreads)
            Thread.join();
    }

    // The next frame, reduced; none after the last. Raises what reading or reducing it raised.
    std::optional<TReduced> Next()
    {
        std::unique_lock Lock(FMutex);
        FChanged.wait(Lock, [this] { return FReady.contains(FHanded) || (FEnd && FHanded >= FEndAt); });
        const auto Found = FReady.find(FHanded);
        if (Found == FReady.end())
            return std::nullopt;
        TReduced Reduced = std::move(Found->second);
        FReady.erase(Found);
        ++FHanded;
        FHeldBytes -= Reduced.Bytes;
        Lock.unlock();
        FChanged.notify_all();
        if (Reduced.Error)
            std::rethrow_exception(Reduced.Error);
        return Reduced;
    }

private:
    void Work()
    {
        for (;;) {
            std::unique_lock Lock(FMutex);
            FChanged.wait(Lock, [this] {
                return FStop || FEnd || (FFetched - FHanded < FAhead && (FFetched == FHanded || FHeldBytes + FLastBytes <= ReducingBudget));
            });
            if (FStop || FEnd)
                return;
            // Read under the lock: the sequence hands its frames out one at a time, in order.
            const int Sequence = FFetched++;
            std::optional<TTimedFrame> Frame;
            try {
                Frame = FFrames.Next();
            } catch (...) {
                FReady.emplace(Sequence, TReduced{{}, 0, std::current_exception()});
                EndAt(Sequence + 1);
                return;
            }
            if (!Frame) {
                EndAt(Sequence);
                return;
            }
            std::shared_ptr<const TBitmap> Previous = std::exchange(FPrevious, Frame->Frame);
            const std::int64_t Bytes = ReducingBytes(*Frame->Frame, FExport.PreparingBytesPerPixel());
            FHeldBytes += Bytes;
            FLastBytes = Bytes;  // the next frame is likely as large
            Lock.unlock();

            TReduced Reduced{{}, Frame->Delay, nullptr, Bytes};
            try {
                Reduced.Reduced = FExport.Prepare(std::move(Previous), Frame->Frame);
            } catch (...) {
                Reduced.Error = std::current_exception();
            }
            Frame.reset();
            Lock.lock();
            FReady.emplace(Sequence, std::move(Reduced));
            Lock.unlock();
            FChanged.notify_all();
        }
    }

    // With the lock held: no frame at Sequence or after.
    void EndAt(int Sequence)
    {
        FEnd = true;
        FEndAt = Sequence;
        FChanged.notify_all();
    }

    // What preparing a frame holds (for a GIF: the frame, its copy in 24 bits and the reduced
    // bitmap).
    static std::int64_t ReducingBytes(const TBitmap& Frame, int BytesPerPixel)
    {
        return static_cast<std::int64_t>(Frame.Width()) * Frame.Height() * BytesPerPixel;
    }
    static constexpr std::int64_t ReducingBudget = std::int64_t{256} << 20;

    TFrameSequence& FFrames;
    const TExportSink& FExport;
    int FAhead = 2;
    std::int64_t FHeldBytes = 0;  // of the frames read and not yet taken
    std::int64_t FLastBytes = 0;  // of the frame read last
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::shared_ptr<const TBitmap> FPrevious;
    std::map<int, TReduced> FReady;
    int FFetched = 0;
    int FHanded = 0;
    bool FEnd = false;
    int FEndAt = 0;
    bool FStop = false;
    std::vector<std::thread> FThreads;  // last: the threads start once all the rest is there
};

} // namespace

void LeaveSignalsToTheCaller()
{
    sigset_t Signals;
    sigfillset(&Signals);
    for (const int Fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&Signals, Fault);
    pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
}

int UsableCores()
{
    cpu_set_t Cores;
    CPU_ZERO(&Cores);
    if (sched_getaffinity(0, sizeof(Cores), &Cores) == 0)
        return std::max(1, CPU_COUNT(&Cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

bool ExportFrames(TFrameSequence& Frames, TExportSink& Export, const TExportCallbacks& Callbacks)
{
    const auto StopIfAsked = [&Callbacks] {
        if (Callbacks.CancelRequested && Callbacks.CancelRequested())
            throw EExportCancelled();
    };
    StopIfAsked();
    const auto Started = std::chrono::steady_clock::now();
    if (Export.NeedsSurvey()) {
        while (std::optional<TTimedFrame> Frame = Frames.Next()) {
            StopIfAsked();
            Export.Survey(std::move(Frame->Frame), Frame->Delay);
        }
        Frames.Rewind();
    }
    TReducingReader Reader(Frames, Export, Callbacks.ReducingThreads);
    int Done = 0;
    for (;;) {
        StopIfAsked();
        std::optional<TReducingReader::TReduced> Next = Reader.Next();
        if (!Next)
            break;
        Export.Add(std::move(Next->Reduced), Next->Delay);
        ++Done;
        if (Callbacks.FrameDone)
            Callbacks.FrameDone(EstimateProgress(Done, Frames.Total(), Export.BytesWritten(), std::chrono::steady_clock::now() - Started));
    }
    StopIfAsked();
    return Done > 0 && Export.Finish();
}
