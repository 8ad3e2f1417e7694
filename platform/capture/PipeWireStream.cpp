#include "platform/capture/PipeWireStream.h"
#include "platform/capture/StreamMapping.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <spa/utils/result.h>

#include "core/Exceptions.h"

struct TPipeWireStream::TState {
    pw_thread_loop* Loop = nullptr;
    pw_context* Context = nullptr;
    pw_core* Core = nullptr;
    pw_stream* Stream = nullptr;
    spa_hook CoreListener{};
    spa_hook StreamListener{};
    // The negotiated format, known on PipeWire's thread only.
    spa_video_format Format = SPA_VIDEO_FORMAT_UNKNOWN;
    int NegotiatedWidth = 0;
    int NegotiatedHeight = 0;

    // Written on PipeWire's thread: the frame being copied, then swapped with the latest.
    std::vector<std::uint8_t> Incoming;
    mutable std::mutex Lock;
    std::condition_variable FrameCame;
    std::vector<std::uint8_t> Latest;  // four bytes a pixel, blue first, the fourth byte 0
    int Width = 0;
    int Height = 0;
    long long Frames = 0;
    bool HasEnded = false;
    std::string EndReason;

    ~TState()
    {
        if (Loop != nullptr)
            pw_thread_loop_stop(Loop);
        if (Stream != nullptr)
            pw_stream_destroy(Stream);
        if (Core != nullptr)
            pw_core_disconnect(Core);
        if (Context != nullptr)
            pw_context_destroy(Context);
        if (Loop != nullptr)
            pw_thread_loop_destroy(Loop);
    }

    void End(const std::string& Reason)
    {
        const std::lock_guard Guard(Lock);
        if (!HasEnded) {
            HasEnded = true;
            EndReason = Reason;
        }
        FrameCame.notify_all();
    }
};

