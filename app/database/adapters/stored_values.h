#pragma once

#include "database/adapters/duration_adapter.h"
#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/json_record_adapters.h"
#include "database/adapters/period_adapters.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/task_adapters.h"
#include "utils/date_time.h"

#include <quarn/value.h>

#include <QList>

#include <optional>

// The values the database layer puts into its boxes and takes out again. Single records go
// through storedValue(record) and storedAs<Record>(value) (stored_record.h); the lists and times
// below have helpers of their own.
namespace storedvalues {

// The whole task list as one general list of task records.
quarn::Value taskList(const QList<Task>& tasks);
// The tasks of a stored list, in stored order; nothing when the value is not a list. Elements
// that are not tasks are left out.
std::optional<QList<Task>> taskListFrom(const quarn::Value& value);

quarn::Value periodList(const QList<Period>& periods);
std::optional<QList<Period>> periodListFrom(const quarn::Value& value);

quarn::Value courseIdMapList(const QList<CourseIdMap>& rows);
std::optional<QList<CourseIdMap>> courseIdMapListFrom(const quarn::Value& value);

quarn::Value time(const DateTime& time);
// A date-time of either stored form (the older one reads as local time).
std::optional<DateTime> timeFrom(const quarn::Value& value);

}  // namespace storedvalues
