/*
 * Checks how a day is placed among semesters: its week name, the current and next semester, and
 * the name shown for it. The semesters are built from four boundary dates, so each expected name
 * can be worked out as a day offset from the first Monday. The fixture installs a clock set by
 * hand, because a semester without a calendar takes its bounds from the present moment.
 */
#include "common/qt_print.h"
#include "mod/calendar/calendar_semesters.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <vector>

// Run under Asia/Shanghai and Europe/Berlin: the spring semester below holds Berlin's change to
// summer time (2024-03-31), where a count of 24-hour spans would lose a day.

namespace {

std::string yyyymmdd(QDate d)
{
    return d.toString(QStringLiteral("yyyyMMdd")).toStdString();
}

// A semester whose first half runs eight weeks from `first` and whose second half ends
// `lastOffset` days after it (111 for sixteen weeks, 125 for eighteen).
Semester semester(const QString& name, QDate first, int lastOffset)
{
    Semester s(name);
    // Each half covers 56 days, hence the 55s. With a `lastOffset` of 111 the second half starts
    // at day 56, right after the first; with 125 it starts at day 70, leaving days 56 to 69 in
    // neither half.
    const QDate last = first.addDays(lastOffset);
    const Json cfg = {{"startEnd", {yyyymmdd(first), yyyymmdd(first.addDays(55)), yyyymmdd(last.addDays(-55)), yyyymmdd(last)}},
                      {"sessionTime", Json::parse(R"([[], ["08:00", "08:45"]])")}};
    s.addKvuCalendar(cfg);
    return s;
}

const QDate kFirstMonday(2024, 3, 4);  // a Monday

class CalendarSemestersTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    // The installed clock is a member of the fixture, so its pointer must be withdrawn before the
    // fixture is destroyed.
    void TearDown() override { Clock::install(nullptr); }
    ManualClock clock{DateTime::local(2024, 3, 14, 9)};
};

TEST_F(CalendarSemestersTest, WeekNamesOfSixteenAndEighteenWeekSemesters)
{
    const QList<Semester> sixteen{semester(QStringLiteral("2023-2024春夏"), kFirstMonday, 111)};
    const QList<Semester> eighteen{semester(QStringLiteral("2023-2024春夏"), kFirstMonday, 125)};
    ASSERT_EQ(sixteen[0].firstDay().date(), kFirstMonday);
    ASSERT_EQ(sixteen[0].lastDay().date(), kFirstMonday.addDays(111));
    ASSERT_EQ(eighteen[0].lastDay().date(), kFirstMonday.addDays(125));

    struct Case {
        int offset;
        const char* sixteenWeeks;
        const char* eighteenWeeks;
    };
    // The week is the offset from its half's start divided by 7, plus 1: day 105 is (105 - 56) / 7
    // + 1 = 8 with sixteen weeks and (105 - 70) / 7 + 1 = 6 with eighteen. In Berlin day 28 is an
    // hour short of 28 full days, so counting elapsed time would give week four.
    const std::vector<Case> cases{
        {-1, "考试周/假期", "考试周/假期"},
        {0, "春一周", "春一周"},
        {6, "春一周", "春一周"},
        {7, "春二周", "春二周"},
        {28, "春五周", "春五周"},  // the first Monday after Berlin's clock change
        {55, "春八周", "春八周"},
        {56, "夏一周", "考试周/假期"},
        {60, "夏一周", "考试周/假期"},
        {70, "夏三周", "夏一周"},
        {105, "夏八周", "夏六周"},
        {111, "夏八周", "夏六周"},
        {112, "考试周/假期", "夏七周"},
        {125, "考试周/假期", "夏八周"},
        {126, "考试周/假期", "考试周/假期"},
    };
    for (const Case& c : cases) {
        const QDate day = kFirstMonday.addDays(c.offset);
        EXPECT_EQ(CalendarSemesters::dayDescription(sixteen, day), QString::fromUtf8(c.sixteenWeeks)) << c.offset;
        EXPECT_EQ(CalendarSemesters::dayDescription(eighteen, day), QString::fromUtf8(c.eighteenWeeks)) << c.offset;
    }
}

