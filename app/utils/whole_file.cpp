#include "utils/whole_file.h"

#include "utils/disk_trouble.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

FileWriteError writeFailure(const QString& path, int seen)
{
    return FileWriteError(path, DiskTrouble::explain(folderOf(path), seen));
}

}  // namespace

FileWriteError::FileWriteError(QString path, int osError)
    : std::runtime_error(DiskTrouble::fileNotSaved(osError).toStdString()), m_path(std::move(path)), m_osError(osError)
{
}

namespace WholeFile {

void write(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    open(file, permissions);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        throw failedWrite(file);
    }
    commit(file, bytes.size());
}

void open(QSaveFile& file, std::optional<QFileDevice::Permissions> permissions)
{
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        throw writeFailure(file.fileName(), errno);
    }
    errno = 0;
    if (permissions && !file.setPermissions(*permissions)) {
        const int seen = errno;
        file.cancelWriting();
        throw writeFailure(file.fileName(), seen);
    }
}

FileWriteError failedWrite(QSaveFile& file)
{
    // First: anything below may touch errno.
    const int seen = errno;
    file.cancelWriting();
    return writeFailure(file.fileName(), seen);
}

void commit(QSaveFile& file, qint64 expectedSize)
{
    const QString target = file.fileName();
    errno = 0;
    if (!file.flush()) {
        throw failedWrite(file);
    }
#ifdef Q_OS_UNIX
    // A file system that allocates late (or a quota checked at the end) fails here, not at the
    // write; commit syncs too but does not look at the answer.
    const int fd = file.handle();
    if (fd >= 0 && ::fsync(fd) != 0) {
        throw failedWrite(file);
    }
#endif
    errno = 0;
    if (!file.commit()) {
        // commit has removed its temporary file; the old target is untouched.
        throw writeFailure(target, errno);
    }
    if (QFileInfo(target).size() != expectedSize) {
        // A short file in the target's place is worse than none: it would be taken for the whole.
        QFile::remove(target);
        throw writeFailure(target, 0);
    }
}

}  // namespace WholeFile
