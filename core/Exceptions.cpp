#include "Exceptions.h"

namespace PlatformMessages {

std::string ListIndexError(int Index)
{
    return "List index out of bounds (" + std::to_string(Index) + ")";
}

std::string CannotAssign(const std::string& SourceClass, const std::string& TargetClass)
{
    return "Cannot assign a " + SourceClass + " to a " + TargetClass;
}

std::string CannotCreateFile(const std::string& FileName, const std::string& Reason)
{
    return "Cannot create file \"" + FileName + "\". " + Reason;
}

std::string CannotOpenFile(const std::string& FileName, const std::string& Reason)
{
    return "Cannot open file \"" + FileName + "\". " + Reason;
}

std::string FileWriteError(const std::string& FileName, const std::string& Reason)
{
    return std::string(StreamWriteError) + " \"" + FileName + "\". " + Reason;
}

std::string FileReadError(const std::string& FileName, const std::string& Reason)
{
    return std::string(StreamReadError) + " \"" + FileName + "\". " + Reason;
}

} // namespace PlatformMessages
