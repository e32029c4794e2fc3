/*
 * Checks that calendarEventsOfDay gives an empty list while the Locator holds no
 * CalendarDayMarkers, and otherwise passes the day to the registered one and returns its entries
 * in the same order.
 */
#include "mod/task/calendar_day_markers.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

namespace {

class FakeCalendarController final : public CalendarDayMarkers {
public:
    QList<DayEntry> getMarkersForDay(QDate day) override
    {
        asked.append(day);
        Period p;
        p.summary = QStringLiteral("高等数学");
        const DateTime end = DateTime::local(day.year(), day.month(), day.day(), 23, 59);
        Task t(end, end, end);
        t.summary = QStringLiteral("交报告");
        return {p, t};
    }
    QList<QDate> asked;
};

TEST(CalendarEventsOfDay, EmptyWithoutAControllerElseItsMarkers)
{
    Locator::reset();
    const QDate day(2025, 3, 12);
    EXPECT_TRUE(calendarEventsOfDay(day).isEmpty());

    auto controller = std::make_shared<FakeCalendarController>();
    // The cast registers the fake under the interface type, while the test's own shared pointer
    // still reaches asked.
    Locator::put<CalendarDayMarkers>(std::static_pointer_cast<CalendarDayMarkers>(controller));
    const QList<DayEntry> entries = calendarEventsOfDay(day);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(std::get<Period>(entries[0]).summary, QStringLiteral("高等数学"));
    EXPECT_EQ(std::get<Task>(entries[1]).summary, QStringLiteral("交报告"));
    // A single element shows that one lookup asks the controller once, with the day unchanged.
    EXPECT_EQ(controller->asked, QList<QDate>{day});
    Locator::reset();
}

}  // namespace
