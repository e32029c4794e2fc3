/*
 * Converts priorities to the names used in the JSON form and back, and to the Chinese labels for
 * display.
 */
#include "model/task_priority.h"

QString taskPriorityName(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low: return QStringLiteral("low");
    case TaskPriority::normal: return QStringLiteral("normal");
    case TaskPriority::high: return QStringLiteral("high");
    case TaskPriority::urgent: return QStringLiteral("urgent");
    }
    // Reached only by a value outside the four members, such as a bad number cast to the enum.
    return QStringLiteral("normal");
}

std::optional<TaskPriority> taskPriorityFromName(QStringView name)
{
    // Comparing with taskPriorityName keeps each spelling in one place. The match is
    // case-sensitive, so "High" gives nothing. A new member must be added to this list too, or its
    // written name would not read back.
    for (TaskPriority p : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent}) {
        if (name == taskPriorityName(p)) {
            return p;
        }
    }
    return std::nullopt;
}

QString taskPriorityDisplayName(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low: return QStringLiteral("低");
    case TaskPriority::normal: return QStringLiteral("普通");
    case TaskPriority::high: return QStringLiteral("高");
    case TaskPriority::urgent: return QStringLiteral("紧急");
    }
    return QString();
}
