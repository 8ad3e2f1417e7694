#include "CraftedRecording.h"

#include <zlib.h>
#include <zstd.h>

namespace {

void Put32(std::vector<std::uint8_t>& Into, std::uint32_t Value)
{
    for (int Index = 0; Index < 4; ++Index)
        Into.push_back(static_cast<std::uint8_t>(Value >> (8 * Index)));
}

} // namespace

TCraftedRecording::TCraftedRecording() : Bytes{'M', 'V', 'K', 'R', 'E', 'C', '0', '3'} {}

TCraftedRecording& TCraftedRecording::Record(std::uint8_t Type, std::uint32_t Slot, const std::vector<std::uint8_t>& Payload)
{
    std::vector<std::uint8_t> Header{Type};
    Put32(Header, Slot);
    Put32(Header, static_cast<std::uint32_t>(Payload.size()));
    uLong Crc = crc32(0, Header.data(), 9);
    if (!Payload.empty())
        Crc = crc32_z(Crc, Payload.data(), Payload.size());
    Put32(Header, static_cast<std::uint32_t>(Crc));
    Bytes.insert(Bytes.end(), Header.begin(), Header.end());
    Bytes.insert(Bytes.end(), Payload.begin(), Payload.end());
    return *this;
}

std::vector<std::uint8_t> TCraftedRecording::FrameHeader(std::uint32_t Width, std::uint32_t Height, std::uint32_t Base, std::uint32_t Top,
                                                         std::uint32_t Rows)
{
    std::vector<std::uint8_t> Header;
    Put32(Header, Width);
    Put32(Header, Height);
    Put32(Header, 0);  // the screen's format: 32 bits a pixel
    Header.push_back(0);  // the bytes as they are
    Put32(Header, Base);
    Put32(Header, Top);
    Put32(Header, Rows);
    return Header;
}

std::vector<std::uint8_t> TCraftedRecording::Compressed(const std::vector<std::uint8_t>& Raw)
{
    std::vector<std::uint8_t> Packed(ZSTD_compressBound(Raw.size()));
    Packed.resize(ZSTD_compress(Packed.data(), Packed.size(), Raw.data(), Raw.size(), 1));
    return Packed;
}

TCraftedRecording& TCraftedRecording::Frame(std::uint32_t Slot, std::uint32_t Width, std::uint32_t Height, const std::vector<std::uint8_t>& Pixels,
                                            std::uint32_t Base, std::uint32_t Top, std::uint32_t Rows)
{
    std::vector<std::uint8_t> Payload = FrameHeader(Width, Height, Base, Top, Rows == 0xFFFFFFFF ? Height : Rows);
    const std::vector<std::uint8_t> Packed = Compressed(Pixels);
    Payload.insert(Payload.end(), Packed.begin(), Packed.end());
    return Record(1, Slot, Payload);
}

TCraftedRecording& TCraftedRecording::Delay(std::uint32_t Slot, std::int32_t Value)
{
    std::vector<std::uint8_t> Payload;
    Put32(Payload, static_cast<std::uint32_t>(Value));
    return Record(2, Slot, Payload);
}
