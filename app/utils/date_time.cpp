/*
 * Converts between an instant counted in microseconds and calendar fields or ISO text. Local
 * fields are read through wallClock() or isoTextUtf8(), which add the offset from
 * localOffsetSeconds() and then need no zone; without an offset they fall back to Qt's own
 * conversion. In the other direction fromDateAndTime() turns fields into an instant. The calendar
 * steps use both directions: they take the wall-clock fields, move the date and rebuild, handing
 * the microseconds over separately because QDateTime holds milliseconds only.
 */
#include "utils/date_time.h"
#include "utils/iso_text.h"
#include "utils/system_time_zone.h"

#include <QTimeZone>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Division that rounds down, for the positive divisors used here, so that instants before 1970
// split properly: -1 over 1000 truncates to 0, but a remainder is left and the signs differ, so
// the result becomes -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The local zone's offset from UTC, looked up once per stretch of time between two of the zone's
// transitions and kept in a small per-thread cache. Turning an instant into local wall-clock
// fields is then plain arithmetic; the C library's own conversion re-reads the zone on every call,
// which dominated the cost of writing thousands of dates. The cache is dropped whenever TZ changes
// or the zone's data was read again (SystemTimeZone::generation).
struct OffsetSpan {
    std::int64_t fromMs = 0;  // inclusive, UTC
    // An end below the start makes an unused cache slot match no instant.
    std::int64_t toMs = -1;   // exclusive, UTC
    int offsetSeconds = 0;
};

struct OffsetCache {
    std::string tz;
    bool tzSet = false;
    std::uint64_t generation = 0;
    std::array<OffsetSpan, 8> spans{};
    std::size_t next = 0;
};

// Gives the offset in seconds at a UTC instant in milliseconds, from a cached span or else from
// QTimeZone. An empty result means the zone gave no usable data, so each caller needs another way.
std::optional<int> localOffsetSeconds(std::int64_t ms)
{
    thread_local OffsetCache cache;
    const char* tz = std::getenv("TZ");
    const std::uint64_t generation = SystemTimeZone::generation();
    // tzSet tells an unset TZ from an empty one, since both are stored as an empty string.
    if (cache.tzSet != (tz != nullptr) || (tz && cache.tz != tz) || cache.generation != generation) {
        cache = OffsetCache{};
        cache.tzSet = tz != nullptr;
        cache.tz = tz ? tz : "";
        cache.generation = generation;
    }
    for (const OffsetSpan& span : cache.spans) {
        if (ms >= span.fromMs && ms < span.toMs) {
            return span.offsetSeconds;
        }
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) {
        return std::nullopt;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    OffsetSpan span;
    span.offsetSeconds = zone.offsetFromUtc(at);
    // previousTransition() looks strictly before its argument, so the extra millisecond lets a
    // transition falling exactly on ms open the span. Without it the span would reach back over
    // the preceding period and give that the wrong offset.
    const QTimeZone::OffsetData previous = zone.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData following = zone.nextTransition(at);
    span.fromMs = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch()
                                           : std::numeric_limits<std::int64_t>::min();
    span.toMs = following.atUtc.isValid() ? following.atUtc.toMSecsSinceEpoch()
                                          : std::numeric_limits<std::int64_t>::max();
    if (!(ms >= span.fromMs && ms < span.toMs)) {
        return std::nullopt;  // the zone's transition data is inconsistent: use the slow path
    }
    // Slots are overwritten in turn, so a ninth span replaces the oldest.
    cache.spans[cache.next] = span;
    cache.next = (cache.next + 1) % cache.spans.size();
    return span.offsetSeconds;
}

QString pad(int value, int width)
{
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// Years outside 0 to 9999 get a sign and at least six digits: 12024 becomes +012024 and -5 becomes
// -000005.
QString yearText(int y)
{
    if (y >= 0 && y <= 9999) {
        return pad(y, 4);
    }
    const QString digits = pad(y < 0 ? -y : y, 6);
    return (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc)
{
    return DateTime(us, isUtc);
}

DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc)
{
    return DateTime(ms * 1000, isUtc);
}

DateTime DateTime::fromQDateTime(const QDateTime& dt)
{
    const bool utc = dt.timeSpec() != Qt::LocalTime;
    return DateTime(dt.toMSecsSinceEpoch() * 1000, utc);
}

DateTime DateTime::fromDateAndTime(QDate date, QTime time, bool isUtc, int microsecond)
{
    const QDateTime dt(date, time, isUtc ? Qt::UTC : Qt::LocalTime);
    std::int64_t ms = dt.toMSecsSinceEpoch();
    if (!isUtc) {
        // A time the clock shows twice (in the hour it goes back) is placed at its first showing.
        // The C library's own choice follows its guess from earlier conversions, so two walks
        // over the same occurrences could place it an hour apart.
        const std::optional<int> offset = localOffsetSeconds(ms);
        // A larger offset three hours back means the clock has just gone back. Say it fell from +2
        // h to +1 h at 01:00 UTC, and 02:30 came out as 01:30 UTC: the candidate 00:30 UTC has
        // offset +2 h and also reads 02:30, so it is taken. For 04:00, which is 03:00 UTC, the
        // candidate 02:00 UTC reads 03:00 and is refused.
        const std::optional<int> before = localOffsetSeconds(ms - 3 * 3600 * 1000);
        if (offset && before && *before > *offset) {
            const std::int64_t earlier = ms - std::int64_t(*before - *offset) * 1000;
            const std::optional<int> earlierOffset = localOffsetSeconds(earlier);
            if (earlierOffset && earlier + std::int64_t(*earlierOffset) * 1000 == ms + std::int64_t(*offset) * 1000) {
                ms = earlier;
            }
        }
    }
    // Adding the microseconds also holds before 1970: millisecond -1 with microsecond 999 gives
    // -1, matching the getters, which round down.
    return DateTime(ms * 1000 + microsecond, isUtc);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int millisecond, int microsecond)
{
    return fromDateAndTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), false,
                           microsecond);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int microsecond)
{
    return fromDateAndTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), true,
                           microsecond);
}

