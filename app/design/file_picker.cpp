/*
 * Picks files through whichever picker is installed and checks what was chosen.
 * SheetFilePicker::pick() opens the sheet at startFolder(), waits for its answer, sorts the paths
 * with checked() into taken and refused, and remembers the folder of the taken ones. The installed
 * picker and the last folder are process-wide variables, and neither outlasts the run.
 */
#include "design/file_picker.h"

#include "design/modal_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FilePicker* g_filePicker = nullptr;
QString g_lastPickFolder;

// Why `path` cannot be taken as a picked file, or "" when it can.
QString whyNotTaken(const QString& path)
{
    const QByteArray raw = QFile::encodeName(path);
    struct stat st {};
    // stat follows links, so a link to a regular file passes and a link to nowhere fails here with
    // ENOENT.
    if (::stat(raw.constData(), &st) != 0) {
        return FileTrouble::unreadable(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        // stat succeeds on a folder, so the error code that reading one would give is supplied by
        // hand.
        return FileTrouble::unreadable(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return FileTrouble::notAFile();
    }
    // AT_EACCESS asks with the effective user and group, the ones that opening the file would use.
    if (::faccessat(AT_FDCWD, raw.constData(), R_OK, AT_EACCESS) != 0) {
        return FileTrouble::unreadable(errno);
    }
    return {};
}

}  // namespace

FilePicker& FilePicker::instance()
{
    return g_filePicker ? *g_filePicker : SheetFilePicker::instance();
}

void FilePicker::install(FilePicker* picker)
{
    g_filePicker = picker;
}

FilePickOutcome FilePicker::checked(const QStringList& chosen)
{
    FilePickOutcome outcome;
    // With a readable /d/a.png and a missing /d/b.png, paths gets /d/a.png and notTaken gets b.png
    // with its reason.
    for (const QString& path : chosen) {
        const QString why = whyNotTaken(path);
        if (why.isEmpty()) {
            outcome.paths.append(QFileInfo(path).absoluteFilePath());
        } else {
            outcome.notTaken.append(FileNotTaken{QFileInfo(path).fileName(), why});
        }
    }
    return outcome;
}

QString FilePicker::startFolder()
{
    if (!g_lastPickFolder.isEmpty() && QFileInfo(g_lastPickFolder).isDir()) {
        return g_lastPickFolder;
    }
    return QDir::homePath();
}

void FilePicker::rememberFolderOf(const QStringList& picked)
{
    // A pick that gave no readable file leaves the earlier folder remembered.
    if (!picked.isEmpty()) {
        g_lastPickFolder = QFileInfo(picked.first()).absolutePath();
    }
}

SheetFilePicker& SheetFilePicker::instance()
{
    static SheetFilePicker picker;
    return picker;
}

QCoro::Task<FilePickOutcome> SheetFilePicker::pick(FilePickRequest request)
{
    const QVariantMap properties{{QStringLiteral("title"), request.title},
                                 {QStringLiteral("multiple"), request.multiple},
                                 {QStringLiteral("extensions"), request.extensions},
                                 {QStringLiteral("startFolder"), startFolder()}};
    ModalRequest* opened = ModalKit::instance()->openPopup(QStringLiteral("FilePickerSheet.qml"), properties, true);
    const QVariant answer = co_await *opened;
    // A cancelled sheet returns before the check, so the remembered folder stays as it was.
    if (ModalRequest::isNothing(answer)) {
        co_return FilePickOutcome{};
    }
    const FilePickOutcome outcome = checked(answer.toStringList());
    rememberFolderOf(outcome.paths);
    co_return outcome;
}
