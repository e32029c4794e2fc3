// The ZIP archives of backups: what is written reads back byte for byte, in the plain and the
// ZIP64 form, and a damaged or made-up archive is told as such without reading past the file.
#include "utils/zip_reader.h"
#include "utils/zip_writer.h"

#include "common/test_support.h"
#include "utils/whole_file.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <zlib.h>

#include <map>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) {
        c = char(random.bounded(256));
    }
    return bytes;
}

using Files = std::map<QString, QByteArray>;

// Writes `files` the way an export does (a whole file, in pieces of 1000 bytes), with an entry
// dropped between the first and the second and one dropped at the end.
bool writeArchive(const QString& path, const Files& files, bool zip64)
{
    QSaveFile out(path);
    WholeFile::open(out);
    ZipWriter zip(out);
    zip.setAlwaysZip64(zip64);
    bool first = true;
    for (const auto& [name, bytes] : files) {
        if (!zip.begin(name, QDateTime(QDate(2026, 5, 6), QTime(14, 3, 9)), bytes.size())) {
            return false;
        }
        for (qsizetype at = 0; at < bytes.size(); at += 1000) {
            if (!zip.write(bytes.constData() + at, std::min<qsizetype>(1000, bytes.size() - at))) {
                return false;
            }
        }
        if (!zip.end()) {
            return false;
        }
        if (first) {
            first = false;
            const QByteArray dropped = randomBytes(200000, 9);
            zip.begin(QStringLiteral("dropped.bin"), QDateTime(), dropped.size());
            zip.write(dropped.constData(), dropped.size());
            zip.drop();
        }
    }
    // And one dropped last, longer than what follows it: the archive is cut where it ends.
    const QByteArray trailing = randomBytes(300000, 10);
    zip.begin(QStringLiteral("trailing.bin"), QDateTime(), trailing.size());
    zip.write(trailing.constData(), trailing.size());
    zip.drop();
    if (!zip.finish()) {
        return false;
    }
    WholeFile::commit(out, qint64(zip.length()));
    return true;
}

// Every entry's bytes, or the outcome of the first that did not read.
std::map<QString, QByteArray> readAll(const ZipReader& zip, ZipReader::Outcome* failed = nullptr)
{
    std::map<QString, QByteArray> out;
    for (const ZipReader::Entry& e : zip.entries()) {
        QByteArray bytes;
        const ZipReader::Outcome outcome = zip.extract(e, [&bytes](const char* data, std::int64_t size) {
            bytes.append(data, qsizetype(size));
            return true;
        });
        if (outcome != ZipReader::Outcome::ok) {
            if (failed) {
                *failed = outcome;
            }
            continue;
        }
        out[e.name] = bytes;
    }
    return out;
}

const Files& sampleFiles()
{
    static const Files files{
        {QStringLiteral("task_attachments/1715000000000000_报告 (终稿).pdf"), randomBytes(150000, 1)},
        {QStringLiteral("task_attachments/1715000000000001_empty.txt"), QByteArray()},
        {QStringLiteral("task_attachments/1715000000000002_photo.png"), randomBytes(70000, 2)},
    };
    return files;
}

}  // namespace

TEST(ZipArchive, WhatIsWrittenReadsBackInBothForms)
{
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("backup.zip"));
        ASSERT_TRUE(writeArchive(path, sampleFiles(), zip64));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ZipReader zip;
        ASSERT_TRUE(zip.open(file));
        EXPECT_EQ(zip.entries().size(), 3) << "the dropped entry left nothing behind";
        EXPECT_FALSE(zip.find(QStringLiteral("dropped.bin")));
        const auto read = readAll(zip);
        EXPECT_EQ(read.size(), sampleFiles().size());
        for (const auto& [name, bytes] : sampleFiles()) {
            ASSERT_TRUE(read.count(name)) << name.toStdString();
            EXPECT_EQ(read.at(name), bytes) << name.toStdString();
        }
        // The archive ends with its end record: nothing of the dropped entry trails it.
        const QByteArray all = [&] { file.seek(0); return file.readAll(); }();
        EXPECT_EQ(all.right(22).left(4), QByteArray("PK\x05\x06", 4));
        EXPECT_EQ(all.contains(QByteArray("PK\x06\x06", 4)), zip64);
    }
}

