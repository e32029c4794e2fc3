#pragma once

#include "model/period.h"
#include "model/task.h"

#include <QDate>
#include <QList>

#include <variant>

// One entry of a calendar day: a calendar period (class, exam, an activity's occurrence, another
// block) or a task due that day.
using DayEntry = std::variant<Period, Task>;

// What the task screens need of the calendar tab's controller, which registers itself in the
// locator by type (without a tag) when the tab exists.
class CalendarController {
public:
    virtual ~CalendarController() = default;
    // The day's periods in time order, then the tasks due that day that are neither activities
    // nor memos, not completed or deleted, in order of their end.
    virtual QList<DayEntry> getMarkersForDay(QDate day) = 0;
};

// The entries of a day from the registered calendar controller; empty while there is none.
QList<DayEntry> calendarEventsOfDay(QDate day);
