#include "platform/capture/ScreenSource.h"

std::unique_ptr<TBitmap> TScriptedScreenSource::Grab(const TRect&)
{
    auto Result = std::make_unique<TBitmap>();
    if (FPictures.empty())
        return Result;
    Result->Assign(*FPictures.front());
    if (FPictures.size() > 1)
        FPictures.pop_front();
    return Result;
}
