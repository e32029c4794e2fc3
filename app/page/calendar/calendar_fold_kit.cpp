/*
 * Forwards the fold and swipe arithmetic of the calendar's QML items to CalendarFoldGeometry and
 * CalendarPaging without keeping any state, and adds its own fallback for year, month and day
 * values that form no valid date.
 */
#include "page/calendar/calendar_fold_kit.h"

#include "mod/calendar/calendar_fold_geometry.h"
#include "mod/calendar/calendar_paging.h"

#include <QDate>

double CalendarFoldKit::rowHeight() const
{
    return CalendarFoldGeometry::kRowHeight;
}

int CalendarFoldKit::monthRowCount(int year, int month) const
{
    const QDate first(year, month, 1);
    // Month 13, for instance, makes an invalid date and yields 6 rows, so the caller still gets a
    // positive count to lay out.
    return first.isValid() ? CalendarFoldGeometry::monthRowCount(first) : 6;
}

int CalendarFoldKit::focusedWeekRow(int year, int month, int day) const
{
    const QDate date(year, month, day);
    // A day that does not exist, such as 30 February, gives row 0, the first row.
    return date.isValid() ? CalendarFoldGeometry::focusedWeekRow(date, date) : 0;
}

double CalendarFoldKit::visibleHeight(int rows, double progress) const
{
    return CalendarFoldGeometry::visibleHeight(rows, progress);
}

double CalendarFoldKit::translateOffset(int row, double progress) const
{
    return CalendarFoldGeometry::translateOffset(row, progress);
}

double CalendarFoldKit::progressAfterDrag(double dy, double startProgress) const
{
    return CalendarFoldGeometry::progressAfterDrag(dy, startProgress);
}

bool CalendarFoldKit::foldsOnRelease(double velocity, double progress) const
{
    return CalendarFoldGeometry::foldsOnRelease(velocity, progress);
}

int CalendarFoldKit::swipeStep(double dx, double velocity, double swipeDistance, double flingDistance,
                               double flingVelocity) const
{
    return CalendarPaging::swipeStep(dx, velocity, {swipeDistance, flingDistance, flingVelocity});
}
