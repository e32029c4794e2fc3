/*
 * Lists the entries of a ZIP archive and streams out those stored without compression, checking
 * their CRC-32. open tries the central directory at the end of the file first; if that cannot be
 * used, it walks the local headers from the start, with readDescriptor finding the end of entries
 * whose sizes follow their bytes. find and extract then work on the list and the device that open
 * recorded, so open must succeed first and the device must outlive the reader's use of it. Offsets
 * taken from the archive are checked against m_length, the size seen by open.
 */
#include "utils/zip_reader.h"

#include "utils/zip_format.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A central directory larger than this is not one ZipWriter writes (it would list some 300,000
// files): not read into memory.
constexpr std::uint64_t kReadDirectoryLimit = 64ull << 20;
// The step of both the descriptor search and extract, so neither holds a whole entry in memory.
constexpr qint64 kReadPiece = 64 * 1024;

// Reads little-endian: bytes 50 4B give 0x4B50. The casts to uint8_t matter because char may be
// signed, and a byte of 0x80 or more would spread its sign over the upper bits. The caller must
// make sure that both bytes exist.
std::uint16_t zipGet16(const QByteArray& b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

std::uint32_t zipGet32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(zipGet16(b, at)) | (std::uint32_t(zipGet16(b, at + 2)) << 16);
}

// The low half comes first, as in zipGet32; eight bytes must be there.
std::uint64_t zipGet64(const QByteArray& b, qsizetype at)
{
    return std::uint64_t(zipGet32(b, at)) | (std::uint64_t(zipGet32(b, at + 4)) << 32);
}

// Exactly `size` bytes from `at`, or none.
std::optional<QByteArray> readAt(QIODevice& in, std::uint64_t at, std::uint64_t size, std::uint64_t length)
{
    // Compared by subtraction, because at + size could wrap around with values from a damaged
    // archive. The first test keeps length - at from going below zero.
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
    // Cleared first, so that after a failed open extract answers failed instead of reading the
    // previous device.
    m_in = nullptr;
    m_entries.clear();
    m_complete = false;
    m_length = in.size() < 0 ? 0 : std::uint64_t(in.size());
    if (readDirectory(in)) {
        m_complete = true;
    } else {
        // From here the list may be only part of the archive; readFromStart sets m_complete if it
        // gets as far as the directory.
        m_entries.clear();
        readFromStart(in);
        // An archive without entries but with a readable directory has already succeeded above.
        // Finding nothing on this path means failure.
        if (m_entries.isEmpty()) {
            return false;
        }
    }
    m_in = &in;
    return true;
}

bool ZipReader::readDirectory(QIODevice& in)
{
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
    // Searches backwards, so the last end record whose comment fits is taken. In a 1000-byte file
    // with a 10-byte comment the search starts at 978 and stops at 968, where 968 + 22 + 10 is
    // just 1000.
    for (qsizetype i = tail->size() - 22; i >= 0; --i) {
        if (zipGet32(*tail, i) == ZipFormat::kEnd && std::uint64_t(i) + 22 + zipGet16(*tail, i + 20) <= tailSize) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return false;
    }
    // Turns the index in the tail into a file offset. For a file of 100000 bytes the tail is 65557
    // long and starts at 34443, so index 65535 is offset 99978.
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
            // The record must end before its locator begins. readAt has already bounded recordAt
            // by the file's length, so the sum cannot wrap.
            if (!record || zipGet32(*record, 0) != ZipFormat::kZip64End || recordAt + 56 > endAt - 20) {
                return false;
            }
            count = zipGet64(*record, 32);
            directorySize = zipGet64(*record, 40);
            directoryStart = zipGet64(*record, 48);
            // The directory now has to end before the ZIP64 record, not merely before the end
            // record.
            directoryEnd = recordAt;
        }
    }
    // The first test keeps the subtraction from wrapping. A directory record takes at least 46
    // bytes, so 460 bytes cannot hold more than 10 entries, and a false count is refused before
    // the loop.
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
        // The three lengths are 16-bit values, so their sum cannot overflow. This check covers the
        // name and extra field reads below.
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
            // A field that claims more than the extra area holds ends the scan; what was read
            // before it stays.
            if (dataAt + size > nameAt + nameLength + extraLength) {
                break;
            }
            if (tag == ZipFormat::kZip64Extra) {
                qsizetype f = dataAt;
                // Moves f only for a field that holds the marker. If just localOffset does, its 8
                // bytes come first in the data, and skipping ahead for the two sizes would miss
                // them.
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
        // A local header has 30 fixed bytes, which must fit before the directory. The first test
        // also keeps the subtractions here and in the span check from wrapping.
        if (e.localOffset >= directoryStart || directoryStart - e.localOffset < 30) {
            m_entries.clear();
            return false;
        }
        m_entries.append(std::move(e));
        pos = nameAt + nameLength + extraLength + commentLength;
    }
    // Each entry's local header and bytes stand apart from every other's, before the directory,
    // as in every archive written: a directory whose records share bytes, or give an entry more
    // bytes than stand before the next one, is not read (the entries are read from their local
    // headers instead). So the entries listed never hold more bytes, together, than the file.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(std::size_t(m_entries.size()));
    for (const Entry& e : std::as_const(m_entries)) {
        spans.emplace_back(e.localOffset, e.storedSize);
    }
    // In order of offset, each entry needs comparing only with the next one.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // With entries at 0 and 100 the first has room for 100 bytes: 60 stored bytes fit beside
        // the 30 of the header, 80 do not. Two records with the same offset leave room 0 and are
        // refused. The last entry is bounded by the directory.
        const std::uint64_t room = (i + 1 < spans.size() ? spans[i + 1].first : directoryStart) - spans[i].first;
        if (room < 30 || spans[i].second > room - 30) {
            m_entries.clear();
            return false;
        }
    }
    return true;
}

