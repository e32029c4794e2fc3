/*
 * Streams uncompressed entries into a seekable file and closes the archive with a directory built
 * from memory. begin writes a local header with placeholder fields, write appends bytes while
 * adding up size and CRC-32, and end seeks back to fill the placeholders before the entry joins
 * m_entries. finish then turns m_entries into the central directory and end records. m_position is
 * the archive's logical end, which can lie before the file's physical end once an entry is
 * dropped.
 */
#include "utils/zip_writer.h"

#include "utils/zip_format.h"

#include <QDate>
#include <QTime>

#include <zlib.h>

namespace {

// An entry expected this large may reach 4 GiB: it gets the ZIP64 fields from the start.
constexpr std::int64_t kZip64From = 0xF0000000LL;
// Made by Unix, version 3.0 / 4.5 of the format.
constexpr std::uint16_t kZipMadeByUnix = 3 << 8;
// A regular file, read and write for its owner alone.
constexpr std::uint32_t kZipFileMode = 0100600u << 16;

// Shifting out the low byte first gives little-endian output whatever the host's byte order:
// 0x0800 becomes 00 08.
void zipPut16(QByteArray& out, std::uint16_t v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void zipPut32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.append(char((v >> (8 * i)) & 0xff));
    }
}

void zipPut64(QByteArray& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        out.append(char((v >> (8 * i)) & 0xff));
    }
}

std::uint32_t clamp32(std::uint64_t v)
{
    return v >= ZipFormat::kMax32 ? ZipFormat::kMax32 : std::uint32_t(v);
}

}  // namespace

ZipWriter::ZipWriter(QFileDevice& out) : m_out(out) {}

// m_position advances only after a complete write, so after a short one it still marks the last
// good end.
bool ZipWriter::put(const QByteArray& bytes)
{
    if (m_out.write(bytes) != bytes.size()) {
        return false;
    }
    m_position += std::uint64_t(bytes.size());
    return true;
}

