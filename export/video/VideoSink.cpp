#include "export/video/VideoSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "core/Exceptions.h"

namespace {

struct TFrame final : TPreparedFrame {
    std::shared_ptr<const TBitmap> Picture;
};

std::string Said(int Error)
{
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Error, Text, sizeof Text);
    return Text;
}

void Check(int Result, const char* What)
{
    if (Result < 0)
        throw EOutOfResources(std::string(What) + ": " + Said(Result));
}

} // namespace

struct TVideoSink::TCoder {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Codec = nullptr;
    AVStream* Stream = nullptr;
    AVFrame* Picture = nullptr;
    AVPacket* Packet = nullptr;
    SwsContext* Scaler = nullptr;
    int Width = 0, Height = 0;  // of the grabs; the video's are even
    bool HeaderWritten = false;
    ~TCoder()
    {
        sws_freeContext(Scaler);
        av_packet_free(&Packet);
        av_frame_free(&Picture);
        avcodec_free_context(&Codec);
        if (Format != nullptr) {
            if (Format->pb != nullptr)
                avio_closep(&Format->pb);
            avformat_free_context(Format);
        }
    }
};

TVideoSink::TVideoSink(const TSaveDestination& Destination, TContainer Container, TVideoOptions Options, std::filesystem::path ScratchFolder)
    : FFile(Destination), FContainer(Container), FOptions(Options), FScratchFolder(std::move(ScratchFolder))
{
}

TVideoSink::~TVideoSink()
{
    FCoder.reset();
    if (!FScratch.empty()) {
        std::error_code Ignored;
        std::filesystem::remove(FScratch, Ignored);
    }
}

int TVideoSink::RateFactor(TContainer Container, int Quality)
{
    if (Quality < 0)
        return Container == Mp4 ? 23 : 32;
    const int Worst = Container == Mp4 ? 51 : 63;
    return static_cast<int>(std::lround((100 - std::clamp(Quality, 0, 100)) * Worst / 100.0));
}

std::unique_ptr<TPreparedFrame> TVideoSink::Prepare(std::shared_ptr<const TBitmap>, std::shared_ptr<const TBitmap> Frame) const
{
    auto Made = std::make_unique<TFrame>();
    Made->Picture = std::move(Frame);
    return Made;
}

void TVideoSink::Open(int Width, int Height)
{
    // FFmpeg's libraries say only what went wrong: the encoders' statistics are no user's business.
    av_log_set_level(AV_LOG_ERROR);
    // A name of its own in the scratch folder: the muxer reopens it to move the index.
    const std::filesystem::path Folder = FScratchFolder.empty() ? TemporaryFolder() : FScratchFolder;
    std::string Name = (Folder / (FContainer == Mp4 ? "morvak-video-XXXXXX.mp4" : "morvak-video-XXXXXX.webm")).string();
    const int Descriptor = ::mkstemps(Name.data(), FContainer == Mp4 ? 4 : 5);
    if (Descriptor < 0)
        throw EFCreateError("Cannot create a scratch file in " + Folder.string() + ": " + std::strerror(errno));
    ::close(Descriptor);
    FScratch = Name;

    FCoder = std::make_unique<TCoder>();
    TCoder& Coder = *FCoder;
    Coder.Width = Width;
    Coder.Height = Height;
    const char* Encoders[2][2] = {{"libx264", "h264"}, {"libvpx-vp9", "vp9"}};
    const AVCodec* Found = nullptr;
    for (const char* Encoder : Encoders[FContainer == Mp4 ? 0 : 1])
        if (Found == nullptr)
            Found = avcodec_find_encoder_by_name(Encoder);
    if (Found == nullptr)
        throw EOutOfResources(FContainer == Mp4 ? "FFmpeg has no H.264 encoder here" : "FFmpeg has no VP9 encoder here");
    Check(avformat_alloc_output_context2(&Coder.Format, nullptr, FContainer == Mp4 ? "mp4" : "webm", Name.c_str()), "Cannot make the video");
    Coder.Codec = avcodec_alloc_context3(Found);
    if (Coder.Codec == nullptr)
        throw EOutOfResources("Out of memory for the video encoder");
    AVCodecContext& Codec = *Coder.Codec;
    // Even dimensions: the rest is padded with black.
    Codec.width = (Width + 1) & ~1;
    Codec.height = (Height + 1) & ~1;
    Codec.pix_fmt = AV_PIX_FMT_YUV420P;
    Codec.time_base = AVRational{1, 100};
    Codec.framerate = AVRational{10, 1};
    Codec.color_range = AVCOL_RANGE_MPEG;
    Codec.colorspace = AVCOL_SPC_BT709;
    Codec.color_primaries = AVCOL_PRI_BT709;
    Codec.color_trc = AVCOL_TRC_BT709;
    Codec.thread_count = 0;  // as many as there are cores
    if (Coder.Format->oformat->flags & AVFMT_GLOBALHEADER)
        Codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* Options = nullptr;
    if (FOptions.BitRate > 0) {
        Codec.bit_rate = FOptions.BitRate;
    } else {
        av_dict_set_int(&Options, "crf", RateFactor(FContainer, FOptions.Quality), 0);
        Codec.bit_rate = 0;  // constant quality
    }
    if (FContainer == WebM) {
        av_dict_set(&Options, "deadline", "good", 0);
        av_dict_set(&Options, "cpu-used", "4", 0);
        av_dict_set(&Options, "row-mt", "1", 0);
    } else {
        av_dict_set(&Options, "preset", "medium", 0);
    }
    const int Opened = avcodec_open2(&Codec, Found, &Options);
    av_dict_free(&Options);
    Check(Opened, "Cannot start the video encoder");

    Coder.Stream = avformat_new_stream(Coder.Format, nullptr);
    if (Coder.Stream == nullptr)
        throw EOutOfResources("Out of memory for the video");
    Coder.Stream->time_base = Codec.time_base;
    Check(avcodec_parameters_from_context(Coder.Stream->codecpar, &Codec), "Cannot describe the video");
    Check(avio_open(&Coder.Format->pb, Name.c_str(), AVIO_FLAG_WRITE), "Cannot write the video");
    AVDictionary* Muxing = nullptr;
    if (FContainer == Mp4)
        av_dict_set(&Muxing, "movflags", "+faststart", 0);
    const int Written = avformat_write_header(Coder.Format, &Muxing);
    av_dict_free(&Muxing);
    Check(Written, "Cannot write the video");
    Coder.HeaderWritten = true;

    Coder.Picture = av_frame_alloc();
    Coder.Packet = av_packet_alloc();
    if (Coder.Picture == nullptr || Coder.Packet == nullptr)
        throw EOutOfResources("Out of memory for the video");
    Coder.Picture->format = Codec.pix_fmt;
    Coder.Picture->width = Codec.width;
    Coder.Picture->height = Codec.height;
    Check(av_frame_get_buffer(Coder.Picture, 0), "Out of memory for the video");
    Coder.Scaler = sws_getContext(Width, Height, AV_PIX_FMT_BGR0, Width, Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                  nullptr, nullptr, nullptr);
    if (Coder.Scaler == nullptr)
        throw EOutOfResources("Cannot convert the frames for the video");
    const int* Bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(Coder.Scaler, Bt709, 1, Bt709, 0, 0, 1 << 16, 1 << 16);
}

