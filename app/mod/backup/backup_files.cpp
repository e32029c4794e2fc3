#include "mod/backup/backup_files.h"

#include "mod/backup/attachment_records.h"
#include "mod/backup/data_backup.h"
#include "mod/task/attachment_helper.h"
#include "model/task_attachment_path.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"
#include "utils/zip_format.h"
#include "utils/zip_reader.h"
#include "utils/zip_writer.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kBackupFileGone = QStringLiteral("附件文件已不存在");
constexpr qint64 kBackupPiece = 64 * 1024;

// Runs `work` on a worker thread and awaits its result: copying some gigabytes never holds up
// the window.
template <class T>
QCoro::Task<T> onBackupWorker(std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    const T result = co_await done;
    co_return result;
}

// The name of `file` in the archive, from the names its record's path gives it.
QString entryNameFor(const QString& recordPath, const QString& file)
{
    const QStringList names = attachmentFileNames(recordPath);
    const QString own = QFileInfo(file).fileName();
    return BackupFiles::kEntryFolder + (names.contains(own) || names.isEmpty() ? own : names.last());
}

// ---- export ----

struct ExportSource {
    QString entry;
    QString file;
    QStringList labels;
};

struct ExportPlan {
    std::vector<ExportSource> sources;
    QList<FileNotTaken> notTaken;
};

ExportPlan exportPlan(const DataBundle& bundle)
{
    ExportPlan plan;
    const QString folder = taskAttachmentFolder();
    const QString legacy = legacyTaskAttachmentFolder();
    // Per record path: the source that holds its file, or the reason it has none.
    QHash<QString, qsizetype> sourceOfPath;
    QHash<QString, QString> reasonOfPath;
    QHash<QString, qsizetype> sourceOfEntry;
    for (const AttachmentRecord& record : AttachmentRecords::of(bundle)) {
        const QString label = BackupFiles::recordLabel(record.name, record.owner);
        if (!sourceOfPath.contains(record.path) && !reasonOfPath.contains(record.path)) {
            const std::optional<QString> file = resolveTaskAttachmentPath(record.path, folder, legacy);
            if (!file || !QFileInfo(*file).isFile()) {
                reasonOfPath.insert(record.path, kBackupFileGone);
            } else {
                const QString entry = entryNameFor(record.path, *file);
                const auto taken = sourceOfEntry.constFind(entry);
                if (taken == sourceOfEntry.cend()) {
                    sourceOfEntry.insert(entry, qsizetype(plan.sources.size()));
                    sourceOfPath.insert(record.path, qsizetype(plan.sources.size()));
                    plan.sources.push_back(ExportSource{entry, *file, {}});
                } else if (plan.sources[std::size_t(*taken)].file == *file) {
                    sourceOfPath.insert(record.path, *taken);
                } else {
                    reasonOfPath.insert(record.path, QStringLiteral("和另一个附件的文件同名，没能放进备份"));
                }
            }
        }
        if (const auto reason = reasonOfPath.constFind(record.path); reason != reasonOfPath.cend()) {
            plan.notTaken.append(FileNotTaken{label, *reason});
        } else {
            plan.sources[std::size_t(sourceOfPath.value(record.path))].labels.append(label);
        }
    }
    return plan;
}

struct ArchiveOutcome {
    int files = 0;
    QList<FileNotTaken> notTaken;
    // Set when the disk refused the archive.
    std::optional<QString> failure;
    int osError = 0;
};

