#pragma once

#include "model/focus_session.h"
#include "utils/date_time.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// One row of a split: what it is, the work time summed and the number of sessions added.
struct FocusLabelTotal {
    QString label;
    std::chrono::microseconds total{0};
    int count = 0;
    friend bool operator==(const FocusLabelTotal&, const FocusLabelTotal&) = default;
};

// One day of the seven-day series: its local midnight and the work time started on it.
struct FocusDayTotal {
    DateTime day;
    std::chrono::microseconds total{0};
    friend bool operator==(const FocusDayTotal&, const FocusDayTotal&) = default;
};

// Totals over stored focus sessions. Only real sessions (some work time) count; a session counts
// whole on the day it started, and only its work time is summed. Periods include their first
// instant and exclude their last. Whole days are taken on the calendar, never as 24 hours, so a
// daylight-saving change does not shift a period boundary off midnight.
namespace FocusStats {

// Local midnight of t's date.
DateTime dayOf(const DateTime& t);
// Local midnight of the day after t's date.
DateTime nextDayOf(const DateTime& t);
// Local midnight of the Monday of t's week.
DateTime startOfWeek(const DateTime& t);
// Local midnight of the first day of t's month.
DateTime startOfMonth(const DateTime& t);

bool isReal(const FocusSession& s);
std::chrono::microseconds total(const QList<FocusSession>& list);
// Sessions that started in [from, until).
std::chrono::microseconds totalBetween(const QList<FocusSession>& list, const DateTime& from, const DateTime& until);

// Seven days from first's date on: each day's total over the real sessions that started on it.
QList<FocusDayTotal> daily(const QList<FocusSession>& list, const DateTime& first);
// Per focus target since `since`: a task's uid, or "free:" + the trimmed label for a free
// session. A row is labelled like the last session added in list order; largest total first.
QList<FocusLabelTotal> byLabel(const QList<FocusSession>& list, const DateTime& since);
// Per course id since `since` (sessions without one left out), named by `nameOf`.
QList<FocusLabelTotal> byCourse(const QList<FocusSession>& list, const DateTime& since,
                                const std::function<QString(const QString&)>& nameOf);
// Per tag of the session's task since `since`: every tag gets the session's whole work time, so
// the rows can add up to more than the total; no task, no tags or a blank tag → "未打标签".
QList<FocusLabelTotal> byTag(const QList<FocusSession>& list, const DateTime& since,
                             const QHash<QString, QStringList>& tagsOfTask);
std::int64_t roundCount(const QList<FocusSession>& list);
int interruptedCount(const QList<FocusSession>& list);
// Work time per round in whole seconds; none under one round.
std::optional<std::chrono::seconds> averageRound(const QList<FocusSession>& list);
// Completed real sessions ÷ real sessions; none without a real session.
std::optional<double> completionRate(const QList<FocusSession>& list);

// Sorts rows by total, largest first; equal totals keep their order.
void sortByTotal(QList<FocusLabelTotal>& rows);

}  // namespace FocusStats
