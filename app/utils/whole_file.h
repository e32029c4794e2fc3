#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <stdexcept>

class QSaveFile;

// A file that could not be written whole. Nothing of it is left: the file that was there before
// stays as it was, and no part of the new one is. what() is the sentence for the student
// (DiskTrouble::fileNotSaved); osError() the operating system's error number behind it, 0 when
// none is known.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(QString path, int osError);
    const QString& path() const { return m_path; }
    int osError() const { return m_osError; }

private:
    QString m_path;
    int m_osError;
};

// Every file the program writes whole goes through here. QSaveFile keeps the old file until the
// new one is complete, but its commit checks neither the buffered bytes' last write nor the sync:
// on a full disk a small file's bytes wait in the write buffer, fail when the file is closed, and
// commit still renames the empty file into place and reports success. So each write, the flush
// and the sync are checked here before the rename, and the size on disk after it.
namespace WholeFile {

// Replaces `path` with `bytes`. With `permissions`, the file gets exactly those (a private file
// for the student's data); a file system that cannot set them fails the write. Throws
// FileWriteError.
void write(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions = {});

// Opens `file` (a QSaveFile on the target's path) for writing, with `permissions` as above.
// Throws FileWriteError.
void open(QSaveFile& file, std::optional<QFileDevice::Permissions> permissions = {});

// Puts what was written into `file` in place of the target: writes out the buffer, syncs the
// file, renames it and checks that the target holds `expectedSize` bytes. On any failure nothing
// new is left (a target that was replaced by a short file is removed) and FileWriteError is
// thrown. `file` must have been opened by open above and written with every write checked.
void commit(QSaveFile& file, qint64 expectedSize);

// The error for `file` after one of its writes returned less than asked: the operating system's
// error number of that write, or what DiskTrouble finds in the folder. Cancels the file, so
// nothing of it is left.
FileWriteError failedWrite(QSaveFile& file);

}  // namespace WholeFile
