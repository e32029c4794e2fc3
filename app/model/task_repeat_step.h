#pragma once

#include "model/task_repeat_type.h"

#include <QDate>

#include <cstdint>

// The days from an occurrence of a repeating task starting on `startDate` to its next one (0 for
// norepeat): the step Task::advanceRepeatPeriod takes, for walks that keep wall-clock dates.
int taskRepeatShiftDays(TaskRepeatType repeatType, std::int64_t repeatPeriod, QDate startDate);
