#pragma once

#include "model/task_attachment.h"
#include "utils/file_not_taken.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

// Files attached to tasks are copied into this device's attachment folder ("task_attachments"
// in the Documents folder) and handed back to the system from there. A copy is named by the
// microsecond time of copying, "_" and the file's own name, cut (at a character boundary, the
// extension kept) to what the folder's file system takes; the record keeps the whole name.
// Copies are never deleted here.

// A failure of the file system, with the message the user sees and the path concerned (empty
// when the path is not to be shown). `refusedByDisk` tells a copy that this device's disk would
// not take (full, read-only, closed to the program: the message says which, DiskTrouble) from a
// file that could not be read.
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(QString message, QString path = {}, bool refusedByDisk = false, int osError = 0);
    QString message() const { return m_message; }
    QString path() const { return m_path; }
    bool refusedByDisk() const { return m_refusedByDisk; }
    // The error number behind a refusal, 0 when none is known.
    int osError() const { return m_osError; }

private:
    QString m_message;
    QString m_path;
    bool m_refusedByDisk = false;
    int m_osError = 0;
};

// One file chosen in the file picker, with the size the picker reported.
struct PickedFile {
    QString name;
    QString path;
    std::int64_t size = 0;
};

// What the picker gives back: the files chosen that can be read, in the picker's order, and
// every file chosen that cannot, with why.
struct PickedFiles {
    QList<PickedFile> files;
    QList<FileNotTaken> notTaken;
};

// The file picker behind pickAttachments: any file type, several files allowed. The screens
// install the desktop's picker; tests install their own answer. Until one is installed every
// pick counts as cancelled.
class AttachmentPicker {
public:
    virtual ~AttachmentPicker() = default;
    // The chosen files; nothing at all when cancelled.
    virtual QCoro::Task<PickedFiles> pickFiles() = 0;

    static AttachmentPicker& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void install(AttachmentPicker* picker);
};

// The name a copy may take from an outside name (a dropped or shared file): its last path
// component; none for "", "." and "..".
std::optional<QString> attachmentBaseName(const QString& name);

// "<prefix><name>" as a file of `folder` may be named: within the longest name its file system
// takes, the name's base cut at a character boundary and its extension kept.
QString fittedAttachmentName(const QString& prefix, const QString& name, const QString& folder);

// Copies the file at `sourcePath` into the attachment folder under `name` (reduced to its base
// name). Nothing when anything fails, and then `failure`, when given, says why; never throws.
QCoro::Task<std::optional<TaskAttachment>> copyToAttachments(QString sourcePath, QString name,
                                                             std::optional<FileSystemException>* failure = nullptr);

// What a pick brought: the copies made, in the picker's order, and every file chosen that was
// not copied, with why (gone, unreadable, refused by the disk).
struct AttachmentPick {
    QList<TaskAttachment> attachments;
    QList<FileNotTaken> notTaken;
};

// Lets the user pick files and copies each into the attachment folder, in order. A file that
// cannot be copied is reported and the others are still copied; nothing when nothing was picked.
// `copying`, when given, is called once the picker has answered with files, before they are
// copied.
QCoro::Task<AttachmentPick> pickAttachments(QPointer<QObject> context, std::function<void()> copying = {});

// The program ends: the copies that pickAttachments or copyToAttachments has made but not yet
// handed to its caller are removed, and the copies still running stop and remove their files, so
// no copy of a pick or a drop the program ended in the middle of is left in the attachment folder.
// Copies started afterwards run as usual.
void abandonCopiesInFlight();

// Opens the attachment's file with the desktop's default application for its type (FileOpener).
// Throws FileSystemException("附件文件已不存在") when its stored path names no file of this device's
// attachment folder (resolveTaskAttachmentPath), and FileSystemException with
// FileOpener::notOpenedText (which names the file's place) when nothing could open it. Does
// nothing when `context` was given and is gone.
QCoro::Task<void> openAttachment(QPointer<QObject> context, TaskAttachment attachment);

// The size text beside an attachment: "", "12 B", "1.5 KB", "3.2 MB".
QString formatFileSize(std::int64_t bytes);
