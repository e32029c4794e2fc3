#pragma once

#include "mod/calendar/calendar_format.h"
#include "mod/task/calendar_day_markers.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The calendar face's day grid as data: a Monday-first page of the month that holds the focused
// day (every row that has one of its days: 4 to 6 rows) or the single week that holds it, with
// each cell's number colour, disc and markers. The page draws it cell by cell (CalendarGrid.qml)
// and asks it what a tap does; nothing here knows about views.
//
// Colours are 32-bit ARGB values; 0 means "the theme's label colour" for a number.
namespace CalendarMonthGrid {

// The grid's days: outside them a cell is drawn in kDisabledColor and ignores taps.
inline const QDate kFirstDay{2022, 9, 1};
inline const QDate kLastDay{2030, 12, 31};
inline constexpr int kMaxMarkers = 10;

inline constexpr quint32 kDisabledColor = 0xFFBFBFBF;
inline constexpr quint32 kOutsideColor = 0xFFAEAEAE;
inline constexpr quint32 kWeekendColor = 0xFF5A5A5A;
inline constexpr quint32 kDiscNumberColor = 0xFFFAFAFA;
inline constexpr quint32 kSystemPink = 0xFFFF2D55;

// In the order of the design kit's DecorationShape.
enum class MarkerShape { circle = 0, rectangle = 1, arrow = 2 };

struct Marker {
    MarkerShape shape = MarkerShape::circle;
    // Width and height in logical pixels.
    double size = 4.5;
    quint32 color = 0;

    bool operator==(const Marker&) const = default;
};

// What stands behind a day number.
enum class Disc { none = 0, selected = 1, today = 2 };

struct Cell {
    QDate date;
    bool inRange = true;
    // Of the focused day's month.
    bool inMonth = true;
    bool weekend = false;
    Disc disc = Disc::none;
    // ARGB, or 0 for the label colour.
    quint32 numberColor = 0;
    QList<Marker> markers;
};

struct Page {
    int rows = 0;
    // rows × 7 cells, row by row, Monday first.
    QList<Cell> cells;
};

// A uid's colour (the design kit's UidColors), handed in so the grid stays free of the GUI.
using UidColor = std::function<quint32(const QString&)>;
// The entries of a day, as the calendar controller's getMarkersForDay gives them.
using EntriesOf = std::function<QList<DayEntry>(QDate)>;

// The colour of a class by the hour at which it starts, for markers and day-list cards.
quint32 classColor(int startHour);

// The marker of one entry: none for a virtual period.
std::optional<Marker> markerOf(const DayEntry& entry, const UidColor& uidColor);
// The markers drawn for a day: the first kMaxMarkers entries, each by markerOf.
QList<Marker> markersOf(const QList<DayEntry>& entries, const UidColor& uidColor);

bool inRange(QDate day);
// The Monday of the first row.
QDate firstShownDay(QDate focused, CalendarFormat format);
int rowCount(QDate focused, CalendarFormat format);

// The page around `focused` in `format` (two weeks reads as week here: the face never sets it).
// `entriesOf` is asked once for every cell within the range.
Page build(QDate focused, CalendarFormat format, QDate selected, QDate today, const EntriesOf& entriesOf,
           const UidColor& uidColor);

// The focused day after a tap on `tapped`: the tapped day, except that in month format a day of
// the previous or next month gives the first or last day of the shown month. None for a day
// outside the range (the tap is ignored).
std::optional<QDate> focusAfterTap(QDate tapped, QDate focused, CalendarFormat format);

// The day the grid's keys select, which the focused day then follows (so a step past the edge of
// the shown month or week pages the grid): `days` calendar days (the arrows) or `pages` pages
// (Page Up and Page Down: months keep the day number where the month has it, else take its last
// day; weeks are seven days), taken from the selected day when the grid shows it, else from the
// focused day (the student paged away from the selection), and kept within the range.
QDate dayAfterKey(QDate selected, QDate focused, CalendarFormat format, int days, int pages);

}  // namespace CalendarMonthGrid