ArchiveOutcome writeArchive(const std::vector<ExportSource>& sources, const QString& archive)
{
    ArchiveOutcome outcome;
    const auto notTaken = [&outcome](const ExportSource& source, const QString& reason) {
        for (const QString& label : source.labels) {
            outcome.notTaken.append(FileNotTaken{label, reason});
        }
    };
    try {
        QSaveFile out(archive);
        WholeFile::open(out, PrivateFiles::kFile);
        ZipWriter zip(out);
        std::vector<char> buffer(kBackupPiece);
        for (const ExportSource& source : sources) {
            QFile in(source.file);
            errno = 0;
            if (!in.open(QIODevice::ReadOnly)) {
                const int seen = errno;
                notTaken(source, FileTrouble::unreadable(seen != 0 ? seen : QFileInfo::exists(source.file) ? EIO : ENOENT));
                continue;
            }
            if (!zip.begin(source.entry, QFileInfo(source.file).lastModified(), in.size())) {
                throw WholeFile::failedWrite(out);
            }
            bool unreadable = false;
            int readError = 0;
            for (;;) {
                errno = 0;
                const qint64 n = in.read(buffer.data(), kBackupPiece);
                if (n < 0) {
                    unreadable = true;
                    readError = errno;
                    break;
                }
                if (n == 0) {
                    break;
                }
                if (!zip.write(buffer.data(), n)) {
                    throw WholeFile::failedWrite(out);
                }
            }
            if (unreadable) {
                zip.drop();
                notTaken(source, FileTrouble::unreadable(readError == 0 ? EIO : readError));
                continue;
            }
            if (!zip.end()) {
                if (out.error() != QFileDevice::NoError) {
                    throw WholeFile::failedWrite(out);
                }
                notTaken(source, QStringLiteral("文件在复制时变大了，没能放进备份，请再导出一次"));
                continue;
            }
            ++outcome.files;
        }
        if (outcome.files == 0) {
            out.cancelWriting();
            QFile::remove(archive);
            return outcome;
        }
        errno = 0;
        if (!zip.finish()) {
            throw WholeFile::failedWrite(out);
        }
        WholeFile::commit(out, qint64(zip.length()));
    } catch (const FileWriteError& e) {
        outcome.failure = QString::fromUtf8(e.what());
        outcome.osError = e.osError();
    }
    return outcome;
}

// ---- import ----

// An archive whose end is missing holds no file whole past where it stops.
QString archiveCutShort(const QString& archiveName)
{
    return QStringLiteral("附件包 %1 不完整（可能没拷完或没下载完），里面没有这个文件").arg(archiveName);
}

// What a file takes on a disk: whole blocks of 4 KiB.
std::uint64_t onDisk(std::uint64_t size)
{
    return (size + 4095) / 4096 * 4096;
}

// What writing an entry puts on the disk at most: the bytes it holds in the archive (an entry whose
// size says more is damaged and writes nothing whole), which the archive's length bounds.
std::uint64_t entryWrites(const ZipReader::Entry& entry)
{
    return std::min(entry.size, entry.storedSize);
}

QString bytesText(std::int64_t bytes)
{
    return bytes < 1 ? QStringLiteral("0 B") : formatFileSize(bytes);
}

// The bytes free to this program on the disk of `folder` (or of the nearest folder above it that
// exists), or nothing when that cannot be told.
std::optional<std::int64_t> freeBytesAt(const QString& folder)
{
    QFileInfo at(folder);
    while (!at.exists() && !at.isRoot() && at.absoluteFilePath() != at.absolutePath()) {
        at = QFileInfo(at.absolutePath());
    }
    const QStorageInfo disk(at.absoluteFilePath());
    if (!disk.isValid() || !disk.isReady()) {
        return std::nullopt;
    }
    return disk.bytesAvailable();
}

// Why `needed` bytes cannot go into `folder`, or nothing when they fit (or the free space cannot
// be told).
std::optional<QString> noRoomFor(std::uint64_t needed, const QString& folder)
{
    const std::optional<std::int64_t> free = needed > 0 ? freeBytesAt(folder) : std::nullopt;
    if (!free || needed <= std::uint64_t(std::max<std::int64_t>(*free, 0))) {
        return std::nullopt;
    }
    return QStringLiteral("磁盘空间不够：放回备份的附件需要 %1，磁盘上只剩 %2").arg(bytesText(std::int64_t(needed)), bytesText(*free));
}

// One file a bundle's records name (every record with that path shares it).
struct ImportItem {
    QString path;
    // The archive's entry that holds it, if any.
    QString entry;
    // The name it takes in the attachment folder.
    QString name;
    // The file that is here already.
    std::optional<QString> local;
};

struct ImportPlan {
    QString archive;
    bool archiveFound = false;
    bool archiveRead = false;
    std::vector<ImportItem> items;
    // Record path → why its file will not be here.
    QHash<QString, QString> missing;
    QList<AttachmentRecord> records;
};

