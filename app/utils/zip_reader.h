#pragma once

#include <QIODevice>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Reads a ZIP archive as ZipWriter writes it, from a seekable file: the central directory at
// once, an entry's bytes on demand, streamed and checked against its CRC-32. Only stored entries
// are read (method 0, not encrypted); ZIP64 sizes and offsets are understood. Nothing is taken
// on trust: every count, size and offset is checked against the file's length, so a damaged or
// made-up archive reads as damaged and never makes this read or hold more than the file has: the
// entries listed never hold more bytes, all together, than the file (a directory whose records
// share bytes or overrun the next entry is not trusted; the local headers are read instead).
//
// An archive cut short (a copy stopped early, a download broken off) has lost its directory,
// which stands at its end. Such an archive, or one whose directory does not read, is read from
// its start instead, entry by entry as each local header (or the data descriptor after its
// bytes) gives its name, CRC-32 and sizes: every entry whose bytes are all there is listed, and
// the reading stops at the first that is not whole.
class ZipReader {
public:
    struct Entry {
        // As written in the archive: UTF-8 when the entry says so, else each byte as Latin-1.
        QString name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t storedSize = 0;
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        std::uint64_t localOffset = 0;
    };

    enum class Outcome {
        ok,
        // The bytes are not there or not what the archive says (short, CRC-32 wrong).
        damaged,
        // Compressed or encrypted: not an entry ZipWriter writes.
        unsupported,
        // The sink refused the bytes, or the file could not be read.
        failed,
    };

    // Reads the central directory of the archive in `in`, which stays open and is read again by
    // extract, or, when it has none that reads, the entries it holds whole from its start. False
    // when it is no ZIP archive or holds no entry whole.
    bool open(QIODevice& in);

    const QList<Entry>& entries() const { return m_entries; }
    // Whether entries() lists every entry of the archive: its directory was read, or the reading
    // from the start reached where the directory begins.
    bool complete() const { return m_complete; }
    // The first entry of that name, or null.
    const Entry* find(const QString& name) const;

    // Hands the entry's bytes to `sink` in pieces, in order, and checks them. `sink` gives false
    // to refuse a piece (the extraction stops with failed); `stopped`, when given, is asked
    // between pieces and stops the extraction with failed.
    Outcome extract(const Entry& entry, const std::function<bool(const char*, std::int64_t)>& sink,
                    const std::function<bool()>& stopped = {}) const;

private:
    bool readDirectory(QIODevice& in);
    void readFromStart(QIODevice& in);
    // Takes the CRC-32 and sizes of `e`, whose bytes start at `dataAt`, from the data descriptor
    // after them; gives where the descriptor ends, or nothing when the file holds none.
    std::optional<std::uint64_t> readDescriptor(QIODevice& in, std::uint64_t dataAt, Entry& e, bool zip64) const;

    QIODevice* m_in = nullptr;
    std::uint64_t m_length = 0;
    QList<Entry> m_entries;
    bool m_complete = false;
};
