/*
 * Finds the store's files in the Documents folder and carries them into the data folder so that an
 * interrupted move can be taken up again. StoreFolder::ready tightens the folder's permissions
 * around StoreFolderMove::run, which checks the locks, writes a mark, moves each entry through
 * moveFile or moveFolder, cleans up and removes the mark last. Progress is not recorded file by
 * file: what still lies in the source is what remains to be done. A source file is unlinked only
 * once its target is in place, and a differing target is kept beside it.
 */
#include "database/store_folder.h"

#include "database/database_helper.h"
#include "utils/dev_log.h"
#include "utils/disk_trouble.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"

#include <quarn/file_system.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kStoreMoveTag = QStringLiteral("[boot]");

// Built once, on first use, from the lower-cased box names, and matched with case. For a box
// listed as Notes, "notes.quarn", "notes.lock" and "notes.quarn.damaged-12" match, while
// "Notes.quarn" and "notes.quarn.damaged" without a number do not.
const QRegularExpression& boxFilePattern()
{
    static const QRegularExpression pattern = [] {
        QStringList names;
        for (const QString& name : DatabaseHelper::boxNames()) {
            names << QRegularExpression::escape(name.toLower());
        }
        // The salvage reads a repair copy through a box of its own.
        names << QStringLiteral("dbsalvage");
        // Repair copies: set aside (damaged, unreadable), brought back by the salvage (salvaged),
        // and the bytes cut off a damaged data file (tail).
        return QRegularExpression(
            QStringLiteral("^(%1)\\.(quarn|quarnc|lock|quarn\\.(damaged|unreadable|salvaged|tail)-[0-9]+)$")
                .arg(names.join(QLatin1Char('|'))));
    }();
    return pattern;
}

bool isLockFileName(const QString& name)
{
    return name.endsWith(QStringLiteral(".lock"));
}

QStringList boxFilesIn(const QString& folder)
{
    QStringList out;
    // Looks at the folder itself, not below it. The System filter also lists links whose target is
    // gone; a missing folder gives an empty list.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (StoreFolder::isBoxFileName(name)) {
            out << name;
        }
    }
    return out;
}

// Whether another process holds the lock file right now (probing takes the lock for a moment).
bool lockHeldByAnother(const QString& path)
{
    auto& fs = quarn::FileSystem::real();
    const std::string native = QFile::encodeName(path).toStdString();
    if (!fs.exists(native)) {
        return false;
    }
    auto file = fs.open(native, quarn::FileSystem::OpenMode::Read);
    if (!file) {
        return false;
    }
    auto locked = file.value()->tryLock();
    file.value()->close();
    // Only a refusal due to a lock counts as held. Any other error, like a file that is missing or
    // cannot be opened, gives false and the move goes on.
    return !locked && locked.error().isLocked();
}

// The text promises that no data was lost, so call it only while the source, or a finished copy of
// it, still exists. Both arguments are filled in by one arg call, so a "%2" inside a file name is
// not taken for a placeholder.
[[noreturn]] void failMove(const QString& what, const QString& reason)
{
    throw StoreMoveError(QStringLiteral("无法把数据从文稿文件夹移到程序数据文件夹（%1：%2）。数据没有丢失，"
                                        "请检查磁盘空间和权限后重新打开 Miravet")
                             .arg(what, reason)
                             .toStdString());
}

// The reason of the last failed call: a full, read-only or closed disk in the program's words,
// anything else as the system words it.
QString errnoText()
{
    // Saved first, because the calls below may change errno. Zero means a Qt call failed without a
    // system error; callers clear errno beforehand so that no stale value is reported.
    const int err = errno;
    if (err == 0 || DiskTrouble::kindOf(err) != DiskTrouble::Kind::other) {
        return DiskTrouble::cause(err);
    }
    return QString::fromLocal8Bit(std::strerror(err));
}

// Flushes a folder's entries (a rename into it) to the disk.
void syncFolder(const QString& folder)
{
    // Flushing a file does not make its name durable; that takes an fsync of the folder holding
    // it. This is best effort: a folder that cannot be opened does not stop the move.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// False also when either file cannot be opened, which makes moveFile keep both rather than unlink
// the source.
bool sameBytes(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) {
        return false;
    }
    constexpr qint64 kChunk = 256 * 1024;
    while (!first.atEnd()) {
        if (first.read(kChunk) != second.read(kChunk)) {
            return false;
        }
    }
    return second.atEnd();
}

