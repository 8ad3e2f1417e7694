#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Object.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A byte stream. Write is the plain write: it returns how many bytes the stream accepted, and a
// shortfall goes unnoticed unless the caller looks. WriteBuffer is the complete write.
class TStream : public TObject {
public:
    virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
    virtual std::size_t Write(const void* Buffer, std::size_t Count) = 0;
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

    // Repeats a short write for the rest; raises EWriteError once the stream accepts nothing.
    void WriteBuffer(const void* Buffer, std::size_t Count);
    // Reads exactly Count bytes or raises EReadError.
    void ReadBuffer(void* Buffer, std::size_t Count);
    // Writes the next Count bytes of Source here, a block at a time; raises EReadError when Source
    // has fewer.
    void CopyFrom(TStream& Source, std::int64_t Count);

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t Value) { Seek(Value, TSeekOrigin::soBeginning); }
    std::int64_t Size();

    std::string ClassName() const override { return "TStream"; }

protected:
    // What WriteBuffer says when the stream takes no more.
    virtual std::string WriteErrorMessage() const;
};

class TMemoryStream : public TStream {
public:
    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    const std::uint8_t* Memory() const { return FData.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return FData; }
    void Clear();

    std::string ClassName() const override { return "TMemoryStream"; }

private:
    std::vector<std::uint8_t> FData;
    std::size_t FPosition = 0;
};

enum class TFileMode { fmCreate, fmOpenRead };

// A stream over a file descriptor. The destructor closes quietly; Close reports what the system
// said, so a writer that must know its bytes reached the file calls Close itself.
//
// A write that fails, or takes fewer bytes than it was given, is remembered: Flush and Close
// raise the stream write error (with the file and the system's reason) even when the caller
// used the plain Write and never looked at what it returned. A file is complete or reported.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, TFileMode Mode);
    // Takes over an open descriptor, which this stream closes. FileName names it in messages.
    TFileStream(int Handle, std::string FileName);
    ~TFileStream() override;

    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    // Pushes the written bytes to the disk; raises EWriteError on failure.
    void Flush();
    // Cuts the file off at the current position.
    void Truncate();
    void Close();
    const std::string& FileName() const { return FFileName; }

    std::string ClassName() const override { return "TFileStream"; }

protected:
    std::string WriteErrorMessage() const override;

private:
    void RaiseAnyWriteFailure() const;

    int FHandle = -1;
    std::string FFileName;
    int FWriteFailure = 0;  // errno of the first failed write; 0: none
};