TEST_F(CalendarSemestersTest, CurrentUpcomingAndDisplayNames)
{
    const Semester spring = semester(QStringLiteral("2023-2024春夏"), kFirstMonday, 111);
    const Semester autumn = semester(QStringLiteral("2024-2025秋冬"), QDate(2024, 9, 9), 111);
    Semester unrefreshed(QStringLiteral("未刷新"));  // no calendar: its bounds fall back to now
    // Deliberately out of date order: three days before spring starts, spring must be found as
    // upcoming although autumn comes earlier in the list.
    const QList<Semester> semesters{unrefreshed, autumn, spring};

    // The expected semesters are addresses within `semesters`, so the lookups must return pointers
    // into the list they were given.
    struct Case {
        QDate today;
        const Semester* current;
        const Semester* upcoming;
        const char* displayName;
    };
    const std::vector<Case> cases{
        {kFirstMonday.addDays(-3), nullptr, &semesters[2], "未开学 · 23-24春夏 春学期"},
        {kFirstMonday, &semesters[2], &semesters[1], "23-24春夏 春学期"},
        {kFirstMonday.addDays(55), &semesters[2], &semesters[1], "23-24春夏 春学期"},
        {kFirstMonday.addDays(56), &semesters[2], &semesters[1], "23-24春夏 夏学期"},
        {kFirstMonday.addDays(111), &semesters[2], &semesters[1], "23-24春夏 夏学期"},  // the last Sunday
        {kFirstMonday.addDays(112), nullptr, &semesters[1], "未开学 · 24-25秋冬 秋学期"},
        {QDate(2024, 9, 9), &semesters[1], nullptr, "24-25秋冬 秋学期"},
        {QDate(2025, 3, 1), nullptr, nullptr, "无学期信息"},
    };
    for (const Case& c : cases) {
        // Moves the present onto the tested day, which puts the bounds of the semester without a
        // calendar there too; it must still not be chosen.
        clock.set(DateTime::fromDateAndTime(c.today, QTime(23, 0)));
        const QString when = c.today.toString(Qt::ISODate);
        EXPECT_EQ(CalendarSemesters::current(semesters, c.today), c.current) << when.toStdString();
        EXPECT_EQ(CalendarSemesters::upcoming(semesters, c.today), c.upcoming) << when.toStdString();
        EXPECT_EQ(CalendarSemesters::displayName(semesters, c.today), QString::fromUtf8(c.displayName)) << when.toStdString();
    }

    // The semester without a calendar holds no day, not even today.
    clock.set(DateTime::local(2025, 3, 1, 12));
    EXPECT_EQ(CalendarSemesters::dayDescription({unrefreshed}, QDate(2025, 3, 1)), QStringLiteral("考试周/假期"));
    EXPECT_EQ(CalendarSemesters::displayName({}, QDate(2025, 3, 1)), QStringLiteral("无学期信息"));
    EXPECT_EQ(CalendarSemesters::dayDescription({}, QDate(2025, 3, 1)), QStringLiteral("考试周/假期"));

    // Days before the semester count as its first half, which is why an upcoming one is shown with
    // 春学期.
    EXPECT_TRUE(CalendarSemesters::isFirstHalf(spring, kFirstMonday.addDays(-30)));
    EXPECT_TRUE(CalendarSemesters::isFirstHalf(spring, kFirstMonday.addDays(55)));
    EXPECT_FALSE(CalendarSemesters::isFirstHalf(spring, kFirstMonday.addDays(56)));
    EXPECT_TRUE(CalendarSemesters::isBefore(spring, kFirstMonday.addDays(-1)));
    EXPECT_FALSE(CalendarSemesters::isBefore(spring, kFirstMonday));
}

TEST_F(CalendarSemestersTest, ShortNamesReadOnlyWhatTheyHave)
{
    // A full name has its halves as tenth and eleventh characters. This one lacks the eleventh, so
    // the second half goes unnamed; the one-character name has neither, leaving just the fixed
    // text.
    const QList<Semester> shortName{semester(QStringLiteral("2024-2025秋"), QDate(2024, 9, 9), 111)};
    const QList<Semester> tiny{semester(QStringLiteral("秋"), QDate(2024, 9, 9), 111)};
    EXPECT_EQ(CalendarSemesters::displayName(shortName, QDate(2024, 9, 10)), QStringLiteral("24-25秋 秋学期"));
    EXPECT_EQ(CalendarSemesters::displayName(shortName, QDate(2024, 12, 20)), QStringLiteral("24-25秋 学期"));
    EXPECT_EQ(CalendarSemesters::dayDescription(shortName, QDate(2024, 9, 10)), QStringLiteral("秋一周"));
    EXPECT_EQ(CalendarSemesters::dayDescription(shortName, QDate(2024, 12, 20)), QStringLiteral("七周"));
    EXPECT_EQ(CalendarSemesters::displayName(tiny, QDate(2024, 9, 10)), QStringLiteral(" 学期"));
    EXPECT_EQ(CalendarSemesters::dayDescription(tiny, QDate(2024, 9, 10)), QStringLiteral("一周"));
}

}  // namespace
