#pragma once

#include "utils/date_time.h"

#include <QList>
#include <QRegularExpressionMatch>
#include <QString>

#include <chrono>
#include <optional>

// The short Chinese date and time texts of the screens, and the reading of the free-text exam
// times of the undergraduate academic system.
//
// Exams listed by exam-week day instead of a calendar date are kept as placeholder date-times
// in 1970: the day of month is the exam-week day, the month the season (1 spring, 2 summer,
// 3 autumn, 4 winter), the clock time the exam's. Every text here shows a date-time of 1970 as
// "考试周第 N 天" instead of a date.
class TimeHelper {
public:
    static constexpr int kPlaceholderYear = 1970;
    // A date-time of the placeholder year: an exam-week day, not a date on any calendar.
    static bool isPlaceholder(const DateTime& dt);

    // "2024 年 6 月 3 日 8:05", or "考试周第 3 天 8:05" for a placeholder.
    static QString chineseDateTime(const DateTime& dt);
    // The start's date and time, " - ", the end's time.
    static QString chineseTime(const DateTime& start, const DateTime& end);
    // "2024 年 6 月 3 日", or "考试周第 3 天".
    static QString chineseDate(const DateTime& dt);
    // "6 月 3 日 " (trailing blank), or "考试周第 3 天 ".
    static QString chineseDay(const DateTime& dt);
    // How many calendar days the second lies after the first: "", "次日 ", "N 天后 ", "N 天前 ".
    static QString chineseDayAfterRelation(const DateTime& first, const DateTime& second);
    // Whole hours (not wrapped at 24) and minutes, each two digits: "25:05".
    static QString toHM(std::chrono::microseconds duration);
    // At least two digits, a leading zero for 0 to 9: "07", "12", "125".
    static QString twoDigits(int value);

    // Start and end of an exam time text; placeholders for exam-week days; 1970-01-14 05:14 to
    // 07:14 for a text that names nothing usable.
    static QList<DateTime> parseExamDateTime(const QString& text);
    // The exam-week label of a text that names no calendar date ("考试周第 3 天"), else none.
    static std::optional<QString> parseExamDateLabel(const QString& text);

    // The first Chinese calendar date of a text, else the first numeric one.
    static std::optional<QRegularExpressionMatch> calendarDateMatch(const QString& text);
    // The season month of a dateless exam text: the first of 春夏秋冬 gives 1 to 4, none 1.
    static int examWeekPlaceholderMonth(const QString& text);
    // Local date-time of the given fields and a "H:MM" time text; fields out of range roll
    // over by calendar arithmetic (day 32 of January is 1 February).
    static DateTime dateTimeWithTime(int year, int month, int day, const QString& hourMinute);
};
