#pragma once

#include "model/period.h"
#include "model/task.h"

#include <QDate>
#include <QList>

#include <variant>

// One entry of a calendar day: a calendar period (class, exam, an activity's occurrence, another
// block) or a task due that day.
using DayEntry = std::variant<Period, Task>;

// What the task screens need of the calendar tab's controller: the markers of a day. The
// calendar tab's CalendarController registers itself in the locator under its own type and
// under this one (without a tag) when the tab is built.
class CalendarDayMarkers {
public:
    virtual ~CalendarDayMarkers() = default;
    // The day's periods in time order, then the tasks due that day that are neither activities
    // nor memos, not completed or deleted, in order of their end.
    virtual QList<DayEntry> getMarkersForDay(QDate day) = 0;
};

// The entries of a day from the registered calendar controller; empty while there is none.
QList<DayEntry> calendarEventsOfDay(QDate day);
