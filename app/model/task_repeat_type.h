#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// How a task repeats. The numeric values are the stored indices.
enum class TaskRepeatType {
    norepeat = 0,
    days = 1,     // every repeatPeriod days
    month = 2,    // every repeatPeriod months on the same day of month
    year = 3,     // every repeatPeriod years on the same date
    weekday = 4,  // the next Monday-to-Friday day
};

QString taskRepeatTypeName(TaskRepeatType type);
// Exact member name only; anything else gives nothing.
std::optional<TaskRepeatType> taskRepeatTypeFromName(QStringView name);
