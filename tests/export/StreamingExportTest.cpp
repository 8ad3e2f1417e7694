// The export writes frame by frame what an export of the whole document at once writes, byte for
// byte: random grab sequences in every color mode, added one by one, through the reducing threads,
// and into a FIFO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "core/BitmapCompare.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"

namespace {

struct TSequence {
    std::vector<std::shared_ptr<const TBitmap>> Frames;
    std::vector<std::int32_t> Delays;
};

struct TWholeExport {
    std::vector<std::uint8_t> Bytes;  // none: nothing to write
    bool Optimized = false;
};

// The export as it was done before it streamed: every frame added to one document, which is then
// optimized as a whole and written.
TWholeExport ExportWholeDocument(const TColorMode& Mode, const TSequence& Sequence)
{
    TGIFImage Image;
    Image.SetColorReduction(Mode.Reduction);
    Image.SetDitherMode(dmBurkes);
    TGIFImageList& Frames = Image.Images();
    bool Optimize = true;
    for (std::size_t Index = 0; Index < Sequence.Frames.size(); ++Index) {
        const TBitmap& Frame = *Sequence.Frames[Index];
        if (Mode.Prepare != nullptr) {
            Image.Add(*Mode.Prepare(Frame));
        } else {
            TBitmap Copy;
            Copy.Assign(Frame);
            if (Mode.KeysUnchangedPixels && Index > 0)
                Image.AddChanges(Copy, UnchangedPixels(*Sequence.Frames[Index - 1], Frame));
            else
                Image.Add(Copy);
        }
        TGIFSubImage& Added = *Frames.SubImages(Frames.Count() - 1);
        TGIFGraphicControlExtension* Control = Added.GraphicControlExtension();
        if (Control == nullptr) {
            auto Created = std::make_unique<TGIFGraphicControlExtension>(&Added);
            Control = Created.get();
            Added.Extensions().Add(std::move(Created));
        }
        const auto Shown = static_cast<std::uint16_t>(std::clamp<std::int32_t>(Sequence.Delays[Index], 0, 65535));
        Control->SetDelay(Shown);
        if (Index > 0 && !Control->Transparent() && Mode.OptimizesOnlyWhenEveryFrameKeys)
            Optimize = false;
        Added.Crop();
        if (Added.Empty()) {
            Frames.Delete(Frames.Count() - 1);
            if (Frames.Count() > 0)
                if (TGIFGraphicControlExtension* Before = Frames.SubImages(Frames.Count() - 1)->GraphicControlExtension())
                    Before->SetDelay(static_cast<std::uint16_t>(std::min(65535, Before->Delay() + Shown)));
            continue;
        }
        if (Frames.Count() > 1)
            Added.Merge(Frames.SubImages(Frames.Count() - 2));
    }
    if (Frames.Count() > 0 && Optimize)
        Image.Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}, Image.ColorReduction(), Image.DitherMode(), Image.ReductionBits());
    if (Frames.Count() == 0)
        return {};
    TGIFSubImage& First = *Frames.SubImages(0);
    auto Loop = std::make_unique<TGIFAppExtNSLoop>(&First);
    Loop->SetLoops(0);
    First.Extensions().Add(std::move(Loop));
    TMemoryStream Bytes;
    Image.SaveToStream(Bytes);
    return {Bytes.Bytes(), Optimize};
}

