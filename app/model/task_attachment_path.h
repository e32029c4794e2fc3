#pragma once

#include <QString>

#include <optional>

// Attachment records travel between devices with the full path they had on the device that
// stored them. Such a path is kept as it came, but nothing may treat it as a file of this
// device unless it really lies inside this device's attachment folder.

// This device's attachment folder: "task_attachments" in the program's data folder.
QString taskAttachmentFolder();
// Where earlier builds kept the attachments: "task_attachments" in the Documents folder. Their
// records still name it; the files moved with the store (see database/store_folder.h).
QString legacyTaskAttachmentFolder();

// The canonical path of `path` when it names something strictly inside `folder` (by default
// taskAttachmentFolder()), compared by whole path components after symbolic links are
// resolved; none otherwise. A path inside `legacyFolder` is first taken to the same place inside
// `folder`. A path that does not exist (yet) is judged by its deepest existing folder; relative
// paths and paths with ".." components are refused. Open the returned path, never the stored one.
std::optional<QString> resolveTaskAttachmentPath(const QString& path, const QString& folder = taskAttachmentFolder(),
                                                 const QString& legacyFolder = legacyTaskAttachmentFolder());
