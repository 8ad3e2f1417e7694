#include "recording/FrameStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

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

std::pair<int, int> TFrameStore::ShownSize(int Slot) const
{
    if (!Holds(Slot))
        return {0, 0};
    std::lock_guard Lock(FLock);
    const TSlot& Kept = FSlots[static_cast<std::size_t>(Slot)];
    if (Kept.Picture != 0) {
        const TPicture& Made = FPictures[static_cast<std::size_t>(Kept.Picture - 1)];
        return {Made.Width, Made.Height};
    }
    return {Kept.Width, Kept.Height};
}

int TFrameStore::FrameWidth(int Slot) const
{
    return ShownSize(Slot).first;
}

int TFrameStore::FrameHeight(int Slot) const
{
    return ShownSize(Slot).second;
}

std::shared_ptr<const TBitmap> TFrameStore::Frame(int Slot) const
{
    if (!Holds(Slot))
        return nullptr;
    const int Picture = PictureShown(Slot);
    return Picture != 0 ? DecodePicture(Picture) : Decode(Slot);
}

int TFrameStore::PictureShown(int Slot) const
{
    if (Slot < 0 || Slot >= Slots)
        return 0;
    std::lock_guard Lock(FLock);
    return FSlots[static_cast<std::size_t>(Slot)].Picture;
}

std::shared_ptr<const TBitmap> TFrameStore::DecodePicture(int Picture) const
{
    std::unique_lock Lock(FLock);
    for (auto Decoded = FDecoded.begin(); Decoded != FDecoded.end(); ++Decoded)
        if (Decoded->Picture == Picture) {
            TDecoded Found = *Decoded;
            FDecoded.erase(Decoded);
            FDecoded.push_front(Found);
            return Found.Frame;
        }
    const TPicture Made = FPictures[static_cast<std::size_t>(Picture - 1)];
    if (Made.InMemory)
        return Made.InMemory;
    const TRecordingFile* File = FFile.get();
    Lock.unlock();
    // Only this thread replaces or removes the file, so it outlives the read.
    std::shared_ptr<const TBitmap> Frame = File->ReadFrame(Made.Where);
    Lock.lock();
    FDecoded.push_front({0, Frame, Picture});
    if (FDecoded.size() > DecodedKept)
        FDecoded.pop_back();
    return Frame;
}

int TFrameStore::Replace(int Slot, const TBitmap& Picture)
{
    ++FChanges;
    auto Copy = std::make_shared<TBitmap>();
    Copy->Assign(Picture);
    int Number = 0;
    {
        std::unique_lock Lock(FLock);
        // A few pictures at most wait for the writer: the rest of an edit waits for them.
        constexpr std::ptrdiff_t MostWaiting = 4;
        FChanged.wait(Lock, [this] {
            return FFailure || std::count_if(FJobs.begin(), FJobs.end(), [](const TJob& Job) { return Job.Kind == TRecordingFile::TRecordType::Picture; }) <
                                   MostWaiting;
        });
        ThrowIfFailed();
        if (!FFile)
            OpenFileLocked(Lock);
        KeepRestoredLocked();
        FPictures.push_back({{}, Copy->Width(), Copy->Height(), Copy});
        Number = static_cast<int>(FPictures.size());
        FSlots[static_cast<std::size_t>(Slot)].Picture = Number;
        TJob Job{TRecordingFile::TRecordType::Picture, Slot, 0, Copy};
        Job.Picture = Number;
        FJobs.push_back(std::move(Job));
    }
    FChanged.notify_all();
    return Number;
}

void TFrameStore::ShowPicture(int Slot, int Picture)
{
    ++FChanges;
    {
        std::lock_guard Lock(FLock);
        if (Picture < 0 || Picture > static_cast<int>(FPictures.size()))
            throw Exception("no such picture of a frame: " + std::to_string(Picture));
        FSlots[static_cast<std::size_t>(Slot)].Picture = Picture;
    }
    TJob Job{TRecordingFile::TRecordType::ShowPicture, Slot, 0, nullptr};
    Job.Picture = Picture;
    Enqueue(std::move(Job));
}

void TFrameStore::Undelete(int Slot)
{
    ++FChanges;
    TSlot& Kept = FSlots[static_cast<std::size_t>(Slot)];
    if (Kept.Held || (Kept.Where.Size == 0 && !Kept.InMemory))
        return;
    Kept.Held = true;
    Enqueue({TRecordingFile::TRecordType::Undelete, Slot, 0, nullptr});
}

