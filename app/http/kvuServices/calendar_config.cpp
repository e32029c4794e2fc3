/*
 * Builds, checks and applies the calendar configuration of one semester, and holds the date rules
 * that decide what a refresh asks for. The address builders and the default builder rely on
 * calendarObjectKeyForSemester to throw on a malformed key. Configuration text goes through
 * decodeAndValidateCalendarConfig before applyCalendarConfig touches the semester or the map of
 * special dates, and text from buildSafeDefaultCalendarConfig has the shape that check wants.
 * Nothing is remembered between calls apart from constant tables.
 */
#include "http/kvuServices/calendar_config.h"

#include "http/described_error.h"
#include "http/kvuServices/response_utils.h"
#include "http/kvu_hosts.h"
#include "model/format_exception.h"
#include "model/json_fields.h"
#include "model/semester.h"
#include "utils/dev_log.h"
#include "utils/json_utils.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QStringList& probeMissPhrases()
{
    static const QStringList phrases{
        QStringLiteral("404"),      QStringLiteral("not found"),      QStringLiteral("no data"),
        QStringLiteral("暂无数据"), QStringLiteral("无数据"),         QStringLiteral("未开放"),
        QStringLiteral("尚未开放"), QStringLiteral("空响应"),         QStringLiteral("响应为空"),
        QStringLiteral("正文为空"), QStringLiteral("empty response"), QStringLiteral("缺少 kblist"),
    };
    return phrases;
}

QString ymd(QDate date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

// The value as the debug console shows it: texts as they are, anything else as JSON.
QString shownValue(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    return toQString(value.dump());
}

std::optional<QDate> dateOfText(const QString& text)
{
    const auto dt = asDateTime(Json(toStdString(text)));
    if (!dt)
        return std::nullopt;
    return dt->date();
}

// "10 月 12 日": month and day without leading zeros.
QString monthDay(QDate date)
{
    return QString::number(date.month()) + QStringLiteral(" 月 ") + QString::number(date.day()) + QStringLiteral(" 日");
}

// The table has sixteen rows, row 0 being the placeholder, so a configuration built from it meets
// the minimum of fifteen that decodeAndValidateCalendarConfig asks for.
Json defaultSessionTime()
{
    static const char* const table[][2] = {
        {"00:00", "00:00"}, {"08:00", "08:45"}, {"08:50", "09:35"}, {"10:00", "10:45"},
        {"10:50", "11:35"}, {"11:40", "12:25"}, {"13:25", "14:10"}, {"14:15", "15:00"},
        {"15:05", "15:50"}, {"16:15", "17:00"}, {"17:05", "17:50"}, {"18:50", "19:35"},
        {"19:40", "20:25"}, {"20:30", "21:15"}, {"21:20", "22:05"}, {"22:10", "22:55"},
    };
    Json list = Json::array();
    for (const auto& row : table)
        list.push_back(Json::array({row[0], row[1]}));
    return list;
}

} // namespace

QString calendarObjectKeyForSemester(const QString& semesterKey)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{4}-[12]$"));
    if (!pattern.match(semesterKey).hasMatch())
        throw FormatException(QStringLiteral("无效的学年学期：") + semesterKey);
    return semesterKey + QStringLiteral(".json");
}

QString calendarConfigUriForSemester(const QString& semesterKey)
{
    return QStringLiteral("https://") + KvuHosts::calendarConfigHost() + QLatin1Char('/') +
           calendarObjectKeyForSemester(semesterKey);
}

QStringList calendarConfigUriCandidates(const QString& semesterKey)
{
    const QString objectKey = calendarObjectKeyForSemester(semesterKey);
    const QString repository = KvuHosts::calendarRepositoryPath();
    return {
        calendarConfigUriForSemester(semesterKey),
        QStringLiteral("https://") + KvuHosts::calendarMirrorHost() + QLatin1Char('/') + repository +
            QStringLiteral("/raw/main/assets/calendar/") + objectKey,
        QStringLiteral("https://") + KvuHosts::calendarRawHost() + QLatin1Char('/') + repository +
            QStringLiteral("/main/assets/calendar/") + objectKey,
    };
}

Json decodeAndValidateCalendarConfig(const QString& text, const QString& label)
{
    Json config = decodeJsonMap(text, label);
    const Json& startEnd = jsonfields::member(config, "startEnd");
    if (!startEnd.is_array() || startEnd.size() != 4)
        throw FormatException(label + QStringLiteral("：startEnd 应包含四个日期"));
    const Json& sessionTime = jsonfields::member(config, "sessionTime");
    // Fifteen elements are the least accepted: the placeholder at index 0 and periods 1 to 14.
    if (!sessionTime.is_array() || sessionTime.size() <= 14)
        throw FormatException(label + QStringLiteral("：sessionTime 缺失或节次数不足"));
    return config;
}

