#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <sys/mount.h>
#include <unistd.h>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "core/BitmapCompare.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "platform/capture/ScreenSource.h"

namespace {

std::unique_ptr<TBitmap> Flat(int Width, int Height, TColor Color, TPixelFormat Format = pfDevice)
{
    auto Bitmap = std::make_unique<TBitmap>(Width, Height, Format);
    Bitmap->Fill(Color);
    return Bitmap;
}

using StoreTest = RecorderTest;

TEST_F(StoreTest, AFullStoreDropsTheGrabAndStopsRecording)
{
    auto Script = std::make_unique<TScriptedScreenSource>();
    Script->Push(Flat(8, 8, RGB(1, 1, 1)));
    auto Real = MorvakForm->SetScreenSource(std::move(Script));
    Store().FrameCount = TFrameStore::MaxFrames;
    Store().Put(TFrameStore::MaxFrames, *Flat(8, 8, RGB(2, 2, 2)));
    MorvakForm->RecButton->click();
    MorvakForm->CaptureFrame();
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Store().FrameCount, TFrameStore::MaxFrames);
    EXPECT_EQ(Store().Frame(TFrameStore::MaxFrames)->Pixel(0, 0), RGB(2, 2, 2));
    MorvakForm->SetScreenSource(std::move(Real));
}

TEST_F(StoreTest, AGrabAfterTheLastFrameWasDeletedIsANewFrame)
{
    auto Script = std::make_unique<TScriptedScreenSource>();
    Script->Push(Flat(8, 8, RGB(1, 1, 1)));
    auto Real = MorvakForm->SetScreenSource(std::move(Script));
    MorvakForm->CaptureFrame();
    Store().Delete(1);
    MorvakForm->CaptureFrame();
    EXPECT_EQ(Store().FrameCount, 2);
    EXPECT_EQ(MorvakForm->Caption(), " 帧 2 延迟 0.1");
    MorvakForm->SetScreenSource(std::move(Real));
}

TEST_F(StoreTest, TheSavedDelaysAddUpToTheRecordingGrabForGrab)
{
    // Six grabs: one picture three times, another once, a third twice.
    auto Script = std::make_unique<TScriptedScreenSource>();
    const TColor Colors[] = {RGB(1, 1, 1), RGB(1, 1, 1), RGB(1, 1, 1), RGB(9, 9, 9), RGB(5, 5, 5), RGB(5, 5, 5)};
    for (const TColor Color : Colors)
        Script->Push(Flat(8, 8, Color));
    auto Real = MorvakForm->SetScreenSource(std::move(Script));
    for (std::size_t Grab = 0; Grab < std::size(Colors); ++Grab)
        MorvakForm->CaptureFrame();
    MorvakForm->SetScreenSource(std::move(Real));
    ASSERT_EQ(Store().FrameCount, 3);
    EXPECT_EQ(MorvakForm->Caption(), " 帧 3 延迟 0.2");

    TTempDir Folder;
    THeldFrames Frames(Store());
    TGIFExport Export(rmQuantize, (Folder / "held.gif").string());
    ASSERT_TRUE(ExportFrames(Frames, Export));
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Folder / "held.gif"));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_THAT(DecodedDelays(Decoded), testing::ElementsAre(30, 10, 20));
}

TEST_F(StoreTest, AnUnwritableRecordingFolderKeepsRecordingFromStartingAndSaysWhy)
{
    TTempDir Scratch;
    WriteFileBytes(Scratch / "taken", {1});
    TCacheFolder Cache(Scratch / "taken");
    QString Said;
    OnNextMessageBox([&Said](QMessageBox& Box) { Said = Box.text(); });
    MorvakForm->RecButton->click();
    Settle(300);
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "录制");
    EXPECT_EQ(Said, QString::fromUtf8(CannotKeepRecording).arg(QString::fromStdString((Scratch / "taken" / "morvak").string()), QString::fromLocal8Bit(std::strerror(ENOTDIR))));
}

TEST_F(StoreTest, AFullDiskStopsRecordingWithOneMessageAndKeepsTheFrames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small tmpfs needs root to mount";
    TTempDir Scratch;
    if (::mount("tmpfs", Scratch.Path().c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct TUnmount {
        std::filesystem::path Where;
        ~TUnmount() { ::umount2(Where.c_str(), MNT_DETACH); }
    } Unmount{Scratch.Path()};
    TCacheFolder Cache(Scratch.Path());

    // Noise does not compress: each grab is a new frame of 64 KB.
    auto Script = std::make_unique<TScriptedScreenSource>();
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    std::mt19937 Random(3);
    for (int Grab = 0; Grab < 40; ++Grab) {
        auto Noise = std::make_unique<TBitmap>(128, 128, pfDevice);
        for (int Y = 0; Y < 128; ++Y)
            for (int X = 0; X < 128; ++X)
                Noise->SetPixel(X, Y, static_cast<TColor>(Random() & 0xFFFFFF));
        Grabs.push_back(std::make_unique<TBitmap>());
        Grabs.back()->Assign(*Noise);
        Script->Push(std::move(Noise));
    }
    auto Real = MorvakForm->SetScreenSource(std::move(Script));
    int Messages = 0;
    QString Said;
    OnNextMessageBox([&](QMessageBox& Box) { Said = Box.text(), ++Messages; });
    MorvakForm->RecButton->click();
    for (int Wait = 0; Wait < 60 && MorvakForm->Session().Recording(); ++Wait)
        Settle(100);
    Settle(300);
    MorvakForm->SetScreenSource(std::move(Real));
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Messages, 1);
    EXPECT_THAT(Said.toStdString(), testing::HasSubstr(Scratch.Path().string()));
    EXPECT_THAT(Said.toStdString(), testing::HasSubstr(std::strerror(ENOSPC)));
    // Every frame recorded before is there, as grabbed.
    ASSERT_GE(Store().FrameCount, 2);
    ASSERT_LT(Store().FrameCount, 40);
    for (int Slot = 1; Slot <= Store().FrameCount; ++Slot)
        EXPECT_TRUE(SameBitmap(*Grabs[static_cast<std::size_t>(Slot - 1)], Store().Frame(Slot).get())) << Slot;
}

} // namespace