ImportPlan importPlan(const DataBundle& bundle, const QString& bundlePath)
{
    ImportPlan plan;
    plan.records = AttachmentRecords::of(bundle);
    if (plan.records.isEmpty()) {
        return plan;
    }
    plan.archive = BackupFiles::archiveBeside(bundlePath);
    QFile file(plan.archive);
    ZipReader zip;
    plan.archiveFound = QFileInfo(plan.archive).isFile();
    plan.archiveRead = plan.archiveFound && file.open(QIODevice::ReadOnly) && zip.open(file);
    const QString archiveName = QFileInfo(plan.archive).fileName();
    const QString folder = taskAttachmentFolder();
    const QString legacy = legacyTaskAttachmentFolder();
    QSet<QString> seen;
    for (const AttachmentRecord& record : std::as_const(plan.records)) {
        if (seen.contains(record.path)) {
            continue;
        }
        seen.insert(record.path);
        ImportItem item;
        item.path = record.path;
        if (const std::optional<QString> here = resolveTaskAttachmentPath(record.path, folder, legacy);
            here && QFileInfo(*here).isFile()) {
            item.local = here;
        }
        const QStringList names = attachmentFileNames(record.path);
        const ZipReader::Entry* entry = nullptr;
        for (const QString& name : names) {
            if (plan.archiveRead && (entry = zip.find(BackupFiles::kEntryFolder + name))) {
                item.entry = entry->name;
                item.name = name;
                break;
            }
        }
        if (entry && ((entry->flags & ZipFormat::kEncrypted) || entry->method != 0) && !item.local) {
            plan.missing.insert(record.path, QStringLiteral("附件包里的这个文件是加密或压缩过的，读不了"));
            continue;
        }
        if (!entry && !item.local) {
            plan.missing.insert(record.path, !plan.archiveFound ? QStringLiteral("备份旁边没有附件包 %1").arg(archiveName)
                                             : !plan.archiveRead ? QStringLiteral("附件包 %1 读不出来，可能已损坏").arg(archiveName)
                                             : !zip.complete()   ? archiveCutShort(archiveName)
                                                                 : QStringLiteral("附件包里没有这个文件"));
            continue;
        }
        plan.items.push_back(std::move(item));
    }
    return plan;
}

QList<FileNotTaken> namedRecords(const QList<AttachmentRecord>& records, const QHash<QString, QString>& reasonOfPath)
{
    QList<FileNotTaken> out;
    QSet<QString> named;
    for (const AttachmentRecord& record : records) {
        if (const auto reason = reasonOfPath.constFind(record.path); reason != reasonOfPath.cend()) {
            // Each file once (a record repeated names no other file), however many share its name.
            const FileNotTaken line{BackupFiles::recordLabel(record.name, record.owner), *reason};
            const QString key = record.path + QChar(0) + line.name + QChar(0) + line.reason;
            if (!named.contains(key)) {
                named.insert(key);
                out.append(line);
            }
        }
    }
    return out;
}

struct PutBack {
    // Record path → the file it has here now.
    QHash<QString, QString> newPathOf;
    // Record path → why its file is not here.
    QHash<QString, QString> failed;
    int files = 0;
};

// Whether the file at `local` holds exactly the entry's bytes.
bool sameBytes(const ZipReader& zip, const ZipReader::Entry& entry, const QString& local)
{
    QFile mine(local);
    if (!mine.open(QIODevice::ReadOnly) || std::uint64_t(mine.size()) != entry.size) {
        return false;
    }
    QByteArray theirs;
    const ZipReader::Outcome outcome = zip.extract(entry, [&mine, &theirs](const char* data, std::int64_t size) {
        theirs = mine.read(size);
        return theirs.size() == size && std::memcmp(theirs.constData(), data, std::size_t(size)) == 0;
    });
    return outcome == ZipReader::Outcome::ok;
}

// A new name for a file of the backup whose own name is taken or too long here: the time of now in
// microseconds, "_" and its name without the time it was first copied at.
QString freshName(const QString& name, std::int64_t stamp, const QString& folder)
{
    static const QRegularExpression copied(QStringLiteral("^[0-9]+_(.+)$"));
    const QRegularExpressionMatch match = copied.match(name);
    return fittedAttachmentName(QString::number(stamp) + QLatin1Char('_'), match.hasMatch() ? match.captured(1) : name, folder);
}

// The name `freshName` gives without its stamp: what every copy of the backup's file put beside a
// namesake, at this import or an earlier one, is called after its "_".
QString freshTail(const QString& name, std::int64_t stamp, const QString& folder)
{
    const QString fresh = freshName(name, stamp, folder);
    return fresh.mid(fresh.indexOf(QLatin1Char('_')) + 1);
}

