/*
 * Moves a day by whole pages, keeps it within the grid's days and turns a released drag into a
 * step. swipeStep's result has the sign that shiftedFocusedDay expects, and no state is kept.
 */
#include "mod/calendar/calendar_paging.h"

#include <algorithm>
#include <cmath>

namespace CalendarPaging {

int daysInMonth(int year, int month)
{
    return QDate(year, month, 1).daysInMonth();
}

DateTime shiftedFocusedDay(const DateTime& day, CalendarFormat format, int step)
{
    if (step == 0) {
        return day;
    }
    switch (format) {
    case CalendarFormat::week:
        return day.addDays(7 * step);
    case CalendarFormat::twoWeeks:
        return day.addDays(14 * step);
    case CalendarFormat::month:
        break;
    }
    const QDate date = day.date();
    // One running count of months lets a step cross years: 31 January 2024 plus one gives 24289,
    // so year 2024, month0 1, and the day drops to 29.
    const int n = date.year() * 12 + (date.month() - 1) + step;
    int year = n / 12;
    int month0 = n % 12;
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    const int month = month0 + 1;
    const int dayNumber = std::min(date.day(), daysInMonth(year, month));
    return DateTime::fromDateAndTime(QDate(year, month, dayNumber), QTime(0, 0), day.isUtc());
}

DateTime clampToRange(const DateTime& day)
{
    const QDate date = day.date();
    if (date < kFirstDay) {
        return DateTime::fromDateAndTime(kFirstDay, day.time(), day.isUtc());
    }
    if (date > kLastDay) {
        return DateTime::fromDateAndTime(kLastDay, day.time(), day.isUtc());
    }
    return day;
}

int swipeStep(double dx, double velocity, const SwipeThresholds& thresholds)
{
    const double distance = std::abs(dx);
    // With the default thresholds a 50 pixel drag counts only at 900 pixels per second or faster;
    // the direction comes from dx alone.
    const bool swiped = distance >= thresholds.swipeDistance
        || (distance >= thresholds.flingDistance && std::abs(velocity) >= thresholds.flingVelocity);
    if (!swiped) {
        return 0;
    }
    return dx >= 0 ? -1 : 1;
}

}  // namespace CalendarPaging
