/*
 * Feeds school-calendar JSON to Semester::addKvuCalendar and checks the day tables, clock table,
 * holidays and exchanged days it fills in. config() builds the document from term dates and
 * session times, and calendarError() turns a refusal into its text. The tests go from refused
 * documents, which must leave a semester as it was, to entries that are dropped one by one, and
 * then to the layout of days by half-term, week parity and weekday.
 */
#include "model_test_support.h"

#include "model/format_exception.h"
#include "model/semester.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sessions count from 1, so entry 0 of the default table is an empty filler. One session with
// readable times is enough for the table to be accepted.
Json config(Json startEnd, Json sessionTime = Json::array({Json::array(), Json::array({"08:00", "08:45"})}))
{
    return Json{{"startEnd", std::move(startEnd)}, {"sessionTime", std::move(sessionTime)}};
}

// Gives the refusal text, or an empty string when the calendar is accepted. Another exception type
// is not caught here and fails the test.
std::string calendarError(const Json& cfg)
{
    Semester s(QStringLiteral("2024-2025秋冬"));
    try {
        s.addKvuCalendar(cfg);
    } catch (const FormatException& e) {
        return u8(e.message());
    }
    return {};
}

}  // namespace

TEST(AcademicCalendarTest, ErrorTextsAndKeptTables)
{
    const Json four = Json::array({"20240909", "20241103", "20241104", "20241229"});
    struct Case {
        Json cfg;
        std::string error;
    };
    // Exactly four readable dates are needed: three, five or an impossible one such as 2024-13-45
    // are refused. The dates are judged before the session times, so the row lacking startEnd
    // reports the dates although its session table is empty too. The last row shows the accepted
    // spellings: a number, dashes, outer blanks and a trailing time of day.
    const std::vector<Case> cases = {
        {config(Json::array({"20240909", "20241103", "20241104"})), "校历缺少四个有效的学期起止日期"},
        {config(Json::array({"20240909", "20241103", "2024-13-45", "20241229"})), "校历缺少四个有效的学期起止日期"},
        {config(Json::array({"20240909", "20241103", "20241104", "20241229", "20250105"})), "校历缺少四个有效的学期起止日期"},
        {Json{{"sessionTime", Json::array()}}, "校历缺少四个有效的学期起止日期"},
        {config(four, Json::array({Json::array(), Json::array()})), "校历缺少有效的节次时间"},
        {config(four, Json::array({Json::array({"0800", "8:xx", ":30"})})), "校历缺少有效的节次时间"},
        {config(four, Json::array()), "校历缺少有效的节次时间"},
        {config(four, "08:00"), "校历缺少有效的节次时间"},
        {config(four), ""},
        {config(Json::array({20240909, "2024-11-03", " 20241104 ", "2024-12-29T00:00:00"})), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg.dump());
        EXPECT_EQ(calendarError(c.cfg), c.error);
    }

    Semester s(QStringLiteral("2024-2025秋冬"));
    s.addKvuCalendar(config(four));
    const Json before = s.toJson();
    // The dates are good and just the session table fails, so a half-applied calendar would show
    // up in the comparison with `before`.
    EXPECT_THROW(s.addKvuCalendar(config(four, Json::array({Json::array()}))), FormatException);
    EXPECT_EQ(s.toJson(), before);
}

TEST(AcademicCalendarTest, ClockTableEntries)
{
    Semester s(QStringLiteral("x"));
    s.addKvuCalendar(config(Json::array({"20240909", "20241103", "20241104", "20241229"}),
                            Json::parse(R"([[], ["8:05", "08:00:30", "0800", "8:xx", 9, null], "x",
                                            ["08:50", "09:35"], [" 10:00 ", "10:45"]])")));
    ASSERT_EQ(s.sessionToTime.size(), 5);
    using std::chrono::minutes;
    // Seconds are cut, so 08:00:30 becomes 480 minutes; the four unreadable entries are skipped
    // without losing the two good ones.
    EXPECT_EQ(s.sessionToTime[1], (QList<minutes>{minutes(8 * 60 + 5), minutes(8 * 60)}));
    EXPECT_TRUE(s.sessionToTime[2].isEmpty());
    // The range runs from the first time of session 1 to the end time of session 3; the empty
    // session 2 between them does not matter.
    EXPECT_EQ(s.clockRangeOf(1, 3), QStringLiteral("08:05 - 09:35"));
    EXPECT_EQ(s.clockRangeOf(4, 4), QStringLiteral("10:00 - 10:45"));
    // No range comes out when an end session has no times (0 or 2) or lies outside the table (-1
    // or 5).
    for (auto [first, last] : std::vector<std::pair<int, int>>{{0, 3}, {1, 5}, {2, 3}, {-1, 1}, {1, 2}}) {
        EXPECT_FALSE(s.clockRangeOf(first, last).has_value()) << first << "-" << last;
    }
}

TEST(AcademicCalendarTest, HolidaysAndExchanges)
{
    Json cfg = config(Json::array({"20240909", "20241103", "20241104", "20241229"}));
    // A bad date key or a null name drops that entry alone; the number 2 is kept as text.
    cfg["holiday"] = Json::parse(R"({"20241001": "国庆节", "2024-10-02": 2, "bad": "x", "20241003": null})");
    // A key is two eight-digit dates run together, and the swap is recorded in both directions.
    // The 15-character key is too short and is dropped; the 17-character one is read by its first
    // 16.
    cfg["exchange"] = Json::parse(R"({"2024100720240929": "调休", "202410122024101": "short",
                                      "20241012xxxxxxxx": "bad", "20241230202412281": "extra ignored"})");
    cfg["dummy"] = Json::object();
    Semester s(QStringLiteral("x"));
    s.addKvuCalendar(cfg);
    EXPECT_EQ(s.holidays, (QMap<QDate, QString>{{QDate(2024, 10, 1), QStringLiteral("国庆节")},
                                                {QDate(2024, 10, 2), QStringLiteral("2")}}));
    EXPECT_EQ(s.exchanges, (QMap<QDate, QDate>{{QDate(2024, 10, 7), QDate(2024, 9, 29)},
                                               {QDate(2024, 9, 29), QDate(2024, 10, 7)},
                                               {QDate(2024, 12, 30), QDate(2024, 12, 28)},
                                               {QDate(2024, 12, 28), QDate(2024, 12, 30)}}));
}

