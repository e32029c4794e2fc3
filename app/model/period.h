#pragma once

#include "model/period_type.h"
#include "utils/date_time.h"

#include <QString>

#include <optional>

// One dated block of the calendar: a class, an exam, or an entry made from a task.
//
// uid is not unique: every weekly occurrence of a session shares one, and every exam and task
// period carries "1919810".
class Period {
public:
    // A copy with the given times replaced.
    Period copyWith(std::optional<DateTime> startTime = std::nullopt,
                    std::optional<DateTime> endTime = std::nullopt) const;

    // "08:00 - 09:35", or "22:00 - 次日 01:30" when the end falls on a later day.
    QString friendlyTimeStartDayBased() const;

    QString uid;
    std::optional<QString> sourceUid;
    PeriodType type = PeriodType::classes;
    QString description;
    DateTime startTime;
    DateTime endTime;
    QString location;
    QString summary;
    std::optional<DateTime> lastUpdateTime;
    std::optional<QString> fromUid;
};
