#pragma once

#include "model/task_attachment.h"
#include "model/task_attachment_path.h"
#include "model/task_comment.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QString>

#include <optional>

// What the student adds to a course by hand: attached files and short comments, in the order
// added. The course itself is rebuilt from the university's data at every refresh; its mount
// is kept apart, under the course id, so that a refresh never touches it.
//
// Stored form (the course id is the key, not a member):
//   {"attachments": [{"name": text, "path": text, "size": integer}, …],
//    "comments":    [{"content": text, "time": integer milliseconds since the epoch}, …]}
// An attachment's path is where the file lay on the device that added it: open it only through
// resolveTaskAttachmentPath (model/task_attachment_path.h).
class CourseMount {
public:
    explicit CourseMount(QString courseId, TaskAttachmentList attachments = {}, QList<TaskComment> comments = {});

    // Reads a stored form; `map` may be null (an empty mount). Each list is read in order up to
    // its first unreadable element (a member that is not a list, a field of the wrong kind, a
    // number that is no integer or no date-time); elements that are not maps are skipped.
    static CourseMount fromMap(const QString& courseId, const Json* map);
    Json toMap() const;

    bool isEmpty() const { return attachments.isEmpty() && comments.isEmpty(); }

    // The file to open for an attachment: the regular file of this device's attachment folder
    // (`folder`) that the stored path names (resolveTaskAttachmentPath: as it stands, or by its
    // file name), else none. Nothing outside the folder, a folder or a link leading out of the
    // folder is ever opened.
    static std::optional<QString> openablePath(const TaskAttachment& attachment,
                                               const QString& folder = taskAttachmentFolder());

    QString courseId;
    TaskAttachmentList attachments;
    QList<TaskComment> comments;
};
