#pragma once

#include <QDate>

// The arithmetic of folding the Monday-first month grid to the row of the focused week, free of
// any view. Fold progress runs from 0 (every row of the month visible) to 1 (only the focused
// week's row visible); every row is a row of days, kRowHeight logical pixels high.
class CalendarFoldGeometry {
public:
    static constexpr double kRowHeight = 48;
    // A drag of this many pixels folds or unfolds the grid completely.
    static constexpr double kFullDrag = 96;
    // A release at least this fast (pixels per second) decides the fold by its direction alone.
    static constexpr double kReleaseVelocity = 420;

    // The rows of the grid of the month that holds `date`: 4, 5 or 6.
    static int monthRowCount(QDate date);
    // The 0-based row of `day` in the grid of the month that holds `month`, kept within the grid.
    static int focusedWeekRow(QDate day, QDate month);
    // The height of the window over the grid at a fold progress (clamped to 0…1).
    static double visibleHeight(int rows, double progress);
    // How far the grid is moved up so that `row` reaches the top of the window.
    static double translateOffset(int row, double progress);
    // The progress after a vertical drag of dy pixels (positive downwards) from `start`.
    static double progressAfterDrag(double dy, double start);
    // Whether a drag released at `velocity` (pixels per second, positive downwards) with the
    // grid at `progress` leaves the grid folded.
    static bool foldsOnRelease(double velocity, double progress);
};
