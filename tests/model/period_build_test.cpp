/*
 * Builds semesters with a known calendar and compares the dates, clock times, uids and order of
 * the list that Semester::periods() returns. The helpers supply the parts: a clock table and
 * half-term dates handed to addKvuCalendar, and sessions that repeat by odd and even weeks or by
 * an explicit week list. Each test appends its sessions and exams before it asks for the periods.
 * In the result weekly classes come first, then explicit-week classes, then exams, and several
 * expectations rely on those positions.
 */
#include "model_test_support.h"

#include "model/class_half_rule.h"
#include "model/semester.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The period builder runs under Asia/Shanghai and Europe/Berlin with the same expectations.
// Berlin changes its clocks on 2024-03-31 and 2024-10-27: every class must still start at its
// wall-clock time, and moves and week counting must land on the right calendar day.

namespace {

// The index is the period number, counted from 1, so slot 0 is a filler. Slot 3 is left empty on
// purpose, and slot 4 lies late in the evening. A class over periods 1 and 2 runs from the start
// of the first to the end of the last, 08:00 to 09:35.
Json clockTable()
{
    return Json::parse(R"([[], ["08:00", "08:45"], ["08:50", "09:35"], [], ["22:00", "23:30"]])");
}

// Spring 2024: the first half-term (2024-03-04 to 04-28) holds Berlin's spring change.
Semester spring()
{
    Semester s(QStringLiteral("2023-2024春夏"));
    // startEnd gives first and last day of the first half-term, then of the second. Each half is
    // eight full weeks from Monday to Sunday.
    Json cfg = {{"startEnd", {"20240304", "20240428", "20240429", "20240623"}}, {"sessionTime", clockTable()}};
    s.addKvuCalendar(cfg);
    return s;
}

// Days run from 1 for Monday to 7 for Sunday. The parity flags and the half-term flags combine, so
// with the defaults a class is held in all 16 weeks, and with both parities off in none.
SessionPtr weekly(int day, QList<int> periods, bool odd = true, bool even = true, bool first = true, bool second = true)
{
    Session s = Session::empty();
    s.id = QStringLiteral("CS101");
    s.name = QStringLiteral("操作系统");
    s.teacher = QStringLiteral("赵老师");
    s.location = QStringLiteral("松涛南7-101");
    s.day = day;
    s.time = std::move(periods);
    s.oddWeek = odd;
    s.evenWeek = even;
    s.firstHalf = first;
    s.secondHalf = second;
    return makeSession(s);
}

SessionPtr custom(int day, QList<int> weeks, bool first, bool second)
{
    // With both parities off, dates can come only from the week list set below; first and second
    // then matter for how those weeks are counted.
    SessionPtr s = weekly(day, {1, 2}, false, false, first, second);
    s->customRepeat = true;
    s->customRepeatWeeks = std::move(weeks);
    return s;
}

// Keeps the builder's order, so comparing the result with a list checks the sequence as well as
// the dates.
QList<QDate> startDates(const QList<Period>& periods)
{
    QList<QDate> dates;
    for (const Period& p : periods) {
        dates.append(p.startTime.date());
    }
    return dates;
}

QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

}  // namespace

