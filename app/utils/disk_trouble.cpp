/*
 * Turns an operating system error number into a Chinese sentence for the student, and finds such a
 * number when the failed write left none that explains itself. kindOf sorts the number into one of
 * four kinds, and the wording functions build on that, most by joining cause and remedy. probe and
 * explain work earlier in the chain: they test the folder with a real write, and their result is a
 * number meant for the wording functions. No state is kept between calls.
 */
#include "utils/disk_trouble.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>

#ifdef Q_OS_UNIX
#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace DiskTrouble {

namespace {

// What the student does so that the program can write again, as the start of a sentence.
QString whenFixed(Kind kind)
{
    switch (kind) {
    case Kind::full: return QStringLiteral("清理出一些磁盘空间后，");
    case Kind::readOnly: return QStringLiteral("磁盘恢复可写后，");
    case Kind::denied: return QStringLiteral("文件夹的权限改好后，");
    case Kind::other: break;
    }
    // Empty for other, so changeKept runs straight on to its closing sentence.
    return QString();
}

#ifdef Q_OS_UNIX
// A probe file's size: one page, so that a disk with only a few bytes left reads as full.
constexpr int kProbeBytes = 4096;
// Less room than this (for the user, as statvfs counts it) is a full disk for every purpose here.
constexpr std::uint64_t kNearlyFull = 1024 * 1024;

// Expects a folder that exists. Returns 0 or the errno of the first step that failed, and removes
// its file on both paths.
int probeExisting(const QByteArray& folder)
{
    struct statvfs fs {};
    // A failed statvfs is not a failure of the probe: it only switches off the read-only and
    // free-space checks.
    const bool known = ::statvfs(folder.constData(), &fs) == 0;
    if (known && (fs.f_flag & ST_RDONLY) != 0) {
        return EROFS;
    }
    // mkstemp overwrites the X characters in this buffer, so unlink below removes the file that
    // was really created.
    QByteArray name = folder + "/.miravet-probe-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return errno;
    }
    int failure = 0;
    const QByteArray bytes(kProbeBytes, '\0');
    qsizetype done = 0;
    // write may take fewer bytes than asked: after 1000 of 4096 the next round offers the
    // remaining 3096. A call interrupted by a signal is repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno, so it is counted as a full disk instead of looping
        // forever.
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // Some file systems report a lack of room only when data is flushed. errno is copied before
    // close and unlink can change it.
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    ::close(fd);
    ::unlink(name.constData());
    // f_bavail counts blocks of f_frsize bytes: 255 blocks of 4096 are 1044480 bytes and read as
    // full, 256 are exactly the limit and pass. The cast comes first so that the product is formed
    // in 64 bits.
    if (failure == 0 && known && std::uint64_t(fs.f_bavail) * fs.f_frsize < kNearlyFull) {
        // The probe fitted, but what failed was larger: the disk is as good as full.
        failure = ENOSPC;
    }
    return failure;
}
#endif

}  // namespace

Kind kindOf(int osError)
{
    switch (osError) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return Kind::full;
    case EROFS: return Kind::readOnly;
    case EACCES:
    case EPERM: return Kind::denied;
    default: return Kind::other;
    }
}

// A clause without closing punctuation, because callers put it in front of a comma or inside
// brackets.
QString cause(int osError)
{
    switch (kindOf(osError)) {
    case Kind::full: return QStringLiteral("磁盘空间已满");
    case Kind::readOnly: return QStringLiteral("磁盘是只读的");
    case Kind::denied: return QStringLiteral("没有写入权限");
    case Kind::other: break;
    }
    return QStringLiteral("无法写入磁盘");
}

QString remedy(int osError)
{
    switch (kindOf(osError)) {
    case Kind::full: return QStringLiteral("请清理出一些磁盘空间后再试");
    case Kind::readOnly: return QStringLiteral("请换一个可写的位置，或让磁盘恢复可写后再试");
    case Kind::denied: return QStringLiteral("请检查文件夹的权限后再试");
    case Kind::other: break;
    }
    return QStringLiteral("请检查磁盘后再试");
}

QString fileNotSaved(int osError)
{
    return cause(osError) + QStringLiteral("，文件没有保存。") + remedy(osError) + QStringLiteral("。");
}

QString attachmentNotCopied(int osError)
{
    return cause(osError) + QStringLiteral("，附件没有存进来。") + remedy(osError) + QStringLiteral("。");
}

QString importWithoutBackup(int osError)
{
    return QStringLiteral("导入前的备份没能保存（") + cause(osError) + QStringLiteral("），所以这次没有导入，数据都没有改动。") +
           remedy(osError) + QStringLiteral("。");
}

QString changeKept(int osError)
{
    // For other, the general cause would say little, so the sentence names only the unsaved
    // change.
    const Kind kind = kindOf(osError);
    const QString what = kind == Kind::other ? QStringLiteral("刚才的修改没能存到磁盘。")
                                             : cause(osError) + QStringLiteral("，刚才的修改还没存到磁盘。");
    return what + whenFixed(kind) + QStringLiteral("Miravet 会自动补存，在那之前请不要退出 Miravet。");
}

QString changesSaved()
{
    return QStringLiteral("刚才没存上的修改已经存好了。");
}

QString storeUnavailable(int osError)
{
    switch (kindOf(osError)) {
    case Kind::full:
        return QStringLiteral("数据文件夹所在的磁盘空间已满，Miravet 打不开数据。请清理出一些磁盘空间后重新打开 Miravet。");
    case Kind::readOnly:
        return QStringLiteral("数据文件夹所在的磁盘是只读的，Miravet 打不开数据。请让磁盘恢复可写后重新打开 Miravet。");
    case Kind::denied:
        return QStringLiteral("Miravet 没有读写数据文件夹的权限，打不开数据。请检查这个文件夹的权限后重新打开 Miravet。");
    case Kind::other: break;
    }
    return QStringLiteral("数据文件暂时无法读写。请关闭其它 Miravet 窗口，确认磁盘正常后重新打开 Miravet。");
}

// Climbs from the cleaned absolute path to the first directory: if /a exists but /a/b does not,
// /a/b/c is judged by /a. 0 also means that nothing could be tested.
int probe(const QString& folder)
{
#ifdef Q_OS_UNIX
    if (folder.isEmpty()) {
        return 0;
    }
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir()) {
        const QString up = QFileInfo(existing).path();
        // The parent of the root is the root itself; without this check the loop would not end.
        if (up == existing || up.isEmpty()) {
            return 0;
        }
        existing = up;
    }
    return probeExisting(QFile::encodeName(existing));
#else
    Q_UNUSED(folder);
    return 0;
#endif
}

int explain(const QString& folder, int seen)
{
    // A number that already names a disk trouble is returned without touching the disk. With EIO
    // the probe runs: if it meets EROFS that is returned, if it finds nothing EIO stays.
    if (seen != 0 && kindOf(seen) != Kind::other) {
        return seen;
    }
    const int now = probe(folder);
    return now != 0 ? now : seen;
}

}  // namespace DiskTrouble
