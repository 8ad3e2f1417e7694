#pragma once

#include <cstdint>

#include "gif/model/GIFTypes.h"
#include "core/Stream.h"

// A write-only stream. Reading, seeking and plain writing are not what it is for.
class TGIFStream : public TStream {
public:
    std::size_t Read(void* Buffer, std::size_t Count) override;
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

    TGIFWarning OnWarning;

    std::string ClassName() const override { return "TGIFStream"; }
};

// Cuts the bytes written to it into GIF data sub-blocks: a length byte of 1 to 255, then the data.
// It never sends an empty block; the caller writes the block terminator itself.
class TGIFWriter final : public TGIFStream {
public:
    explicit TGIFWriter(TStream& Target) : FTarget(Target) {}
    // Sends the pending block; quietly, since a destructor must not throw. Close reports failures.
    ~TGIFWriter() override;

    std::size_t Write(const void* Buffer, std::size_t Count) override;
    void WriteByte(std::uint8_t Value)
    {
        FNeedsFlush = true;
        FBuffer[FBufferCount++] = Value;
        if (FBufferCount == 256)
            FlushBuffer();
    }
    void FlushBuffer();
    // Sends the pending block, raising the stream's write error when it cannot.
    void Close();

    std::string ClassName() const override { return "TGIFWriter"; }

private:
    TStream& FTarget;
    std::uint8_t FBuffer[256] = {};  // byte 0 receives the block length
    int FBufferCount = 1;
    bool FNeedsFlush = false;
};

void WriteLE16(std::uint8_t* Target, unsigned Value);