TEST(PeriodBuildTest, WeeklyClassesKeepTheirClockTimeAcrossTheChange)
{
    Semester s = spring();
    s.sessions.append(weekly(7, {1, 2}));
    const QList<Period> periods = *s.periods();
    // Eight Sundays in each of the two half-terms.
    ASSERT_EQ(periods.size(), 16);
    for (int i = 0; i < periods.size(); ++i) {
        const Period& p = periods[i];
        SCOPED_TRACE(u8(p.startTime.toIso8601String()));
        // The uid is the session id, the weekday and the first period joined: CS101, 7 and 1. It
        // is the same for every week of a weekly class.
        EXPECT_EQ(p.uid, QStringLiteral("CS10171"));
        EXPECT_EQ(p.startTime.date().dayOfWeek(), 7);
        EXPECT_EQ(p.startTime.time(), QTime(8, 0));
        EXPECT_EQ(p.endTime.time(), QTime(9, 35));
    }
    // Per half-term: odd weeks first, then even ones; the change day is the second even Sunday.
    EXPECT_EQ(startDates(periods).mid(0, 8),
              (QList<QDate>{d(2024, 3, 10), d(2024, 3, 24), d(2024, 4, 7), d(2024, 4, 21), d(2024, 3, 17),
                            d(2024, 3, 31), d(2024, 4, 14), d(2024, 4, 28)}));
    // Index 5 is the day Berlin's clocks go forward. Counting 8 hours of elapsed time from
    // midnight would give 09:00 there.
    EXPECT_EQ(periods[5].startTime, DateTime::local(2024, 3, 31, 8, 0));

    const Period& first = periods[0];
    EXPECT_EQ(first.type, PeriodType::classes);
    EXPECT_EQ(first.sourceUid, QStringLiteral("CS101"));
    EXPECT_EQ(u8(first.description), "教师: 赵老师");
    EXPECT_EQ(u8(first.location), "松涛南7-101");
    EXPECT_EQ(u8(first.summary), "操作系统");
    EXPECT_FALSE(first.lastUpdateTime.has_value());
    EXPECT_FALSE(first.fromUid.has_value());
    EXPECT_EQ(u8(first.friendlyTimeStartDayBased()), "08:00 - 09:35");
}

TEST(PeriodBuildTest, HolidaysDropAndExchangesMoveAcrossTheChange)
{
    Semester s(QStringLiteral("2023-2024春夏"));
    Json cfg = {{"startEnd", {"20240304", "20240428", "20240429", "20240623"}},
                {"sessionTime", clockTable()},
                // Saturday before the change and Monday after it swap their classes.
                {"exchange", {{"2024033020240401", "调休"}}},
                {"holiday", {{"20240325", "假日"}}}};
    s.addKvuCalendar(cfg);
    s.sessions.append(weekly(1, {1, 2}, true, true, true, false));   // Mondays, first half-term
    s.sessions.append(weekly(6, {4}, true, true, true, false));      // Saturdays, 22:00
    // The 4 here is a week, not a period; custom always uses periods 1 and 2.
    SessionPtr onHoliday = custom(1, {4}, true, false);              // week 4 Monday: 2024-03-25
    s.sessions.append(onHoliday);
    auto exam = std::make_shared<Exam>();
    exam->id = QStringLiteral("E1");
    exam->name = QStringLiteral("期中");
    exam->type = ExamType::midterm;
    exam->time = {DateTime::local(2024, 3, 25, 14), DateTime::local(2024, 3, 25, 16)};
    s.exams.append(exam);

    const QList<Period> periods = *s.periods();
    QList<Period> mondays;
    QList<Period> saturdays;
    for (const Period& p : periods) {
        // The comparison is on the whole uid, so the explicit-week class CS101114, which starts
        // with the same characters, is not counted among the Mondays.
        if (p.uid == QStringLiteral("CS10111")) {
            mondays.append(p);
        } else if (p.uid == QStringLiteral("CS10164")) {
            saturdays.append(p);
        }
    }
    // 8 Mondays less the holiday; the Monday after the change is held on the Saturday before it.
    ASSERT_EQ(mondays.size(), 7);
    EXPECT_FALSE(startDates(mondays).contains(d(2024, 3, 25)));
    EXPECT_FALSE(startDates(mondays).contains(d(2024, 4, 1)));
    EXPECT_TRUE(startDates(mondays).contains(d(2024, 3, 30)));
    for (const Period& p : mondays) {
        EXPECT_EQ(p.startTime.time(), QTime(8, 0)) << u8(p.startTime.toIso8601String());
    }
    // A swap moves a class and drops none: the one from 2024-03-30 reappears on 2024-04-01, so all
    // eight Saturdays' classes remain.
    ASSERT_EQ(saturdays.size(), 8);
    EXPECT_TRUE(startDates(saturdays).contains(d(2024, 4, 1)));
    EXPECT_FALSE(startDates(saturdays).contains(d(2024, 3, 30)));
    for (const Period& p : saturdays) {
        // The late slot makes an hour's slip show in the date too, since 23:30 plus one hour falls
        // on the next day.
        EXPECT_EQ(p.startTime.time(), QTime(22, 0)) << u8(p.startTime.toIso8601String());
        EXPECT_EQ(p.endTime.time(), QTime(23, 30));
    }

    // The explicit-week class and the exam on the holiday stay.
    const Period& weekClass = periods[periods.size() - 2];
    // An explicit-week class has its week number added to the uid, here a final 4, which keeps its
    // dates apart.
    EXPECT_EQ(weekClass.uid, QStringLiteral("CS101114"));
    EXPECT_EQ(weekClass.startTime, DateTime::local(2024, 3, 25, 8, 0));
    const Period& examPeriod = periods.last();
    EXPECT_EQ(examPeriod.type, PeriodType::test);
    EXPECT_EQ(examPeriod.uid, QStringLiteral("1919810"));
    // The exam's own id is carried in sourceUid and does not appear in uid. With neither seat nor
    // place set, both read 未知.
    EXPECT_EQ(examPeriod.sourceUid, QStringLiteral("E1"));
    EXPECT_EQ(u8(examPeriod.description), "期中 - 期中考试\n座位号：未知");
    EXPECT_EQ(u8(examPeriod.location), "未知");
    EXPECT_EQ(examPeriod.startTime, DateTime::local(2024, 3, 25, 14));
}

