#pragma once

#include <stdexcept>
#include <string>

// The exception family of the platform layer. Every class carries its message as given; a caller
// that shows a failure to the user shows Message().
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

class EInvalidGraphic : public Exception { public: using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { public: using Exception::Exception; };
class EConvertError : public Exception { public: using Exception::Exception; };
class EListError : public Exception { public: using Exception::Exception; };
class EOutOfResources : public Exception { public: using Exception::Exception; };
class EOutOfMemory : public Exception { public: using Exception::Exception; };

class EStreamError : public Exception { public: using Exception::Exception; };
class EReadError : public EStreamError { public: using EStreamError::EStreamError; };
class EWriteError : public EStreamError { public: using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { public: using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { public: using EStreamError::EStreamError; };

namespace PlatformMessages {
inline constexpr const char* StreamWriteError = "Stream write error";
inline constexpr const char* StreamReadError = "Stream read error";
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* OutOfMemory = "Out of memory";
std::string ListIndexError(int Index);
std::string CannotAssign(const std::string& SourceClass, const std::string& TargetClass);
std::string CannotCreateFile(const std::string& FileName, const std::string& Reason);
std::string CannotOpenFile(const std::string& FileName, const std::string& Reason);
// "Stream write error", then the file and the system's reason.
std::string FileWriteError(const std::string& FileName, const std::string& Reason);
// "Stream read error", then the file and what went wrong.
std::string FileReadError(const std::string& FileName, const std::string& Reason);
} // namespace PlatformMessages
