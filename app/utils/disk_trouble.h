#pragma once

#include <QString>

// Why the disk refused a write, in the program's own words. Every sentence the student reads
// about a full disk, a read-only disk or a folder closed to the program is made here from the
// operating system's error number, so that one failure reads the same wherever it shows:
// ENOSPC and EDQUOT are a full disk, EROFS a read-only one, EACCES and EPERM a folder the
// program may not write; anything else is told as a write that failed.
namespace DiskTrouble {

enum class Kind { full, readOnly, denied, other };

Kind kindOf(int osError);

// "磁盘空间已满", "磁盘是只读的", "没有写入权限" or "无法写入磁盘".
QString cause(int osError);
// What the student can do about it, as a request ("请清理出一些磁盘空间后再试").
QString remedy(int osError);

// A file the student asked for (an export) that was not written, and nothing of it is left.
QString fileNotSaved(int osError);
// A file that was to be copied into the attachment folder and was not.
QString attachmentNotCopied(int osError);
// The backup an import writes first was not written, so the import changed nothing.
QString importWithoutBackup(int osError);
// A change of the student's data that did not reach the disk and is kept until it can.
QString changeKept(int osError);
// Every kept change has reached the disk.
QString changesSaved();
// The data folder could not be opened at start (the program stops there).
QString storeUnavailable(int osError);

// The error number a write into `folder` meets now: a read-only file system, what creating,
// writing and syncing a small file there meets (the file is removed again), or a full disk when
// that worked but less than a mebibyte is left; 0 when there is room. A folder that does not
// exist yet is judged by the nearest folder above it that does.
int probe(const QString& folder);

// The error number to explain a failed write into `folder` by: `seen` (the error number the
// write itself met) when it names a disk trouble, else what probe finds, else `seen`.
int explain(const QString& folder, int seen);

}  // namespace DiskTrouble