TEST(PeriodBuildTest, ExplicitWeekLists)
{
    struct Case {
        std::string what;
        SessionPtr session;
        QList<QDate> dates;
    };
    // In the first half week 1 begins on 2024-03-04, so week 3's Sunday is 03-24. With the second
    // half alone, weeks 1 and 2 count from 04-29. The 10 in {2, 10} cannot lie within one half, so
    // the whole list counts through the semester and week 10's Monday is 05-06. Of the last list
    // only week 9 has a date, the others being zero, negative or too large.
    const std::vector<Case> cases = {
        {"first half only, weeks within it", custom(7, {3, 4, 5}, true, false),
         {d(2024, 3, 24), d(2024, 3, 31), d(2024, 4, 7)}},
        {"both halves: weeks through the semester", custom(7, {3, 4, 5}, true, true),
         {d(2024, 3, 24), d(2024, 3, 31), d(2024, 4, 7)}},
        {"second half only, weeks within it", custom(1, {1, 2}, false, true), {d(2024, 4, 29), d(2024, 5, 6)}},
        {"a week beyond 8 counts through the semester", custom(1, {2, 10}, true, false),
         {d(2024, 3, 11), d(2024, 5, 6)}},
        // The last even Sunday of the second half-term is 2024-06-23.
        {"weeks from 17 follow the semester", custom(3, {17, 18}, true, true), {d(2024, 6, 26), d(2024, 7, 3)}},
        {"weeks without a date are skipped", custom(2, {0, -3, 9, 99999999}, false, false), {d(2024, 4, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Semester s = spring();
        s.sessions.append(c.session);
        const QList<Period> periods = *s.periods();
        // Comparing the whole list also shows that a skipped week leaves no entry behind.
        EXPECT_EQ(startDates(periods), c.dates);
        for (const Period& p : periods) {
            EXPECT_EQ(p.startTime.time(), QTime(8, 0));
        }
    }
}

// Week counting after the semester crosses Berlin's autumn change: the second half-term ends on
// Sunday 2024-10-20, so week 17's Sunday is the change day itself.
TEST(PeriodBuildTest, WeeksAfterTheSemesterAcrossTheAutumnChange)
{
    Semester s(QStringLiteral("2024-2025秋冬"));
    s.addKvuCalendar(Json{{"startEnd", {"20240701", "20240825", "20240826", "20241020"}}, {"sessionTime", clockTable()}});
    s.sessions.append(custom(7, {17}, true, true));
    s.sessions.append(custom(1, {18}, true, true));
    // Added last, yet its four dates fill indices 0 to 3, ending with 2024-10-20, because weekly
    // classes are listed before explicit-week ones.
    s.sessions.append(weekly(7, {1}, false, true, false, true));  // even Sundays of the second half-term
    const QList<Period> periods = *s.periods();
    ASSERT_EQ(periods.size(), 6);
    EXPECT_EQ(periods[3].startTime.date(), d(2024, 10, 20));
    EXPECT_EQ(periods[4].startTime, DateTime::local(2024, 10, 27, 8, 0));
    EXPECT_EQ(periods[4].endTime, DateTime::local(2024, 10, 27, 9, 35));
    // Week 17 runs from 2024-10-21 to 10-27, so week 18's Monday is the 28th, the day after the
    // change.
    EXPECT_EQ(periods[5].startTime, DateTime::local(2024, 10, 28, 8, 0));
    EXPECT_EQ(periods[4].uid, QStringLiteral("CS1017117"));
}

TEST(PeriodBuildTest, SlotsWithoutTimesAndSessionsWithoutPlaces)
{
    Semester s = spring();
    s.sessions.append(weekly(1, {3}, true, false, true, false));   // empty clock slot: midnight
    s.sessions.append(weekly(2, {40}, true, false, true, false));  // period beyond the table: midnight
    s.sessions.append(weekly(3, {1}, false, false, true, true));   // no week at all
    s.sessions.append(weekly(9, {1}));                              // no such weekday
    SessionPtr unnamed = weekly(4, {1, 2}, true, false, true, false);
    unnamed->id = std::nullopt;
    unnamed->location = std::nullopt;
    s.sessions.append(unnamed);

    const QList<Period> periods = *s.periods();
    // Three of the five sessions have dates, each in the four odd weeks of the first half. They
    // start at indices 0, 4 and 8; the one without weeks and the one on day 9 add nothing.
    ASSERT_EQ(periods.size(), 12);
    EXPECT_EQ(periods[0].startTime, DateTime::local(2024, 3, 4));
    // Start and end are both midnight, so the class keeps its date but has no length.
    EXPECT_EQ(periods[0].endTime, DateTime::local(2024, 3, 4));
    EXPECT_EQ(periods[4].startTime, DateTime::local(2024, 3, 5));
    // The text "null" takes the place of the missing id in the uid, while sourceUid stays unset.
    EXPECT_EQ(periods[8].uid, QStringLiteral("null41"));
    EXPECT_FALSE(periods[8].sourceUid.has_value());
    EXPECT_EQ(u8(periods[8].location), "未知");

    // Without day tables no class has a date; exams still come through.
    Semester bare(QStringLiteral("x"));
    bare.sessions.append(weekly(1, {1}));
    // Week 3 and week 17 are counted in different ways, and neither yields a date without the
    // calendar.
    bare.sessions.append(custom(1, {3, 17}, true, true));
    auto exam = std::make_shared<Exam>();
    exam->seat = QStringLiteral("12");
    exam->location = QStringLiteral("A");
    exam->time = {DateTime::local(2024, 6, 1, 8), DateTime::local(2024, 6, 1, 10)};
    bare.exams.append(exam);
    const QList<Period> examsOnly = *bare.periods();
    ASSERT_EQ(examsOnly.size(), 1);
    // An exam left at its defaults is a final without a course name, and only the seat set above
    // shows in the text.
    EXPECT_EQ(u8(examsOnly[0].description), "未知课程 - 期末考试\n座位号：12");
}

TEST(PeriodTest, CopyAndTimeText)
{
    Period p;
    p.uid = QStringLiteral("u");
    p.startTime = DateTime::local(2024, 3, 30, 22, 0);
    p.endTime = DateTime::local(2024, 3, 31, 1, 30);
    EXPECT_EQ(u8(p.friendlyTimeStartDayBased()), "22:00 - 次日 01:30");
    // Only the start is replaced. The end stays at 01:30 on 03-31, now the same day as the start,
    // so the next-day mark disappears: it depends on the dates and not on which clock time is
    // later.
    const Period moved = p.copyWith(DateTime::local(2024, 3, 31, 9, 5));
    EXPECT_EQ(moved.uid, p.uid);
    EXPECT_EQ(moved.endTime, p.endTime);
    EXPECT_EQ(u8(moved.friendlyTimeStartDayBased()), "09:05 - 01:30");

    // This is the rule behind the week lists above: a list can be relative to a half-term only if
    // no week exceeds 8, and an empty list does not qualify.
    EXPECT_TRUE(ClassHalfRule::looksHalfRelative({1, 8}));
    EXPECT_FALSE(ClassHalfRule::looksHalfRelative({1, 9}));
    EXPECT_FALSE(ClassHalfRule::looksHalfRelative({}));
}
