#include "session/Overlays.h"

#include <gtest/gtest.h>

#include "core/BitmapCompare.h"

using namespace std::chrono_literals;

namespace {

// A flat gray grab of Grabbed's size.
std::unique_ptr<TBitmap> GrayGrab(const TRect& Grabbed)
{
    auto Grab = std::make_unique<TBitmap>(Grabbed.Width(), Grabbed.Height(), pfDevice);
    for (int Row = 0; Row < Grab->Height(); ++Row)
        std::fill_n(Grab->Scanline(Row), Grab->RowBytes(), std::uint8_t{128});
    return Grab;
}

// Blue, green, red of a device-format pixel.
std::array<int, 3> PixelAt(const TBitmap& Grab, int X, int Y)
{
    const std::uint8_t* Pixel = Grab.Scanline(Y) + 4 * X;
    return {Pixel[0], Pixel[1], Pixel[2]};
}

// The pixels of Grab that differ from Other, as the rectangle around them; empty when none.
TRect ChangedArea(const TBitmap& Grab, const TBitmap& Other)
{
    TRect Changed{Grab.Width(), Grab.Height(), 0, 0};
    for (int Y = 0; Y < Grab.Height(); ++Y)
        for (int X = 0; X < Grab.Width(); ++X)
            if (PixelAt(Grab, X, Y) != PixelAt(Other, X, Y))
                Changed = {std::min(Changed.Left, X), std::min(Changed.Top, Y), std::max(Changed.Right, X + 1), std::max(Changed.Bottom, Y + 1)};
    return Changed.Left < Changed.Right ? Changed : TRect{};
}

const TOverlays::TTime Pressed{};
const TRect GrabbedArea{1000, 500, 1400, 800};  // root coordinates, as the grabs below are of

} // namespace

TEST(OverlaysTest, ARingShowsWhereAButtonWentDownInItsColorAndFades)
{
    const struct {
        TMouseButton Button;
        int Strongest;  // the channel (blue 0, green 1, red 2) the ring shows most
    } Cases[] = {{TMouseButton::Left, 2}, {TMouseButton::Right, 0}, {TMouseButton::Middle, 1}};
    for (const auto& Case : Cases) {
        TOverlays Overlays;
        Overlays.AddClick(1100, 600, Case.Button, Pressed);
        std::vector<int> Strength;
        for (const auto Age : {0ms, 200ms, 400ms, 500ms}) {
            const std::unique_ptr<TBitmap> GrabPtr = GrayGrab(GrabbedArea);
            TBitmap& Grab = *GrabPtr;
            Overlays.Draw(Grab, GrabbedArea, Pressed + Age, nullptr);
            // On the ring, right of the press; the press's own place stays as it was.
            const std::array<int, 3> OnRing = PixelAt(Grab, 100 + TOverlays::RingRadius, 100);
            if (Age == 0ms) {
                EXPECT_EQ(std::max_element(OnRing.begin(), OnRing.end()) - OnRing.begin(), Case.Strongest);
            }
            Strength.push_back(OnRing[static_cast<std::size_t>(Case.Strongest)] - 128 + std::abs(OnRing[static_cast<std::size_t>((Case.Strongest + 1) % 3)] - 128));
            EXPECT_EQ(PixelAt(Grab, 100, 100), (std::array<int, 3>{128, 128, 128}));
            if (Age == 500ms) {
                EXPECT_TRUE(ChangedArea(Grab, *GrayGrab(GrabbedArea)).IsEmpty()) << "the ring is gone after half a second";
            } else {
                // Centred on the press, the ring's size.
                const TRect Changed = ChangedArea(Grab, *GrayGrab(GrabbedArea));
                EXPECT_NEAR(Changed.Left + Changed.Right, 200, 1);
                EXPECT_NEAR(Changed.Top + Changed.Bottom, 200, 1);
                EXPECT_GE(Changed.Width(), 2 * TOverlays::RingRadius);
                EXPECT_LE(Changed.Width(), 2 * (TOverlays::RingRadius + TOverlays::RingWidth));
            }
        }
        EXPECT_GT(Strength[0], Strength[1]);
        EXPECT_GT(Strength[1], Strength[2]);
        EXPECT_EQ(Strength[3], 0);
    }
    // A press outside the area shows nothing; one at its edge shows the part that lies inside.
    TOverlays Overlays;
    Overlays.AddClick(900, 600, TMouseButton::Left, Pressed);
    const std::unique_ptr<TBitmap> GrabPtr = GrayGrab(GrabbedArea);
            TBitmap& Grab = *GrabPtr;
    Overlays.Draw(Grab, GrabbedArea, Pressed + 10ms, nullptr);
    EXPECT_TRUE(ChangedArea(Grab, *GrayGrab(GrabbedArea)).IsEmpty());
    Overlays.AddClick(1000, 600, TMouseButton::Left, Pressed);
    Overlays.Draw(Grab, GrabbedArea, Pressed + 10ms, nullptr);
    EXPECT_EQ(ChangedArea(Grab, *GrayGrab(GrabbedArea)).Left, 0);
}