// Copies `source` to `target` (replaced) and flushes it to the disk.
void copyAndFlush(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        failMove(QFileInfo(source).fileName(), in.errorString());
    }
    // The copy is the user's alone from the start, whatever the source in Documents allowed.
    QFile out(target);
    errno = 0;
    // Truncate lets a retry write over a partial copy that an interrupted run left under the same
    // name.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, PrivateFiles::kFile)) {
        failMove(QFileInfo(source).fileName(), errnoText());
    }
    constexpr QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser | QFileDevice::ExeUser;
    // Keeps the owner's bits and drops those of group and others: 0755 becomes 0700, 0644 becomes
    // 0600. A read-only source is no obstacle to the writes below, since the file is already open.
    out.setPermissions(in.permissions() & kOwner);
    constexpr qint64 kChunk = 256 * 1024;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            failMove(QFileInfo(source).fileName(), in.errorString());
        }
        errno = 0;
        if (out.write(chunk) != chunk.size()) {
            failMove(QFileInfo(source).fileName(), errnoText());
        }
    }
    errno = 0;
    // QFile buffers writes, so a full disk may show up only here. The caller unlinks the source
    // later, relying on the bytes having reached the disk.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        failMove(QFileInfo(source).fileName(), errnoText());
    }
}

}  // namespace

namespace StoreFolder {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString legacyFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

bool isBoxFileName(const QString& name)
{
    return boxFilePattern().match(name).hasMatch();
}

// Permissions are handled before and after the move because the two passes cover different files:
// those already in the folder, and those that arrive by rename. An exception from run() passes
// through and skips the second pass.
bool ready(StoreFolderMove& move)
{
    const QString& folder = move.target();
    if (!QFileInfo(folder).isDir()) {
        // A folder that cannot be made is reported by the store when it opens its first box.
        PrivateFiles::makeFolder(folder);
    } else if (!PrivateFiles::looksPrivate(folder)) {
        // Made by an earlier build: taken back before anything moves into it.
        if (!PrivateFiles::restrictTree(folder)) {
            devLog(kStoreMoveTag, QStringLiteral("数据文件夹里有文件无法设为仅本人可读写：%1").arg(folder));
        }
    }
    const bool moved = move.run();
    // Renamed files keep the modes they had in Documents.
    if (moved && !PrivateFiles::restrictTree(folder)) {
        devLog(kStoreMoveTag, QStringLiteral("移来的文件有的无法设为仅本人可读写：%1").arg(folder));
    }
    return moved;
}

}  // namespace StoreFolder

// Cleaned paths make the equality test in run() work on text: "/a/b/" and "/a//b" both become
// "/a/b". Links are not resolved, and an empty path stays empty.
StoreFolderMove::StoreFolderMove(QString from, QString to)
    : m_from(QDir::cleanPath(std::move(from))), m_to(QDir::cleanPath(std::move(to)))
{
}

bool StoreFolderMove::holdsBoxData(const QString& folder) const
{
    const QStringList names = boxFilesIn(folder);
    // Lock files hold no data, so a target with nothing but locks can still receive a store.
    return std::any_of(names.cbegin(), names.cend(), [](const QString& n) { return !isLockFileName(n); });
}

bool StoreFolderMove::earlierStoreLeft() const
{
    return !m_from.isEmpty() && m_from != m_to && QFileInfo(m_from).isDir() && holdsBoxData(m_from);
}

// Paths relative to the source, read from the disk on each call, so a resumed move lists only what
// is left. Lock files are left out; run() deletes them once the data has moved.
QStringList StoreFolderMove::entriesToMove() const
{
    QStringList out;
    for (const QString& name : boxFilesIn(m_from)) {
        if (!isLockFileName(name)) {
            out << name;
        }
    }
    if (QFileInfo(QDir(m_from).filePath(StoreFolder::kAttachmentFolderName)).isDir()) {
        out << StoreFolder::kAttachmentFolderName;
    }
    // Only this one file is taken from the backup folder, since the user's own exports may lie
    // beside it.
    const QString backup = StoreFolder::kBackupFolderName + QLatin1Char('/') + StoreFolder::kLocalBackupName;
    if (QFileInfo(QDir(m_from).filePath(backup)).isFile()) {
        out << backup;
    }
    return out;
}