namespace {

void OnStreamStateChanged(void* Data, pw_stream_state, pw_stream_state State, const char* Error)
{
    auto* Stream = static_cast<TPipeWireStream::TState*>(Data);
    if (State == PW_STREAM_STATE_ERROR)
        Stream->End(Error != nullptr ? Error : "the stream failed");
    else if (State == PW_STREAM_STATE_UNCONNECTED)
        Stream->End("the stream was disconnected");
}

void OnStreamParamChanged(void* Data, std::uint32_t Id, const spa_pod* Param)
{
    auto* State = static_cast<TPipeWireStream::TState*>(Data);
    if (Param == nullptr || Id != SPA_PARAM_Format)
        return;
    std::uint32_t MediaType = 0;
    std::uint32_t MediaSubtype = 0;
    if (spa_format_parse(Param, &MediaType, &MediaSubtype) < 0 || MediaType != SPA_MEDIA_TYPE_video ||
        MediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw Info{};
    if (spa_format_video_raw_parse(Param, &Info) < 0)
        return;
    State->Format = Info.format;
    State->NegotiatedWidth = static_cast<int>(Info.size.width);
    State->NegotiatedHeight = static_cast<int>(Info.size.height);

    // Buffers in memory this process can map, and the part of the frame that holds the picture.
    std::uint8_t Buffer[512];
    spa_pod_builder Builder = SPA_POD_BUILDER_INIT(Buffer, sizeof Buffer);
    const spa_pod* Params[2];
    // Few buffers: each is a whole screen, mapped into this process, and only the latest is read.
    Params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &Builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(3, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    Params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &Builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(State->Stream, Params, 2);
}

// Copies one frame into Target as blue, green, red, 0, whatever order the stream sends.
void CopyFrame(const std::uint8_t* Pixels, int Stride, int Width, int Height, spa_video_format Format,
               std::vector<std::uint8_t>& Target)
{
    const bool RedFirst = Format == SPA_VIDEO_FORMAT_RGBx || Format == SPA_VIDEO_FORMAT_RGBA;
    Target.resize(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4);
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* From = Pixels + static_cast<std::ptrdiff_t>(Y) * Stride;
        std::uint8_t* To = Target.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) * 4;
        for (int X = 0; X < Width; ++X, From += 4, To += 4) {
            To[0] = RedFirst ? From[2] : From[0];
            To[1] = From[1];
            To[2] = RedFirst ? From[0] : From[2];
            To[3] = 0;
        }
    }
}

void OnStreamProcess(void* Data)
{
    auto* State = static_cast<TPipeWireStream::TState*>(Data);
    // Only the newest buffer matters; older ones go straight back.
    pw_buffer* Newest = nullptr;
    while (pw_buffer* Next = pw_stream_dequeue_buffer(State->Stream)) {
        if (Newest != nullptr)
            pw_stream_queue_buffer(State->Stream, Newest);
        Newest = Next;
    }
    if (Newest == nullptr)
        return;
    const spa_buffer* Buffer = Newest->buffer;
    const spa_data* Plane = Buffer->n_datas > 0 ? &Buffer->datas[0] : nullptr;
    if (Plane != nullptr && Plane->data != nullptr && Plane->chunk != nullptr) {
        // The chunk and the crop lie in memory the compositor shares and may change under us:
        // each field is read once, and only those copies are checked and used.
        const volatile spa_chunk* Shared = Plane->chunk;
        const TBufferChunk Chunk{Plane->maxsize, Shared->offset, Shared->size, Shared->stride};
        const std::int32_t Flags = Shared->flags;
        std::optional<TBufferCrop> Crop;
        if (const auto* Meta = static_cast<const volatile spa_meta_region*>(
                spa_buffer_find_meta_data(Buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
            Crop = TBufferCrop{Meta->region.position.x, Meta->region.position.y, Meta->region.size.width, Meta->region.size.height};
        }
        // A buffer without pixels (only the pointer moved, or a corrupted frame) keeps the latest.
        const std::optional<TBufferFrame> Frame =
            Chunk.Size > 0 && (Flags & SPA_CHUNK_FLAG_CORRUPTED) == 0
                ? FrameInBuffer(Chunk, Crop, {State->NegotiatedWidth, State->NegotiatedHeight})
                : std::nullopt;
        if (Frame) {
            const auto* Pixels = static_cast<const std::uint8_t*>(Plane->data) + Frame->Start;
            CopyFrame(Pixels, static_cast<int>(Frame->Stride), Frame->Size.Width, Frame->Size.Height, State->Format, State->Incoming);
            const std::lock_guard Guard(State->Lock);
            State->Latest.swap(State->Incoming);
            State->Width = Frame->Size.Width;
            State->Height = Frame->Size.Height;
            ++State->Frames;
            State->FrameCame.notify_all();
        }
    }
    pw_stream_queue_buffer(State->Stream, Newest);
}

void OnCoreError(void* Data, std::uint32_t Id, int, int Result, const char* Message)
{
    auto* State = static_cast<TPipeWireStream::TState*>(Data);
    if (Id == PW_ID_CORE)
        State->End(Message != nullptr ? Message : spa_strerror(Result));
}

const pw_stream_events StreamEvents = [] {
    pw_stream_events Events{};
    Events.version = PW_VERSION_STREAM_EVENTS;
    Events.state_changed = OnStreamStateChanged;
    Events.param_changed = OnStreamParamChanged;
    Events.process = OnStreamProcess;
    return Events;
}();

const pw_core_events CoreEvents = [] {
    pw_core_events Events{};
    Events.version = PW_VERSION_CORE_EVENTS;
    Events.error = OnCoreError;
    return Events;
}();

} // namespace

TPipeWireStream::TPipeWireStream(int RemoteFd, unsigned Node, int MaxFramesPerSecond) : FState(std::make_unique<TState>())
{
    pw_init(nullptr, nullptr);
    TState& State = *FState;
    State.Loop = pw_thread_loop_new("morvak-screen", nullptr);
    if (State.Loop != nullptr)
        State.Context = pw_context_new(pw_thread_loop_get_loop(State.Loop), nullptr, 0);
    if (State.Context == nullptr || pw_thread_loop_start(State.Loop) < 0) {
        // The remote is ours until PipeWire takes it over.
        if (RemoteFd >= 0)
            ::close(RemoteFd);
        throw Exception("cannot start PipeWire's thread");
    }
    pw_thread_loop_lock(State.Loop);
    State.Core = RemoteFd >= 0 ? pw_context_connect_fd(State.Context, RemoteFd, nullptr, 0)
                               : pw_context_connect(State.Context, nullptr, 0);
    if (State.Core == nullptr) {
        const std::string Reason = std::strerror(errno);
        pw_thread_loop_unlock(State.Loop);
        throw Exception("cannot connect to PipeWire: " + Reason);
    }
    pw_core_add_listener(State.Core, &State.CoreListener, &CoreEvents, &State);
    State.Stream = pw_stream_new(State.Core, "Morvak screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (State.Stream == nullptr) {
        pw_thread_loop_unlock(State.Loop);
        throw Exception("cannot make a PipeWire stream");
    }
    pw_stream_add_listener(State.Stream, &State.StreamListener, &StreamEvents, &State);

    // 32-bit pixels of any size; a frame only when the screen changed, at most MaxFramesPerSecond.
    std::uint8_t Buffer[1024];
    spa_pod_builder Builder = SPA_POD_BUILDER_INIT(Buffer, sizeof Buffer);
    spa_rectangle DefaultSize{1920, 1080};
    spa_rectangle SmallestSize{1, 1};
    spa_rectangle LargestSize{16384, 16384};
    spa_fraction Variable{0, 1};
    spa_fraction Most{static_cast<std::uint32_t>(MaxFramesPerSecond), 1};
    spa_fraction Least{0, 1};
    const spa_pod* Params[1];
    Params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &Builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&DefaultSize, &SmallestSize, &LargestSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&Variable), SPA_FORMAT_VIDEO_maxFramerate,
        SPA_POD_CHOICE_RANGE_Fraction(&Most, &Least, &Most)));
    const int Result = pw_stream_connect(State.Stream, PW_DIRECTION_INPUT, Node,
                                         static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                         Params, 1);
    pw_thread_loop_unlock(State.Loop);
    if (Result < 0)
        throw Exception(std::string("cannot connect to the screen's PipeWire stream: ") + spa_strerror(Result));
}

