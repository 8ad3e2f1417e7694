#include "export/webp/WebPSink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <webp/encode.h>
#include <webp/mux.h>

#include "core/Exceptions.h"

namespace {

struct TFrame final : TPreparedFrame {
    std::shared_ptr<const TBitmap> Picture;
};

} // namespace

struct TWebPSink::TEncoder {
    WebPAnimEncoder* Encoder = nullptr;
    WebPConfig Config{};
    ~TEncoder()
    {
        if (Encoder != nullptr)
            WebPAnimEncoderDelete(Encoder);
    }
    std::string Error() const
    {
        const char* Said = WebPAnimEncoderGetError(Encoder);
        return Said != nullptr && *Said != '\0' ? Said : "the WebP encoder failed";
    }
};

TWebPSink::TWebPSink(const TSaveDestination& Destination, TWebPOptions Options) : FFile(Destination), FOptions(Options) {}

TWebPSink::~TWebPSink() = default;

std::unique_ptr<TPreparedFrame> TWebPSink::Prepare(std::shared_ptr<const TBitmap>, std::shared_ptr<const TBitmap> Frame) const
{
    auto Made = std::make_unique<TFrame>();
    Made->Picture = std::move(Frame);
    return Made;
}

void TWebPSink::Add(std::unique_ptr<TPreparedFrame> Prepared, std::int32_t Delay)
{
    std::shared_ptr<const TBitmap> Shown = static_cast<TFrame&>(*Prepared).Picture;
    const TBitmap& Picture = *Shown;
    if (!FEncoder) {
        FWidth = Picture.Width();
        FHeight = Picture.Height();
        if (FWidth <= 0 || FHeight <= 0)
            return;
        if (FWidth > WEBP_MAX_DIMENSION || FHeight > WEBP_MAX_DIMENSION)
            throw EInvalidGraphic("A WebP picture is at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels wide and high");
        FEncoder = std::make_unique<TEncoder>();
        WebPAnimEncoderOptions Options;
        if (!WebPAnimEncoderOptionsInit(&Options) || !WebPConfigInit(&FEncoder->Config))
            throw EOutOfResources("The WebP encoder is of another version");
        Options.anim_params.loop_count = 0;  // for ever
        Options.allow_mixed = FOptions.Kind == TWebPOptions::Mixed ? 1 : 0;
        WebPConfig& Config = FEncoder->Config;
        Config.lossless = FOptions.Kind == TWebPOptions::Lossless ? 1 : 0;
        Config.quality = static_cast<float>(std::clamp(FOptions.Quality, 0, 100));
        Config.method = 4;
        Config.exact = 1;  // pixels the encoder makes transparent keep their color
        FEncoder->Encoder = WebPAnimEncoderNew(FWidth, FHeight, &Options);
        if (FEncoder->Encoder == nullptr)
            throw EOutOfResources("Cannot start the WebP encoder");
    }
    // The encoder takes pictures of the canvas's size: another size is drawn on the canvas kept,
    // over what it showed.
    const std::uint8_t* Pixels = Picture.Bits().data();
    int Stride = Picture.RowBytes();
    if (Picture.Width() != FWidth || Picture.Height() != FHeight) {
        const std::size_t Row = 4 * static_cast<std::size_t>(FWidth);
        if (FShown) {
            FCanvas.resize(Row * static_cast<std::size_t>(FHeight));
            for (int Y = 0; Y < FHeight; ++Y)
                std::memcpy(FCanvas.data() + static_cast<std::size_t>(Y) * Row, FShown->Scanline(Y), Row);
            FShown.reset();
        }
        for (int Y = 0; Y < std::min(FHeight, Picture.Height()); ++Y)
            std::memcpy(FCanvas.data() + static_cast<std::size_t>(Y) * Row, Picture.Scanline(Y),
                        4 * static_cast<std::size_t>(std::min(FWidth, Picture.Width())));
        Pixels = FCanvas.data();
        Stride = static_cast<int>(Row);
    } else {
        FShown = std::move(Shown);
    }
    WebPPicture Frame;
    if (!WebPPictureInit(&Frame))
        throw EOutOfResources("The WebP encoder is of another version");
    Frame.use_argb = 1;
    Frame.width = FWidth;
    Frame.height = FHeight;
    const bool Imported = WebPPictureImportBGRX(&Frame, Pixels, Stride) != 0;
    const bool Added = Imported && WebPAnimEncoderAdd(FEncoder->Encoder, &Frame, static_cast<int>(FTimestamp), &FEncoder->Config) != 0;
    WebPPictureFree(&Frame);
    if (!Added)
        throw EOutOfResources(Imported ? FEncoder->Error() : "Out of memory for a WebP frame");
    FTimestamp += 10 * static_cast<std::int64_t>(std::max(0, Delay));
    ++FFrames;
}

bool TWebPSink::Finish()
{
    if (FFrames == 0)
        return false;
    // The last frame's time ends where no frame follows.
    if (!WebPAnimEncoderAdd(FEncoder->Encoder, nullptr, static_cast<int>(FTimestamp), nullptr))
        throw EOutOfResources(FEncoder->Error());
    WebPData File;
    WebPDataInit(&File);
    if (!WebPAnimEncoderAssemble(FEncoder->Encoder, &File))
        throw EOutOfResources(FEncoder->Error());
    std::unique_ptr<WebPData, void (*)(WebPData*)> Owned(&File, WebPDataClear);
    FEncoder.reset();  // what it held goes before the file is written
    FFile.Stream().WriteBuffer(File.bytes, File.size);
    FWritten = static_cast<std::int64_t>(File.size);
    FFile.Commit();
    return true;
}
