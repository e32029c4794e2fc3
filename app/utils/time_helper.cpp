/*
 * Turns date-times into short Chinese texts, and free-text exam times into date-times or labels.
 * Both directions rest on one convention: a date in the placeholder year stands for an exam-week
 * day, so the writers test the year before they choose a form. parseExamDateTime looks for a time
 * range first, then for a calendar date, and only without one for the exam-week day and season.
 * dateTimeWithTime builds each result and carries fields that are out of range. Nothing is kept
 * between calls except the compiled patterns.
 */
#include "utils/time_helper.h"

#include <QRegularExpression>

namespace {

// The white space of the university's texts: ASCII blanks and the Unicode spaces they carry
// (no-break and ideographic spaces among them).
#define WS "[\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"

const QRegularExpression& chineseCalendarDatePattern()
{
    // Compiled on the first call and shared afterwards, as in the functions below. Groups 1 to 3
    // are year, month and day.
    static const QRegularExpression re(QStringLiteral("([0-9]{4})" WS "*年" WS "*([0-9]{1,2})" WS "*月" WS
                                                      "*([0-9]{1,2})" WS "*日"));
    return re;
}

const QRegularExpression& numericCalendarDatePattern()
{
    // The groups stand in the same order as in the Chinese pattern, so a caller of
    // calendarDateMatch reads either match alike. The two separators need not be equal: 2024-6/3
    // matches.
    static const QRegularExpression re(
        QStringLiteral("([0-9]{4})" WS "*[-/.]" WS "*([0-9]{1,2})" WS "*[-/.]" WS "*([0-9]{1,2})"));
    return re;
}

const QRegularExpression& examWeekDayPattern()
{
    static const QRegularExpression re(QStringLiteral("第" WS "*([0-9]+)" WS "*天"));
    return re;
}

const QRegularExpression& timeRangePattern()
{
    // The brackets are optional but belong to the match, so a label cut at capturedStart(0) does
    // not keep the opening one. Groups 1 and 2 are the bare clock texts.
    static const QRegularExpression re(QStringLiteral("[（(]?" WS "*([0-9]{1,2}:[0-9]{2})" WS
                                                      "*[-\\x{2013}\\x{2014}~\\x{FF5E}至]" WS
                                                      "*([0-9]{1,2}:[0-9]{2})" WS "*[）)]?"));
    return re;
}

const QRegularExpression& trailingOpenerPattern()
{
    static const QRegularExpression re(QStringLiteral("(?:[（(]|" WS ")+$"));
    return re;
}

#undef WS

// Stands in when a text names no exam-week day, or one that is not taken.
constexpr int kDefaultExamWeekDay = 14;
const QString kDefaultStart = QStringLiteral("05:14");
const QString kDefaultEnd = QStringLiteral("07:14");

bool isPlaceholderDate(const QDate& d)
{
    return d.year() == TimeHelper::kPlaceholderYear;
}

// The month, which carries the season, is not shown: day 3 of month 1 and day 3 of month 4 give
// the same text.
QString examWeekDay(int day)
{
    return QStringLiteral("考试周第 ") + QString::number(day) + QStringLiteral(" 天");
}

// The hour gets no leading zero but the minute does: 8:05, where toHM would give 08:05.
QString clock(const QTime& t)
{
    return QString::number(t.hour()) + QLatin1Char(':') + TimeHelper::twoDigits(t.minute());
}

}  // namespace

bool TimeHelper::isPlaceholder(const DateTime& dt)
{
    return isPlaceholderDate(dt.date());
}

QString TimeHelper::chineseDateTime(const DateTime& dt)
{
    const QDateTime q = dt.toQDateTime();
    const QDate d = q.date();
    if (isPlaceholderDate(d)) {
        return examWeekDay(d.day()) + QLatin1Char(' ') + clock(q.time());
    }
    return QString::number(d.year()) + QStringLiteral(" 年 ") + QString::number(d.month()) + QStringLiteral(" 月 ")
        + QString::number(d.day()) + QStringLiteral(" 日 ") + clock(q.time());
}

