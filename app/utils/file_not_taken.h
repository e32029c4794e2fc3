#pragma once

#include <QList>
#include <QString>

// A file the student chose that the program could not take (a picker's file that is gone, a
// copy the disk refused), with the reason in the program's own words. Every picker and every
// copy reports each such file; none is dropped without a word.
struct FileNotTaken {
    QString name;
    QString reason;

    bool operator==(const FileNotTaken&) const = default;
};

namespace FileTrouble {

// Why a file could not be read, from the error number of the attempt: "文件已经不在了",
// "没有读取这个文件的权限", "这是一个文件夹", "这个链接绕回了自己，打不开", "读取文件时出错".
QString unreadable(int osError);
// The file's name cannot be written in text (not valid UTF-8): it cannot be opened by name.
QString unnamable();
// Not a file one can read from (a device, a socket, a pipe).
QString notAFile();

// One line per file, "name：reason", in order.
QString lines(const QList<FileNotTaken>& files);

}  // namespace FileTrouble
