#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

// The reflected CRC-32 of IEEE 802.3 (zlib's), guarding every frame.
struct Crc32 {
    static uint32_t compute(const uint8_t* bytes, size_t offset, size_t length);
};

}  // namespace quarn
