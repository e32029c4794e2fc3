#include "common/qt_print.h"

#include "mod/focus/focus_stats.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace std::chrono;

namespace {

class FocusPeriodTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { m_zone.emplace(GetParam()); }
    void TearDown() override { m_zone.reset(); }
    std::optional<ScopedTimeZone> m_zone;
};

INSTANTIATE_TEST_SUITE_P(Zones, FocusPeriodTest,
                         ::testing::Values("Asia/Shanghai", "Europe/Berlin", "Asia/Jerusalem"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(std::string(info.param).find('/') + 1);
                         });

FocusSession session(const DateTime& start, minutes worked)
{
    FocusSession s(QStringLiteral("u"), std::nullopt, QString(), start, 25, 5, std::nullopt);
    s.focusedTime = worked;
    return s;
}

using FocusStats::dayOf;
using FocusStats::nextDayOf;
using FocusStats::startOfMonth;
using FocusStats::startOfWeek;

}  // namespace

TEST_P(FocusPeriodTest, ZoneIsInEffect)
{
    const int winter = DateTime::local(2024, 1, 15, 12).toQDateTime().offsetFromUtc();
    const int summer = DateTime::local(2024, 7, 15, 12).toQDateTime().offsetFromUtc();
    const std::string zone = GetParam();
    EXPECT_EQ(winter, zone == "Europe/Berlin" ? 3600 : zone == "Asia/Jerusalem" ? 7200 : 8 * 3600);
    EXPECT_EQ(summer, zone == "Europe/Berlin" ? 7200 : zone == "Asia/Jerusalem" ? 10800 : 8 * 3600);
}

TEST_P(FocusPeriodTest, BoundariesFallOnMidnight)
{
    // Jerusalem moves its clocks on Friday 29 March 2024, Berlin on Sunday 31 March: every day of
    // that week starts its week on Monday 25 March at 00:00.
    const DateTime monday = DateTime::local(2024, 3, 25);
    for (int day = 25; day <= 31; ++day) {
        SCOPED_TRACE(day);
        const DateTime t = DateTime::local(2024, 3, day, 23, 30);
        EXPECT_EQ(startOfWeek(t), monday);
        EXPECT_EQ(dayOf(t), DateTime::local(2024, 3, day));
        EXPECT_EQ(startOfMonth(t), DateTime::local(2024, 3, 1));
        EXPECT_EQ(nextDayOf(t), DateTime::local(2024, 3, day).addDays(1));
        EXPECT_EQ(nextDayOf(t).hour(), 0);
    }
    // The week of a Monday is that day.
    EXPECT_EQ(startOfWeek(DateTime::local(2024, 10, 28, 0, 0)), DateTime::local(2024, 10, 28));
    EXPECT_EQ(startOfWeek(DateTime::local(2024, 10, 28, 9, 15)), dayOf(DateTime::local(2024, 10, 28, 9, 15)));
    // Berlin's 25-hour Sunday, 27 October 2024, and the week across it.
    const DateTime lateSunday = DateTime::local(2024, 10, 27, 23, 30);
    EXPECT_EQ(dayOf(lateSunday), DateTime::local(2024, 10, 27));
    EXPECT_EQ(nextDayOf(lateSunday), DateTime::local(2024, 10, 28));
    EXPECT_EQ(startOfWeek(lateSunday), DateTime::local(2024, 10, 21));
    EXPECT_EQ(startOfMonth(DateTime::local(2024, 11, 1, 0, 0)), DateTime::local(2024, 11, 1));
}

TEST_P(FocusPeriodTest, SessionsCountOnTheirStartDay)
{
    const DateTime day = DateTime::local(2024, 10, 27);
    const QList<FocusSession> list{
        session(DateTime::local(2024, 10, 27, 23, 30), 60min),  // counts on the 25-hour day
        session(DateTime::local(2024, 10, 26, 23, 30), 7min),   // 23:30–00:30 counts the day before
        session(DateTime::local(2024, 10, 28, 0, 0), 11min),    // the next day's first instant
        session(DateTime::local(2024, 10, 27, 0, 0), 0min),     // no work: not real
    };
    EXPECT_EQ(FocusStats::totalBetween(list, dayOf(day), nextDayOf(day)), 60min);
    EXPECT_EQ(FocusStats::totalBetween(list, DateTime::local(2024, 10, 26), DateTime::local(2024, 10, 27)), 7min);
    EXPECT_EQ(FocusStats::totalBetween(list, startOfWeek(day), nextDayOf(day)), 67min);
    EXPECT_EQ(FocusStats::total(list), 78min);
}
