// The calendar face's day grid as data: the rows and cells of month and week pages, the bounds of
// the grid's days, the tap rule, and the markers a day draws (at most ten; shape, size and
// colour by entry), with the class colour on both sides of every edge of its hour table.

#include "mod/calendar/calendar_month_grid.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace CalendarMonthGrid;

// A stand-in for the design kit's uid colour: distinct per text, recognisable in a failure.
quint32 fakeUidColor(const QString& uid)
{
    // The hash is cut to its low 24 bits under a full alpha byte, so the result is opaque. The
    // tests compare against a second call of this function and not a literal, so they don't depend
    // on what qHash yields.
    return 0xFF000000u | quint32(qHash(uid) & 0xFFFFFF);
}

// sourceUid: the course id or the task uid; fromUid: the repeating activity a past copy came from.
Period period(PeriodType type, int hour, std::optional<QString> sourceUid = std::nullopt,
              std::optional<QString> fromUid = std::nullopt)
{
    // Hour 10 gives 10:05 to 10:50. Even hour 23 ends at 23:50, so a period never runs into the
    // next day. The two optionals stay empty unless a test needs the marker colour to come from a
    // uid.
    Period p;
    p.type = type;
    p.startTime = DateTime::local(2027, 2, 17, hour, 5);
    p.endTime = p.startTime.addSeconds(2700);
    p.fromUid = std::move(fromUid);
    p.sourceUid = std::move(sourceUid);
    return p;
}

// A task whose start equals its end, at 23:59, so it has a moment and no duration. All three
// constructor arguments take that same time.
Task deadline(const QString& uid)
{
    const DateTime end = DateTime::local(2027, 2, 17, 23, 59);
    Task t(end, end, end);
    t.uid = uid;
    return t;
}

// Builds a page on which no day has entries. The default null dates for selected and today equal
// no cell's date, so no disc appears unless a test asks for one. A test that passes a set finds in
// it each day for which build requested entries.
Page page(QDate focused, CalendarFormat format, QDate selected = {}, QDate today = {},
          std::set<QDate>* asked = nullptr)
{
    return build(focused, format, selected, today,
                 [asked](QDate d) {
                     // The pointer is captured by value and may be null, since most callers don't
                     // care which days were asked for.
                     if (asked) {
                         asked->insert(d);
                     }
                     return QList<DayEntry>{};
                 },
                 fakeUidColor);
}

