#include "mod/focus/focus_stats.h"

namespace FocusStats {

namespace {

DateTime midnightOf(QDate date)
{
    // A zone that skips midnight starts the day at its first existing instant.
    return DateTime::fromQDateTime(date.startOfDay());
}

}  // namespace

DateTime dayOf(const DateTime& t)
{
    return midnightOf(t.toLocal().date());
}

DateTime nextDayOf(const DateTime& t)
{
    return midnightOf(t.toLocal().date().addDays(1));
}

DateTime startOfWeek(const DateTime& t)
{
    const QDate date = t.toLocal().date();
    return midnightOf(date.addDays(1 - date.dayOfWeek()));
}

DateTime startOfMonth(const DateTime& t)
{
    const QDate date = t.toLocal().date();
    return midnightOf(QDate(date.year(), date.month(), 1));
}

bool isReal(const FocusSession& s)
{
    return s.focusedTime > std::chrono::microseconds(0);
}

std::chrono::microseconds total(const QList<FocusSession>& list)
{
    std::chrono::microseconds sum{0};
    for (const FocusSession& s : list) {
        if (isReal(s)) {
            sum += s.focusedTime;
        }
    }
    return sum;
}

std::chrono::microseconds totalBetween(const QList<FocusSession>& list, const DateTime& from, const DateTime& until)
{
    std::chrono::microseconds sum{0};
    for (const FocusSession& s : list) {
        if (isReal(s) && !s.startedAt.isBefore(from) && s.startedAt.isBefore(until)) {
            sum += s.focusedTime;
        }
    }
    return sum;
}

}  // namespace FocusStats
