#include "edit/FrameEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/BitmapDraw.h"
#include "core/BitmapScale.h"

namespace {

// The share of pixels (0 to 1) that differ between two frames; 1 for frames of other sizes.
double ChangedShare(const TBitmap& A, const TBitmap& B)
{
    if (A.Width() != B.Width() || A.Height() != B.Height() || A.Width() == 0 || A.Height() == 0)
        return 1;
    constexpr int Tolerance = 8;
    std::uint64_t Changed = 0;
    for (int Row = 0; Row < A.Height(); ++Row) {
        const std::uint8_t* First = A.Scanline(Row);
        const std::uint8_t* Second = B.Scanline(Row);
        for (int Column = 0; Column < A.Width(); ++Column, First += 4, Second += 4)
            Changed += (std::abs(First[0] - Second[0]) > Tolerance || std::abs(First[1] - Second[1]) > Tolerance ||
                        std::abs(First[2] - Second[2]) > Tolerance)
                           ? 1
                           : 0;
    }
    return static_cast<double>(Changed) / (static_cast<double>(A.Width()) * A.Height());
}

// A copy of Frame as 32 bits a pixel, which every edit draws on.
std::unique_ptr<TBitmap> Editable(const TBitmap& Frame)
{
    auto Copy = std::make_unique<TBitmap>();
    if (Frame.PixelFormat() == pfDevice || Frame.PixelFormat() == pf32bit)
        Copy->Assign(Frame);
    else
        Copy->AssignAs(Frame, pfDevice);
    return Copy;
}

} // namespace

std::vector<int> TFrameEditor::Frames() const
{
    std::vector<int> Held;
    for (int Slot = 1; Slot <= FStore.FrameCount; ++Slot)
        if (FStore.Holds(Slot))
            Held.push_back(Slot);
    return Held;
}

TFrameEditor::TChange TFrameEditor::Unchanged(int Slot) const
{
    const bool Held = FStore.Holds(Slot);
    const std::int32_t Delay = FStore.FrameDelays[static_cast<std::size_t>(Slot)];
    const int Picture = FStore.PictureShown(Slot);
    return {Slot, Held, Held, Delay, Delay, Picture, Picture};
}

void TFrameEditor::CheckRecording() const
{
    const std::filesystem::path Now = FStore.RecordingPath();
    if (Now != FRecording) {
        FDone.clear();
        FUndone.clear();
        FRecording = Now;
    }
}

void TFrameEditor::Make(TStep Step)
{
    std::erase_if(Step, [](const TChange& Change) {
        return Change.HeldBefore == Change.HeldAfter && Change.DelayBefore == Change.DelayAfter && Change.PictureBefore == Change.PictureAfter;
    });
    if (Step.empty())
        return;
    // The store has it already; the file is made by the first change, if it was not there.
    FRecording = FStore.RecordingPath();
    FDone.push_back(std::move(Step));
    if (FDone.size() > StepsKept)
        FDone.pop_front();
    FUndone.clear();
}

void TFrameEditor::Apply(const TStep& Step, bool Forward)
{
    for (const TChange& Change : Step) {
        const bool Held = Forward ? Change.HeldAfter : Change.HeldBefore;
        const std::int32_t Delay = Forward ? Change.DelayAfter : Change.DelayBefore;
        const int Picture = Forward ? Change.PictureAfter : Change.PictureBefore;
        if (FStore.PictureShown(Change.Slot) != Picture)
            FStore.ShowPicture(Change.Slot, Picture);
        if (FStore.FrameDelays[static_cast<std::size_t>(Change.Slot)] != Delay)
            FStore.SetDelay(Change.Slot, Delay);
        if (FStore.Holds(Change.Slot) != Held) {
            if (Held)
                FStore.Undelete(Change.Slot);
            else
                FStore.Delete(Change.Slot);
        }
    }
}

void TFrameEditor::Delete(const std::vector<int>& Slots)
{
    CheckRecording();
    TStep Step;
    for (const int Slot : Slots)
        if (FStore.Holds(Slot)) {
            Step.push_back(Unchanged(Slot));
            Step.back().HeldAfter = false;
        }
    Apply(Step, true);
    Make(std::move(Step));
}

