#pragma once

#include <functional>
#include <string>

#include "Object.h"
#include "Stream.h"

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

// The intersection of two rectangles; an empty rectangle when they do not overlap.
bool IntersectRect(TRect& Result, const TRect& A, const TRect& B);

enum TProgressStage { psStarting, psRunning, psEnding };

using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, int PercentDone, bool RedrawNow,
                                          const TRect& Rect, const std::string& Message)>;

// A picture that can save itself, announce its changes and report the progress of long work.
class TGraphic : public TPersistent {
public:
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SaveToStream(TStream& Stream) = 0;

    // Writes the graphic to FileName (see ResolveSaveTarget for what it may be). A new or regular
    // file is written under a temporary name beside it, which replaces it only once the whole
    // stream is written; on any failure the temporary file is removed and an existing file is
    // left exactly as it was. Temporary files a killed save left there over a day ago go first.
    // A device or a FIFO is written to directly.
    void SaveToFile(const std::string& FileName);

    void Changed(TObject* Sender);
    void Progress(TObject* Sender, TProgressStage Stage, int PercentDone, bool RedrawNow, const TRect& Rect,
                  const std::string& Message);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    std::string ClassName() const override { return "TGraphic"; }
};

// Rounds Number × Numerator / Denominator to the nearest integer, halves away from zero.
int MulDiv(int Number, int Numerator, int Denominator);
