#include "model/repeat_wall_clock.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace {

QString wallText(const WallTime& w)
{
    return QDateTime(w.date, w.time, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QStringLiteral("%1").arg(w.microsecond, 3, 10, QLatin1Char('0'));
}

std::optional<WallTime> wallFromText(const QString& text)
{
    if (text.size() != 26) {
        return std::nullopt;
    }
    const QDateTime dt = QDateTime::fromString(text.left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    bool ok = false;
    const int us = text.mid(23).toInt(&ok);
    if (!dt.isValid() || !ok || us < 0 || us > 999) {
        return std::nullopt;
    }
    return WallTime{dt.date(), dt.time(), us};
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
    if (shifted || placed.end < placed.start) {
        const std::int64_t length = std::max<std::int64_t>(0, end.microsecondsSince(start));
        placed.end = placed.start.addMicroseconds(length);
    }
    if (moved) {
        *moved = shifted;
    }
    return placed;
}