QString TimeHelper::chineseTime(const DateTime& start, const DateTime& end)
{
    return chineseDateTime(start) + QStringLiteral(" - ") + clock(end.time());
}

QString TimeHelper::chineseDate(const DateTime& dt)
{
    const QDate d = dt.date();
    if (isPlaceholderDate(d)) {
        return examWeekDay(d.day());
    }
    return QString::number(d.year()) + QStringLiteral(" 年 ") + QString::number(d.month()) + QStringLiteral(" 月 ")
        + QString::number(d.day()) + QStringLiteral(" 日");
}

QString TimeHelper::chineseDay(const DateTime& dt)
{
    const QDate d = dt.date();
    if (isPlaceholderDate(d)) {
        return examWeekDay(d.day()) + QLatin1Char(' ');
    }
    return QString::number(d.month()) + QStringLiteral(" 月 ") + QString::number(d.day()) + QStringLiteral(" 日 ");
}

QString TimeHelper::chineseDayAfterRelation(const DateTime& first, const DateTime& second)
{
    // Calendar days, not 24-hour steps between the two midnights: across a daylight-saving
    // change those are 23 or 25 hours apart.
    const qint64 n = first.date().daysTo(second.date());
    // daysTo is negative when the second date comes first: from 3 June to 1 June n is -2, and the
    // text counts 2 days back.
    if (n < 0) {
        return QString::number(-n) + QStringLiteral(" 天前 ");
    }
    if (n == 0) {
        return QString();
    }
    if (n == 1) {
        return QStringLiteral("次日 ");
    }
    return QString::number(n) + QStringLiteral(" 天后 ");
}

QString TimeHelper::toHM(std::chrono::microseconds duration)
{
    // The casts drop what is left over instead of rounding: 90 minutes 59 seconds give 1 hour,
    // then 30 minutes, so 01:30.
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(duration);
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration - hours);
    return twoDigits(static_cast<int>(hours.count())) + QLatin1Char(':') + twoDigits(static_cast<int>(minutes.count()));
}

std::optional<QRegularExpressionMatch> TimeHelper::calendarDateMatch(const QString& text)
{
    // The Chinese form wins wherever it stands, even behind a numeric date. Only the shape is
    // matched: month 13 passes here and is carried over by dateTimeWithTime.
    QRegularExpressionMatch m = chineseCalendarDatePattern().match(text);
    if (m.hasMatch()) {
        return m;
    }
    m = numericCalendarDatePattern().match(text);
    if (m.hasMatch()) {
        return m;
    }
    return std::nullopt;
}

int TimeHelper::examWeekPlaceholderMonth(const QString& text)
{
    // The search stops at the first season character, so 秋冬 gives 3, not 4.
    static const QRegularExpression season(QStringLiteral("[春夏秋冬]"));
    const QRegularExpressionMatch m = season.match(text);
    if (!m.hasMatch()) {
        return 1;
    }
    const QString c = m.captured(0);
    if (c == QStringLiteral("春")) {
        return 1;
    }
    if (c == QStringLiteral("夏")) {
        return 2;
    }
    if (c == QStringLiteral("秋")) {
        return 3;
    }
    return 4;
}