// Walks from one local header to the next. An early return keeps the entries found so far, and
// m_complete stays false unless a directory signature is reached. at never passes m_length, since
// each step first checks that the entry's bytes are there.
void ZipReader::readFromStart(QIODevice& in)
{
    std::uint64_t at = 0;
    // No more entries than the largest directory read would list.
    while (m_length - at >= 4 && std::uint64_t(m_entries.size()) < kReadDirectoryLimit / 46) {
        // Fewer than 30 bytes are accepted here because an end record of 22 bytes may be the last
        // thing in the file. For a local header the short read is refused below.
        const std::optional<QByteArray> header = readAt(in, at, std::min<std::uint64_t>(30, m_length - at), m_length);
        if (!header) {
            return;
        }
        const std::uint32_t signature = zipGet32(*header, 0);
        if (signature == ZipFormat::kCentralHeader || signature == ZipFormat::kZip64End || signature == ZipFormat::kEnd) {
            // The directory begins: every entry stands before it.
            m_complete = true;
            return;
        }
        if (signature != ZipFormat::kLocalHeader || header->size() < 30) {
            return;
        }
        Entry e;
        e.flags = zipGet16(*header, 6);
        e.method = zipGet16(*header, 8);
        e.crc = zipGet32(*header, 14);
        e.storedSize = zipGet32(*header, 18);
        e.size = zipGet32(*header, 22);
        e.localOffset = at;
        const std::uint64_t nameLength = zipGet16(*header, 26);
        const std::uint64_t extraLength = zipGet16(*header, 28);
        const std::optional<QByteArray> fields = readAt(in, at + 30, nameLength + extraLength, m_length);
        if (!fields) {
            return;
        }
        const QByteArray name = fields->left(qsizetype(nameLength));
        e.name = (e.flags & ZipFormat::kUtf8Names) ? QString::fromUtf8(name) : QString::fromLatin1(name);
        // A local header's ZIP64 field holds the original size, then the stored one.
        bool zip64 = false;
        for (qsizetype x = qsizetype(nameLength); x + 4 <= fields->size();) {
            const std::uint16_t tag = zipGet16(*fields, x);
            const qsizetype size = zipGet16(*fields, x + 2);
            const qsizetype dataAt = x + 4;
            if (dataAt + size > fields->size()) {
                break;
            }
            if (tag == ZipFormat::kZip64Extra) {
                // Noted even if neither size needs the field, because readDescriptor takes from it
                // whether the descriptor's sizes have 8 or 4 bytes.
                zip64 = true;
                qsizetype f = dataAt;
                for (std::uint64_t* field : {&e.size, &e.storedSize}) {
                    if (*field == ZipFormat::kMax32 && f + 8 <= dataAt + size) {
                        *field = zipGet64(*fields, f);
                        f += 8;
                    }
                }
            }
            x = dataAt + size;
        }
        const std::uint64_t dataAt = at + 30 + nameLength + extraLength;
        std::uint64_t next = 0;
        // With this flag the header's sizes may be zero, so the next header can only be found
        // through the descriptor.
        if (e.flags & ZipFormat::kHasDescriptor) {
            const std::optional<std::uint64_t> after = readDescriptor(in, dataAt, e, zip64);
            if (!after) {
                return;
            }
            next = *after;
        } else {
            if (e.storedSize > m_length - dataAt) {
                return;  // cut inside its bytes
            }
            next = dataAt + e.storedSize;
        }
        m_entries.append(std::move(e));
        at = next;
    }
}

