#pragma once

#include "model/focus_session.h"
#include "utils/date_time.h"

#include <QList>

#include <chrono>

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

}  // namespace FocusStats
