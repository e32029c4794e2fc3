/*
 * Words the reasons why a chosen file was not taken, and joins name and reason pairs into one text
 * for display.
 */
#include "utils/file_not_taken.h"

#include <QStringList>

#include <cerrno>

namespace FileTrouble {

QString unreadable(int osError)
{
    switch (osError) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件已经不在了");
    case EACCES:
    case EPERM: return QStringLiteral("没有读取这个文件的权限");
    case EISDIR: return QStringLiteral("这是一个文件夹，不是文件");
    case ELOOP: return QStringLiteral("这个链接绕回了自己，打不开");
    case ENAMETOOLONG: return QStringLiteral("文件的路径太长，打不开");
    // Also reached by 0 and by I/O errors, so the result is never empty.
    default: return QStringLiteral("读取文件时出错");
    }
}

QString unnamable()
{
    return QStringLiteral("文件名里有无法识别的字符，请先给它改个名字");
}

QString notAFile()
{
    return QStringLiteral("这不是一个普通文件");
}

// No line break follows the last entry, and an empty list gives an empty text.
QString lines(const QList<FileNotTaken>& files)
{
    QStringList out;
    for (const FileNotTaken& file : files) {
        out.append(file.name + QStringLiteral("：") + file.reason);
    }
    return out.join(u'\n');
}

}  // namespace FileTrouble