// Fills in the entry's CRC-32 and sizes from the descriptor and returns the offset just behind it,
// where the next header is expected; none if no fitting descriptor is found. dataAt must not
// exceed m_length.
std::optional<std::uint64_t> ZipReader::readDescriptor(QIODevice& in, std::uint64_t dataAt, Entry& e, bool zip64) const
{
    const std::uint64_t sizeBytes = zip64 ? 8 : 4;
    // Where the header gives the stored size, the descriptor stands right after the bytes, with
    // or without its signature.
    if (e.storedSize != 0 && e.storedSize <= m_length - dataAt) {
        const std::uint64_t end = dataAt + e.storedSize;
        const std::optional<QByteArray> sig = readAt(in, end, 4, m_length);
        // With dataAt 40 and 100 stored bytes, a signature at 140 puts the fields at 144; with
        // 4-byte sizes they take 12 bytes, and 156 is returned.
        const std::uint64_t fieldsAt = end + (sig && zipGet32(*sig, 0) == ZipFormat::kDataDescriptor ? 4 : 0);
        const std::optional<QByteArray> fields = readAt(in, fieldsAt, 4 + 2 * sizeBytes, m_length);
        if (!fields) {
            return std::nullopt;
        }
        const std::uint64_t stored = zip64 ? zipGet64(*fields, 4) : zipGet32(*fields, 4);
        // The descriptor has to repeat the header's stored size; otherwise these bytes are not
        // taken as one.
        if (stored != e.storedSize) {
            return std::nullopt;
        }
        e.crc = zipGet32(*fields, 0);
        e.size = zip64 ? zipGet64(*fields, 12) : zipGet32(*fields, 8);
        return fieldsAt + 4 + 2 * sizeBytes;
    }
    // Else the bytes end at the first descriptor, with its signature, whose stored size is the
    // distance from the bytes' start. (The CRC-32 is checked when the entry is read.)
    for (std::uint64_t from = dataAt; from < m_length && m_length - from >= 4 + 4 + 2 * sizeBytes; from += kReadPiece) {
        const std::optional<QByteArray> piece =
            readAt(in, from, std::min<std::uint64_t>(m_length - from, std::uint64_t(kReadPiece) + 24), m_length);
        if (!piece) {
            return std::nullopt;
        }
        for (qsizetype i = 0; i < kReadPiece && std::uint64_t(i) + 4 + 4 + 2 * sizeBytes <= std::uint64_t(piece->size()); ++i) {
            if (zipGet32(*piece, i) != ZipFormat::kDataDescriptor) {
                continue;
            }
            // The entry's own bytes may contain the signature by chance, so the distance has to
            // agree too: with dataAt 40, a descriptor at 140 must give a stored size of 100.
            const std::uint64_t stored = from + std::uint64_t(i) - dataAt;
            if ((zip64 ? zipGet64(*piece, i + 8) : zipGet32(*piece, i + 8)) != stored) {
                continue;
            }
            e.crc = zipGet32(*piece, i + 4);
            e.storedSize = stored;
            e.size = zip64 ? zipGet64(*piece, i + 16) : zipGet32(*piece, i + 12);
            return from + std::uint64_t(i) + 4 + 4 + 2 * sizeBytes;
        }
    }
    return std::nullopt;
}

// Names are compared exactly, and the first of several equal ones wins. The pointer leads into
// m_entries, so the next open makes it invalid.
const ZipReader::Entry* ZipReader::find(const QString& name) const
{
    for (const Entry& e : m_entries) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// The sink gets the bytes piece by piece before the CRC-32 is known, so a caller must discard what
// it received unless the outcome is ok. An empty entry never reaches the sink.
ZipReader::Outcome ZipReader::extract(const Entry& entry, const std::function<bool(const char*, std::int64_t)>& sink,
                                      const std::function<bool()>& stopped) const
{
    if (!m_in) {
        return Outcome::failed;
    }
    if ((entry.flags & ZipFormat::kEncrypted) || entry.method != 0) {
        return Outcome::unsupported;
    }
    // Without compression both sizes must be the same.
    if (entry.storedSize != entry.size) {
        return Outcome::damaged;
    }
    const std::optional<QByteArray> local = readAt(*m_in, entry.localOffset, 30, m_length);
    if (!local || zipGet32(*local, 0) != ZipFormat::kLocalHeader) {
        return Outcome::damaged;
    }
    // The lengths are read from the local header again, because its name and extra field may
    // differ in length from those in the directory.
    const std::uint64_t dataAt = entry.localOffset + 30 + zipGet16(*local, 26) + zipGet16(*local, 28);
    if (dataAt > m_length || entry.size > m_length - dataAt || !m_in->seek(qint64(dataAt))) {
        return Outcome::damaged;
    }
    std::uint64_t left = entry.size;
    uLong crc = crc32_z(0, nullptr, 0);
    QByteArray piece;
    while (left > 0) {
        // stopped may be left empty; it is asked before each piece, so a stop takes effect after
        // at most 64 KiB more.
        if (stopped && stopped()) {
            return Outcome::failed;
        }
        piece.resize(qsizetype(std::min<std::uint64_t>(left, kReadPiece)));
        const qint64 n = m_in->read(piece.data(), piece.size());
        // A negative count is a read error of the device; zero means the file ended before the
        // entry did, which counts as damage.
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
    // uLong can be wider than 32 bits, hence the cast before comparing.
    return std::uint32_t(crc) == entry.crc ? Outcome::ok : Outcome::damaged;
}
