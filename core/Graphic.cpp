#include "Graphic.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Exceptions.h"
#include "SaveTarget.h"

bool IntersectRect(TRect& Result, const TRect& A, const TRect& B)
{
    Result = {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (Result.IsEmpty()) {
        Result = {};
        return false;
    }
    return true;
}

int MulDiv(int Number, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return -1;
    const std::int64_t Product = static_cast<std::int64_t>(Number) * Numerator;
    const std::int64_t Half = std::abs(static_cast<std::int64_t>(Denominator)) / 2;
    const bool Negative = (Product < 0) != (Denominator < 0);
    const std::int64_t Magnitude = (std::abs(Product) + Half) / std::abs(static_cast<std::int64_t>(Denominator));
    return static_cast<int>(Negative ? -Magnitude : Magnitude);
}

void TGraphic::Changed(TObject* Sender)
{
    if (OnChange)
        OnChange(Sender);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& Rect,
                        const std::string& Message)
{
    if (OnProgress)
        OnProgress(Sender, Stage, PercentDone, RedrawNow, Rect, Message);
}

void TGraphic::SaveToFile(const std::string& FileName)
{
    TSaveFile File(FileName);
    SaveToStream(File.Stream());
    File.Commit();
}