void TFrameEditor::SetDelay(const std::vector<int>& Slots, std::int32_t Delay)
{
    CheckRecording();
    TStep Step;
    for (const int Slot : Slots)
        if (FStore.Holds(Slot)) {
            Step.push_back(Unchanged(Slot));
            Step.back().DelayAfter = std::clamp(Delay, 0, LongestDelay);
        }
    Apply(Step, true);
    Make(std::move(Step));
}

void TFrameEditor::ScaleDelays(const std::vector<int>& Slots, double Factor)
{
    CheckRecording();
    if (!(Factor > 0) || !std::isfinite(Factor))
        throw EEditRefused("a delay is scaled by a factor above 0");
    TStep Step;
    for (const int Slot : Slots)
        if (FStore.Holds(Slot)) {
            Step.push_back(Unchanged(Slot));
            const double Scaled = std::round(Step.back().DelayBefore * Factor);
            Step.back().DelayAfter = static_cast<std::int32_t>(std::clamp<double>(Scaled, ShortestDelay, LongestDelay));
        }
    Apply(Step, true);
    Make(std::move(Step));
}

int TFrameEditor::TrimStillEnds(double Threshold, bool KeepTime)
{
    CheckRecording();
    const std::vector<int> Held = Frames();
    if (Held.size() < 2)
        return 0;
    const auto Still = [&](std::size_t Index, std::size_t Neighbour) {
        const std::shared_ptr<const TBitmap> A = FStore.Frame(Held[Index]), B = FStore.Frame(Held[Neighbour]);
        return A && B && ChangedShare(*Editable(*A), *Editable(*B)) <= Threshold;
    };
    std::size_t First = 0, Last = Held.size() - 1;
    while (First < Last && Still(First, First + 1))
        ++First;
    while (Last > First && Still(Last, Last - 1))
        --Last;
    if (First == 0 && Last == Held.size() - 1)
        return 0;
    TStep Step;
    std::int32_t Before = 0, After = 0;  // the time of the frames that go at each end
    for (std::size_t Index = 0; Index < Held.size(); ++Index) {
        if (Index >= First && Index <= Last)
            continue;
        Step.push_back(Unchanged(Held[Index]));
        Step.back().HeldAfter = false;
        (Index < First ? Before : After) += Step.back().DelayBefore;
    }
    if (KeepTime) {
        const auto Lengthen = [&](int Slot, std::int32_t More) {
            if (More == 0)
                return;
            auto Found = std::find_if(Step.begin(), Step.end(), [Slot](const TChange& Change) { return Change.Slot == Slot; });
            if (Found == Step.end()) {
                Step.push_back(Unchanged(Slot));
                Found = Step.end() - 1;
            }
            Found->DelayAfter = std::min(LongestDelay, Found->DelayAfter + More);
        };
        Lengthen(Held[First], Before);
        Lengthen(Held[Last], After);
    }
    Apply(Step, true);
    const int Gone = static_cast<int>(Held.size() - (Last - First + 1));
    Make(std::move(Step));
    return Gone;
}

void TFrameEditor::Repaint(const std::vector<int>& Slots, const std::function<bool(TBitmap&)>& Change)
{
    CheckRecording();
    TStep Step;
    int Done = 0;
    try {
        for (const int Slot : Slots) {
            if (Progress && !Progress(Done++, static_cast<int>(Slots.size())))
                throw EEditCancelled();
            const std::shared_ptr<const TBitmap> Frame = FStore.Frame(Slot);
            if (!Frame)
                continue;
            std::unique_ptr<TBitmap> Picture = Editable(*Frame);
            if (!Change(*Picture))
                continue;
            TChange Made = Unchanged(Slot);
            Made.PictureAfter = FStore.Replace(Slot, *Picture);
            Step.push_back(Made);
        }
    } catch (...) {
        // Half an edit is none: the frames changed so far show what they showed.
        try {
            Apply(Step, false);
        } catch (...) {
        }
        throw;
    }
    Make(std::move(Step));
}