void TVideoSink::Drain()
{
    TCoder& Coder = *FCoder;
    for (;;) {
        const int Received = avcodec_receive_packet(Coder.Codec, Coder.Packet);
        if (Received == AVERROR(EAGAIN) || Received == AVERROR_EOF)
            return;
        Check(Received, "The video encoder failed");
        // Each frame lasts until the next; the last as long as its delay.
        const auto Delay = FDelays.find(Coder.Packet->pts);
        if (Delay != FDelays.end()) {
            Coder.Packet->duration = Delay->second;
            FDelays.erase(Delay);
        }
        av_packet_rescale_ts(Coder.Packet, Coder.Codec->time_base, Coder.Stream->time_base);
        Coder.Packet->stream_index = Coder.Stream->index;
        Check(av_interleaved_write_frame(Coder.Format, Coder.Packet), "Cannot write the video");
    }
}

void TVideoSink::Add(std::unique_ptr<TPreparedFrame> Prepared, std::int32_t Delay)
{
    const TBitmap& Picture = *static_cast<TFrame&>(*Prepared).Picture;
    if (!FCoder) {
        if (Picture.Width() <= 0 || Picture.Height() <= 0)
            return;
        Open(Picture.Width(), Picture.Height());
    }
    TCoder& Coder = *FCoder;
    Check(av_frame_make_writable(Coder.Picture), "Out of memory for the video");
    AVFrame& Frame = *Coder.Picture;
    // Black where the frame does not reach (padding, or a smaller frame).
    for (int Plane = 0; Plane < 3; ++Plane) {
        const int Rows = Plane == 0 ? Frame.height : (Frame.height + 1) / 2;
        std::memset(Frame.data[Plane], Plane == 0 ? 16 : 128, static_cast<std::size_t>(Frame.linesize[Plane]) * static_cast<std::size_t>(Rows));
    }
    const int Width = std::min(Coder.Width, Picture.Width()), Height = std::min(Coder.Height, Picture.Height());
    if (Picture.Width() != Coder.Width || Picture.Height() != Coder.Height) {
        // Another size: drawn at the corner, through a converter for its size.
        SwsContext* Other = sws_getContext(Width, Height, AV_PIX_FMT_BGR0, Width, Height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (Other == nullptr)
            throw EOutOfResources("Cannot convert a frame for the video");
        const std::uint8_t* Source[] = {Picture.Bits().data()};
        const int Stride[] = {Picture.RowBytes()};
        sws_scale(Other, Source, Stride, 0, Height, Frame.data, Frame.linesize);
        sws_freeContext(Other);
    } else {
        const std::uint8_t* Source[] = {Picture.Bits().data()};
        const int Stride[] = {Picture.RowBytes()};
        sws_scale(Coder.Scaler, Source, Stride, 0, Height, Frame.data, Frame.linesize);
    }
    Frame.pts = FTime;
    FDelays[FTime] = std::max(1, Delay);
    FTime += std::max(1, Delay);
    Check(avcodec_send_frame(Coder.Codec, &Frame), "The video encoder failed");
    ++FFrames;
    Drain();
}

std::int64_t TVideoSink::BytesWritten() const
{
    return FCoder && FCoder->Format->pb != nullptr ? avio_tell(FCoder->Format->pb) : 0;
}

bool TVideoSink::Finish()
{
    if (FFrames == 0)
        return false;
    Check(avcodec_send_frame(FCoder->Codec, nullptr), "The video encoder failed");
    Drain();
    Check(av_write_trailer(FCoder->Format), "Cannot finish the video");
    FCoder.reset();  // the file is closed
    // Into the target, as it is.
    std::ifstream Made(FScratch, std::ios::binary);
    std::vector<char> Buffer(1 << 16);
    while (Made) {
        Made.read(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
        const auto Read = static_cast<std::size_t>(Made.gcount());
        if (Read == 0)
            break;
        FFile.Stream().WriteBuffer(Buffer.data(), Read);
    }
    if (Made.bad())
        throw EReadError("Cannot read the video back from " + FScratch.string());
    FFile.Commit();
    return true;
}
