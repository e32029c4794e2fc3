/*
 * Checks the Chinese date and time texts of TimeHelper, the words for the distance between two
 * days, and the parsing of exam time strings into a label and a start and end. Each test runs a
 * table of cases through one loop, with the expected or input times built in local time. Dates in
 * 1970 link the groups: the parser yields them for exams known only by their exam-week day, and
 * the formatters turn them back into such a day instead of a calendar date.
 */
#include "model_test_support.h"

#include "utils/time_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hour and minute default to midnight, so cases that only concern the date can leave them out.
DateTime helperAt(int y, int mo, int d, int h = 0, int mi = 0)
{
    return DateTime::local(y, mo, d, h, mi);
}

}  // namespace

TEST(TimeHelperTest, ChineseTexts)
{
    struct Case {
        std::string what;
        QString text;
        std::string expected;
    };
    using namespace std::chrono_literals;
    // For a 1970 date only the day of the month is shown, so 2 March 1970 reads as day 2 and 12
    // April as day 12. Hours are unpadded in the Chinese texts but padded in toHM, which drops
    // seconds and does not wrap at 24 hours: 25 h 5 min 59 s gives 25:05. The trailing space of
    // chineseDay is part of its result.
    const std::vector<Case> cases = {
        {"dateTime midnight", TimeHelper::chineseDateTime(helperAt(2025, 1, 9)), "2025 年 1 月 9 日 0:00"},
        {"dateTime placeholder", TimeHelper::chineseDateTime(helperAt(1970, 3, 2, 14, 5)), "考试周第 2 天 14:05"},
        {"range", TimeHelper::chineseTime(helperAt(2024, 6, 3, 8, 5), helperAt(2024, 6, 3, 9, 50)), "2024 年 6 月 3 日 8:05 - 9:50"},
        {"range placeholder", TimeHelper::chineseTime(helperAt(1970, 1, 3, 8), helperAt(1970, 1, 3, 10)), "考试周第 3 天 8:00 - 10:00"},
        {"date", TimeHelper::chineseDate(helperAt(2024, 10, 27, 23, 59)), "2024 年 10 月 27 日"},
        {"date placeholder", TimeHelper::chineseDate(helperAt(1970, 4, 12)), "考试周第 12 天"},
        {"day", TimeHelper::chineseDay(helperAt(2025, 12, 25)), "12 月 25 日 "},
        {"day placeholder", TimeHelper::chineseDay(helperAt(1970, 2, 1)), "考试周第 1 天 "},
        {"hm zero", TimeHelper::toHM(0us), "00:00"},
        {"hm 90 min", TimeHelper::toHM(90min), "01:30"},
        {"hm past a day", TimeHelper::toHM(25h + 5min + 59s), "25:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u8(c.text), c.expected) << c.what;
    }
}

// Whole calendar days, also across Berlin's clock changes (2024-03-31 and 2024-10-27), where two
// local midnights lie 23 or 25 hours apart.
TEST(TimeHelperTest, DayRelationCountsCalendarDays)
{
    struct Case {
        DateTime first;
        DateTime second;
        std::string expected;
    };
    // The second time is described relative to the first. From 30 March 00:00 to 1 April 00:00 is
    // 47 hours in Berlin, so whole 24-hour blocks would give 1 day instead of 2. The wording is
    // not symmetric: one day ahead has its own word, one day back is counted as "1 天前", and the
    // same day gives an empty text.
    const std::vector<Case> cases = {
        {helperAt(2024, 5, 1, 23, 59), helperAt(2024, 5, 2, 0, 1), "次日 "},
        {helperAt(2024, 5, 1, 0, 0), helperAt(2024, 5, 1, 23, 59), ""},
        {helperAt(2024, 5, 3, 12), helperAt(2024, 5, 1, 12), "2 天前 "},
        {helperAt(2024, 3, 30, 22), helperAt(2024, 3, 31, 1, 30), "次日 "},
        {helperAt(2024, 3, 30, 0), helperAt(2024, 4, 1, 0), "2 天后 "},
        {helperAt(2024, 3, 31, 23), helperAt(2024, 3, 30, 1), "1 天前 "},
        {helperAt(2024, 10, 26, 0), helperAt(2024, 10, 28, 0), "2 天后 "},
        {helperAt(2024, 10, 27, 0), helperAt(2024, 10, 27, 23, 30), ""},
        {helperAt(2024, 10, 27, 23, 30), helperAt(2024, 10, 28, 0, 10), "次日 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(u8(TimeHelper::chineseDayAfterRelation(c.first, c.second)), c.expected)
            << u8(c.first.toIso8601String()) << " → " << u8(c.second.toIso8601String());
    }
}

TEST(TimeHelperTest, ExamTimeTexts)
{
    struct Case {
        QString text;
        // Empty means the text is blank or holds a calendar date; text that cannot be read is its
        // own label.
        std::optional<std::string> label;
        DateTime start;
        DateTime end;
    };
    // The 1970 month depends on the season in the text: January for 春夏 or none, March for 秋冬,
    // April for 冬. Without a readable day and time the result falls back to 14 January 1970, 05:14
    // to 07:14. When two dates are present the first one wins. Day 40 counted from January becomes
    // 9 February, since 40 - 31 = 9.
    const std::vector<Case> cases = {
        {QStringLiteral("第3天(08:00-10:00)"), "考试周第 3 天", helperAt(1970, 1, 3, 8), helperAt(1970, 1, 3, 10)},
        {QStringLiteral("春夏考试周第 1 天 （14:00-16:00）"), "春夏考试周第 1 天", helperAt(1970, 1, 1, 14), helperAt(1970, 1, 1, 16)},
        {QStringLiteral("2024年01月15日(08:00-10:00)"), std::nullopt, helperAt(2024, 1, 15, 8), helperAt(2024, 1, 15, 10)},
        {QStringLiteral("2024-1-15 08:00至10:00"), std::nullopt, helperAt(2024, 1, 15, 8), helperAt(2024, 1, 15, 10)},
        {QStringLiteral("2024 / 6 / 3（8:30～10:30）"), std::nullopt, helperAt(2024, 6, 3, 8, 30), helperAt(2024, 6, 3, 10, 30)},
        {QStringLiteral("2024年1月15日 2024-02-01 (13:00—15:00)"), std::nullopt, helperAt(2024, 1, 15, 13), helperAt(2024, 1, 15, 15)},
        {QString(), std::nullopt, helperAt(1970, 1, 14, 5, 14), helperAt(1970, 1, 14, 7, 14)},
        {QStringLiteral("待定"), "待定", helperAt(1970, 1, 14, 5, 14), helperAt(1970, 1, 14, 7, 14)},
        {QStringLiteral("秋冬第 2 天 8:00-9:00"), "秋冬第 2 天", helperAt(1970, 3, 2, 8), helperAt(1970, 3, 2, 9)},
        {QStringLiteral("第03天 (09:00–11:00)"), "考试周第 3 天", helperAt(1970, 1, 3, 9), helperAt(1970, 1, 3, 11)},
        {QStringLiteral("冬季考试周第 5 天　（10:30-12:30）"), "冬季考试周第 5 天", helperAt(1970, 4, 5, 10, 30), helperAt(1970, 4, 5, 12, 30)},
        // A day beyond its month rolls over by calendar arithmetic; the label is kept as written.
        {QStringLiteral("第40天 8:00-9:00"), "考试周第 40 天", helperAt(1970, 2, 9, 8), helperAt(1970, 2, 9, 9)},
        {QStringLiteral("2024-01-32 8:00-9:00"), std::nullopt, helperAt(2024, 2, 1, 8), helperAt(2024, 2, 1, 9)},
        // Too long for a number: the default day, and the label shows the digits.
        {QStringLiteral("第0099999999999999999999天"), "考试周第 99999999999999999999 天", helperAt(1970, 1, 14, 5, 14),
         helperAt(1970, 1, 14, 7, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.text));
        const auto label = TimeHelper::parseExamDateLabel(c.text);
        // The conversion happens inside the optional, so a missing label stays distinct from an
        // empty one.
        EXPECT_EQ(label ? std::optional<std::string>(u8(*label)) : std::nullopt, c.label);
        const QList<DateTime> times = TimeHelper::parseExamDateTime(c.text);
        // Fatal on purpose, because the next two lines index the list.
        ASSERT_EQ(times.size(), 2);
        EXPECT_EQ(times[0], c.start);
        EXPECT_EQ(times[1], c.end);
    }
}
