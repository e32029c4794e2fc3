/*
 * Converts repeat types to the names used in the JSON form and back.
 */
#include "model/task_repeat_type.h"

QString taskRepeatTypeName(TaskRepeatType type)
{
    switch (type) {
    case TaskRepeatType::norepeat: return QStringLiteral("norepeat");
    case TaskRepeatType::days: return QStringLiteral("days");
    case TaskRepeatType::month: return QStringLiteral("month");
    case TaskRepeatType::year: return QStringLiteral("year");
    case TaskRepeatType::weekday: return QStringLiteral("weekday");
    }
    // A value outside the enum is written as not repeating.
    return QStringLiteral("norepeat");
}

std::optional<TaskRepeatType> taskRepeatTypeFromName(QStringView name)
{
    // Each candidate is compared through taskRepeatTypeName, so both directions share one
    // spelling. A member left out of this list would be written but read back as nothing.
    for (TaskRepeatType t : {TaskRepeatType::norepeat, TaskRepeatType::days, TaskRepeatType::month,
                             TaskRepeatType::year, TaskRepeatType::weekday}) {
        if (name == taskRepeatTypeName(t)) {
            return t;
        }
    }
    return std::nullopt;
}
