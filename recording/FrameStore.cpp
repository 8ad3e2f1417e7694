#include "recording/FrameStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/BitmapCompare.h"

namespace {

// Frames waiting for the writing thread are held in this many reused buffers at most; a grab
// that finds none free waits for one, so a slow disk cannot make the recorder grow without end.
constexpr std::size_t MaxBuffers = 8;
// Frames decoded for the editor and the export, kept for their next reader.
constexpr std::size_t DecodedKept = 3;
// A grab is kept as the rows that changed from the frame before when they are at most half of it,
// in chains of at most this many, so that reading any frame back stays quick.
constexpr int MaxDepth = 24;

// Into gets From's pixels: copied into the pixels it has when both are laid out alike, else anew.
void CopyBitmapInto(const TBitmap& From, TBitmap& Into)
{
    if (!From.Bits().empty() && !IsPalettedFormat(From.PixelFormat()) && Into.Width() == From.Width() &&
        Into.Height() == From.Height() && Into.PixelFormat() == From.PixelFormat())
        std::memcpy(Into.Scanline(0), From.Scanline(0), From.Bits().size());
    else
        Into.Assign(From);
}

} // namespace

std::filesystem::path RecordingFolder()
{
    // A relative XDG_CACHE_HOME is invalid and ignored, as the base directory rules say.
    const char* Cache = std::getenv("XDG_CACHE_HOME");
    if (Cache != nullptr && Cache[0] == '/')
        return std::filesystem::path(Cache) / "morvak";
    const char* Home = std::getenv("HOME");
    if (Home != nullptr && Home[0] == '/')
        return std::filesystem::path(Home) / ".cache" / "morvak";
    return {};
}

TFrameStore::TFrameStore(std::filesystem::path Folder) : FFolder(std::move(Folder)), FSlots(Slots) {}

TFrameStore::~TFrameStore()
{
    StopWriter();
    // The recording ended as it should: its file goes.
    if (FFile)
        FFile->Remove();
}

