/*
 * Builds the semester keys, day stamps and storage keys used in fetching a term's timetable, and
 * compares stamps to decide whether a fetch can be skipped.
 */
#include "http/timetable_fetch_policy.h"

QString TimetableFetchPolicy::semesterKeyForSeason(const QString& season, const QString& yearKey)
{
    // Only the first character counts, so an empty season also gives "-2".
    return yearKey + (season.startsWith(QLatin1Char('1')) ? QStringLiteral("-1") : QStringLiteral("-2"));
}

bool TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(const std::optional<QString>& emptyStamp, bool preferCache,
                                                         const QString& today)
{
    // Plain string equality suffices as long as both stamps have the zero-padded form of
    // localDayStamp. An absent or empty stamp never causes a skip.
    return !preferCache && emptyStamp && !emptyStamp->isEmpty() && *emptyStamp == today;
}

QString TimetableFetchPolicy::localDayStamp(const DateTime& time)
{
    const QDate day = time.toLocal().date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString TimetableFetchPolicy::emptyStampKey(const QString& xnm, const QString& xqm)
{
    return QStringLiteral("pmek_TimetableEmptyAt_") + xnm + QStringLiteral("__") + xqm;
}