// A copy of the entry that an earlier import of the same backup put beside a namesake (under a
// fresh name): taken as it is, so that importing a backup again writes none of its files twice.
std::optional<QString> earlierCopy(const ZipReader& zip, const ZipReader::Entry& entry, const QString& name,
                                   std::int64_t stamp, const QString& folder)
{
    static const QRegularExpression stamped(QStringLiteral("^[0-9]+_(.+)$"));
    const QString tail = freshTail(name, stamp, folder);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = stamped.match(file.fileName());
        if (!match.hasMatch() || match.captured(1) != tail || std::uint64_t(file.size()) != entry.size) {
            continue;
        }
        const std::optional<QString> inside = resolveTaskAttachmentPath(file.filePath(), folder, QString());
        if (inside && sameBytes(zip, entry, *inside)) {
            return inside;
        }
    }
    return std::nullopt;
}

QString extractionTrouble(ZipReader::Outcome outcome, int osError, const QString& folder)
{
    switch (outcome) {
    case ZipReader::Outcome::damaged: return QStringLiteral("附件包里的这个文件已损坏");
    case ZipReader::Outcome::unsupported: return QStringLiteral("附件包里的这个文件是加密或压缩过的，读不了");
    case ZipReader::Outcome::ok:
    case ZipReader::Outcome::failed: break;
    }
    return DiskTrouble::cause(DiskTrouble::explain(folder, osError));
}

// Where an entry's bytes are written before the file takes its name: this and six characters of
// QTemporaryFile's.
const QString kAsidePrefix = QStringLiteral(".restoring-");

// No file of the backup is put back under a name of the kind the copies aside have.
bool asideName(const QString& name)
{
    return name.startsWith(kAsidePrefix);
}

// The copies aside that an import ended while it copied (the program stopped, the computer went
// off) left in `folder`: no record names them, and what they hold is written again. Called only
// while no import puts files back.
void dropLeftCopies(const QString& folder)
{
    const QFileInfoList left = QDir(folder).entryInfoList({kAsidePrefix + QStringLiteral("??????")},
                                                          QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& file : left) {
        QFile::remove(file.filePath());
    }
}

// An entry of the archive written into the attachment folder: the file, or why there is none.
struct Placed {
    std::optional<QString> file;
    QString trouble;
};

// Writes the bytes of `entry` into `folder` under the item's name (or a new one when that is taken
// here). Written aside first and named only once whole, so a file cut short (a full disk, the
// program ended) never stands under a name a record may find.
Placed placeEntry(const ZipReader& zip, const ZipReader::Entry& entry, const ImportItem& item, const QString& folder,
                  std::int64_t& stamp)
{
    errno = 0;
    if (!PrivateFiles::makeFolder(folder)) {
        return {std::nullopt, extractionTrouble(ZipReader::Outcome::failed, errno, folder)};
    }
    QTemporaryFile aside(folder + QLatin1Char('/') + kAsidePrefix + QStringLiteral("XXXXXX"));
    int osError = 0;
    ZipReader::Outcome outcome = ZipReader::Outcome::failed;
    errno = 0;
    // Asking for its name gives the file one at once (it may be made without one).
    if (aside.open() && !aside.fileName().isEmpty()) {
        outcome = zip.extract(entry, [&aside, &osError](const char* data, std::int64_t size) {
            errno = 0;
            if (aside.write(data, size) != size) {
                osError = errno;
                return false;
            }
            return true;
        });
        errno = 0;
        if (outcome == ZipReader::Outcome::ok && !aside.flush()) {
            osError = errno;
            outcome = ZipReader::Outcome::failed;
        }
#ifdef Q_OS_UNIX
        if (outcome == ZipReader::Outcome::ok && ::fsync(aside.handle()) != 0) {
            osError = errno;
            outcome = ZipReader::Outcome::failed;
        }
#endif
        aside.close();
    } else {
        osError = errno;
    }
    if (outcome != ZipReader::Outcome::ok) {
        return {std::nullopt, extractionTrouble(outcome, osError, folder)};
    }
    // Its own name when that is free, else a new one; a file already there is never replaced.
    QString name = !item.local && !asideName(item.name) && fittedAttachmentName(QString(), item.name, folder) == item.name
        ? item.name
        : freshName(item.name, stamp++, folder);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = folder + QLatin1Char('/') + name;
        if (resolveTaskAttachmentPath(target, folder, QString()) && !QFileInfo::exists(target) &&
            !QFileInfo(target).isSymLink() && QFile::rename(aside.fileName(), target)) {
            return {QFileInfo(target).canonicalFilePath(), QString()};
        }
        name = freshName(item.name, stamp++, folder);
    }
    return {std::nullopt, QStringLiteral("无法写入附件")};
}

