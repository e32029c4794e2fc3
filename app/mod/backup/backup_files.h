#pragma once

#include "mod/backup/data_bundle.h"
#include "utils/file_not_taken.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// The attachment files of a backup. The bundle file "X.json" stays the document every copy of
// the program reads; the files its records name travel beside it in one archive "X.zip"
// (ZipWriter): each file once, stored as it is, under "task_attachments/" and the name it has in
// the attachment folder. One archive rather than a folder of loose files, because it goes
// whole through a USB stick or a chat, whatever names the files have and whatever file system
// the stick has; one beside the bundle rather than one holding it, because the file picker of
// "导入数据" offers .json files and an older copy imports the bundle alone.
//
// An import of "X.json" looks for "X.zip" beside it. A record is matched to the archive by the
// names its path gives its file (attachmentFileNames), so records written on another computer,
// under another home or by the Windows build find their files too. Files go back into the
// attachment folder under their own names, and the records of the bundle are pointed at them
// before it is merged. No file of the folder is ever replaced: a file of the same name with the
// same bytes is taken as it is, one with other bytes stays, and the backup's file goes beside it
// under a new name. Nothing is written outside the attachment folder, whatever the archive or
// the records say. Each entry of the archive becomes one file, however many records name it and
// however many imports of the backup run at once (they put files back one after the other), so
// an import writes no more than the archive holds; and none is written unless all of them fit
// the disk. An archive cut short gives back every file it holds whole. What an import ended while
// it copied left aside is removed by the next, and takes none of its room.
namespace BackupFiles {

inline const QString kEntryFolder = QStringLiteral("task_attachments/");

// "X.zip" beside "X.json" (another extension is replaced the same way; none gets ".zip" added).
QString archiveBeside(const QString& bundlePath);

// One record named to the student: its name and where it is ("报告.pdf（待办「交报告」）").
QString recordLabel(const QString& name, const QString& owner);

// What an export put beside its bundle.
struct Written {
    // The archive, or empty when the bundle names no file that could be read (none is left then).
    QString archive;
    int files = 0;
    // The records whose files could not be taken, each with why.
    QList<FileNotTaken> notTaken;
};

// Writes the archive of every file `bundle` names beside `bundlePath`, whole, in place of one of
// that name; the copying runs on a worker thread. A file that is gone or cannot be read is named
// and the others go in. Throws DataBackupError when the disk refuses the archive: nothing of it
// is left then.
QCoro::Task<Written> writeBeside(DataBundle bundle, QString bundlePath);

// What an import of the bundle at `bundlePath` will find of the files its records name.
struct Found {
    // The records whose files are neither in this computer's attachment folder nor in the
    // archive beside the bundle, each with why.
    QList<FileNotTaken> missing;
    // When the files the import is sure to write do not fit the attachment folder's disk: what
    // they need and what is free ("磁盘空间不够：…"); else empty.
    QString noRoom;
};
Found look(const DataBundle& bundle, const QString& bundlePath);

// What restore did.
struct Restored {
    // Files written into the attachment folder.
    int files = 0;
    // The records whose files are not here after all, each with why.
    QList<FileNotTaken> notRestored;
};

// Puts the files the records of `bundle` name back into the attachment folder from the archive
// beside `bundlePath` (on a worker thread), and points the records of `bundle` at the files they
// have on this computer: those put back and those that were here already. Never throws.
QCoro::Task<Restored> restore(DataBundle& bundle, QString bundlePath);

// Lines for a message: "name：reason" per file, at most `limit`, then "…… 还有 N 个".
QString lines(const QList<FileNotTaken>& files, int limit = 10);

}  // namespace BackupFiles
