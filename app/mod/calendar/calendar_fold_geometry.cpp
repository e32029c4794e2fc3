/*
 * Does the arithmetic for folding the month grid into a single week row, where progress 0 is the
 * full month and 1 the folded week.
 */
#include "mod/calendar/calendar_fold_geometry.h"

#include <algorithm>

namespace {

double clampProgress(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

}  // namespace

int CalendarFoldGeometry::monthRowCount(QDate date)
{
    const QDate first(date.year(), date.month(), 1);
    // Weeks start on Monday. A month of 31 days starting on a Saturday fills 6 + 31 - 1 = 36
    // cells, and (36 + 6) / 7 gives 6 rows.
    const int cells = first.dayOfWeek() + first.daysInMonth() - 1;
    return (cells + 6) / 7;
}

int CalendarFoldGeometry::focusedWeekRow(QDate day, QDate month)
{
    const QDate first(month.year(), month.month(), 1);
    const qint64 index = (first.dayOfWeek() - 1) + first.daysTo(day);
    if (index < 0) {
        return 0;
    }
    // Days after the month use its last row, as days before it use the first.
    return static_cast<int>(std::min<qint64>(index / 7, monthRowCount(month) - 1));
}

double CalendarFoldGeometry::visibleHeight(int rows, double progress)
{
    const double all = rows * kRowHeight;
    // Five rows at progress 0.5 show three row heights.
    return all + (kRowHeight - all) * clampProgress(progress);
}

double CalendarFoldGeometry::translateOffset(int row, double progress)
{
    return row * kRowHeight * clampProgress(progress);
}

double CalendarFoldGeometry::progressAfterDrag(double dy, double start)
{
    // An upward drag has a negative dy and so raises the progress.
    return clampProgress(start - dy / kFullDrag);
}

bool CalendarFoldGeometry::foldsOnRelease(double velocity, double progress)
{
    // A fast release decides by direction alone, whatever the progress.
    if (velocity <= -kReleaseVelocity) {
        return true;
    }
    if (velocity >= kReleaseVelocity) {
        return false;
    }
    return progress >= 0.5;
}
