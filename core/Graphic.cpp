#include "Graphic.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The mode a new file gets from open(..., 0666): what the user's umask allows.
mode_t NewFileMode()
{
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

// Removes the temporary file unless the save went through.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string Path) : FPath(std::move(Path)) {}
    ~TTemporaryFile()
    {
        if (!FKept)
            ::unlink(FPath.c_str());
    }
    void Keep() { FKept = true; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    bool FKept = false;
};

} // namespace

void TGraphic::SaveToFile(const std::string& FileName)
{
    const TSaveTarget Target = ResolveSaveTarget(FileName);
    if (Target.Kind == TSaveTarget::Direct) {
        // A device or a FIFO takes the bytes as they come; there is nothing to replace.
        const int Handle = ::open(Target.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (Handle < 0)
            throw EFCreateError(PlatformMessages::CannotCreateFile(FileName, std::strerror(errno)));
        TFileStream Stream(Handle, FileName);
        SaveToStream(Stream);
        Stream.Flush();
        Stream.Close();
        return;
    }

    const std::filesystem::path Folder = Target.Path.has_parent_path() ? Target.Path.parent_path() : std::filesystem::path(".");
    RemoveAbandonedSaves(Folder);
    std::string Template = TemporarySaveTemplate(Folder, Target.Path.filename().string());
    const int Handle = ::mkostemp(Template.data(), O_CLOEXEC);
    if (Handle < 0)
        throw EFCreateError(PlatformMessages::CannotCreateFile(FileName, std::strerror(errno)));
    TTemporaryFile Temporary(Template);
    TFileStream Stream(Handle, FileName);  // messages name the file the user chose

    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    struct stat Existing {};
    const mode_t Mode =
        Target.Kind == TSaveTarget::Replace && ::stat(Target.Path.c_str(), &Existing) == 0 ? (Existing.st_mode & 07777) : NewFileMode();
    ::fchmod(Handle, Mode);

    SaveToStream(Stream);
    Stream.Flush();
    Stream.Close();
    if (::rename(Temporary.Path().c_str(), Target.Path.c_str()) != 0)
        throw EFCreateError(PlatformMessages::CannotCreateFile(FileName, std::strerror(errno)));
    Temporary.Keep();
}