TPipeWireStream::~TPipeWireStream() = default;

bool TPipeWireStream::WaitForFirstFrame(std::chrono::milliseconds Timeout)
{
    std::unique_lock Guard(FState->Lock);
    FState->FrameCame.wait_for(Guard, Timeout, [this] { return FState->Frames > 0 || FState->HasEnded; });
    return FState->Frames > 0;
}

TStreamSize TPipeWireStream::FrameSize() const
{
    const std::lock_guard Guard(FState->Lock);
    return TStreamSize{FState->Width, FState->Height};
}

long long TPipeWireStream::FramesReceived() const
{
    const std::lock_guard Guard(FState->Lock);
    return FState->Frames;
}

bool TPipeWireStream::Ended(std::string* Reason) const
{
    const std::lock_guard Guard(FState->Lock);
    if (FState->HasEnded && Reason != nullptr)
        *Reason = FState->EndReason;
    return FState->HasEnded;
}

bool TPipeWireStream::DrawInto(const TRect& Area, const TRect& Layout, TBitmap& Target) const
{
    const std::lock_guard Guard(FState->Lock);
    if (FState->Frames == 0)
        return false;
    const TStreamSize Size{FState->Width, FState->Height};
    if (const auto Piece = MapToStream(Area, TStreamPlacement{Layout, Size}))
        SampleFrame(FState->Latest.data(), Size, Piece->Source, Target, Piece->Region);
    return true;
}
