#include "utils/zip_reader.h"

#include "utils/zip_format.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace {

// A central directory larger than this is not one ZipWriter writes (it would list some 300,000
// files): not read into memory.
constexpr std::uint64_t kReadDirectoryLimit = 64ull << 20;
constexpr qint64 kReadPiece = 64 * 1024;

std::uint16_t zipGet16(const QByteArray& b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

std::uint32_t zipGet32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(zipGet16(b, at)) | (std::uint32_t(zipGet16(b, at + 2)) << 16);
}

std::uint64_t zipGet64(const QByteArray& b, qsizetype at)
{
    return std::uint64_t(zipGet32(b, at)) | (std::uint64_t(zipGet32(b, at + 4)) << 32);
}

// Exactly `size` bytes from `at`, or none.
std::optional<QByteArray> readAt(QIODevice& in, std::uint64_t at, std::uint64_t size, std::uint64_t length)
{
    if (at > length || size > length - at || !in.seek(qint64(at))) {
        return std::nullopt;
    }
    QByteArray bytes = in.read(qint64(size));
    if (std::uint64_t(bytes.size()) != size) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

bool ZipReader::open(QIODevice& in)
{
    m_in = nullptr;
    m_entries.clear();
    m_length = in.size() < 0 ? 0 : std::uint64_t(in.size());
    if (m_length < 22) {
        return false;
    }
    // The end record is the last 22 bytes, or sits before a comment of up to 65535 bytes.
    const std::uint64_t tailSize = std::min<std::uint64_t>(m_length, 22 + 0xFFFF);
    const std::optional<QByteArray> tail = readAt(in, m_length - tailSize, tailSize, m_length);
    if (!tail) {
        return false;
    }
    qsizetype at = -1;
    for (qsizetype i = tail->size() - 22; i >= 0; --i) {
        if (zipGet32(*tail, i) == ZipFormat::kEnd && std::uint64_t(i) + 22 + zipGet16(*tail, i + 20) <= tailSize) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return false;
    }
    const std::uint64_t endAt = m_length - tailSize + std::uint64_t(at);
    std::uint64_t count = zipGet16(*tail, at + 10);
    std::uint64_t directorySize = zipGet32(*tail, at + 12);
    std::uint64_t directoryStart = zipGet32(*tail, at + 16);
    std::uint64_t directoryEnd = endAt;
    if (zipGet16(*tail, at + 4) != 0 || zipGet16(*tail, at + 6) != 0) {
        return false;  // an archive split over several disks
    }
    // The ZIP64 end record, where its locator stands right before the end record.
    if (endAt >= 20) {
        const std::optional<QByteArray> locator = readAt(in, endAt - 20, 20, m_length);
        if (locator && zipGet32(*locator, 0) == ZipFormat::kZip64Locator) {
            const std::uint64_t recordAt = zipGet64(*locator, 8);
            const std::optional<QByteArray> record = readAt(in, recordAt, 56, m_length);
            if (!record || zipGet32(*record, 0) != ZipFormat::kZip64End || recordAt + 56 > endAt - 20) {
                return false;
            }
            count = zipGet64(*record, 32);
            directorySize = zipGet64(*record, 40);
            directoryStart = zipGet64(*record, 48);
            directoryEnd = recordAt;
        }
    }
    if (directoryStart > directoryEnd || directorySize > directoryEnd - directoryStart ||
        directorySize > kReadDirectoryLimit || count > directorySize / 46) {
        return false;
    }
    const std::optional<QByteArray> directory = readAt(in, directoryStart, directorySize, m_length);
    if (!directory) {
        return false;
    }
    qsizetype pos = 0;
    const qsizetype total = directory->size();
    for (std::uint64_t n = 0; n < count; ++n) {
        if (total - pos < 46 || zipGet32(*directory, pos) != ZipFormat::kCentralHeader) {
            m_entries.clear();
            return false;
        }
        Entry e;
        e.flags = zipGet16(*directory, pos + 8);
        e.method = zipGet16(*directory, pos + 10);
        e.crc = zipGet32(*directory, pos + 16);
        e.storedSize = zipGet32(*directory, pos + 20);
        e.size = zipGet32(*directory, pos + 24);
        const qsizetype nameLength = zipGet16(*directory, pos + 28);
        const qsizetype extraLength = zipGet16(*directory, pos + 30);
        const qsizetype commentLength = zipGet16(*directory, pos + 32);
        e.localOffset = zipGet32(*directory, pos + 42);
        const qsizetype nameAt = pos + 46;
        if (total - nameAt < nameLength + extraLength + commentLength) {
            m_entries.clear();
            return false;
        }
        const QByteArray name = directory->mid(nameAt, nameLength);
        e.name = (e.flags & ZipFormat::kUtf8Names) ? QString::fromUtf8(name) : QString::fromLatin1(name);
        // The ZIP64 field holds, in this order, those of the three that did not fit.
        for (qsizetype x = nameAt + nameLength; x + 4 <= nameAt + nameLength + extraLength;) {
            const std::uint16_t tag = zipGet16(*directory, x);
            const qsizetype size = zipGet16(*directory, x + 2);
            const qsizetype dataAt = x + 4;
            if (dataAt + size > nameAt + nameLength + extraLength) {
                break;
            }
            if (tag == ZipFormat::kZip64Extra) {
                qsizetype f = dataAt;
                const auto take = [&](std::uint64_t& field) {
                    if (field == ZipFormat::kMax32 && f + 8 <= dataAt + size) {
                        field = zipGet64(*directory, f);
                        f += 8;
                    }
                };
                take(e.size);
                take(e.storedSize);
                take(e.localOffset);
            }
            x = dataAt + size;
        }
        if (e.localOffset >= directoryStart || directoryStart - e.localOffset < 30) {
            m_entries.clear();
            return false;
        }
        m_entries.append(std::move(e));
        pos = nameAt + nameLength + extraLength + commentLength;
    }
    m_in = &in;
    return true;
}

const ZipReader::Entry* ZipReader::find(const QString& name) const
{
    for (const Entry& e : m_entries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

ZipReader::Outcome ZipReader::extract(const Entry& entry, const std::function<bool(const char*, std::int64_t)>& sink,
                                      const std::function<bool()>& stopped) const
{
    if (!m_in) {
        return Outcome::failed;
    }
    if ((entry.flags & ZipFormat::kEncrypted) || entry.method != 0) {
        return Outcome::unsupported;
    }
    if (entry.storedSize != entry.size) {
        return Outcome::damaged;
    }
    const std::optional<QByteArray> local = readAt(*m_in, entry.localOffset, 30, m_length);
    if (!local || zipGet32(*local, 0) != ZipFormat::kLocalHeader) {
        return Outcome::damaged;
    }
    const std::uint64_t dataAt = entry.localOffset + 30 + zipGet16(*local, 26) + zipGet16(*local, 28);
    if (dataAt > m_length || entry.size > m_length - dataAt || !m_in->seek(qint64(dataAt))) {
        return Outcome::damaged;
    }
    std::uint64_t left = entry.size;
    uLong crc = crc32_z(0, nullptr, 0);
    QByteArray piece;
    while (left > 0) {
        if (stopped && stopped()) {
            return Outcome::failed;
        }
        piece.resize(qsizetype(std::min<std::uint64_t>(left, kReadPiece)));
        const qint64 n = m_in->read(piece.data(), piece.size());
        if (n < 0) {
            return Outcome::failed;
        }
        if (n == 0) {
            return Outcome::damaged;
        }
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.constData()), z_size_t(n));
        if (!sink(piece.constData(), n)) {
            return Outcome::failed;
        }
        left -= std::uint64_t(n);
    }
    return std::uint32_t(crc) == entry.crc ? Outcome::ok : Outcome::damaged;
}