std::int64_t DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(m_us, 1000);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

// Adds the offset to the instant and labels the sum UTC, so reading its fields needs no zone
// lookup. Use a local value's result for its fields only: at +01:00 its epoch count is 3600000 ms
// too high.
QDateTime DateTime::wallClock() const
{
    const std::int64_t ms = millisecondsSinceEpoch();
    if (m_utc) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    if (const std::optional<int> offset = localOffsetSeconds(ms)) {
        return QDateTime::fromMSecsSinceEpoch(ms + std::int64_t(*offset) * 1000, Qt::UTC);
    }
    return toQDateTime();
}

QDate DateTime::date() const
{
    return wallClock().date();
}

QTime DateTime::time() const
{
    return wallClock().time();
}

// Both divisions round down, which keeps the result within 0 to 999: for -1 us the milliseconds
// are -1, the seconds -1, and -1 + 1000 gives 999.
int DateTime::millisecond() const
{
    return static_cast<int>(millisecondsSinceEpoch() - floorDiv(millisecondsSinceEpoch(), 1000) * 1000);
}

int DateTime::microsecond() const
{
    return static_cast<int>(m_us - millisecondsSinceEpoch() * 1000);
}

namespace {

// Days since 1970-01-01 to a proleptic Gregorian year, month and day (astronomical years).
void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d)
{
    // Moves day 0 to 0000-03-01 and counts in 400-year eras of 146097 days. Day 0 of 1970 becomes
    // 719468: era 4, day 135080 of the era, year 369, day 306 of a year starting in March. That
    // gives mp 10, so January 1, and 369 + 1600 + 1 = 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // With March as the first month the leap day comes last, so it shifts no other month's start.
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Fills exactly width characters from the right and returns the position after them. The value
// must not be negative, higher digits that do not fit are lost, and no terminating zero is
// written.
char* digits(char* out, std::int64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

std::string isoTextUtf8(const DateTime& time)
{
    // Plain arithmetic on the wall-clock microseconds: this runs for every date of every task
    // and session a bundle or the task box writes.
    std::int64_t wallUs = time.microsecondsSinceEpoch();
    if (!time.isUtc()) {
        const std::optional<int> offset = localOffsetSeconds(time.millisecondsSinceEpoch());
        if (!offset) {
            return time.toIso8601String().toStdString();
        }
        wallUs += std::int64_t(*offset) * 1000000;
    }
    constexpr std::int64_t usPerDay = 86400LL * 1000000;
    const std::int64_t days = floorDiv(wallUs, usPerDay);
    std::int64_t inDay = wallUs - days * usPerDay;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    // Four digits cannot hold these years, so yearText() has to write them, by way of
    // toIso8601String().
    if (year < 1 || year > 9999) {
        return time.toIso8601String().toStdString();
    }
    // The longest text, UTC with microseconds, takes 27 characters.
    char buf[32];
    char* p = digits(buf, year, 4);
    *p++ = '-';
    p = digits(p, month, 2);
    *p++ = '-';
    p = digits(p, day, 2);
    *p++ = 'T';
    const std::int64_t us = inDay % 1000000;
    inDay /= 1000000;
    p = digits(p, inDay / 3600, 2);
    *p++ = ':';
    p = digits(p, inDay / 60 % 60, 2);
    *p++ = ':';
    p = digits(p, inDay % 60, 2);
    *p++ = '.';
    p = digits(p, us / 1000, 3);
    if (us % 1000 != 0) {
        p = digits(p, us % 1000, 3);
    }
    if (time.isUtc()) {
        *p++ = 'Z';
    }
    return std::string(buf, static_cast<std::size_t>(p - buf));
}

// Converting to local first keeps isoTextUtf8() from adding a Z, which would clash with the offset
// appended here.
std::string isoTextWithOffsetUtf8(const DateTime& time)
{
    const DateTime local = time.toLocal();
    std::string text = isoTextUtf8(local);
    int offset = 0;
    if (const std::optional<int> known = localOffsetSeconds(local.millisecondsSinceEpoch())) {
        offset = *known;
    } else {
        offset = QTimeZone::systemTimeZone().offsetFromUtc(local.toQDateTime());
    }
    // The sign is written separately, so the digits come from a positive count: -12600 s gives 210
    // minutes and "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[8];
    buf[0] = offset < 0 ? '-' : '+';
    digits(buf + 1, minutes / 60, 2);
    buf[3] = ':';
    digits(buf + 4, minutes % 60, 2);
    text.append(buf, 6);
    return text;
}

QString DateTime::toIso8601String() const
{
    const QDateTime dt = wallClock();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString text = yearText(d.year()) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-')
        + pad(d.day(), 2) + QLatin1Char('T') + pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2)
        + QLatin1Char(':') + pad(t.second(), 2) + QLatin1Char('.') + pad(t.msec(), 3);
    // wallClock() has already dropped these digits, so they come from the value itself.
    if (microsecond() != 0) {
        text += pad(microsecond(), 3);
    }
    if (m_utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

DateTime DateTime::addDays(int days) const
{
    // Rebuilding from the fields looks up the offset of the target day, so a step may span 23 or
    // 25 hours.
    const QDateTime dt = wallClock();
    return fromDateAndTime(dt.date().addDays(days), dt.time(), m_utc, microsecond());
}

DateTime DateTime::addMonths(int months) const
{
    const QDateTime dt = wallClock();
    // QDate clamps a missing day: January 31, 2024 plus one month gives February 29.
    return fromDateAndTime(dt.date().addMonths(months), dt.time(), m_utc, microsecond());
}

DateTime DateTime::addYears(int years) const
{
    const QDateTime dt = wallClock();
    return fromDateAndTime(dt.date().addYears(years), dt.time(), m_utc, microsecond());
}

DateTime DateTime::startOfDay() const
{
    // The omitted microsecond argument defaults to 0, so nothing finer survives.
    return fromDateAndTime(date(), QTime(0, 0), m_utc);
}

void PrintTo(const DateTime& dt, std::ostream* os)
{
    *os << dt.toIso8601String().toStdString();
}

void pinProcessTimeZone()
{
    SystemTimeZone::pin();
}
