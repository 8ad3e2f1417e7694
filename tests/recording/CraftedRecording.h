#pragma once

#include <cstdint>
#include <vector>

// The bytes of a recording file put together record by record, as a damaged or crafted file may
// hold them: every record gets a right checksum, whatever its fields say.
class TCraftedRecording {
public:
    TCraftedRecording();

    // A record of any type, slot and payload.
    TCraftedRecording& Record(std::uint8_t Type, std::uint32_t Slot, const std::vector<std::uint8_t>& Payload);
    // A frame record: its header as given, then Pixels compressed (or Packed as it is).
    TCraftedRecording& Frame(std::uint32_t Slot, std::uint32_t Width, std::uint32_t Height, const std::vector<std::uint8_t>& Pixels,
                             std::uint32_t Base = 0, std::uint32_t Top = 0, std::uint32_t Rows = 0xFFFFFFFF);
    TCraftedRecording& Delay(std::uint32_t Slot, std::int32_t Delay);

    // A frame header (width, height, the screen's pixel format, no packing, base, top, rows).
    static std::vector<std::uint8_t> FrameHeader(std::uint32_t Width, std::uint32_t Height, std::uint32_t Base, std::uint32_t Top,
                                                 std::uint32_t Rows);
    static std::vector<std::uint8_t> Compressed(const std::vector<std::uint8_t>& Bytes);

    std::vector<std::uint8_t> Bytes;
};
