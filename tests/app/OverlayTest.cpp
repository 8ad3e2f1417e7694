// What the recording draws over the grabs: rings where buttons went down and key caps, from the
// real input of the X display (xdotool's clicks and keys, as XInput 2 reports them), checked in
// the saved GIF as a viewer composes it.
#include <gmock/gmock.h>

#include <chrono>

#include <QTest>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "core/BitmapCompare.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The saved GIF as ImageMagick composes it, and when each frame starts, in hundredths from the
// first grab (giflib's reading of the delays).
struct TShownGif {
    std::vector<std::vector<std::uint8_t>> Frames;
    std::vector<int> Starts;
    int Width = 0, Height = 0;
    std::array<int, 3> Rgb(std::size_t Frame, int X, int Y) const
    {
        const std::uint8_t* Pixel = Frames[Frame].data() + 3 * (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X));
        return {Pixel[0], Pixel[1], Pixel[2]};
    }
};

class OverlayTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        ASSERT_TRUE(MorvakForm->ShowClicks->isEnabled()) << "the X11 source sees no input";
        Picture = QImage(1000, 700, QImage::Format_RGB32);
        Picture.fill(qRgb(128, 128, 128));
        ShowPicture(Picture);
        Area = MorvakForm->SeeThroughRect();
    }
    static void Check(TMenuItem* Item, bool On)
    {
        if (Item->Checked() != On)
            MorvakForm->OverlayOptionClick(Item);
    }
    // Records while Act runs; returns when the first grab was taken.
    TClock::time_point Record(const std::function<void()>& Act)
    {
        const TClock::time_point Started = TClock::now();
        MorvakForm->RecButton->click();
        Act();
        MorvakForm->RecButton->click();
        return Started + 100ms;
    }
    // Runs xdotool with Arguments; returns when it acted (half way through the command).
    static TClock::time_point Xdotool(std::vector<std::string> Arguments)
    {
        Arguments.insert(Arguments.begin(), "xdotool");
        const TClock::time_point Before = TClock::now();
        const TCommandResult Done = RunCommand(Arguments);
        const TClock::time_point After = TClock::now();
        EXPECT_EQ(Done.ExitCode, 0) << Done.Errors;
        return Before + (After - Before) / 2;
    }
    static int Hundredths(TClock::duration Since) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Since).count() / 10); }
    static TShownGif SaveAndCompose()
    {
        TTempDir Folder;
        THeldFrames Frames(Store());
        TGIFExport Export(rmQuantize, (Folder / "shown.gif").string());
        EXPECT_TRUE(ExportFrames(Frames, Export));
        TShownGif Shown;
        Shown.Frames = ComposeWithImageMagick(Folder / "shown.gif", Shown.Width, Shown.Height);
        const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Folder / "shown.gif"));
        EXPECT_TRUE(Decoded.Ok) << Decoded.Error;
        int Start = 0;
        for (const int Delay : DecodedDelays(Decoded)) {
            Shown.Starts.push_back(Start);
            Start += Delay;
        }
        EXPECT_EQ(Shown.Starts.size(), Shown.Frames.size());
        return Shown;
    }

    QImage Picture;
    TRect Area;
};

TEST_F(OverlayTest, AClickShowsItsRingInTheFramesOfTheNextHalfSecondAndNowhereElse)
{
    // Left at one place, right at another, a second apart; the ring is looked for on its right.
    const QPoint Left(Area.Left + 80, Area.Top + 80), Right(Area.Left + 200, Area.Top + 140);
    for (const bool Shown : {true, false}) {
        Check(MorvakForm->ShowClicks, Shown);
        MorvakForm->NewRecording();
        TClock::time_point LeftAt, RightAt;
        const TClock::time_point FirstGrab = Record([&] {
            QTest::qWait(400);
            LeftAt = Xdotool({"mousemove", std::to_string(Left.x()), std::to_string(Left.y()), "click", "1"});
            QTest::qWait(1000);
            RightAt = Xdotool({"mousemove", std::to_string(Right.x()), std::to_string(Right.y()), "click", "3"});
            QTest::qWait(1000);
        });
        const TShownGif Gif = SaveAndCompose();
        if (!Shown) {
            // Nothing changed on screen: one frame, the gray.
            EXPECT_EQ(Gif.Frames.size(), 1u);
            EXPECT_EQ(Gif.Rgb(0, Left.x() - Area.Left + TOverlays::RingRadius, Left.y() - Area.Top), (std::array<int, 3>{128, 128, 128}));
            continue;
        }
        const struct {
            QPoint At;
            TClock::time_point When;
            std::size_t Strongest;  // red for the left button, blue for the right
        } Clicks[] = {{Left, LeftAt, 0}, {Right, RightAt, 2}};
        for (const auto& Click : Clicks) {
            const int Pressed = Hundredths(Click.When - FirstGrab);
            int Ringed = 0;
            for (std::size_t Frame = 0; Frame < Gif.Frames.size(); ++Frame) {
                const int Start = Gif.Starts[Frame];
                const std::array<int, 3> OnRing = Gif.Rgb(Frame, Click.At.x() - Area.Left + TOverlays::RingRadius, Click.At.y() - Area.Top);
                const bool Ring = OnRing[Click.Strongest] - OnRing[1] > 40;
                // The grabs a twentieth to a third of a second after the press show it, strongly
                // enough to see; from 0.7 s on it is gone. (A grab's time is the timer's, within
                // a tick of when it was taken.)
                if (Start >= Pressed + 5 && Start <= Pressed + 33) {
                    EXPECT_TRUE(Ring) << "no ring " << Start - Pressed << " hundredths after the press";
                    Ringed += Ring ? 1 : 0;
                } else if (Start >= Pressed + 70 || Start + 10 < Pressed) {
                    EXPECT_FALSE(Ring) << "a ring " << Start - Pressed << " hundredths from the press";
                }
            }
            EXPECT_GE(Ringed, 2);
        }
    }
}