void TFrameStore::StopWriter()
{
    {
        std::lock_guard Lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    if (FWriter.joinable())
        FWriter.join();
}

bool TFrameStore::Holds(int Slot) const
{
    return Slot >= 0 && Slot < Slots && FSlots[static_cast<std::size_t>(Slot)].Held;
}

int TFrameStore::FrameWidth(int Slot) const
{
    return Holds(Slot) ? FSlots[static_cast<std::size_t>(Slot)].Width : 0;
}

int TFrameStore::FrameHeight(int Slot) const
{
    return Holds(Slot) ? FSlots[static_cast<std::size_t>(Slot)].Height : 0;
}

std::shared_ptr<const TBitmap> TFrameStore::Frame(int Slot) const
{
    return Holds(Slot) ? Decode(Slot) : nullptr;
}

std::shared_ptr<const TBitmap> TFrameStore::Decode(int Slot) const
{
    std::unique_lock Lock(FLock);
    const TSlot Kept = FSlots[static_cast<std::size_t>(Slot)];
    if (Kept.InMemory && Kept.Base == 0)
        return Kept.InMemory;
    for (auto Decoded = FDecoded.begin(); Decoded != FDecoded.end(); ++Decoded) {
        if (Decoded->Slot == Slot) {
            TDecoded Found = *Decoded;
            FDecoded.erase(Decoded);
            FDecoded.push_front(Found);
            return Found.Frame;
        }
    }
    const TRecordingFile* File = FFile.get();
    Lock.unlock();
    // Only this thread replaces or removes the file, so it outlives the read.
    const std::shared_ptr<const TBitmap> Base = Kept.Base != 0 ? Decode(Kept.Base) : nullptr;
    std::shared_ptr<const TBitmap> Read;
    if (Kept.InMemory) {
        // Rows not written (yet): onto a copy of the frame they change.
        auto Joined = std::make_shared<TBitmap>();
        Joined->Assign(*Base);
        if (Kept.Rows > 0)
            std::memcpy(Joined->Scanline(Kept.Top), Kept.InMemory->Scanline(Kept.Top),
                        static_cast<std::size_t>(Joined->RowBytes()) * static_cast<std::size_t>(Kept.Rows));
        Read = std::move(Joined);
    } else {
        Read = File->ReadFrame(Kept.Where, Base.get());
    }
    FDecoded.push_front({Slot, Read});
    if (FDecoded.size() > DecodedKept)
        FDecoded.pop_back();
    return Read;
}

void TFrameStore::Clear()
{
    Flush();
    {
        std::lock_guard Lock(FLock);
        if (FFile)
            FFile->Remove();
        FFile.reset();
        FFailure.reset();
    }
    for (int Slot = 0; Slot <= FrameCount; ++Slot) {
        FSlots[static_cast<std::size_t>(Slot)] = TSlot{};
        FrameDelays[static_cast<std::size_t>(Slot)] = 0;
    }
    FLast.reset();
    FDecoded.clear();
    FrameCount = 0;
}

void TFrameStore::ThrowIfFailed() const
{
    if (FFailure)
        throw *FFailure;
}

void TFrameStore::OpenFileLocked(std::unique_lock<std::mutex>&)
{
    const std::filesystem::path Folder = FFolder.empty() ? RecordingFolder() : FFolder;
    if (Folder.empty())
        throw ERecordingStopped("~/.cache/morvak", "HOME is not set");
    try {
        FFile = TRecordingFile::Create(Folder);
    } catch (const ERecordingWriteError& Error) {
        throw ERecordingStopped(Folder, Error.Reason);
    }
    StartWriterLocked();
}

void TFrameStore::StartWriterLocked()
{
    if (!FWriter.joinable()) {
        FStopping = false;
        FWriter = std::thread([this] { WriteJobs(); });
    }
}

void TFrameStore::Prepare()
{
    std::unique_lock Lock(FLock);
    ThrowIfFailed();
    if (!FFile)
        OpenFileLocked(Lock);
}

void TFrameStore::Enqueue(TJob Job)
{
    {
        std::lock_guard Lock(FLock);
        if (!FFile)
            return;  // nothing recorded on disk yet: nothing to follow
        FJobs.push_back(std::move(Job));
    }
    FChanged.notify_all();
}

std::shared_ptr<TBitmap> TFrameStore::SpareBuffer(const TBitmap& Like, std::unique_lock<std::mutex>& Lock)
{
    for (;;) {
        ThrowIfFailed();
        // A buffer only this list holds is free: the writer, the last frame and every slot let go.
        std::shared_ptr<TBitmap>* Free = nullptr;
        for (auto& Buffer : FBuffers) {
            if (Buffer.use_count() != 1)
                continue;
            if (Buffer->Width() == Like.Width() && Buffer->Height() == Like.Height() && Buffer->PixelFormat() == Like.PixelFormat())
                return Buffer;
            Free = &Buffer;
        }
        if (Free != nullptr) {
            *Free = std::make_shared<TBitmap>(Like.Width(), Like.Height(), Like.PixelFormat());
            return *Free;
        }
        if (FBuffers.size() < MaxBuffers)
            return FBuffers.emplace_back(std::make_shared<TBitmap>(Like.Width(), Like.Height(), Like.PixelFormat()));
        FChanged.wait(Lock);
    }
}

namespace {

// The rows from Top to Bottom are the first and the last in which two frames of one size and
// format differ; Top is past the end when none does.
struct TChangedRows {
    int Top, Bottom;
};

TChangedRows ChangedRows(const TBitmap& Now, const TBitmap& Before)
{
    const auto RowBytes = static_cast<std::size_t>(Now.RowBytes());
    int Top = 0, Bottom = Now.Height() - 1;
    while (Top < Now.Height() && std::memcmp(Now.Scanline(Top), Before.Scanline(Top), RowBytes) == 0)
        ++Top;
    while (Bottom > Top && std::memcmp(Now.Scanline(Bottom), Before.Scanline(Bottom), RowBytes) == 0)
        --Bottom;
    return {Top, Bottom};
}

bool SameLayout(const TBitmap& A, const TBitmap& B)
{
    return A.Width() == B.Width() && A.Height() == B.Height() && A.PixelFormat() == B.PixelFormat() && !IsPalettedFormat(A.PixelFormat());
}

} // namespace

TFrameStore::TAdded TFrameStore::Add(const TBitmap& Grab)
{
    const auto Last = static_cast<std::size_t>(FrameCount);
    {
        std::lock_guard Lock(FLock);
        ThrowIfFailed();
    }
    const TBitmap* LastFrame = FSlots[Last].Held ? FLast.get() : nullptr;
    // One pass over the rows tells an identical grab (as SameBitmap would) and what changed in a
    // new one.
    const bool Comparable = LastFrame != nullptr && SameLayout(Grab, *LastFrame) && !Grab.Bits().empty();
    const TChangedRows Changed = Comparable ? ChangedRows(Grab, *LastFrame) : TChangedRows{0, Grab.Height() - 1};
    if (Comparable ? Changed.Top == Grab.Height() : SameBitmap(Grab, LastFrame)) {
        FrameDelays[Last] += GrabInterval;
        Enqueue({TRecordingFile::TRecordType::Delay, FrameCount, FrameDelays[Last], nullptr});
        return TAdded::LastFrameLonger;
    }
    if (FrameCount >= MaxFrames)
        return TAdded::StoreFull;

    // Of a grab the size of the frame before, only the rows from the first to the last that
    // differ are kept, when they are at most half of it: typing changes a line or two.
    TJob Job{TRecordingFile::TRecordType::Frame, FrameCount + 1, 0, nullptr};
    const int Rows = Changed.Bottom - Changed.Top + 1;
    const bool OnlyRows = Comparable && FSlots[Last].Depth < MaxDepth && 2 * Rows <= Grab.Height();
    std::shared_ptr<TBitmap> Buffer;
    {
        std::unique_lock Lock(FLock);
        if (!FFile)
            OpenFileLocked(Lock);
        Buffer = IsPalettedFormat(Grab.PixelFormat()) ? std::make_shared<TBitmap>() : SpareBuffer(Grab, Lock);
    }
    // Out of the lock: the writer goes on meanwhile. The rows go into a reused buffer the
    // frame's size, at their own place: no memory is handed out per grab.
    const auto RowBytes = static_cast<std::size_t>(Grab.RowBytes());
    if (OnlyRows) {
        const std::size_t Bytes = RowBytes * static_cast<std::size_t>(Rows);
        std::memcpy(Buffer->Scanline(Changed.Top), Grab.Scanline(Changed.Top), Bytes);
        std::memcpy(FLast->Scanline(Changed.Top), Grab.Scanline(Changed.Top), Bytes);
        Job.Base = FrameCount;
        Job.Top = Changed.Top;
        Job.Rows = Rows;
    } else {
        CopyBitmapInto(Grab, *Buffer);
        if (!FLast)
            FLast = std::make_unique<TBitmap>();
        CopyBitmapInto(Grab, *FLast);
    }

    ++FrameCount;
    // A new frame has been on screen for one grab already.
    FrameDelays[static_cast<std::size_t>(FrameCount)] = GrabInterval;
    {
        std::lock_guard Lock(FLock);
        TSlot& Kept = FSlots[static_cast<std::size_t>(FrameCount)];
        const int Depth = Job.Base != 0 ? FSlots[static_cast<std::size_t>(Job.Base)].Depth + 1 : 0;
        Kept = TSlot{{}, Grab.Width(), Grab.Height(), true, Buffer, Job.Base, Depth, Job.Top, Job.Rows};
        Job.Frame = Buffer;
        FJobs.push_back(std::move(Job));
    }
    FChanged.notify_all();
    return TAdded::NewFrame;
}

void TFrameStore::Put(int Slot, const TBitmap& Frame)
{
    auto Copy = std::make_shared<TBitmap>();
    Copy->Assign(Frame);
    {
        std::unique_lock Lock(FLock);
        ThrowIfFailed();
        if (!FFile)
            OpenFileLocked(Lock);
        FSlots[static_cast<std::size_t>(Slot)] = TSlot{{}, Frame.Width(), Frame.Height(), true, Copy, 0, 0, 0, 0};
        FJobs.push_back({TRecordingFile::TRecordType::Frame, Slot, 0, Copy});
    }
    FChanged.notify_all();
    std::erase_if(FDecoded, [Slot](const TDecoded& Decoded) { return Decoded.Slot == Slot; });
    FrameCount = std::max(FrameCount, Slot);
    if (Slot == FrameCount) {
        FLast = std::make_unique<TBitmap>();
        FLast->Assign(Frame);
    }
}

void TFrameStore::Delete(int Slot)
{
    if (!Holds(Slot))
        return;
    // Only no longer shown: frames recorded after it may be kept as its rows that changed.
    FSlots[static_cast<std::size_t>(Slot)].Held = false;
    if (Slot == FrameCount)
        FLast.reset();
    Enqueue({TRecordingFile::TRecordType::Delete, Slot, 0, nullptr});
}

void TFrameStore::SetDelay(int Slot, std::int32_t Delay)
{
    FrameDelays[static_cast<std::size_t>(Slot)] = Delay;
    Enqueue({TRecordingFile::TRecordType::Delay, Slot, Delay, nullptr});
}

void TFrameStore::WriteJobs()
{
    std::unique_lock Lock(FLock);
    for (;;) {
        FChanged.wait(Lock, [this] { return FStopping || !FJobs.empty(); });
        if (FJobs.empty())
            return;
        TJob Job = FJobs.front();
        TRecordingFile* File = FFile.get();
        const bool Writable = !FFailure && File != nullptr;
        Lock.unlock();

        TFrameLocation Where;
        std::optional<ERecordingStopped> Failure;
        if (Writable) {
            try {
                switch (Job.Kind) {
                case TRecordingFile::TRecordType::Frame:
                    Where = Job.Base != 0 ? File->AppendRows(Job.Slot, *Job.Frame, Job.Base, Job.Top, Job.Rows)
                                          : File->AppendFrame(Job.Slot, *Job.Frame);
                    break;
                case TRecordingFile::TRecordType::Delay: File->SetDelay(Job.Slot, Job.Delay); break;
                case TRecordingFile::TRecordType::Delete: File->DeleteFrame(Job.Slot); break;
                case TRecordingFile::TRecordType::DelaysCountEveryGrab: File->MarkDelaysCountEveryGrab(); break;
                }
            } catch (const ERecordingWriteError& Error) {
                Failure.emplace(File->Path().parent_path(), Error.Reason);
            } catch (const std::exception& Error) {
                Failure.emplace(File->Path().parent_path(), Error.what());
            }
        }

        Lock.lock();
        if (Failure && !FFailure)
            FFailure = std::move(Failure);
        if (Writable && !Failure && Job.Kind == TRecordingFile::TRecordType::Frame) {
            // Written: the slot reads it back from the file from now on, unless the editor or a
            // New changed the slot meanwhile.
            TSlot& Kept = FSlots[static_cast<std::size_t>(Job.Slot)];
            if (Kept.InMemory == Job.Frame) {
                Kept.Where = Where;
                Kept.InMemory.reset();
            }
        }
        Job.Frame.reset();
        FJobs.pop_front();
        FChanged.notify_all();
    }
}

void TFrameStore::Flush()
{
    std::unique_lock Lock(FLock);
    FChanged.wait(Lock, [this] { return FJobs.empty(); });
}

std::filesystem::path TFrameStore::RecordingPath() const
{
    std::lock_guard Lock(FLock);
    return FFile ? FFile->Path() : std::filesystem::path();
}

int TFrameStore::FramesInMemory() const
{
    std::lock_guard Lock(FLock);
    return static_cast<int>(std::count_if(FSlots.begin(), FSlots.end(), [](const TSlot& Kept) { return Kept.InMemory != nullptr; }));
}

bool TFrameStore::Restore(const std::filesystem::path& Path)
{
    Clear();
    std::unique_ptr<TRecordingFile> File = TRecordingFile::OpenLeftBehind(Path);
    if (!File)
        return false;
    const TRecordingFile::TContents Contents = File->ReadRecords();
    // A file an earlier version wrote starts its frames at 0: until it says otherwise, each
    // frame's delay is a grab short, which the time of its first grab makes up.
    bool CountsEveryGrab = false;
    const auto CountEveryGrab = [this, &CountsEveryGrab] {
        for (int Slot = 1; Slot <= FrameCount; ++Slot)
            if (FSlots[static_cast<std::size_t>(Slot)].Where.Size != 0)
                FrameDelays[static_cast<std::size_t>(Slot)] += GrabInterval;
        CountsEveryGrab = true;
    };
    for (const TRecordingFile::TRecord& Record : Contents.Records) {
        if (Record.Type == TRecordingFile::TRecordType::DelaysCountEveryGrab) {
            if (!CountsEveryGrab)
                CountEveryGrab();
            continue;
        }
        TSlot& Kept = FSlots[static_cast<std::size_t>(Record.Slot)];
        switch (Record.Type) {
        case TRecordingFile::TRecordType::Frame: {
            const bool OnBase = Record.Base >= 1 && Record.Base < Record.Slot;
            const int Depth = OnBase ? FSlots[static_cast<std::size_t>(Record.Base)].Depth + 1 : 0;
            if (Record.Slot > FrameCount)
                FrameDelays[static_cast<std::size_t>(Record.Slot)] = CountsEveryGrab ? GrabInterval : 0;
            Kept = TSlot{Record.Where, Record.Width, Record.Height, true, nullptr, OnBase ? Record.Base : 0, Depth, 0, 0};
            break;
        }
        case TRecordingFile::TRecordType::Delay: FrameDelays[static_cast<std::size_t>(Record.Slot)] = Record.Delay; break;
        case TRecordingFile::TRecordType::Delete: Kept.Held = false; break;
        case TRecordingFile::TRecordType::DelaysCountEveryGrab: break;
        }
        FrameCount = std::max(FrameCount, Record.Slot);
    }
    if (!CountsEveryGrab) {
        CountEveryGrab();
        // The frames recorded from now on start at a grab interval: the file says so, so that a
        // later restore counts them as they were made.
        try {
            File->MarkDelaysCountEveryGrab();
        } catch (const ERecordingWriteError&) {
            // A full disk: recording into this file will fail and say so; what is restored stands.
        }
    }
    {
        std::unique_lock Lock(FLock);
        FFile = std::move(File);
        StartWriterLocked();
    }
    if (const std::shared_ptr<const TBitmap> Last = Frame(FrameCount)) {
        FLast = std::make_unique<TBitmap>();
        FLast->Assign(*Last);
    }
    return true;
}

bool LengthenIfSame(const TBitmap& Grab, const TBitmap* Last, std::int32_t& LastDelay)
{
    if (!SameBitmap(Grab, Last))
        return false;
    LastDelay += GrabInterval;
    return true;
}