// Screens that change the ways recordings do: a few blocks, typing in another color, nothing at
// all (an editor deletion between two equal grabs), a flash back to an earlier grab, every pixel
// (video), lime on the screen, and now and then a grab of another size (frames of a folder).
TSequence RandomSequence(std::uint32_t Seed)
{
    std::mt19937 Random(Seed);
    const auto Pick = [&Random](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
    const bool ManyColors = Pick(0, 2) == 0;
    const auto Color = [&] {
        if (Pick(0, 9) == 0)
            return clLime;
        if (ManyColors)
            return RGB(Pick(0, 255), Pick(0, 255), Pick(0, 255));
        const int Shade = Pick(0, 5);
        return RGB(40 * Shade, 255 - 40 * Shade, 30 * (Shade % 3));
    };
    const auto Fill = [&](TBitmap& Grab, int X0, int Y0, int W, int H, TColor Paint) {
        for (int Y = Y0; Y < std::min(Grab.Height(), Y0 + H); ++Y)
            for (int X = X0; X < std::min(Grab.Width(), X0 + W); ++X)
                Grab.SetPixel(X, Y, Paint);
    };

    TSequence Sequence;
    const int Count = Pick(1, 12);
    int Width = Pick(8, 40), Height = Pick(6, 30);
    for (int Index = 0; Index < Count; ++Index) {
        auto Grab = std::make_shared<TBitmap>(Width, Height, pfDevice);
        const int Kind = Index == 0 ? 0 : Pick(0, 9);
        if (Kind == 0 || Kind == 9) {  // a new screen, or every pixel changed
            for (int Y = 0; Y < Height; ++Y)
                for (int X = 0; X < Width; ++X)
                    Grab->SetPixel(X, Y, Kind == 9 ? RGB(Pick(0, 255), Pick(0, 255), Pick(0, 255)) : Color());
            if (Kind == 0)
                Fill(*Grab, 0, 0, Width, Height, Color());
        } else if (Kind == 7 && Index >= 2) {
            Grab->Assign(*Sequence.Frames[static_cast<std::size_t>(Index - 2)]);
        } else if (Kind == 8 && Pick(0, 3) == 0) {
            Width = Pick(8, 48), Height = Pick(6, 36);
            Grab = std::make_shared<TBitmap>(Width, Height, pfDevice);
            Fill(*Grab, 0, 0, Width, Height, Color());
        } else {
            Grab->Assign(*Sequence.Frames.back());
            for (int Block = Kind == 6 ? 0 : Pick(1, 3); Block > 0; --Block)
                Fill(*Grab, Pick(0, Width - 1), Pick(0, Height - 1), Pick(1, Width), Pick(1, Height), Color());
        }
        Sequence.Frames.push_back(std::move(Grab));
        const std::int32_t Delays[] = {0, 10, 10, 20, 100, 300, 40000};
        Sequence.Delays.push_back(Delays[Pick(0, 6)]);
    }
    return Sequence;
}

class TVectorFrames final : public TFrameSequence {
public:
    explicit TVectorFrames(const TSequence& Sequence) : FSequence(Sequence) {}
    int Total() const override { return static_cast<int>(FSequence.Frames.size()); }
    std::optional<TTimedFrame> Next() override
    {
        if (FNext >= FSequence.Frames.size())
            return std::nullopt;
        const std::size_t Index = FNext++;
        return TTimedFrame{FSequence.Frames[Index], FSequence.Delays[Index]};
    }
    void Rewind() override { FNext = 0; }

private:
    const TSequence& FSequence;
    std::size_t FNext = 0;
};

std::vector<std::uint8_t> ExportFrameByFrame(const TColorMode& Mode, const TSequence& Sequence, const std::filesystem::path& Gif)
{
    TGIFExport Export(Mode, Gif.string());
    for (std::size_t Index = 0; Index < Sequence.Frames.size() && Export.NeedsSurvey(); ++Index)
        Export.Survey(Sequence.Frames[Index], Sequence.Delays[Index]);
    for (std::size_t Index = 0; Index < Sequence.Frames.size(); ++Index)
        Export.AddFrame(Sequence.Frames[Index], Sequence.Delays[Index]);
    return Export.Finish() ? ReadFileBytes(Gif) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> ExportOnThreads(const TColorMode& Mode, const TSequence& Sequence, const std::filesystem::path& Gif, int Threads)
{
    TVectorFrames Frames(Sequence);
    TGIFExport Export(Mode, Gif.string());
    TExportCallbacks Callbacks;
    Callbacks.ReducingThreads = Threads;
    return ExportFrames(Frames, Export, Callbacks) ? ReadFileBytes(Gif) : std::vector<std::uint8_t>{};
}

// What a FIFO's reader gets: the GIF cannot be gone back into there.
std::vector<std::uint8_t> ExportIntoFIFO(const TColorMode& Mode, const TSequence& Sequence, const std::filesystem::path& Folder)
{
    const auto FIFO = Folder / "fifo";
    std::filesystem::remove(FIFO);
    if (::mkfifo(FIFO.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO");
    std::vector<std::uint8_t> Received;
    std::thread Reader([&] {
        const int Handle = ::open(FIFO.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint8_t Buffer[4096];
        ssize_t Count = 0;
        while ((Count = ::read(Handle, Buffer, sizeof(Buffer))) > 0)
            Received.insert(Received.end(), Buffer, Buffer + Count);
        ::close(Handle);
    });
    bool Written = false;
    {
        TGIFExport Export(Mode, FIFO.string());
        for (std::size_t Index = 0; Index < Sequence.Frames.size() && Export.NeedsSurvey(); ++Index)
            Export.Survey(Sequence.Frames[Index], Sequence.Delays[Index]);
        for (std::size_t Index = 0; Index < Sequence.Frames.size(); ++Index)
            Export.AddFrame(Sequence.Frames[Index], Sequence.Delays[Index]);
        Written = Export.Finish();
    }
    Reader.join();
    return Written ? Received : std::vector<std::uint8_t>{};
}

// 60 sequences; the sanitizer runs of ./test, which look at the threads rather than at the bytes,
// ask for fewer through MORVAK_TEST_SEQUENCES.
std::uint32_t SequenceCount()
{
    const char* Asked = std::getenv("MORVAK_TEST_SEQUENCES");
    const int Count = Asked ? std::atoi(Asked) : 0;
    return Count > 0 ? static_cast<std::uint32_t>(Count) : 60;
}

class StreamingExportTest : public testing::TestWithParam<TColorMode> {};

TEST_P(StreamingExportTest, WritesWhatTheWholeDocumentExportWrites)
{
    const TColorMode& Mode = GetParam();
    TTempDir Folder;
    int Optimized = 0, Plain = 0;
    const std::uint32_t Count = SequenceCount();
    for (std::uint32_t Seed = 1; Seed <= Count; ++Seed) {
        SCOPED_TRACE("sequence " + std::to_string(Seed));
        const TSequence Sequence = RandomSequence(Seed);
        // A mode with one palette for the whole recording has no whole-document export: its file
        // is the one of the frames added one by one, on one thread.
        const TWholeExport Expected = Mode.PaletteForTheWhole ? TWholeExport{ExportFrameByFrame(Mode, Sequence, Folder / "added.gif"), true}
                                                              : ExportWholeDocument(Mode, Sequence);
        (Expected.Optimized ? Optimized : Plain) += 1;
        ASSERT_EQ(ExportFrameByFrame(Mode, Sequence, Folder / "added.gif"), Expected.Bytes);
        ASSERT_EQ(ExportOnThreads(Mode, Sequence, Folder / "threads.gif", 1 + static_cast<int>(Seed % 3)), Expected.Bytes);
        if (Seed % 6 == 0) {
            ASSERT_EQ(ExportIntoFIFO(Mode, Sequence, Folder.Path()), Expected.Bytes);
        }
    }
    // The sequences reach both ends of a mode that optimizes only while every frame keeps some pixels.
    if (Mode.OptimizesOnlyWhenEveryFrameKeys) {
        EXPECT_GT(Optimized, static_cast<int>(Count / 6));
        EXPECT_GT(Plain, static_cast<int>(Count / 6));
    }
    // Nothing else is left in the folder: no temporary or scratch file.
    std::vector<std::string> Left;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path()))
        Left.push_back(Entry.path().filename().string());
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left, (std::vector<std::string>{"added.gif", "fifo", "threads.gif"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamingExportTest, testing::ValuesIn(ColorModes().begin(), ColorModes().end()), [](const auto& Info) {
    const std::string Name = Info.param.Name;
    return Name == "256" ? std::string("Windows256") : Name == "20" ? std::string("Windows20") : Name;
});

} // namespace