TEST(CalendarMonthGrid, MonthAndWeekPagesStartOnMondayAndColourTheirNumbers)
{
    // The first and last dates are those of the page's corner cells, so in month format they may
    // belong to the neighbouring months.
    struct Case {
        const char* name;
        QDate focused;
        CalendarFormat format;
        int rows;
        QDate first;
        QDate last;
    };
    const Case cases[] = {
        // February 2027 begins on a Monday and has 28 days: exactly four rows.
        {"February 2027 month", QDate(2027, 2, 17), CalendarFormat::month, 4, QDate(2027, 2, 1), QDate(2027, 2, 28)},
        {"February 2027 week", QDate(2027, 2, 17), CalendarFormat::week, 1, QDate(2027, 2, 15), QDate(2027, 2, 21)},
        // March 2026 begins on a Sunday: six rows from 23 February to 5 April.
        {"March 2026 month", QDate(2026, 3, 10), CalendarFormat::month, 6, QDate(2026, 2, 23), QDate(2026, 4, 5)},
        {"March 2026 week", QDate(2026, 3, 31), CalendarFormat::week, 1, QDate(2026, 3, 30), QDate(2026, 4, 5)},
        {"March 2026 first week", QDate(2026, 3, 1), CalendarFormat::week, 1, QDate(2026, 2, 23), QDate(2026, 3, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page p = page(c.focused, c.format);
        EXPECT_EQ(p.rows, c.rows);
        // This must stop the case when it fails: front() and back() below are invalid on an empty
        // list, and the loop relies on whole weeks.
        ASSERT_EQ(p.cells.size(), c.rows * 7);
        EXPECT_EQ(p.cells.front().date, c.first);
        EXPECT_EQ(p.cells.back().date, c.last);
        for (qsizetype i = 0; i < p.cells.size(); ++i) {
            const Cell& cell = p.cells[i];
            EXPECT_EQ(cell.date, c.first.addDays(i));
            // Qt numbers weekdays from 1 for Monday to 7 for Sunday, so index 0 of a row must give
            // 1 and index 6 must give 7.
            EXPECT_EQ(cell.date.dayOfWeek(), i % 7 + 1);
            EXPECT_TRUE(cell.inRange);
            // Comparing month numbers without the year is enough, because a page of at most six
            // weeks can't reach the same month of another year.
            EXPECT_EQ(cell.inMonth, cell.date.month() == c.focused.month());
            // The order of the choice matters: a weekend day of another month takes the outside
            // colour, not the weekend one. An ordinary weekday of the month has the number colour
            // 0.
            const quint32 expected = !cell.inMonth ? kOutsideColor : cell.weekend ? kWeekendColor : 0u;
            EXPECT_EQ(cell.numberColor, expected) << cell.date.toString(Qt::ISODate).toStdString();
        }
    }
    // Spot checks of March 2026: 28 February lies outside, 1 March is a Sunday of the month.
    const Page march = page(QDate(2026, 3, 10), CalendarFormat::month);
    // The page starts on Monday 23 February, so index 5 is Saturday 28 February, index 6 is Sunday
    // 1 March and index 7 is Monday 2 March. The Saturday shows that outside beats weekend.
    EXPECT_EQ(march.cells[5].numberColor, kOutsideColor);
    EXPECT_EQ(march.cells[6].numberColor, kWeekendColor);
    EXPECT_EQ(march.cells[7].numberColor, 0u);
    // The row count asked for on its own must agree with the pages built above: six for March 2026
    // and one for a week.
    EXPECT_EQ(rowCount(QDate(2026, 3, 10), CalendarFormat::month), 6);
    EXPECT_EQ(rowCount(QDate(2027, 2, 10), CalendarFormat::week), 1);
}

TEST(CalendarMonthGrid, SelectedAndTodayStandOnDiscsTheSelectionWinning)
{
    // February 2027 starts on a Monday, so a day's index is its number less one: the 17th is cell
    // 16 and the 20th is cell 19. The 20th is also a Saturday, which shows that the disc's number
    // colour replaces the weekend colour.
    const Page p = page(QDate(2027, 2, 17), CalendarFormat::month, QDate(2027, 2, 20), QDate(2027, 2, 17));
    const Cell& today = p.cells[16];
    const Cell& selected = p.cells[19];
    EXPECT_EQ(today.date, QDate(2027, 2, 17));
    EXPECT_EQ(today.disc, Disc::today);
    EXPECT_EQ(today.numberColor, kDiscNumberColor);
    EXPECT_EQ(selected.disc, Disc::selected);
    EXPECT_EQ(selected.numberColor, kDiscNumberColor);
    EXPECT_EQ(p.cells[0].disc, Disc::none);

    // The week runs from the 15th to the 21st, so the 17th is index 2. It is both selected and
    // today, and only one disc can be drawn.
    const Page both = page(QDate(2027, 2, 17), CalendarFormat::week, QDate(2027, 2, 17), QDate(2027, 2, 17));
    EXPECT_EQ(both.cells[2].disc, Disc::selected);
}

TEST(CalendarMonthGrid, DaysOutsideTheRangeAreGreyAskNothingAndIgnoreTaps)
{
    std::set<QDate> asked;
    // 1 September 2022 is a Thursday, so the page opens with three August days before the first
    // allowed one. The selection and today are placed on two of them on purpose: otherwise the
    // check for no disc would hold trivially.
    const Page first = page(QDate(2022, 9, 1), CalendarFormat::month, QDate(2022, 8, 31), QDate(2022, 8, 30), &asked);
    EXPECT_EQ(first.cells.front().date, QDate(2022, 8, 29));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(first.cells[i].inRange);
        EXPECT_EQ(first.cells[i].numberColor, kDisabledColor);
        EXPECT_EQ(first.cells[i].disc, Disc::none) << "no disc outside the range";
    }
    EXPECT_TRUE(first.cells[3].inRange);
    EXPECT_EQ(first.cells[3].date, kFirstDay);
    // Days out of range must not even be asked for, while the boundary day itself is, so the lower
    // bound is inclusive.
    EXPECT_FALSE(asked.count(QDate(2022, 8, 31)));
    EXPECT_TRUE(asked.count(kFirstDay));

    // 31 December 2030 is a Tuesday: index 0 is the 30th, index 1 the last allowed day, and
    // indexes 2 to 6 fall in January 2031. Index 6 is a Sunday of another month, yet the disabled
    // colour wins over both other colours.
    const Page last = page(QDate(2030, 12, 31), CalendarFormat::week);
    EXPECT_EQ(last.cells[1].date, kLastDay);
    EXPECT_TRUE(last.cells[1].inRange);
    EXPECT_FALSE(last.cells[2].inRange);
    EXPECT_EQ(last.cells[6].numberColor, kDisabledColor);

    // An empty result means the tap is ignored. The range has to be checked before the month's
    // edge is applied: with September shown, 31 August would otherwise turn into 1 September and
    // count as a valid focus.
    EXPECT_EQ(focusAfterTap(QDate(2022, 8, 31), QDate(2022, 9, 1), CalendarFormat::month), std::nullopt);
    EXPECT_EQ(focusAfterTap(QDate(2031, 1, 1), QDate(2030, 12, 31), CalendarFormat::week), std::nullopt);
    EXPECT_EQ(focusAfterTap(kFirstDay, QDate(2022, 9, 9), CalendarFormat::month), kFirstDay);
}

TEST(CalendarMonthGrid, ATapOnAnotherMonthsDayFocusesTheShownMonthsEdgeInMonthFormatOnly)
{
    const QDate focused(2026, 3, 10);
    // The page is built around the focused day, so holding the focus at 1 or 31 March keeps March
    // on show when a day of February or April is tapped.
    EXPECT_EQ(focusAfterTap(QDate(2026, 2, 27), focused, CalendarFormat::month), QDate(2026, 3, 1));
    EXPECT_EQ(focusAfterTap(QDate(2026, 4, 2), focused, CalendarFormat::month), QDate(2026, 3, 31));
    EXPECT_EQ(focusAfterTap(QDate(2026, 3, 18), focused, CalendarFormat::month), QDate(2026, 3, 18));
    // A week page may span two months, so here the tapped day is focused as it is. 2 April lies in
    // the same week as 31 March, so the page stays put anyway.
    EXPECT_EQ(focusAfterTap(QDate(2026, 4, 2), QDate(2026, 3, 31), CalendarFormat::week), QDate(2026, 4, 2));
}

// The grid's keys move the selection, and the focused day (so the page) follows it: past the
// shown month's or week's edge, by a page with the day number kept where the month has it, from
// the focused day once the student has paged away from the selection, never out of the range.
TEST(CalendarMonthGrid, KeysMoveTheSelectionAcrossThePagesEdgesWithinTheRange)
{
    const auto month = CalendarFormat::month;
    const auto week = CalendarFormat::week;
    // Each case sets either days or pages and leaves the other at 0, both signed. A page is a
    // month or a week, depending on the format.
    struct Case {
        const char* name;
        QDate selected;
        QDate focused;
        CalendarFormat format;
        int days;
        int pages;
        QDate expected;
    } cases[] = {
        {"right inside the month", {2026, 3, 10}, {2026, 3, 10}, month, 1, 0, {2026, 3, 11}},
        {"right past the month's last day", {2026, 3, 31}, {2026, 3, 31}, month, 1, 0, {2026, 4, 1}},
        {"left past the month's first day", {2026, 3, 1}, {2026, 3, 1}, month, -1, 0, {2026, 2, 28}},
        {"up from the first week", {2026, 3, 3}, {2026, 3, 3}, month, -7, 0, {2026, 2, 24}},
        {"down from the last week, into a new year", {2026, 12, 29}, {2026, 12, 29}, month, 7, 0, {2027, 1, 5}},
        {"page down keeps the day", {2026, 1, 15}, {2026, 1, 15}, month, 0, 1, {2026, 2, 15}},
        {"page down to a shorter month", {2026, 1, 31}, {2026, 1, 31}, month, 0, 1, {2026, 2, 28}},
        {"page up into a leap February", {2024, 3, 30}, {2024, 3, 30}, month, 0, -1, {2024, 2, 29}},
        {"page up across a year", {2026, 1, 20}, {2026, 1, 20}, month, 0, -1, {2025, 12, 20}},
        {"paged away: from the focused day", {2026, 3, 10}, {2026, 6, 1}, month, 1, 0, {2026, 6, 2}},
        {"paged away: page from the focused day", {2026, 3, 10}, {2026, 6, 1}, month, 0, 1, {2026, 7, 1}},
        {"week: right past Sunday", {2026, 3, 15}, {2026, 3, 15}, week, 1, 0, {2026, 3, 16}},
        {"week: page up is a week", {2026, 3, 15}, {2026, 3, 15}, week, 0, -1, {2026, 3, 8}},
        {"week: selection in the shown week", {2026, 3, 9}, {2026, 3, 15}, week, 1, 0, {2026, 3, 10}},
        {"week: selection in another week", {2026, 3, 2}, {2026, 3, 15}, week, 1, 0, {2026, 3, 16}},
        {"stops at the first day", kFirstDay, kFirstDay, month, -1, 0, kFirstDay},
        {"stops at the first day by a page", {2022, 9, 20}, {2022, 9, 20}, month, 0, -1, kFirstDay},
        {"stops at the last day", kLastDay, kLastDay, week, 0, 1, kLastDay},
    };
    // The start is the selected day while the shown page holds it, else the focused day. With the
    // week of 9 to 15 March shown, a selection on the 9th moves right to the 10th, but one on the
    // 2nd is left behind and the move from the 15th gives the 16th. The range is applied last: a
    // month back from 20 September 2022 would be 20 August and ends at the first day.
    for (const Case& c : cases) {
        EXPECT_EQ(dayAfterKey(c.selected, c.focused, c.format, c.days, c.pages), c.expected) << c.name;
    }
}

TEST(CalendarMonthGrid, TwelveEntriesDrawTheFirstTen)
{
    // Eleven classes at hours 8 to 18 and then one task make twelve entries, each class
    // recognisable by its hour.
    QList<DayEntry> entries;
    for (int i = 0; i < 11; ++i) {
        entries.append(period(PeriodType::classes, 8 + i));
    }
    entries.append(deadline(QStringLiteral("late")));
    const QList<Marker> markers = markersOf(entries, fakeUidColor);
    ASSERT_EQ(markers.size(), kMaxMarkers);
    // The tenth entry has i = 9 and so hour 17. Its colour in the last place shows that the list
    // is cut at the end and keeps its order.
    EXPECT_EQ(markers.back().color, classColor(17));

    // Through the page too: every cell of the week asks for its entries.
    const Page p = build(QDate(2027, 2, 17), CalendarFormat::week, {}, {},
                         [&entries](QDate) { return entries; }, fakeUidColor);
    for (const Cell& cell : p.cells) {
        EXPECT_EQ(cell.markers.size(), 10);
    }
    // A virtual period among the first ten draws nothing and is not replaced.
    entries.prepend(period(PeriodType::virtual_, 7));
    // The limit counts entries, not drawn markers: the first ten are now the virtual period and
    // the classes at 8 to 16, which leaves nine markers, and the class at 17 has dropped out.
    EXPECT_EQ(markersOf(entries, fakeUidColor).size(), 9);
}

TEST(CalendarMonthGrid, MarkersTakeTheirShapeSizeAndColourFromTheEntry)
{
    // An empty marker in a case means that the entry draws nothing.
    struct Case {
        const char* name;
        DayEntry entry;
        std::optional<Marker> marker;
    };
    const QString task = QStringLiteral("task-1");
    const QString repeating = QStringLiteral("repeating-7");
    // Only the class takes its colour from its hour; exam and flow have a fixed one. The past copy
    // carries two uids, and the one of the repeating activity wins over its own, so copies share
    // the colour of the activity they came from.
    const Case cases[] = {
        {"class at 10", period(PeriodType::classes, 10), Marker{MarkerShape::circle, 4.5, 0xFFFFC107}},
        {"exam", period(PeriodType::test, 14), Marker{MarkerShape::rectangle, 6, 0xFFFF2D55}},
        {"activity", period(PeriodType::user, 9, task), Marker{MarkerShape::arrow, 4.5, fakeUidColor(task)}},
        {"past copy", period(PeriodType::user, 9, QStringLiteral("copy-3"), repeating),
         Marker{MarkerShape::arrow, 4.5, fakeUidColor(repeating)}},
        {"flow", period(PeriodType::flow, 9), Marker{MarkerShape::arrow, 4.5, 0xFFFF2D55}},
        {"virtual", period(PeriodType::virtual_, 9), std::nullopt},
        {"task", deadline(task), Marker{MarkerShape::arrow, 4.5, fakeUidColor(task)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the optionals checks shape, size and colour together, and for the virtual
        // period that there is no marker at all.
        EXPECT_EQ(markerOf(c.entry, fakeUidColor), c.marker);
    }
}

TEST(CalendarMonthGrid, ClassColourOnBothSidesOfEveryEdgeOfTheHourTable)
{
    // The colour changes on reaching hours 9, 13, 14, 16, 18 and 20, so the hours on either side
    // of each step are listed, with 0 and 23 as the ends of the day. Hour 13 is a band of its own
    // and serves as both sides.
    const std::pair<int, quint32> cases[] = {
        {0, 0xFFF44336},  {8, 0xFFF44336},  {9, 0xFFFFC107},  {12, 0xFFFFC107}, {13, 0xFFA3E800},
        {14, 0xFF4CAF50}, {15, 0xFF4CAF50}, {16, 0xFF03A9F4}, {17, 0xFF03A9F4}, {18, 0xFF2600FF},
        {19, 0xFF2600FF}, {20, 0xFFC300FF}, {23, 0xFFC300FF},
    };
    for (const auto& [hour, colour] : cases) {
        EXPECT_EQ(classColor(hour), colour) << "hour " << hour;
    }
}

}  // namespace
