/*
 * Maps task kinds to and from the names that JSON uses and to the labels on screen, with the
 * reverse lookup built on the forward one so the two spellings cannot drift apart.
 */
#include "model/task_type.h"

QString taskTypeName(TaskType type)
{
    switch (type) {
    case TaskType::deadline: return QStringLiteral("deadline");
    case TaskType::fixed: return QStringLiteral("fixed");
    case TaskType::fixedlegacy: return QStringLiteral("fixedlegacy");
    case TaskType::remind: return QStringLiteral("remind");
    case TaskType::memo: return QStringLiteral("memo");
    }
    return QStringLiteral("deadline");
}

std::optional<TaskType> taskTypeFromName(QStringView name)
{
    // This list has to name each member by hand: a member left out would still be written by
    // taskTypeName but read back as nothing.
    for (TaskType t : {TaskType::deadline, TaskType::fixed, TaskType::fixedlegacy, TaskType::remind,
                       TaskType::memo}) {
        if (name == taskTypeName(t)) {
            return t;
        }
    }
    return std::nullopt;
}

QString taskTypeDisplayName(TaskType type)
{
    switch (type) {
    case TaskType::deadline: return QStringLiteral("截止");
    case TaskType::fixed:
    case TaskType::fixedlegacy: return QStringLiteral("活动");
    case TaskType::remind: return QStringLiteral("提醒");
    case TaskType::memo: return QStringLiteral("备忘");
    }
    return QString();
}
