#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Attachment records travel between devices (and with a copied data folder) with the full path
// they had on the device that stored them. Such a path is kept as it came, but nothing may treat
// it as a file of this device unless it names a file that really lies inside this device's
// attachment folder.

// This device's attachment folder: "task_attachments" in the program's data folder.
QString taskAttachmentFolder();
// Where earlier builds kept the attachments: "task_attachments" in the Documents folder. Their
// records still name it; the files moved with the store (see database/store_folder.h).
QString legacyTaskAttachmentFolder();

// The canonical path of `path` when it names something strictly inside `folder` (by default
// taskAttachmentFolder()), compared by whole path components after symbolic links are
// resolved. A path inside `legacyFolder` is first taken to the same place inside `folder`. A path
// that does not exist (yet) is judged by its deepest existing folder; relative paths and paths
// with ".." components are not taken as they stand.
//
// A path that this gives nothing for (written on another computer, under another home or user
// name, or by the Windows build) is then looked up by its file name directly in `folder`: the
// copies there keep the names they were made under wherever the folder is copied, and a name
// carries the microsecond it was made. The canonical path of the regular file of that name inside
// `folder` is given; none when there is none. Nothing outside `folder` is ever given. Open the
// returned path, never the stored one.
std::optional<QString> resolveTaskAttachmentPath(const QString& path, const QString& folder = taskAttachmentFolder(),
                                                 const QString& legacyFolder = legacyTaskAttachmentFolder());

// resolveTaskAttachmentPath for the paths of many records at once (a merge): what it learns of
// the disk (the attachment folders, the folders the paths lie in, the paths themselves) it keeps,
// so each is looked up once. For as long as nothing is moved on the disk, as in one merge.
using CanonicalMemo = QHash<QString, std::optional<QString>>;
class TaskAttachmentResolver {
public:
    explicit TaskAttachmentResolver(QString folder = taskAttachmentFolder(), QString legacyFolder = legacyTaskAttachmentFolder());
    std::optional<QString> resolve(const QString& path);

private:
    QString m_folder;
    QString m_legacyFolder;
    CanonicalMemo m_canonical;
};

// The file of `folder` that a stored path names by its file name alone, when the path itself
// (through resolveTaskAttachmentPath's first rule) names no existing file: where the record should
// point from now on. None when the path names its file as it stands, or no file of its name is in
// `folder`.
std::optional<QString> movedTaskAttachmentPath(const QString& path, const QString& folder = taskAttachmentFolder(),
                                               const QString& legacyFolder = legacyTaskAttachmentFolder());

// The names a stored path may give its file, most likely first: the part after its last "/" and,
// where that part holds a "\", the part after its last "\" (a path the Windows build wrote; on
// Linux a backslash may be part of a file name). Only names a file of a folder can have: never
// "", "." or "..".
QStringList attachmentFileNames(const QString& path);