QString buildSafeDefaultCalendarConfig(const QString& semesterKey, const Json& templateConfig)
{
    // Called for its exception only; once it returns, the key is known to consist of digits and
    // dashes in the right places, so the toInt calls below need no check of their own.
    calendarObjectKeyForSemester(semesterKey);
    const int year = semesterKey.section(QLatin1Char('-'), 0, 0).toInt();
    const int term = semesterKey.section(QLatin1Char('-'), -1).toInt();

    // The spring semester lies in the second year, hence year + 1. Example for "2024-2025-1": the
    // anchor 14 September 2024 is a Saturday (day 6), (8 - 6) % 7 adds 2 days, and the start is
    // Monday 16 September. An anchor that is already a Monday gives 7 % 7 = 0 and stays.
    const QDate anchor = term == 1 ? QDate(year, 9, 14) : QDate(year + 1, 2, 20);
    // Calendar days, never 24-hour steps: the dates must not drift across a clock change.
    const QDate start = anchor.addDays((8 - anchor.dayOfWeek()) % 7);
    // Both ends are inclusive, so 55 days after a Monday is the Sunday that closes the eighth
    // week: 16 September 2024 gives 10 November, and the second half runs from 11 November to 5
    // January 2025.
    const QDate firstEnd = start.addDays(55);
    const QDate secondStart = firstEnd.addDays(1);
    const QDate secondEnd = secondStart.addDays(55);

    const Json& templateTimes = jsonfields::member(templateConfig, "sessionTime");
    Json config = Json::object();
    config["sessionTime"] = templateTimes.is_array() && templateTimes.size() >= 15 ? templateTimes : defaultSessionTime();
    config["startEnd"] = Json::array(
        {toStdString(ymd(start)), toStdString(ymd(firstEnd)), toStdString(ymd(secondStart)), toStdString(ymd(secondEnd))});
    config["holiday"] = Json::object();
    config["dummy"] = Json::object();
    config["exchange"] = Json::object();
    return toQString(config.dump());
}

bool isCalendarRemoteUpdateDue(const std::optional<DateTime>& lastAttempt, const DateTime& now)
{
    if (!lastAttempt)
        return true;
    // Both times are taken to UTC first, so the difference is elapsed time whatever zone each was
    // noted in. Exactly one week already counts as due.
    return now.toUtc() - lastAttempt->toUtc() >= std::chrono::seconds(604800);
}

int academicYearStartFor(QDate date)
{
    // August 2025 still belongs to the year that began in 2024; September 2025 gives 2025.
    return date.month() < 9 ? date.year() - 1 : date.year();
}

QList<int> TimetableAcademicYearPlan::yearsFrom(int firstYear) const
{
    QList<int> years;
    for (int year = firstYear; year <= lastYear; ++year)
        years.append(year);
    return years;
}

TimetableAcademicYearPlan timetableAcademicYearPlan(int maxYear, const DateTime& now)
{
    const int start = academicYearStartFor(now.date());
    // In March 2025 the start is 2024, so a maxYear of 2030 gives 2024 and 2025, while a maxYear
    // of 2024 caps both at 2024 and yearsFrom(2024) then holds a single year.
    return {std::min(start, maxYear), std::min(start + 1, maxYear)};
}

bool isExpectedTimetableProbeMiss(const std::optional<QString>& failureText)
{
    if (!failureText)
        return true;
    // The phrases are matched as substrings of the lower-cased text, so a Latin phrase added to
    // the table must be in lower case or it would not be found.
    const QString lower = failureText->toLower();
    return std::any_of(probeMissPhrases().begin(), probeMissPhrases().end(),
                       [&](const QString& phrase) { return lower.contains(phrase); });
}

bool isExpectedTimetableProbeMiss(const std::exception_ptr& failure)
{
    if (!failure)
        return true;
    // The text is wrapped in an optional so that the call picks the overload for texts.
    return isExpectedTimetableProbeMiss(std::optional<QString>(errorTextForm(failure)));
}

void applyCalendarConfig(const QString& text, Semester& semester, QMap<QDate, QString>& specialDates,
                         const QString& label)
{
    // Decoding and the semester's own step both come before the first write to specialDates, so a
    // failure in either leaves the map as it was.
    const Json config = decodeAndValidateCalendarConfig(text, label);
    semester.addKvuCalendar(config);

    // "dummy" comes second, and insert replaces an existing value, so a date named in both
    // sections ends up with the "dummy" name. A section that asStringMap does not accept is passed
    // over without a message.
    for (const char* memberName : {"holiday", "dummy"}) {
        const auto entries = asStringMap(jsonfields::member(config, memberName));
        if (!entries)
            continue;
        for (auto it = entries->begin(); it != entries->end(); ++it) {
            const QString key = toQString(it.key());
            const auto date = dateOfText(key);
            const auto name = asString(it.value());
            if (date && name)
                specialDates.insert(*date, *name + QStringLiteral("放假"));
            else
                devLogPlain(label + QStringLiteral("：跳过异常日期 ") + key + QLatin1Char('=') + shownValue(it.value()));
        }
    }

    const auto exchanges = asStringMap(jsonfields::member(config, "exchange"));
    if (!exchanges)
        return;
    for (auto it = exchanges->begin(); it != exchanges->end(); ++it) {
        const QString key = toQString(it.key());
        // The key is two eight-character dates written together; a shorter one cannot hold both.
        // Characters after the sixteenth are ignored.
        if (key.size() < 16) {
            devLogPlain(label + QStringLiteral("：跳过异常调休键 ") + key);
            continue;
        }
        const auto first = dateOfText(key.mid(0, 8));
        const auto second = dateOfText(key.mid(8, 8));
        const auto name = asString(it.value());
        if (!first || !second || !name) {
            devLogPlain(label + QStringLiteral("：跳过异常调休 ") + key + QLatin1Char('=') + shownValue(it.value()));
            continue;
        }
        // Each exchange writes two days that point at each other: key "2024100420241012" marks 4
        // October as off with "10 月 12 日", and 12 October as a make-up day with "10 月 4 日".
        // Exchanges are applied after the holidays, so their fuller text replaces a plain holiday
        // entry on the same date.
        specialDates.insert(*first, *name + QStringLiteral("放假·调 ") + monthDay(*second));
        specialDates.insert(*second, *name + QStringLiteral("调休·调 ") + monthDay(*first));
    }
}
