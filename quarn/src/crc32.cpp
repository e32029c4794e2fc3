/*
 * Computes zlib's CRC-32 over a byte range, in chunks because zlib takes a uInt length, which may
 * be narrower than size_t.
 */
#include "quarn/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace quarn {

uint32_t Crc32::compute(const uint8_t* bytes, size_t offset, size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint8_t* p = bytes + offset;
    while (length > 0) {
        const auto chunk = uInt(std::min<size_t>(length, UINT_MAX));
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return uint32_t(crc);
}

}  // namespace quarn