void TFrameEditor::Crop(const TRect& Area)
{
    const std::vector<int> Held = Frames();
    const bool Anywhere = std::any_of(Held.begin(), Held.end(), [&](int Slot) {
        TRect Cut;
        return IntersectRect(Cut, Area, TRect{0, 0, FStore.FrameWidth(Slot), FStore.FrameHeight(Slot)});
    });
    if (!Anywhere)
        throw EEditRefused("the area to crop to lies outside every frame");
    Repaint(Held, [&](TBitmap& Picture) {
        TRect Cut;
        if (!IntersectRect(Cut, Area, TRect{0, 0, Picture.Width(), Picture.Height()}) ||
            (Cut.Width() == Picture.Width() && Cut.Height() == Picture.Height()))
            return false;
        TBitmap Cropped(Cut.Width(), Cut.Height(), Picture.PixelFormat());
        for (int Row = 0; Row < Cut.Height(); ++Row)
            std::copy_n(Picture.Scanline(Cut.Top + Row) + 4 * static_cast<std::ptrdiff_t>(Cut.Left), 4 * static_cast<std::size_t>(Cut.Width()),
                        Cropped.Scanline(Row));
        Picture.Assign(Cropped);
        return true;
    });
}

int TFrameEditor::WidestFrame() const
{
    int Widest = 0;
    for (const int Slot : Frames())
        Widest = std::max(Widest, FStore.FrameWidth(Slot));
    return Widest;
}

void TFrameEditor::ScaleToWidth(int Width)
{
    const std::vector<int> Held = Frames();
    const int Widest = WidestFrame();
    if (Width < 1 || Width > Widest)
        throw EEditRefused("frames are scaled down to a width of 1 to " + std::to_string(Widest) + " pixels");
    const double Factor = static_cast<double>(Width) / Widest;
    Repaint(Held, [&](TBitmap& Picture) {
        if (Factor == 1)
            return false;
        Picture.Assign(*ScaledByArea(Picture, Factor));
        return true;
    });
}

void TFrameEditor::Blur(const std::vector<int>& Slots, const TRect& Area)
{
    Repaint(Slots, [&](TBitmap& Picture) {
        TRect Cut;
        if (!IntersectRect(Cut, Area, TRect{0, 0, Picture.Width(), Picture.Height()}))
            return false;
        FillWithMean(Picture, Cut);
        return true;
    });
}

void TFrameEditor::Pixelate(const std::vector<int>& Slots, const TRect& Area, int Block)
{
    Repaint(Slots, [&](TBitmap& Picture) {
        TRect Cut;
        if (!IntersectRect(Cut, Area, TRect{0, 0, Picture.Width(), Picture.Height()}))
            return false;
        ::Pixelate(Picture, Area, Block);
        return true;
    });
}

void TFrameEditor::Draw(const std::vector<int>& Slots, const std::vector<std::uint32_t>& Argb, int Width, int Height, int Left, int Top)
{
    if (Width <= 0 || Height <= 0 || Argb.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
        throw EEditRefused("a drawing's picture does not match its size");
    Repaint(Slots, [&](TBitmap& Picture) {
        TRect Cut;
        if (!IntersectRect(Cut, TRect{Left, Top, Left + Width, Top + Height}, TRect{0, 0, Picture.Width(), Picture.Height()}))
            return false;
        BlendOver(Picture, Argb.data(), Width, Height, Left, Top);
        return true;
    });
}

bool TFrameEditor::CanUndo() const
{
    CheckRecording();
    return !FDone.empty();
}

bool TFrameEditor::CanRedo() const
{
    CheckRecording();
    return !FUndone.empty();
}

void TFrameEditor::Replay(std::deque<TStep>& From, std::deque<TStep>& To, bool Forward)
{
    CheckRecording();
    if (From.empty())
        return;
    Apply(From.back(), Forward);
    To.push_back(std::move(From.back()));
    From.pop_back();
}

void TFrameEditor::Undo()
{
    Replay(FDone, FUndone, false);
}

void TFrameEditor::Redo()
{
    Replay(FUndone, FDone, true);
}
