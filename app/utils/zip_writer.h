#pragma once

#include <QDateTime>
#include <QFileDevice>
#include <QString>

#include <cstdint>
#include <vector>

// Writes a ZIP archive of stored (uncompressed) files, the form every archive tool opens, into a
// seekable file, one entry after another, each streamed in pieces of any size.
//
// The archive, as written here (all numbers little-endian):
//   per entry   a local header (signature 0x04034b50; version needed 20, or 45 with ZIP64; flags
//               0x0800: the name is UTF-8; method 0, stored; the modification time in MS-DOS
//               form; CRC-32; stored and original size, equal; the name), then the bytes as they
//               are. The header is written first with the CRC and sizes empty and filled in once
//               the entry's bytes are all written.
//   then        the central directory: one header per entry (signature 0x02014b50, made by Unix
//               3.0, the same fields, the file mode 0600 in the external attributes, the offset
//               of its local header);
//   at the end  the end-of-central-directory record (0x06054b50), preceded by a ZIP64 end
//               record (0x06064b50) and its locator (0x07064b50) when a count or an offset does
//               not fit its field.
// An entry that may reach 4 GiB (said when it begins) carries a ZIP64 extra field (0x0001) with
// its sizes, in its local header and its central header; one whose local header lies beyond the
// first 4 GiB has its offset there.
class ZipWriter {
public:
    // `out` is open for writing at its start; it is written, sought and, by finish, cut to the
    // archive's length.
    explicit ZipWriter(QFileDevice& out);

    // Starts an entry: `name` uses "/" between folders; `expectedSize` is what the file holds
    // now (an entry may end up shorter or longer). False when the file refused the header.
    bool begin(const QString& name, const QDateTime& modified, std::int64_t expectedSize);
    // Appends to the entry begun. False when the file refused the bytes.
    bool write(const char* data, std::int64_t size);
    // Completes the entry begun. False when the file refused it, or when the entry grew past
    // 4 GiB though it did not expect to (it is dropped then).
    bool end();
    // Forgets the entry begun, as if it had never begun.
    void drop();
    // Writes the central directory and the end records and cuts the file there. False when the
    // file refused them. Nothing may be written afterwards.
    bool finish();

    // The archive's length so far (after finish, the file's).
    std::uint64_t length() const { return m_position; }
    // How many entries the archive holds so far.
    int count() const { return static_cast<int>(m_entries.size()); }
    // Every entry carries the ZIP64 extra field and the archive the ZIP64 end records (tests of
    // the large form with small files).
    void setAlwaysZip64(bool always) { m_alwaysZip64 = always; }

private:
    struct Entry {
        QByteArray name;
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        bool zip64 = false;
    };

    bool put(const QByteArray& bytes);

    QFileDevice& m_out;
    std::uint64_t m_position = 0;
    std::vector<Entry> m_entries;
    bool m_open = false;
    Entry m_current;
    bool m_alwaysZip64 = false;
};