// One import puts files back at a time: the same backup imported again while the first import
// still copies waits for it, and then finds the files it put back.
std::mutex& putBackTurn()
{
    static std::mutex turn;
    return turn;
}

PutBack putBack(const QString& archive, std::vector<ImportItem> items, const QString& folder, const QString& legacy,
                std::int64_t stamp)
{
    const std::lock_guard<std::mutex> turn(putBackTurn());
    dropLeftCopies(folder);
    // What is here now, not when the import was planned: an earlier import may have put it here
    // since.
    for (ImportItem& item : items) {
        const std::optional<QString> here = resolveTaskAttachmentPath(item.path, folder, legacy);
        item.local = here && QFileInfo(*here).isFile() ? here : std::nullopt;
    }
    PutBack out;
    QFile file(archive);
    ZipReader zip;
    const bool readable = file.open(QIODevice::ReadOnly) && zip.open(file);
    // The file that stays for a record whose entry is not written: the one of its name here.
    const auto keepLocalOr = [&out](const ImportItem& item, const QString& reason) {
        if (item.local) {
            out.newPathOf.insert(item.path, *item.local);
        } else {
            out.failed.insert(item.path, reason);
        }
    };
    // First what is here already; the rest is written, each entry once however many records
    // name it.
    std::vector<std::pair<const ImportItem*, const ZipReader::Entry*>> toWrite;
    QSet<QString> entriesToWrite;
    std::uint64_t needed = 0;
    for (const ImportItem& item : items) {
        const ZipReader::Entry* entry = readable && !item.entry.isEmpty() ? zip.find(item.entry) : nullptr;
        if (!entry) {
            keepLocalOr(item, QStringLiteral("附件包 %1 读不出来，可能已损坏").arg(QFileInfo(archive).fileName()));
            continue;
        }
        if (item.local && sameBytes(zip, *entry, *item.local)) {
            out.newPathOf.insert(item.path, *item.local);
            continue;
        }
        // Its own name is taken by other bytes (or too long here): an earlier import of this
        // backup may have put it beside under a fresh name.
        if (item.local || asideName(item.name) || fittedAttachmentName(QString(), item.name, folder) != item.name) {
            if (const std::optional<QString> earlier = earlierCopy(zip, *entry, item.name, stamp, folder)) {
                out.newPathOf.insert(item.path, *earlier);
                continue;
            }
        }
        toWrite.emplace_back(&item, entry);
        if (!entriesToWrite.contains(entry->name)) {
            entriesToWrite.insert(entry->name);
            needed += onDisk(entryWrites(*entry));
        }
    }
    if (toWrite.empty()) {
        return out;
    }
    // Nothing is written unless all of it fits: no half of a backup's files fills the disk.
    if (const std::optional<QString> reason = noRoomFor(needed, folder)) {
        for (const auto& [item, entry] : toWrite) {
            keepLocalOr(*item, *reason);
        }
        return out;
    }
    QHash<QString, Placed> placedOf;
    for (const auto& [item, entry] : toWrite) {
        auto placed = placedOf.constFind(entry->name);
        if (placed == placedOf.cend()) {
            placed = placedOf.insert(entry->name, placeEntry(zip, *entry, *item, folder, stamp));
            out.files += placed->file ? 1 : 0;
        }
        if (placed->file) {
            out.newPathOf.insert(item->path, *placed->file);
        } else {
            // The backup's copy cannot be had: the file of that name here is the one left.
            keepLocalOr(*item, placed->trouble);
        }
    }
    return out;
}

}  // namespace

namespace BackupFiles {

QString archiveBeside(const QString& bundlePath)
{
    const QFileInfo info(bundlePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".zip"));
}

QString recordLabel(const QString& name, const QString& owner)
{
    return (name.isEmpty() ? QStringLiteral("未命名的附件") : name) + QStringLiteral("（") + owner + QStringLiteral("）");
}