std::shared_ptr<const TBitmap> TFrameStore::Decode(int Slot) const
{
    std::unique_lock Lock(FLock);
    const auto Cached = [this](int Wanted) -> std::shared_ptr<const TBitmap> {
        const TSlot& Kept = FSlots[static_cast<std::size_t>(Wanted)];
        if (Kept.InMemory && Kept.Base == 0)
            return Kept.InMemory;
        for (auto Decoded = FDecoded.begin(); Decoded != FDecoded.end(); ++Decoded) {
            if (Decoded->Picture == 0 && Decoded->Slot == Wanted) {
                TDecoded Found = *Decoded;
                FDecoded.erase(Decoded);
                FDecoded.push_front(Found);
                return Found.Frame;
            }
        }
        return nullptr;
    };
    // Down the chain of frames of rows to one at hand (a whole frame, or one decoded lately),
    // then up again frame by frame: never deeper than the store stacks rows, and no recursion.
    std::vector<int> Chain{Slot};
    std::shared_ptr<const TBitmap> Frame = Cached(Slot);
    while (!Frame && FSlots[static_cast<std::size_t>(Chain.back())].Base != 0 && Chain.size() <= static_cast<std::size_t>(MaxDepth)) {
        Chain.push_back(FSlots[static_cast<std::size_t>(Chain.back())].Base);
        Frame = Cached(Chain.back());
    }
    if (Frame)
        Chain.pop_back();
    const TRecordingFile* File = FFile.get();
    std::vector<TSlot> Steps;
    for (auto Step = Chain.rbegin(); Step != Chain.rend(); ++Step)
        Steps.push_back(FSlots[static_cast<std::size_t>(*Step)]);
    Lock.unlock();
    // Only this thread replaces or removes the file, so it outlives the reads.
    for (const TSlot& Kept : Steps) {
        if (Kept.Base != 0 && !Frame)
            throw EReadError("a frame's rows go onto a frame that is lost");
        if (Kept.InMemory) {
            // Rows not written (yet): onto a copy of the frame they change.
            auto Joined = std::make_shared<TBitmap>();
            Joined->Assign(*Frame);
            if (Kept.Rows > 0)
                std::memcpy(Joined->Scanline(Kept.Top), Kept.InMemory->Scanline(Kept.Top),
                            static_cast<std::size_t>(Joined->RowBytes()) * static_cast<std::size_t>(Kept.Rows));
            Frame = std::move(Joined);
        } else {
            Frame = File->ReadFrame(Kept.Where, Kept.Base != 0 ? Frame.get() : nullptr);
        }
    }
    FDecoded.push_front({Slot, Frame});
    if (FDecoded.size() > DecodedKept)
        FDecoded.pop_back();
    return Frame;
}

