// Reads arbitrary bytes as the archive beside a backup. Whatever opens must never hand out more
// bytes than the file holds, not even all its entries together, and an entry that reads as whole
// must hold the bytes its CRC-32 and size say.
#include "utils/zip_reader.h"

#include <QBuffer>
#include <QByteArray>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ZipReader zip;
    if (!zip.open(buffer)) {
        return 0;
    }
    std::uint64_t all = 0;
    for (const ZipReader::Entry& e : zip.entries()) {
        std::uint64_t total = 0;
        uLong crc = crc32(0, nullptr, 0);
        const ZipReader::Outcome outcome = zip.extract(e, [&](const char* piece, std::int64_t n) {
            total += std::uint64_t(n);
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece), z_size_t(n));
            return true;
        });
        all += total;
        if (all > size || (outcome == ZipReader::Outcome::ok && (total != e.size || std::uint32_t(crc) != e.crc))) {
            std::abort();
        }
    }
    return 0;
}