bool StoreFolderMove::run()
{
    if (m_from.isEmpty() || m_to.isEmpty() || m_from == m_to || !QFileInfo(m_from).isDir()) {
        return false;
    }
    const QString mark = QDir(m_to).filePath(kMarkName);
    const bool underWay = QFileInfo::exists(mark);
    // The mark overrides both tests. If a run was killed after two of five files, the target
    // already holds box data, and without the mark the other three would stay behind. With the
    // mark and an empty source, only the cleanup below remains.
    if (!underWay && (holdsBoxData(m_to) || entriesToMove().isEmpty())) {
        return false;
    }

    // An earlier build still running on that store keeps it; this start stops before it opens
    // anything.
    QStringList locks;
    // Every lock is probed before anything is written or moved, so a store in use stops this run
    // before it changes the disk.
    for (const QString& name : boxFilesIn(m_from)) {
        if (isLockFileName(name)) {
            const QString path = QDir(m_from).filePath(name);
            if (lockHeldByAnother(path)) {
                throw StoreMoveError(QStringLiteral("文稿文件夹里的数据正被另一个 Miravet 使用，请先关闭它再打开").toStdString());
            }
            locks << path;
        }
    }

    if (!PrivateFiles::makeFolder(m_to)) {
        failMove(m_to, QStringLiteral("无法创建文件夹"));
    }
    if (!underWay) {
        try {
            // Must come before the first file moves, as it is what lets the next start tell a
            // half-moved store from a finished one. Resuming tests only that the mark exists.
            WholeFile::write(mark, QFile::encodeName(m_from) + '\n');
        } catch (const FileWriteError& e) {
            failMove(kMarkName, DiskTrouble::cause(e.osError()));
        }
        syncFolder(m_to);
        step(QStringLiteral("mark written"));
        devLog(kStoreMoveTag, QStringLiteral("数据从 %1 移到 %2").arg(m_from, m_to));
    } else {
        devLog(kStoreMoveTag, QStringLiteral("上次没移完的数据继续从 %1 移到 %2").arg(m_from, m_to));
    }

    for (const QString& relative : entriesToMove()) {
        moveEntry(relative);
    }
    for (const QString& lock : std::as_const(locks)) {
        if (QFileInfo::exists(lock) && QFile::remove(lock)) {
            step(QStringLiteral("removed ") + QFileInfo(lock).fileName());
        }
    }
    // The folder stays when the user's own exports are in it.
    QDir(m_from).rmdir(StoreFolder::kBackupFolderName);
    // Clears copies left by an interrupted run. It comes before the mark goes, so a run stopped
    // here is resumed and cleans up again.
    QDir(QDir(m_to).filePath(kStagingName)).removeRecursively();

    // This ends the move. If it fails, the files are already in place, and the next start finds
    // the mark, goes through the remaining steps and tries the removal again.
    if (!QFile::remove(mark)) {
        failMove(kMarkName, QStringLiteral("无法删除"));
    }
    syncFolder(m_to);
    step(QStringLiteral("mark removed"));
    for (const QString& kept : std::as_const(m_keptBoth)) {
        devLog(kStoreMoveTag, QStringLiteral("%1 在数据文件夹里已有不同的同名文件，两份都保留").arg(kept));
    }
    return true;
}

void StoreFolderMove::moveEntry(const QString& relative)
{
    const QString source = QDir(m_from).filePath(relative);
    const QString target = QDir(m_to).filePath(relative);
    // isDir() follows links, so a link to a folder must be ruled out; it goes to moveFile and
    // moves as a link, without its contents.
    if (QFileInfo(source).isDir() && !QFileInfo(source).isSymLink()) {
        moveFolder(source, target);
    } else {
        moveFile(source, target);
    }
}