// Month and day are added to 1 January one after the other. A first exists in every month, so
// addMonths never has to shorten the day, and the day offset counts from the right month.
DateTime TimeHelper::dateTimeWithTime(int year, int month, int day, const QString& hourMinute)
{
    const QStringList parts = hourMinute.split(QLatin1Char(':'));
    // value() gives an empty string for a missing part, and toInt gives 0 for text that is no
    // number, so a bare 8 is read as 8:00.
    const int hour = parts.value(0).toInt();
    const int minute = parts.value(1).toInt();
    // Roll over the way calendar arithmetic does: month 13 is January of the next year, day 0
    // the last day of the previous month, minute 75 a quarter past the next hour.
    QDate date = QDate(year, 1, 1).addMonths(month - 1).addDays(static_cast<qint64>(day) - 1);
    const qint64 total = static_cast<qint64>(hour) * 60 + minute;
    // Whole days in the clock time move the date: 24:30 is 1470 minutes, one day and 30 minutes,
    // so 00:30 on the next date.
    qint64 dayCarry = total / 1440;
    qint64 inDay = total % 1440;
    // Integer division rounds toward zero, so a negative total leaves a negative rest: -60 gives 0
    // days and -60 minutes, which this turns into 23:00 on the day before.
    if (inDay < 0) {
        inDay += 1440;
        --dayCarry;
    }
    date = date.addDays(dayCarry);
    return DateTime::fromDateAndTime(date, QTime(static_cast<int>(inDay / 60), static_cast<int>(inDay % 60)));
}

// The list holds two items, start then end, on both paths. 夏季第3天 8:00-10:00 names no calendar
// date, so it gives 1970-02-03 at 8:00 and at 10:00.
QList<DateTime> TimeHelper::parseExamDateTime(const QString& text)
{
    QString startText = kDefaultStart;
    QString endText = kDefaultEnd;
    const QRegularExpressionMatch range = timeRangePattern().match(text);
    if (range.hasMatch()) {
        startText = range.captured(1);
        endText = range.captured(2);
    }

    if (const auto date = calendarDateMatch(text)) {
        const int y = date->captured(1).toInt();
        const int mo = date->captured(2).toInt();
        const int d = date->captured(3).toInt();
        return {dateTimeWithTime(y, mo, d, startText), dateTimeWithTime(y, mo, d, endText)};
    }

    int day = kDefaultExamWeekDay;
    const QRegularExpressionMatch dayMatch = examWeekDayPattern().match(text);
    if (dayMatch.hasMatch()) {
        // toLongLong clears ok when the digits overflow, and the default day then stays.
        bool ok = false;
        const qint64 n = dayMatch.captured(1).toLongLong(&ok);
        // A day number no exam week has would leave the placeholder year; keep the default.
        if (ok && n <= 100000) {
            day = static_cast<int>(n);
        }
    }
    const int month = examWeekPlaceholderMonth(text);
    return {dateTimeWithTime(kPlaceholderYear, month, day, startText),
            dateTimeWithTime(kPlaceholderYear, month, day, endText)};
}

// Only the part before the time range can become the label: 第03天（8:00-10:00） is cut to 第03天, its
// number is rewritten as 3, and the result is 考试周第 3 天.
std::optional<QString> TimeHelper::parseExamDateLabel(const QString& text)
{
    if (calendarDateMatch(text)) {
        return std::nullopt;
    }
    QString label = text;
    const QRegularExpressionMatch range = timeRangePattern().match(text);
    if (range.hasMatch()) {
        label = text.left(range.capturedStart(0));
    }
    // The cut lies at the bracket next to the time, so blanks or a further opening bracket before
    // it are still here.
    label.remove(trailingOpenerPattern());
    label = label.trimmed();
    // Reached, for example, when the text begins with its time range.
    if (label.isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch dayMatch = examWeekDayPattern().match(label);
    if (dayMatch.hasMatch()) {
        QString digits = dayMatch.captured(1);
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        if (ok) {
            digits = QString::number(n);
        } else {
            // Too long for a number: show the digits as written, without leading zeros.
            while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) {
                digits.remove(0, 1);
            }
        }
        label.replace(dayMatch.capturedStart(0), dayMatch.capturedLength(0),
                      QStringLiteral("第 ") + digits + QStringLiteral(" 天"));
    }
    // A label with words of its own in front, such as 夏季第 3 天, stays without the prefix.
    if (label.startsWith(QStringLiteral("第"))) {
        label.prepend(QStringLiteral("考试周"));
    }
    return label;
}

QString TimeHelper::twoDigits(int value)
{
    // rightJustified does not cut longer text by default, so hours above 99 in toHM stay whole.
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}
