#pragma once

#include "mod/calendar/calendar_month_grid.h"
#include "model/period.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The selected day's list on the calendar face as data: one card per timetable or activity
// period and per task due that day, in time order, with every text and colour the card shows.
// Cards hold copies: an action on a card looks its task up in the live list by uid.
namespace CalendarDayCards {

inline constexpr quint32 kInactiveGrey = 0xFF999999;
inline constexpr quint32 kSystemGrey = 0xFF8E8E93;
inline constexpr quint32 kSystemOrange = 0xFFFF9500;
inline constexpr quint32 kSystemRed = 0xFFFF3B30;

struct Card {
    enum class Kind { period = 0, task = 1 };
    Kind kind = Kind::period;
    // The entry's time: a period's start, a task's end.
    DateTime time;
    PeriodType periodType = PeriodType::classes;
    // The course id (class, exam) or the task uid (activity) of a period; the task's uid.
    QString sourceUid;
    // The uid of the task the check button ticks; empty without a button.
    QString checkUid;
    bool checked = false;
    CalendarMonthGrid::Marker marker;
    QString title;
    // A period's "时间：…" line, or a task's time line.
    QString timeLine;
    bool timeLineRed = false;
    // "地点：…" on a period card, "地点 …" on a task card; empty without a place.
    QString placeLine;
    // "子待办 1/3", or empty without steps.
    QString stepsLine;
    // The flag of a task whose priority is not normal; 0 for none.
    quint32 flagColor = 0;
};

// The time line of a task card: "截止 …" (with " - 已过期" once its end has passed) for a
// deadline, "提醒 …" for a reminder; none for other kinds.
std::optional<QString> taskTimeLine(const Task& task, const DateTime& now);
quint32 flagColor(TaskPriority priority);
// The marker of a period card (12 px): the shape of its type, classes by the start hour.
CalendarMonthGrid::Marker periodCardMarker(const Period& period, const CalendarMonthGrid::UidColor& uidColor);

// The cards of a day from its periods and deadlines (the calendar controller's answers), in time
// order; `live` is the task list, read for the check buttons of activity periods.
QList<Card> build(const QList<Period>& periods, const QList<Task>& deadlines, const std::vector<Task>& live,
                  const DateTime& now, const CalendarMonthGrid::UidColor& uidColor);

// The dialog of an activity: its lines and its actions ("返回", then "编辑" for an activity or
// "删除" for a past copy of a repeating one).
QStringList dialogLines(const Task& task);
QStringList dialogActions(const Task& task);

}  // namespace CalendarDayCards