void StoreFolderMove::moveFile(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    // exists() is false for a link whose target is gone, so the second test keeps such a link from
    // being skipped.
    if (!info.exists() && !info.isSymLink()) {
        return;
    }
    const QString folder = QFileInfo(target).path();
    if (!PrivateFiles::makeFolder(folder)) {
        failMove(folder, QStringLiteral("无法创建文件夹"));
    }
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (info.isSymLink()) {
        // A link moves as a link, to wherever it pointed.
        const QFileInfo existing(target);
        // The same destination means an earlier run made the link but stopped before unlinking the
        // source. symLinkTarget() gives an absolute path, so a relative link still points to its
        // old destination after the move.
        if (existing.isSymLink() && existing.symLinkTarget() == info.symLinkTarget()) {
            ::unlink(from.constData());
        } else if (existing.exists() || existing.isSymLink()) {
            m_keptBoth << source;
            return;
        } else if (::symlink(QFile::encodeName(info.symLinkTarget()).constData(), to.constData()) != 0 ||
                   ::unlink(from.constData()) != 0) {
            failMove(info.fileName(), errnoText());
        }
        step(QStringLiteral("moved link ") + source);
        return;
    }
    // The link test matters because exists() is false for a dangling link, which the rename below
    // would otherwise replace.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // Nothing is replaced: the same bytes are the finished copy of an interrupted move.
        if (sameBytes(source, target)) {
            if (::unlink(from.constData()) != 0) {
                failMove(info.fileName(), errnoText());
            }
            step(QStringLiteral("removed ") + source);
        } else {
            m_keptBoth << source;
        }
        return;
    }
    if (!m_alwaysCopy) {
        if (::rename(from.constData(), to.constData()) == 0) {
            syncFolder(folder);
            step(QStringLiteral("moved ") + source);
            return;
        }
        // EXDEV says the two paths lie on different file systems, the one failure that copying can
        // get round. Others end the move with the source still in place.
        if (errno != EXDEV) {
            failMove(info.fileName(), errnoText());
        }
    }
    // Another file system: a whole, flushed copy takes the target's name before the source goes.
    // The copy is made in a folder of its own, where no name of the store can meet it.
    const QString staging = QDir(m_to).filePath(kStagingName);
    if (!PrivateFiles::makeFolder(staging)) {
        failMove(staging, QStringLiteral("无法创建文件夹"));
    }
    // Hashing the whole target path gives a flat name of 40 hex digits: "a/x.png" and "b/x.png"
    // get different parts, and a retry for the same target reuses its own.
    const QString part = QDir(staging).filePath(
        QString::fromLatin1(QCryptographicHash::hash(to, QCryptographicHash::Sha1).toHex()));
    copyAndFlush(source, part);
    step(QStringLiteral("copied ") + source);
    if (::rename(QFile::encodeName(part).constData(), to.constData()) != 0) {
        failMove(info.fileName(), errnoText());
    }
    // The new name is flushed before the source is unlinked. A stop between the two leaves both
    // files, and the next run finds equal bytes and just removes the source.
    syncFolder(folder);
    step(QStringLiteral("placed ") + target);
    if (::unlink(from.constData()) != 0) {
        failMove(info.fileName(), errnoText());
    }
    step(QStringLiteral("removed ") + source);
}

void StoreFolderMove::moveFolder(const QString& source, const QString& target)
{
    // The quick way: with no folder at the target, one rename carries the whole tree. An existing
    // target, perhaps half filled by an interrupted copy, is merged entry by entry below.
    if (!m_alwaysCopy && !QFileInfo::exists(target) && PrivateFiles::makeFolder(QFileInfo(target).path())) {
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
            syncFolder(QFileInfo(target).path());
            step(QStringLiteral("moved ") + source);
            return;
        }
        if (errno != EXDEV) {
            failMove(QFileInfo(source).fileName(), errnoText());
        }
    }
    if (!PrivateFiles::makeFolder(target)) {
        failMove(target, QStringLiteral("无法创建文件夹"));
    }
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString next = QDir(target).filePath(entry.fileName());
        // Recursion follows real folders only, so a link cannot lead the move out of the source
        // tree or into a loop.
        if (entry.isDir() && !entry.isSymLink()) {
            moveFolder(entry.filePath(), next);
        } else {
            moveFile(entry.filePath(), next);
        }
    }
    // A file kept in both places keeps its folder.
    if (QDir().rmdir(source)) {
        step(QStringLiteral("removed ") + source);
    }
}

// Runs synchronously right after the change it describes. An exception from the observer is not
// caught here, so it stops the move at exactly that point, as an interruption would.
void StoreFolderMove::step(const QString& what)
{
    if (m_observer) {
        m_observer(what);
    }
}