// The day tables are filled by calendar days. Berlin changes its clocks on 2024-03-31 and
// 2024-10-27; stepping local midnights by 24 hours would repeat or skip a day there.
TEST(AcademicCalendarTest, DayTablesAcrossClockChanges)
{
    Semester spring(QStringLiteral("2023-2024春夏"));
    spring.addKvuCalendar(config(Json::array({"20240304", "20240428", "20240429", "20240623"})));
    Semester autumn(QStringLiteral("2024-2025秋冬"));
    autumn.addKvuCalendar(config(Json::array({"20240909", "20241103", "20241104", "20241229"})));

    for (const Semester* s : {&spring, &autumn}) {
        SCOPED_TRACE(u8(s->name));
        for (int h = 0; h < 2; ++h) {
            QList<QDate> all;
            for (int p = 0; p < 2; ++p) {
                for (int d = 1; d <= 7; ++d) {
                    // Indexed by half-term, then parity (0 for odd weeks, 1 for even), then
                    // weekday from Monday as 1. Eight full weeks give four dates per slot.
                    const QList<QDate>& dates = s->dayOfWeekToDays[h][p][d];
                    EXPECT_EQ(dates.size(), 4) << h << p << d;
                    for (const QDate& date : dates) {
                        EXPECT_EQ(date.dayOfWeek(), d);
                    }
                    all.append(dates);
                }
            }
            // Merged and sorted, the slots must give 2 * 7 * 4 = 56 dates one day apart, which
            // rules out both a repeated and a skipped day.
            std::sort(all.begin(), all.end());
            ASSERT_EQ(all.size(), 56);
            for (int i = 1; i < all.size(); ++i) {
                EXPECT_EQ(all[i - 1].daysTo(all[i]), 1);
            }
        }
    }
    // Week 4 of the spring semester's first half-term (even) holds the change day.
    EXPECT_EQ(spring.dayOfWeekToDays[0][1][7].value(1), QDate(2024, 3, 31));
    EXPECT_EQ(autumn.dayOfWeekToDays[0][0][7].last(), QDate(2024, 10, 27));  // week 7, odd

    EXPECT_TRUE(spring.hasCalendar());
    EXPECT_EQ(spring.firstDay(), DateTime::local(2024, 3, 4));
    EXPECT_EQ(spring.lastDay(), DateTime::local(2024, 6, 23));
}

TEST(AcademicCalendarTest, ShortAndEmptyHalfTerms)
{
    Semester s(QStringLiteral("x"));
    // Wednesday 2024-09-11 to the Sunday 11 days later; second half-term ends before it starts.
    s.addKvuCalendar(config(Json::array({"20240911", "20240922", "20241110", "20241104"})));
    // Weeks follow the calendar, not seven-day steps from the start. Week 1 is cut to Wednesday 11
    // to Sunday 15 September and has no Monday; Monday 16 already belongs to week 2, the even one.
    const auto& first = s.dayOfWeekToDays[0];
    EXPECT_TRUE(first[0][1].isEmpty());
    EXPECT_EQ(first[0][3], QList<QDate>{QDate(2024, 9, 11)});
    EXPECT_EQ(first[0][7], QList<QDate>{QDate(2024, 9, 15)});
    EXPECT_EQ(first[1][1], QList<QDate>{QDate(2024, 9, 16)});
    EXPECT_EQ(first[1][7], QList<QDate>{QDate(2024, 9, 22)});
    for (int p = 0; p < 2; ++p) {
        for (int d = 0; d < 8; ++d) {
            EXPECT_TRUE(s.dayOfWeekToDays[1][p][d].isEmpty());
        }
    }
    // Dates in the first half-term alone do not count as a calendar.
    EXPECT_FALSE(s.hasCalendar());

    const Semester none(QStringLiteral("x"));
    EXPECT_FALSE(none.hasCalendar());
    EXPECT_EQ(none.sessionToTime.size(), 16);
}
