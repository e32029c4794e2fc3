#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The kind of a task. The numeric values are the stored indices, so members are only ever
// appended; JSON names them by member name.
enum class TaskType {
    deadline = 0,     // one due moment (endTime)
    fixed = 1,        // an activity from startTime to endTime; may repeat
    fixedlegacy = 2,  // a past copy of a repeating activity, made by the upkeep; never repeats
    remind = 3,       // a single moment with a reminder; never overdue
    memo = 4,         // a note without time meaning
};

// "deadline", "fixedlegacy", …
QString taskTypeName(TaskType type);
// Exact member name only (case matters); anything else gives nothing.
std::optional<TaskType> taskTypeFromName(QStringView name);
// The name the screens show: "截止", "活动", "提醒", "备忘"; a past copy shows as an activity.
QString taskTypeDisplayName(TaskType type);