TEST_F(OverlayTest, KeysShowAsCapsWhileTheyShouldAndTypingOnlyWithAllKeys)
{
    Check(MorvakForm->ShowKeys, true);
    ASSERT_TRUE(MorvakForm->ShowAllKeys->isEnabled());
    const std::unique_ptr<TBitmap> Screen = ExpectedGrab(Picture);
    // The frames held as grabbed: each one's start in hundredths from the first grab.
    const auto Starts = [] {
        std::vector<int> Result;
        int Start = 0;
        for (int Slot = 1; Slot <= Store().FrameCount; ++Slot) {
            Result.push_back(Start);
            Start += Store().FrameDelays[static_cast<std::size_t>(Slot)];
        }
        return Result;
    };

    MorvakForm->NewRecording();
    TClock::time_point PressedAt;
    const TClock::time_point FirstGrab = Record([&] {
        QTest::qWait(300);
        PressedAt = Xdotool({"key", "ctrl+shift+t"});
        QTest::qWait(2200);
    });
    // While it shows, a frame is the screen with the strip of that one cap over it; before and
    // after, the screen alone.
    const TOverlayPicture Strip = KeyStrip({"Ctrl+Shift+T"}, Area.Width() - 2 * TOverlays::StripMargin);
    const TRect Place = TOverlays::StripPlace(Strip, Area);
    auto WithStrip = std::make_unique<TBitmap>();
    WithStrip->Assign(*Screen);
    BlendOver(*WithStrip, Strip.Argb.data(), Strip.Width, Strip.Height, Place.Left, Place.Top);
    const int Pressed = Hundredths(PressedAt - FirstGrab);
    const std::vector<int> Start = Starts();
    int Capped = 0;
    for (int Slot = 1; Slot <= Store().FrameCount; ++Slot) {
        const std::shared_ptr<const TBitmap> Frame = Store().Frame(Slot);
        const bool IsScreen = SameImage(*Frame, *Screen), IsCapped = SameImage(*Frame, *WithStrip);
        EXPECT_TRUE(IsScreen || IsCapped) << "frame " << Slot << " is neither the screen nor the screen with the cap";
        const int From = Start[static_cast<std::size_t>(Slot - 1)];
        if (IsCapped) {
            ++Capped;
            // Shown from the press for a second and a half (two ticks either way: xdotool's own
            // start, and a timer on a busy machine).
            EXPECT_GE(From, Pressed - 20);
            EXPECT_LE(From + Store().FrameDelays[static_cast<std::size_t>(Slot)], Pressed + 150 + 20);
        }
    }
    EXPECT_EQ(Capped, 1) << "the capped grabs are one frame, shown for a second and a half";

    // Typing shows nothing, unless every key is to show.
    for (const bool AllKeys : {false, true}) {
        Check(MorvakForm->ShowAllKeys, AllKeys);
        MorvakForm->NewRecording();
        Record([] {
            QTest::qWait(300);
            Xdotool({"type", "--delay", "50", "abc"});
            QTest::qWait(400);
        });
        int Typed = 0;
        for (int Slot = 1; Slot <= Store().FrameCount; ++Slot)
            Typed += SameImage(*Store().Frame(Slot), *Screen) ? 0 : 1;
        EXPECT_EQ(Typed > 0, AllKeys) << Typed << " frames show typing, all keys " << AllKeys;
    }
}

} // namespace
