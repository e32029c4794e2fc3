/*
 * Stores the intended wall-clock times of a repeating occurrence as text and turns them into real
 * instants. The text helpers work without a local zone, so a time the local clock skips survives a
 * round trip. placeOccurrence() places both ends, reads them back through WallTime::of() and
 * repairs the end when the clock moved either one.
 */
#include "model/repeat_wall_clock.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace {

QString wallText(const WallTime& w)
{
    // UTC has no clock changes, so the fields print unaltered. Microsecond 7 becomes "007", which
    // keeps the text at 26 characters.
    return QDateTime(w.date, w.time, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QStringLiteral("%1").arg(w.microsecond, 3, 10, QLatin1Char('0'));
}

std::optional<WallTime> wallFromText(const QString& text)
{
    if (text.size() != 26 || text[10] != QLatin1Char('T')) {
        return std::nullopt;
    }
    // Date and time apart, in no zone: a meant time is most often one the local clock skips
    // (02:30 on a spring-forward day), which a local QDateTime would refuse.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 12), QStringLiteral("HH:mm:ss.zzz"));
    bool ok = false;
    const int us = text.mid(23).toInt(&ok);
    // The range check also rejects a signed tail such as "-05", which toInt() accepts.
    if (!date.isValid() || !time.isValid() || !ok || us < 0 || us > 999) {
        return std::nullopt;
    }
    return WallTime{date, time, us};
}

}  // namespace

WallTime WallTime::of(const DateTime& t)
{
    // One conversion for both fields.
    const QDateTime wall = t.toQDateTime();
    return {wall.date(), wall.time(), t.microsecond()};
}

std::int64_t WallTime::microsecondsSince(const WallTime& from) const
{
    const std::int64_t days = from.date.daysTo(date);
    const std::int64_t ms = std::int64_t(from.time.msecsTo(time));
    // The time difference may be negative and the days make up for it: 23:00 to 01:00 the next day
    // is 86400000 - 79200000 = 7200000 ms, two hours.
    return (days * 86400000 + ms) * 1000 + (microsecond - from.microsecond);
}

QString RepeatWallClock::toText() const
{
    return wallText(start) + QLatin1Char('/') + wallText(end);
}

std::optional<RepeatWallClock> RepeatWallClock::fromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const std::optional<WallTime> start = wallFromText(parts[0]);
    const std::optional<WallTime> end = wallFromText(parts[1]);
    if (!start || !end) {
        return std::nullopt;
    }
    return RepeatWallClock{*start, *end};
}

DateTimePair placeOccurrence(const WallTime& start, const WallTime& end, bool utc, bool* moved)
{
    DateTimePair placed{start.place(utc), end.place(utc)};
    const bool shifted = !utc && (!(WallTime::of(placed.start) == start) || !(WallTime::of(placed.end) == end));
    // If 02:30 to 03:15 is meant and the zone moves the start to 03:30, the end would lie before
    // it; adding the meant 45 minutes gives 04:15. The second test catches ends that are reversed
    // without being shifted.
    if (shifted || placed.end < placed.start) {
        const std::int64_t length = std::max<std::int64_t>(0, end.microsecondsSince(start));
        placed.end = placed.start.addMicroseconds(length);
    }
    if (moved) {
        *moved = shifted;
    }
    return placed;
}