bool ZipWriter::begin(const QString& name, const QDateTime& modified, std::int64_t expectedSize)
{
    // An entry still open here is discarded, not completed; call end first to keep it.
    if (m_open) {
        drop();
    }
    Entry e;
    e.name = name.toUtf8();
    // The header's name length is a 16-bit field and counts UTF-8 bytes, not characters, so the
    // check comes after the conversion.
    if (e.name.isEmpty() || e.name.size() > 0xFFFF) {
        return false;
    }
    const QDateTime local = modified.isValid() ? modified.toLocalTime() : QDateTime::currentDateTime();
    // MS-DOS dates start in 1980; anything earlier becomes midnight on 1 January 1980.
    const QDate d = local.date().year() < 1980 ? QDate(1980, 1, 1) : local.date();
    const QTime t = local.date().year() < 1980 ? QTime(0, 0) : local.time();
    // Seven bits hold the year since 1980, hence the cap at 2107. 15 March 2024 gives 44 << 9 | 3
    // << 5 | 15 = 22639; 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079. Seconds are halved, so
    // odd ones round down.
    e.date = std::uint16_t(((std::min(d.year(), 2107) - 1980) << 9) | (d.month() << 5) | d.day());
    e.time = std::uint16_t((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    e.offset = m_position;
    // This must be settled now, because the header cannot grow once entry bytes follow it. The
    // threshold lies 256 MiB below 4 GiB, which leaves room for a file that grows while it is
    // being read.
    e.zip64 = m_alwaysZip64 || expectedSize >= kZip64From;

    QByteArray header;
    zipPut32(header, ZipFormat::kLocalHeader);
    zipPut16(header, e.zip64 ? 45 : 20);
    zipPut16(header, ZipFormat::kUtf8Names);
    zipPut16(header, 0);
    zipPut16(header, e.time);
    zipPut16(header, e.date);
    zipPut32(header, 0);
    zipPut32(header, e.zip64 ? ZipFormat::kMax32 : 0);
    zipPut32(header, e.zip64 ? ZipFormat::kMax32 : 0);
    zipPut16(header, std::uint16_t(e.name.size()));
    // The extra field takes 20 bytes: 2 for its id, 2 for its length and 16 for two 64-bit sizes.
    zipPut16(header, e.zip64 ? 20 : 0);
    header.append(e.name);
    if (e.zip64) {
        zipPut16(header, ZipFormat::kZip64Extra);
        zipPut16(header, 16);
        zipPut64(header, 0);
        zipPut64(header, 0);
    }
    // Set before the header is written, since drop does nothing unless an entry is open and a
    // half-written header must be rewound.
    m_current = e;
    m_open = true;
    if (!put(header)) {
        drop();
        return false;
    }
    return true;
}

bool ZipWriter::write(const char* data, std::int64_t size)
{
    if (!m_open || size < 0) {
        return false;
    }
    // zlib returns its initial CRC when given a null pointer, so an empty piece must not reach
    // crc32_z and reset the running value.
    if (size == 0) {
        return true;
    }
    // A refused piece leaves the entry open and uncounted in size, CRC-32 and m_position; drop
    // rewinds to the entry's start.
    if (m_out.write(data, size) != size) {
        return false;
    }
    m_position += std::uint64_t(size);
    m_current.size += std::uint64_t(size);
    m_current.crc = std::uint32_t(crc32_z(m_current.crc, reinterpret_cast<const Bytef*>(data), z_size_t(size)));
    return true;
}

bool ZipWriter::end()
{
    if (!m_open) {
        return false;
    }
    // Without the ZIP64 extra field there is nowhere to put a larger size, and kMax32 itself is
    // the marker for "see the extra field".
    if (!m_current.zip64 && m_current.size >= ZipFormat::kMax32) {
        drop();
        return false;
    }
    QByteArray fields;
    zipPut32(fields, m_current.crc);
    zipPut32(fields, m_current.zip64 ? ZipFormat::kMax32 : std::uint32_t(m_current.size));
    zipPut32(fields, m_current.zip64 ? ZipFormat::kMax32 : std::uint32_t(m_current.size));
    // The CRC-32 sits 14 bytes into the local header, after the signature and five 16-bit fields,
    // with both sizes right behind it.
    bool ok = m_out.seek(qint64(m_current.offset + 14)) && m_out.write(fields) == fields.size();
    if (ok && m_current.zip64) {
        QByteArray sizes;
        zipPut64(sizes, m_current.size);
        zipPut64(sizes, m_current.size);
        // Skips the 30 fixed bytes, the name, and the extra field's id and length; with a 5-byte
        // name the sizes start at offset + 39.
        ok = m_out.seek(qint64(m_current.offset + 30 + std::uint64_t(m_current.name.size()) + 4)) &&
             m_out.write(sizes) == sizes.size();
    }
    // The seek stands before "&& ok" so that the file returns to the archive's end even when
    // patching failed.
    ok = m_out.seek(qint64(m_position)) && ok;
    if (!ok) {
        drop();
        return false;
    }
    m_entries.push_back(m_current);
    m_open = false;
    return true;
}

// Only the position moves back; the file keeps its length, and the next entry overwrites the
// abandoned bytes.
void ZipWriter::drop()
{
    if (!m_open) {
        return;
    }
    m_position = m_current.offset;
    m_out.seek(qint64(m_position));
    m_open = false;
}

bool ZipWriter::finish()
{
    drop();
    const std::uint64_t directoryStart = m_position;
    for (const Entry& e : m_entries) {
        const bool farOffset = m_alwaysZip64 || e.offset >= ZipFormat::kMax32;
        QByteArray extra;
        // The extra field holds just the values whose 32-bit fields carry the marker, sizes before
        // offset: 16 bytes of data for a large entry, 8 for a small one far into the file, 24 for
        // both.
        if (e.zip64 || farOffset) {
            QByteArray data;
            if (e.zip64) {
                zipPut64(data, e.size);
                zipPut64(data, e.size);
            }
            if (farOffset) {
                zipPut64(data, e.offset);
            }
            zipPut16(extra, ZipFormat::kZip64Extra);
            zipPut16(extra, std::uint16_t(data.size()));
            extra.append(data);
        }
        const std::uint16_t version = (e.zip64 || farOffset) ? 45 : 20;
        QByteArray header;
        zipPut32(header, ZipFormat::kCentralHeader);
        zipPut16(header, kZipMadeByUnix | version);
        zipPut16(header, version);
        zipPut16(header, ZipFormat::kUtf8Names);
        zipPut16(header, 0);
        zipPut16(header, e.time);
        zipPut16(header, e.date);
        zipPut32(header, e.crc);
        zipPut32(header, e.zip64 ? ZipFormat::kMax32 : std::uint32_t(e.size));
        zipPut32(header, e.zip64 ? ZipFormat::kMax32 : std::uint32_t(e.size));
        zipPut16(header, std::uint16_t(e.name.size()));
        zipPut16(header, std::uint16_t(extra.size()));
        zipPut16(header, 0);
        zipPut16(header, 0);
        zipPut16(header, 0);
        zipPut32(header, kZipFileMode);
        zipPut32(header, farOffset ? ZipFormat::kMax32 : std::uint32_t(e.offset));
        header.append(e.name);
        header.append(extra);
        if (!put(header)) {
            return false;
        }
    }
    const std::uint64_t directorySize = m_position - directoryStart;
    const std::uint64_t count = m_entries.size();
    // The comparisons use >= because 0xFFFF and kMax32 are themselves markers: 65535 entries
    // already need the ZIP64 records.
    const bool large = m_alwaysZip64 || count >= 0xFFFF || directoryStart >= ZipFormat::kMax32 || directorySize >= ZipFormat::kMax32;
    QByteArray end;
    if (large) {
        const std::uint64_t recordAt = m_position;
        zipPut32(end, ZipFormat::kZip64End);
        // Counts what follows this field in the record: 2 + 2 + 4 + 4 + 4 × 8 = 44 bytes.
        zipPut64(end, 44);
        zipPut16(end, kZipMadeByUnix | 45);
        zipPut16(end, 45);
        zipPut32(end, 0);
        zipPut32(end, 0);
        zipPut64(end, count);
        zipPut64(end, count);
        zipPut64(end, directorySize);
        zipPut64(end, directoryStart);
        zipPut32(end, ZipFormat::kZip64Locator);
        zipPut32(end, 0);
        zipPut64(end, recordAt);
        zipPut32(end, 1);
    }
    zipPut32(end, ZipFormat::kEnd);
    zipPut16(end, 0);
    zipPut16(end, 0);
    // In the large form all of these fields carry markers, even for values that would fit, which
    // sends readers to the ZIP64 record.
    zipPut16(end, large ? ZipFormat::kMax16 : std::uint16_t(count));
    zipPut16(end, large ? ZipFormat::kMax16 : std::uint16_t(count));
    zipPut32(end, large ? ZipFormat::kMax32 : clamp32(directorySize));
    zipPut32(end, large ? ZipFormat::kMax32 : clamp32(directoryStart));
    zipPut16(end, 0);
    if (!put(end)) {
        return false;
    }
    // An entry dropped at the end left its bytes beyond the archive.
    if (std::uint64_t(m_out.size()) > m_position && !m_out.resize(qint64(m_position))) {
        return false;
    }
    return true;
}
