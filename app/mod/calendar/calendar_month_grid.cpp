/*
 * Turns a focused day and a format into a page of styled cells, and turns taps and key steps into
 * the next day. The first shown day and the row count, both worked out from the focused day, fix
 * the dates; each cell then gets its flags, disc, number colour and markers. Entries and uid
 * colours come through callbacks and no state is kept between calls, so a new focus or selection
 * needs a new page.
 */
#include "mod/calendar/calendar_month_grid.h"

#include "mod/calendar/calendar_fold_geometry.h"
#include "mod/calendar/calendar_paging.h"

#include <algorithm>

namespace CalendarMonthGrid {

quint32 classColor(int startHour)
{
    // The tests run upwards, so each band begins where the one before it ended: hour 14 fails the
    // test for 13 and takes the colour that runs to 15.
    if (startHour <= 8) {
        return 0xFFF44336;
    }
    if (startHour <= 12) {
        return 0xFFFFC107;
    }
    if (startHour == 13) {
        return 0xFFA3E800;
    }
    if (startHour <= 15) {
        return 0xFF4CAF50;
    }
    if (startHour <= 17) {
        return 0xFF03A9F4;
    }
    if (startHour <= 19) {
        return 0xFF2600FF;
    }
    return 0xFFC300FF;
}

std::optional<Marker> markerOf(const DayEntry& entry, const UidColor& uidColor)
{
    if (const Task* task = std::get_if<Task>(&entry)) {
        return Marker{MarkerShape::arrow, 4.5, uidColor(task->uid)};
    }
    // std::get throws if the entry holds something other than a period here, so a new kind of
    // DayEntry needs its own branch first.
    const Period& p = std::get<Period>(entry);
    switch (p.type) {
    case PeriodType::classes:
        return Marker{MarkerShape::circle, 4.5, classColor(p.startTime.time().hour())};
    case PeriodType::test:
        return Marker{MarkerShape::rectangle, 6, kSystemPink};
    case PeriodType::user:
        // A past copy of a repeating activity (fromUid: the activity it came from) takes the
        // colour of that activity; any other activity period its own task's (sourceUid).
        return Marker{MarkerShape::arrow, 4.5, uidColor(p.fromUid ? *p.fromUid : p.sourceUid.value_or(QString()))};
    case PeriodType::flow:
        return Marker{MarkerShape::arrow, 4.5, kSystemPink};
    case PeriodType::virtual_:
        break;
    }
    return std::nullopt;
}

QList<Marker> markersOf(const QList<DayEntry>& entries, const UidColor& uidColor)
{
    QList<Marker> markers;
    // The cut comes before markerOf drops virtual periods, so those use up places: with two of
    // them among the first ten of 12 entries, eight markers are drawn.
    const qsizetype n = std::min<qsizetype>(entries.size(), kMaxMarkers);
    markers.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        if (std::optional<Marker> m = markerOf(entries[i], uidColor)) {
            markers.append(*m);
        }
    }
    return markers;
}

bool inRange(QDate day)
{
    return day >= kFirstDay && day <= kLastDay;
}

QDate firstShownDay(QDate focused, CalendarFormat format)
{
    const QDate from = format == CalendarFormat::month ? QDate(focused.year(), focused.month(), 1) : focused;
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday): 1 May 2024 is a Wednesday, so 1 - 3 steps back
    // two days to 29 April.
    return from.addDays(1 - from.dayOfWeek());
}

int rowCount(QDate focused, CalendarFormat format)
{
    return format == CalendarFormat::month ? CalendarFoldGeometry::monthRowCount(focused) : 1;
}

Page build(QDate focused, CalendarFormat format, QDate selected, QDate today, const EntriesOf& entriesOf,
           const UidColor& uidColor)
{
    Page page;
    page.rows = rowCount(focused, format);
    const QDate first = firstShownDay(focused, format);
    page.cells.reserve(page.rows * 7);
    for (int i = 0; i < page.rows * 7; ++i) {
        Cell cell;
        cell.date = first.addDays(i);
        cell.inRange = inRange(cell.date);
        cell.inMonth = cell.date.month() == focused.month() && cell.date.year() == focused.year();
        cell.weekend = cell.date.dayOfWeek() >= 6;
        if (!cell.inRange) {
            cell.numberColor = kDisabledColor;
        } else {
            if (cell.date == selected) {
                cell.disc = Disc::selected;
            } else if (cell.date == today) {
                cell.disc = Disc::today;
            }
            // The first match wins: a Saturday of the next month takes the outside colour, not the
            // weekend one.
            cell.numberColor = cell.disc != Disc::none ? kDiscNumberColor
                             : !cell.inMonth           ? kOutsideColor
                             : cell.weekend            ? kWeekendColor
                                                       : 0;
            cell.markers = markersOf(entriesOf(cell.date), uidColor);
        }
        page.cells.append(std::move(cell));
    }
    return page;
}

std::optional<QDate> focusAfterTap(QDate tapped, QDate focused, CalendarFormat format)
{
    // Tested before the move to the month's edge: on the September 2022 page a tap on 31 August is
    // ignored, not turned into 1 September.
    if (!inRange(tapped)) {
        return std::nullopt;
    }
    if (format != CalendarFormat::month) {
        return tapped;
    }
    const QDate monthFirst(focused.year(), focused.month(), 1);
    if (tapped < monthFirst) {
        return monthFirst;
    }
    const QDate monthLast(focused.year(), focused.month(), focused.daysInMonth());
    if (tapped > monthLast) {
        return monthLast;
    }
    return tapped;
}

QDate dayAfterKey(QDate selected, QDate focused, CalendarFormat format, int days, int pages)
{
    const QDate first = firstShownDay(focused, format);
    // In month format a selected day of a neighbouring month does not count as shown, even when
    // its cell is on the page.
    const bool shown = format == CalendarFormat::month
                           ? selected.year() == focused.year() && selected.month() == focused.month()
                           : selected >= first && selected < first.addDays(7 * rowCount(focused, format));
    const QDate from = shown ? selected : focused;
    QDate to = from.addDays(days);
    if (pages != 0) {
        to = CalendarPaging::shiftedFocusedDay(DateTime::fromDateAndTime(to, QTime(0, 0)), format, pages).date();
    }
    return std::clamp(to, kFirstDay, kLastDay);
}

}  // namespace CalendarMonthGrid
