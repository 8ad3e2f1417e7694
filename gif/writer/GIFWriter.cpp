#include "gif/writer/GIFWriter.h"

#include <algorithm>
#include <cstring>

#include "core/Exceptions.h"

std::size_t TGIFStream::Read(void*, std::size_t)
{
    throw Exception(PlatformMessages::InvalidStreamOperation);
}

std::size_t TGIFStream::Write(const void*, std::size_t)
{
    throw Exception(PlatformMessages::InvalidStreamOperation);
}

std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin)
{
    throw Exception(PlatformMessages::InvalidStreamOperation);
}

TGIFWriter::~TGIFWriter()
{
    if (!FNeedsFlush)
        return;
    try {
        FlushBuffer();
    } catch (...) {
        // Only reached while another exception passes (Close flushes on the normal path); that
        // one is the failure to report.
    }
}

std::size_t TGIFWriter::Write(const void* Buffer, std::size_t Count)
{
    FNeedsFlush = true;
    const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
    std::size_t Left = Count;
    while (Left > 0) {
        const std::size_t Chunk = std::min<std::size_t>(Left, static_cast<std::size_t>(256 - FBufferCount));
        std::memcpy(FBuffer + FBufferCount, Bytes, Chunk);
        FBufferCount += static_cast<int>(Chunk);
        Bytes += Chunk;
        Left -= Chunk;
        if (FBufferCount == 256)
            FlushBuffer();
    }
    return Count;
}

void TGIFWriter::FlushBuffer()
{
    if (FBufferCount > 1) {
        FBuffer[0] = static_cast<std::uint8_t>(FBufferCount - 1);
        const int Count = FBufferCount;
        FBufferCount = 1;
        FNeedsFlush = false;
        FTarget.WriteBuffer(FBuffer, static_cast<std::size_t>(Count));
        return;
    }
    FNeedsFlush = false;
}

void TGIFWriter::Close()
{
    if (FNeedsFlush)
        FlushBuffer();
}

void WriteLE16(std::uint8_t* Target, unsigned Value)
{
    Target[0] = static_cast<std::uint8_t>(Value);
    Target[1] = static_cast<std::uint8_t>(Value >> 8);
}