TEST(OverlaysTest, KeysShowAsCapsAtTheBottomForASecondAndAHalf)
{
    TOverlays Overlays;
    Overlays.AddKey({"Ctrl+Shift+T", false}, Pressed);
    Overlays.AddKey({"Enter", false}, Pressed + 500ms);
    const std::unique_ptr<TBitmap> Screen = GrayGrab(GrabbedArea);

    // What shows is the strip of both caps, centred above the bottom edge.
    const std::unique_ptr<TBitmap> GrabPtr = GrayGrab(GrabbedArea);
            TBitmap& Grab = *GrabPtr;
    Overlays.Draw(Grab, GrabbedArea, Pressed + 600ms, nullptr);
    const TOverlayPicture Strip = KeyStrip({"Ctrl+Shift+T", "Enter"}, GrabbedArea.Width() - 2 * TOverlays::StripMargin);
    const TRect Place = TOverlays::StripPlace(Strip, GrabbedArea);
    const std::unique_ptr<TBitmap> Expected = GrayGrab(GrabbedArea);
    BlendOver(*Expected, Strip.Argb.data(), Strip.Width, Strip.Height, Place.Left, Place.Top);
    EXPECT_TRUE(SameBitmap(Grab, Expected.get()));
    EXPECT_EQ(Place.Bottom, GrabbedArea.Height() - TOverlays::StripMargin);
    EXPECT_EQ(ChangedArea(Grab, *Screen), Place);

    // A cap goes a second and a half after its key; the other stays.
    EXPECT_EQ(Overlays.CapsShown(Pressed + 1600ms), std::vector<std::string>{"Enter"});
    const std::unique_ptr<TBitmap> Later = GrayGrab(GrabbedArea);
    Overlays.Draw(*Later, GrabbedArea, Pressed + 2100ms, nullptr);
    EXPECT_TRUE(SameBitmap(*Later, Screen.get()));

    // The strip never grows wider than the area: the oldest caps give way.
    const TOverlayPicture Two = KeyStrip({"Ctrl+Shift+T", "Enter"}, 10000);
    const TOverlayPicture Narrow = KeyStrip({"Ctrl+Shift+T", "Enter"}, Two.Width - 1);
    EXPECT_LT(Narrow.Width, Two.Width);
    EXPECT_EQ(Narrow.Width, KeyStrip({"Enter"}, 10000).Width);
    EXPECT_EQ(KeyStrip({"Enter"}, 5).Width, KeyStrip({"Enter"}, 10000).Width);
    EXPECT_EQ(KeyStrip({}, 10000).Width, 0);
}

TEST(OverlaysTest, ThePointerLiesWithItsHotSpotWhereItPoints)
{
    // A 3 × 2 pointer, opaque white but for a half-transparent black corner, hot spot (1, 1).
    TPointerPicture Pointer{1200, 700, 1, 1, 3, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    TOverlays Overlays;
    const std::unique_ptr<TBitmap> GrabPtr = GrayGrab(GrabbedArea);
            TBitmap& Grab = *GrabPtr;
    Overlays.Draw(Grab, GrabbedArea, Pressed, &Pointer);
    EXPECT_EQ(ChangedArea(Grab, *GrayGrab(GrabbedArea)), (TRect{199, 199, 202, 201}));
    EXPECT_EQ(PixelAt(Grab, 200, 200), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(PixelAt(Grab, 201, 199), (std::array<int, 3>{64, 64, 64}));
    // Grab's fourth byte is not the overlay's.
    EXPECT_EQ(Grab.Scanline(200)[4 * 200 + 3], 128);
}