void TFrameStore::Clear()
{
    ++FChanges;
    Flush();
    {
        std::lock_guard Lock(FLock);
        if (FFile)
            FFile->Remove();
        FFile.reset();
        FFailure.reset();
        FPendingRestore.reset();
    }
    ForgetSlots();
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
    KeepRestoredLocked();  // recording on: the restored frames are kept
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
        KeepRestoredLocked();  // a change to restored frames keeps them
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

TFrameStore::TAdded TFrameStore::Add(const TBitmap& Grab, std::int32_t Delay)
{
    ++FChanges;
    const auto Last = static_cast<std::size_t>(FrameCount);
    {
        std::lock_guard Lock(FLock);
        KeepRestoredLocked();  // a grab after a restore keeps the restored frames
        ThrowIfFailed();
    }
    const TBitmap* LastFrame = FSlots[Last].Held ? FLast.get() : nullptr;
    // One pass over the rows tells an identical grab (as SameBitmap would) and what changed in a
    // new one.
    const bool Comparable = LastFrame != nullptr && SameLayout(Grab, *LastFrame) && !Grab.Bits().empty();
    const TChangedRows Changed = Comparable ? ChangedRows(Grab, *LastFrame) : TChangedRows{0, Grab.Height() - 1};
    if (Comparable ? Changed.Top == Grab.Height() : SameBitmap(Grab, LastFrame)) {
        FrameDelays[Last] += Delay;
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
    // A new frame is on screen until the next grab. The file's frame record stands for one grab
    // interval; any other delay follows it as a record of its own.
    FrameDelays[static_cast<std::size_t>(FrameCount)] = Delay;
    {
        std::lock_guard Lock(FLock);
        TSlot& Kept = FSlots[static_cast<std::size_t>(FrameCount)];
        const int Depth = Job.Base != 0 ? FSlots[static_cast<std::size_t>(Job.Base)].Depth + 1 : 0;
        Kept = TSlot{{}, Grab.Width(), Grab.Height(), true, Buffer, Job.Base, Depth, Job.Top, Job.Rows};
        Job.Frame = Buffer;
        FJobs.push_back(std::move(Job));
        if (Delay != GrabInterval)
            FJobs.push_back({TRecordingFile::TRecordType::Delay, FrameCount, Delay, nullptr});
    }
    FChanged.notify_all();
    return TAdded::NewFrame;
}

void TFrameStore::Put(int Slot, const TBitmap& Frame)
{
    ++FChanges;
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
    ++FChanges;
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
    ++FChanges;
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
                case TRecordingFile::TRecordType::Picture: Where = File->AppendPicture(Job.Slot, *Job.Frame); break;
                case TRecordingFile::TRecordType::ShowPicture: {
                    // A picture is written before any job that shows it again.
                    std::uint64_t Offset = 0;
                    if (Job.Picture != 0) {
                        std::lock_guard Lock2(FLock);
                        Offset = FPictures[static_cast<std::size_t>(Job.Picture - 1)].Where.Offset;
                    }
                    File->ShowPicture(Job.Slot, Offset);
                    break;
                }
                case TRecordingFile::TRecordType::Undelete: File->UndeleteFrame(Job.Slot); break;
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
        if (Writable && !Failure && Job.Kind == TRecordingFile::TRecordType::Picture) {
            TPicture& Made = FPictures[static_cast<std::size_t>(Job.Picture - 1)];
            Made.Where = Where;
            Made.InMemory.reset();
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
    return static_cast<int>(std::count_if(FSlots.begin(), FSlots.end(), [](const TSlot& Kept) { return Kept.InMemory != nullptr; }) +
                            std::count_if(FPictures.begin(), FPictures.end(), [](const TPicture& Made) { return Made.InMemory != nullptr; }));
}

std::optional<TFrameStore::TRestored> TFrameStore::Restore(const std::filesystem::path& Path)
{
    ++FChanges;
    Clear();
    std::unique_ptr<TRecordingFile> File = TRecordingFile::OpenLeftBehind(Path);
    if (!File)
        return std::nullopt;
    const TRecordingFile::TContents Contents = File->ReadRecords();  // a failure closes the file untouched
    TRestored Restored;
    Restored.Damaged = Contents.Damaged;
    // A file an earlier version wrote starts its frames at 0: until it says otherwise, each
    // frame's delay is a grab short, which the time of its first grab makes up.
    bool CountsEveryGrab = false;
    const auto CountEveryGrab = [this, &CountsEveryGrab] {
        for (int Slot = 1; Slot <= FrameCount; ++Slot)
            if (FSlots[static_cast<std::size_t>(Slot)].Where.Size != 0)
                FrameDelays[static_cast<std::size_t>(Slot)] += GrabInterval;
        CountsEveryGrab = true;
    };
    std::map<std::uint64_t, int> PictureAt;  // the pictures' numbers by where their records start
    for (const TRecordingFile::TRecord& Record : Contents.Records) {
        const auto Slot = static_cast<std::size_t>(Record.Slot);  // 1 to MaxSlot: the file checked it
        TSlot& Kept = FSlots[Slot];
        switch (Record.Type) {
        case TRecordingFile::TRecordType::DelaysCountEveryGrab:
            if (!CountsEveryGrab)
                CountEveryGrab();
            break;
        case TRecordingFile::TRecordType::Frame: {
            // No grab is empty: a frame of no pixels is no frame, and is not counted.
            if (Record.Width <= 0 || Record.Height <= 0) {
                Restored.Damaged = true;
                break;
            }
            int Depth = 0;
            if (Record.Base != 0) {
                // Rows go onto a frame this file holds, of their size, and no deeper than the
                // recorder ever stacks them; otherwise the frame is lost with its base.
                const TSlot& Base = FSlots[static_cast<std::size_t>(Record.Base)];
                if (Base.Where.Size == 0 || Base.Width != Record.Width || Base.Height != Record.Height || Base.Depth >= MaxDepth) {
                    Restored.Damaged = true;
                    break;
                }
                Depth = Base.Depth + 1;
            }
            if (Record.Slot > FrameCount)
                FrameDelays[Slot] = CountsEveryGrab ? GrabInterval : 0;
            Kept = TSlot{Record.Where, Record.Width, Record.Height, true, nullptr, Record.Base, Depth, 0, 0};
            FrameCount = std::max(FrameCount, Record.Slot);
            break;
        }
        case TRecordingFile::TRecordType::Delay: FrameDelays[Slot] = std::clamp(Record.Delay, 0, 65535); break;
        case TRecordingFile::TRecordType::Delete: Kept.Held = false; break;
        case TRecordingFile::TRecordType::Undelete: Kept.Held = Kept.Where.Size != 0; break;
        case TRecordingFile::TRecordType::Picture:
            // A picture of a frame the file holds; its number is its place among the pictures.
            if (Kept.Where.Size == 0 || Record.Width <= 0 || Record.Height <= 0) {
                Restored.Damaged = true;
                break;
            }
            FPictures.push_back({Record.Where, Record.Width, Record.Height, nullptr});
            PictureAt[Record.Where.Offset] = static_cast<int>(FPictures.size());
            Kept.Picture = static_cast<int>(FPictures.size());
            break;
        case TRecordingFile::TRecordType::ShowPicture:
            if (Record.Shown == 0) {
                Kept.Picture = 0;
            } else if (const auto Found = PictureAt.find(Record.Shown); Found != PictureAt.end()) {
                Kept.Picture = Found->second;
            } else {
                Restored.Damaged = true;  // a picture that was lost
            }
            break;
        }
    }
    // Delays and deletions of slots no frame reached say nothing.
    for (std::size_t Slot = static_cast<std::size_t>(FrameCount) + 1; Slot < FSlots.size(); ++Slot)
        FrameDelays[Slot] = 0;
    const bool MarkDelays = !CountsEveryGrab;
    if (MarkDelays)
        CountEveryGrab();
    {
        std::unique_lock Lock(FLock);
        FFile = std::move(File);
        FPendingRestore = TPendingRestore{Contents.End, MarkDelays};
    }
    // The last frame, which the next grab is compared with: one that does not decode is lost.
    for (int Slot = FrameCount; Slot >= 1 && !FLast; --Slot) {
        if (FSlots[static_cast<std::size_t>(Slot)].Where.Size == 0)
            continue;
        try {
            if (const std::shared_ptr<const TBitmap> Last = Decode(Slot)) {
                FLast = std::make_unique<TBitmap>();
                FLast->Assign(*Last);
            }
        } catch (const Exception&) {
            Restored.Damaged = true;
            FSlots[static_cast<std::size_t>(Slot)] = TSlot{};
        }
        if (!FLast)
            FrameCount = Slot - 1;
        else
            FrameCount = Slot;
    }
    for (int Slot = 1; Slot <= FrameCount; ++Slot)
        Restored.Frames += Holds(Slot) ? 1 : 0;
    return Restored;
}

void TFrameStore::KeepRestored()
{
    std::unique_lock Lock(FLock);
    KeepRestoredLocked();
}

void TFrameStore::KeepRestoredLocked()
{
    if (!FPendingRestore || !FFile)
        return;
    const TPendingRestore Pending = *FPendingRestore;
    FPendingRestore.reset();
    try {
        FFile->CutAfter(Pending.End);
        // The frames recorded from now on start at a grab interval: the file says so, so that a
        // later restore counts them as they were made.
        if (Pending.MarkDelays)
            FFile->MarkDelaysCountEveryGrab();
    } catch (const ERecordingWriteError& Error) {
        // A full disk: what is restored stands, and recording says why it cannot go on.
        FFailure = ERecordingStopped(FFile->Path().parent_path(), Error.Reason);
    }
    StartWriterLocked();
}

void TFrameStore::ForgetSlots()
{
    for (int Slot = 0; Slot <= FrameCount; ++Slot) {
        FSlots[static_cast<std::size_t>(Slot)] = TSlot{};
        FrameDelays[static_cast<std::size_t>(Slot)] = 0;
    }
    FLast.reset();
    FDecoded.clear();
    FPictures.clear();
    FrameCount = 0;
}

bool LengthenIfSame(const TBitmap& Grab, const TBitmap* Last, std::int32_t& LastDelay, std::int32_t Delay)
{
    if (!SameBitmap(Grab, Last))
        return false;
    LastDelay += Delay;
    return true;
}
