/*
 * Converts task statuses to the names used in the JSON form and back.
 */
#include "model/task_status.h"

QString taskStatusName(TaskStatus status)
{
    switch (status) {
    case TaskStatus::running: return QStringLiteral("running");
    case TaskStatus::suspended: return QStringLiteral("suspended");
    case TaskStatus::completed: return QStringLiteral("completed");
    case TaskStatus::failed: return QStringLiteral("failed");
    case TaskStatus::deleted: return QStringLiteral("deleted");
    case TaskStatus::outdated: return QStringLiteral("outdated");
    }
    // A value outside the enum gets the name of an open task.
    return QStringLiteral("running");
}

std::optional<TaskStatus> taskStatusFromName(QStringView name)
{
    // The reverse lookup tries each member's own name, so the spellings cannot drift apart. A new
    // status needs an entry here as well as a case above.
    for (TaskStatus s : {TaskStatus::running, TaskStatus::suspended, TaskStatus::completed,
                         TaskStatus::failed, TaskStatus::deleted, TaskStatus::outdated}) {
        if (name == taskStatusName(s)) {
            return s;
        }
    }
    return std::nullopt;
}