QString lines(const QList<FileNotTaken>& files, int limit)
{
    QString text = FileTrouble::lines(files.mid(0, limit));
    if (files.size() > limit) {
        text += QStringLiteral("\n…… 还有 %1 个").arg(files.size() - limit);
    }
    return text;
}

QCoro::Task<Written> writeBeside(DataBundle bundle, QString bundlePath)
{
    Written written;
    const ExportPlan plan = exportPlan(bundle);
    written.notTaken = plan.notTaken;
    const QString archive = archiveBeside(bundlePath);
    if (plan.sources.empty()) {
        // An archive of the same name (an export earlier in the same second) is not this bundle's.
        QFile::remove(archive);
        co_return written;
    }
    const std::vector<ExportSource> sources = plan.sources;
    QCoro::Task<ArchiveOutcome> writing =
        onBackupWorker<ArchiveOutcome>(std::function<ArchiveOutcome()>([sources, archive] { return writeArchive(sources, archive); }));
    const ArchiveOutcome outcome = co_await std::move(writing);
    if (outcome.failure) {
        throw DataBackupError(*outcome.failure, outcome.osError);
    }
    written.files = outcome.files;
    written.notTaken.append(outcome.notTaken);
    written.archive = outcome.files > 0 ? archive : QString();
    co_return written;
}

Found look(const DataBundle& bundle, const QString& bundlePath)
{
    const ImportPlan plan = importPlan(bundle, bundlePath);
    Found found{namedRecords(plan.records, plan.missing), QString()};
    // What the import is sure to write: the entries of the files not here whose own names are
    // free (what else it writes is told by reading the files here, which restore does).
    const QString folder = taskAttachmentFolder();
    QFile file(plan.archive);
    ZipReader zip;
    if (plan.items.empty() || !file.open(QIODevice::ReadOnly) || !zip.open(file)) {
        return found;
    }
    // The room the import will have: without the copies an ended import left aside, which it
    // removes (here too, when no import is putting files back now).
    if (std::unique_lock<std::mutex> turn(putBackTurn(), std::try_to_lock); turn.owns_lock()) {
        dropLeftCopies(folder);
    }
    QSet<QString> counted;
    std::uint64_t needed = 0;
    for (const ImportItem& item : plan.items) {
        const ZipReader::Entry* entry = item.entry.isEmpty() ? nullptr : zip.find(item.entry);
        if (entry && !item.local && !counted.contains(entry->name) &&
            fittedAttachmentName(QString(), item.name, folder) == item.name) {
            counted.insert(entry->name);
            needed += onDisk(entryWrites(*entry));
        }
    }
    found.noRoom = noRoomFor(needed, folder).value_or(QString());
    return found;
}

QCoro::Task<Restored> restore(DataBundle& bundle, QString bundlePath)
{
    Restored restored;
    ImportPlan plan = importPlan(bundle, bundlePath);
    QHash<QString, QString> reasons = plan.missing;
    QHash<QString, QString> newPathOf;
    std::vector<ImportItem> toPut;
    for (const ImportItem& item : plan.items) {
        if (item.entry.isEmpty()) {
            newPathOf.insert(item.path, *item.local);
        } else {
            toPut.push_back(item);
        }
    }
    if (!toPut.empty()) {
        const QString archive = plan.archive;
        const QString folder = taskAttachmentFolder();
        const QString legacy = legacyTaskAttachmentFolder();
        const std::int64_t stamp = Clock::now().microsecondsSinceEpoch();
        PutBack put;
        try {
            QCoro::Task<PutBack> putting = onBackupWorker<PutBack>(std::function<PutBack()>(
                [archive, toPut, folder, legacy, stamp] { return putBack(archive, toPut, folder, legacy, stamp); }));
            put = co_await std::move(putting);
        } catch (...) {
            for (const ImportItem& item : toPut) {
                put.failed.insert(item.path, QStringLiteral("无法写入附件"));
            }
        }
        restored.files = put.files;
        newPathOf.insert(put.newPathOf);
        reasons.insert(put.failed);
    }
    AttachmentRecords::repoint(bundle, newPathOf);
    restored.notRestored = namedRecords(plan.records, reasons);
    co_return restored;
}

}  // namespace BackupFiles
