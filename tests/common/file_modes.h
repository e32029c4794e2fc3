#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// The permission bits (07777) of `path` itself, never of what a link points to; -1 when it is
// missing.
inline int fileMode(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

// `folder` (as ".") and every folder and file below it whose mode gives group or others any
// access, each as "<path relative to folder> <octal mode>": what a private folder must not hold.
// Symbolic links are neither looked at nor followed.
inline QStringList openToOthers(const QString& folder)
{
    QStringList out;
    const auto note = [&out, &folder](const QString& path) {
        const int mode = fileMode(path);
        if (mode >= 0 && (mode & 077) != 0) {
            out << QDir(folder).relativeFilePath(path) + QStringLiteral(" 0") + QString::number(mode, 8);
        }
    };
    note(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink()) {
            note(path);
        }
    }
    return out;
}