TEST(ZipArchive, ADamagedFileIsToldAndTheOthersRead)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("backup.zip"));
    ASSERT_TRUE(writeArchive(path, sampleFiles(), false));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A byte in the middle of the first entry's data turned over.
    file.seek(5000);
    char c = 0;
    file.getChar(&c);
    file.seek(5000);
    file.putChar(char(~c));
    file.flush();
    ZipReader zip;
    ASSERT_TRUE(zip.open(file));
    ZipReader::Outcome failed = ZipReader::Outcome::ok;
    const auto read = readAll(zip, &failed);
    EXPECT_EQ(failed, ZipReader::Outcome::damaged);
    EXPECT_EQ(read.size(), 2u);
}

// Every byte of an archive turned into each of a few values in turn, and the archive cut at
// every length: opening and reading never read past the file, and what reads as whole is what
// was written.
TEST(ZipArchive, NoDamageMakesItReadMoreThanTheFileHas)
{
    Files small{{QStringLiteral("task_attachments/1_a.txt"), QByteArray("hello")},
                {QStringLiteral("task_attachments/2_b.bin"), randomBytes(300, 3)}};
    for (const bool zip64 : {false, true}) {
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("small.zip"));
        ASSERT_TRUE(writeArchive(path, small, zip64));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        const auto check = [&](QByteArray bytes, const std::string& what) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            ZipReader zip;
            if (!zip.open(buffer)) {
                return;
            }
            for (const ZipReader::Entry& e : zip.entries()) {
                std::int64_t total = 0;
                const ZipReader::Outcome outcome = zip.extract(e, [&](const char*, std::int64_t size) {
                    total += size;
                    return true;
                });
                EXPECT_LE(total, bytes.size()) << what;
                if (outcome == ZipReader::Outcome::ok && small.count(e.name)) {
                    EXPECT_EQ(std::uint64_t(total), std::uint64_t(small.at(e.name).size())) << what;
                }
            }
        };
        for (qsizetype at = 0; at < good.size(); ++at) {
            for (const char value : {char(0), char(0x7f), char(0xff), char(good[at] ^ 0x01)}) {
                QByteArray bad = good;
                bad[at] = value;
                check(bad, "byte " + std::to_string(at));
            }
        }
        for (qsizetype length = 0; length < good.size(); ++length) {
            check(good.left(length), "cut at " + std::to_string(length));
        }
    }
}

// An archive cut short (a copy stopped early, a download broken off) has lost its directory,
// which stands at its end: every entry whose bytes all arrived still reads, in both forms, and
// none that did not. Cut at every entry's start, inside its header, inside its bytes and at its
// end, and inside the directory and the end records.
TEST(ZipArchive, ACutArchiveReadsEveryEntryItHoldsWhole)
{
    for (const bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
        ScratchDir dir;
        const QString path = dir.file(QStringLiteral("backup.zip"));
        ASSERT_TRUE(writeArchive(path, sampleFiles(), zip64));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ZipReader whole;
        ASSERT_TRUE(whole.open(file));
        EXPECT_TRUE(whole.complete());
        const QByteArray all = [&] { file.seek(0); return file.readAll(); }();
        // Where each entry's bytes end.
        std::map<QString, qsizetype> endOf;
        QList<qsizetype> cuts{0, 1, 29, all.size() - 1, all.size() - 22, all.size() - 21};
        for (const ZipReader::Entry& e : whole.entries()) {
            const qsizetype header = qsizetype(e.localOffset);
            const qsizetype dataAt = header + 30 + e.name.toUtf8().size() + (zip64 ? 20 : 0);
            endOf[e.name] = dataAt + qsizetype(e.size);
            cuts << header << header + 4 << header + 30 << dataAt << dataAt + qsizetype(e.size) / 2
                 << endOf[e.name] - 1 << endOf[e.name] << endOf[e.name] + 1;
        }
        qsizetype directoryAt = 0;
        for (const auto& [name, end] : endOf) {
            directoryAt = std::max(directoryAt, end);
        }
        cuts << directoryAt + 3 << directoryAt + 4 << directoryAt + 46;
        for (const qsizetype cut : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(all.size()));
            QByteArray bytes = all.left(cut);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            ZipReader zip;
            Files expected;
            for (const auto& [name, end] : endOf) {
                if (end <= cut) {
                    expected[name] = sampleFiles().at(name);
                }
            }
            if (expected.empty()) {
                // Nothing of it can be had: no archive at all.
                EXPECT_FALSE(zip.open(buffer) && !zip.entries().isEmpty());
                continue;
            }
            ASSERT_TRUE(zip.open(buffer));
            ZipReader::Outcome failed = ZipReader::Outcome::ok;
            EXPECT_EQ(readAll(zip, &failed), expected);
            EXPECT_EQ(failed, ZipReader::Outcome::ok) << "an entry listed is one held whole";
            // Once the directory has begun, nothing can follow: the archive is known to be complete.
            EXPECT_EQ(zip.complete(), cut >= directoryAt + 4);
        }
    }
}

