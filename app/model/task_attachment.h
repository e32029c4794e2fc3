#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// One file attached to a task, a step or a course: the shown name, the full path of the stored
// copy (as written by the device that stored it) and its size in bytes.
//
// Attachment records are shared: a working copy of a task holds the same records as the task
// it was copied from, so renaming an attachment on an edit page shows in the live task at once.
// Lists therefore hold TaskAttachmentRef, and a copy of a list is a new list of the same records.
class TaskAttachment {
public:
    TaskAttachment() = default;
    TaskAttachment(QString name, QString path, std::int64_t size)
        : name(std::move(name)), path(std::move(path)), size(size)
    {
    }

    static std::shared_ptr<TaskAttachment> make(QString name, QString path, std::int64_t size)
    {
        return std::make_shared<TaskAttachment>(std::move(name), std::move(path), size);
    }

    QString name;
    QString path;
    std::int64_t size = 0;
};

using TaskAttachmentRef = std::shared_ptr<TaskAttachment>;
using TaskAttachmentList = QList<TaskAttachmentRef>;