namespace {

void descriptorZipPut(QByteArray& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.append(char((v >> (8 * i)) & 0xff));
    }
}

// A local header of a stored entry whose CRC-32 and sizes follow its bytes in a data descriptor
// (the header's own fields zero, or, with `sizesInHeader`, its sizes there too), as a writer
// that cannot seek back writes it.
QByteArray descriptorEntry(const QByteArray& name, const QByteArray& bytes, bool sizesInHeader, bool signature)
{
    QByteArray out;
    const std::uint32_t crc = std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), z_size_t(bytes.size())));
    descriptorZipPut(out, 0x04034b50, 4);
    descriptorZipPut(out, 20, 2);
    descriptorZipPut(out, 0x0808, 2);
    descriptorZipPut(out, 0, 2);
    descriptorZipPut(out, 0, 4);
    descriptorZipPut(out, 0, 4);
    descriptorZipPut(out, sizesInHeader ? std::uint64_t(bytes.size()) : 0, 4);
    descriptorZipPut(out, sizesInHeader ? std::uint64_t(bytes.size()) : 0, 4);
    descriptorZipPut(out, std::uint64_t(name.size()), 2);
    descriptorZipPut(out, 0, 2);
    out.append(name);
    out.append(bytes);
    if (signature) {
        descriptorZipPut(out, 0x08074b50, 4);
    }
    descriptorZipPut(out, crc, 4);
    descriptorZipPut(out, std::uint64_t(bytes.size()), 4);
    descriptorZipPut(out, std::uint64_t(bytes.size()), 4);
    return out;
}

}  // namespace

// Entries whose CRC-32 and sizes stand in a data descriptor after their bytes, in an archive cut
// short: each found whole is read and checked, one whose bytes hold something like a descriptor
// too, and the one cut inside is not listed.
TEST(ZipArchive, ACutArchiveReadsEntriesWithDataDescriptors)
{
    const QByteArray tricky = QByteArray("hello ") + QByteArray("PK\x07\x08", 4) + QByteArray(12, '\x01') + randomBytes(90000, 5);
    const QByteArray plain = randomBytes(3000, 6);
    QByteArray all = descriptorEntry("task_attachments/a.bin", tricky, false, true) +
                     descriptorEntry("task_attachments/b.bin", plain, true, false);
    const QByteArray last = descriptorEntry("task_attachments/c.bin", randomBytes(5000, 7), false, true);
    for (const qsizetype keep : {qsizetype(0), last.size() - 1, last.size()}) {
        SCOPED_TRACE("of the last entry " + std::to_string(keep) + " bytes");
        QByteArray bytes = all + last.left(keep);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ZipReader zip;
        ASSERT_TRUE(zip.open(buffer));
        EXPECT_FALSE(zip.complete());
        ZipReader::Outcome failed = ZipReader::Outcome::ok;
        const auto read = readAll(zip, &failed);
        EXPECT_EQ(failed, ZipReader::Outcome::ok);
        EXPECT_EQ(read.size(), keep == last.size() ? 3u : 2u);
        EXPECT_EQ(read.count(QStringLiteral("task_attachments/a.bin")) ? read.at(QStringLiteral("task_attachments/a.bin")) : QByteArray(), tricky);
        EXPECT_EQ(read.count(QStringLiteral("task_attachments/b.bin")) ? read.at(QStringLiteral("task_attachments/b.bin")) : QByteArray(), plain);
    }
}
