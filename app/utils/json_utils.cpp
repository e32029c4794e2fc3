/*
 * Reads loosely typed JSON values as text, numbers, booleans, times, maps or lists, and answers
 * with none where a value does not fit. asString is the hub: numbers and booleans that arrive as
 * another type are first turned into text through it and then parsed by strict hand-written
 * readers. Dates take the same way into parseIso8601, which walks the text with a Cursor.
 * Exceptions from the JSON library are caught in the as… readers, so a bad value does not stop the
 * caller's reading of the rest.
 */
#include "utils/json_utils.h"

#include <QDate>
#include <QTime>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

// The shortest decimal text that reads back to the same double, laid out the way the rest of
// the program (and the data files it shares with its peers) writes numbers: plain digits up to
// 21 integer places, an exponent beyond, and a whole-valued number keeps its ".0".
QString doubleText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is handled apart to keep its sign and because it has no leading digit to place.
    if (v == 0)
        return std::signbit(v) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same value:
    // 1500 becomes 1.5e+03, hence digits "15", exp 3, k = 2 and n = 4.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // "-d.ddde±x"
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.erase(0, 1);
    }
    const auto ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    if (digits.size() > 1)
        digits.erase(1, 1);  // drop the decimal point
    const int exp = std::stoi(sci.substr(ePos + 1));
    const int k = static_cast<int>(digits.size());
    const int n = exp + 1;  // position of the decimal point relative to the digits

    // Whole number: "15" with n = 4 gets two zeros and becomes 1500.0. At n = 21 the value 1e20 is
    // still written out.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has digits "125" and n = 2.
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fraction: 0.00025 has digits "25" and n = -3, so three zeros follow the point. The
        // smallest power of ten written this way is 0.000001.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // Exponent form, with a sign and no padding: 1e21 gives 1e+21, 1e-7 gives 1e-7, and 1.5e22
        // gives 1.5e+22.
        out += digits.substr(0, 1);
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += (n - 1 >= 0) ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// The text form the number readers fall back to: null reads as the empty text, and lists and
// maps as their JSON text (which never parses as a number).
QString textForm(const Json& value)
{
    if (value.is_null())
        return QString();
    if (auto s = asString(value))
        return *s;
    // This dump is strict and throws on invalid UTF-8; the callers run it inside their try blocks.
    return toQString(value.dump());
}

// ASCII digits only. QChar::isDigit would also admit digits of other scripts, for which
// subtracting '0' gives wrong values.
bool isIsoDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Accepts surrounding blanks, one sign and decimal digits, nothing else: "3.0" and "1e3" give
// none, as does a value outside 64 bits.
std::optional<std::int64_t> parseWholeNumber(const QString& raw)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value still fits.
    std::int64_t acc = 0;
    constexpr std::int64_t minValue = std::numeric_limits<std::int64_t>::min();
    for (; i < t.size(); ++i) {
        if (!isIsoDigit(t[i]))
            return std::nullopt;
        const int d = t[i].unicode() - '0';
        // Tests before multiplying, since signed overflow is undefined. The limit ends in 808:
        // with acc at -922337203685477580, a next digit 8 just fits and 9 is refused.
        if (acc < (minValue + d) / 10)
            return std::nullopt;
        acc = acc * 10 - d;
    }
    if (!negative) {
        // 9223372036854775808 without a minus fits only as a negative number, and negating it
        // would overflow.
        if (acc == minValue)
            return std::nullopt;
        return -acc;
    }
    return acc;
}

// Checks the whole text against a decimal grammar before converting, so "inf" and "nan", which
// from_chars would take, give none. ".5" and "5." are accepted, a lone "." is not.
std::optional<double> parseRealNumber(const QString& raw)
{
    const QString t = raw.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    // The sign is left out of the converted part because from_chars refuses a leading plus.
    const qsizetype numberStart = i;
    qsizetype intDigits = 0;
    while (i < n && isIsoDigit(t[i])) {
        ++i;
        ++intDigits;
    }
    qsizetype fracDigits = 0;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && isIsoDigit(t[i])) {
            ++i;
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && isIsoDigit(t[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    // Everything from here on is ASCII, so Latin-1 is exact.
    const QByteArray ascii = t.mid(numberStart).toLatin1();
    double v = 0;
    const auto res = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched on overflow and underflow; fall back to strtod, which
        // gives infinity or zero as a reader of decimal text expects.
        v = std::strtod(ascii.constData(), nullptr);
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    // t cannot be empty here, as at least one digit was required. Negating afterwards also turns
    // "-0" into negative zero.
    if (t[0] == QLatin1Char('-'))
        v = -v;
    return v;
}

// A little cursor over ASCII text for the date-time reader.
struct Cursor {
    // Held by reference: the text must outlive the cursor.
    const QString& s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    bool peek(char c) const { return !atEnd() && s[i] == QLatin1Char(c); }
    bool take(char c)
    {
        if (!peek(c))
            return false;
        ++i;
        return true;
    }
    // Looks ahead without moving, and answers false when fewer characters are left.
    bool peekDigits(qsizetype count) const
    {
        if (i + count > s.size())
            return false;
        for (qsizetype k = 0; k < count; ++k)
            if (!isIsoDigit(s[i + k]))
                return false;
        return true;
    }
    // Checks neither length nor content; call it only after peekDigits with the same count
    // succeeded.
    int digits(qsizetype count)
    {
        int v = 0;
        for (qsizetype k = 0; k < count; ++k)
            v = v * 10 + (s[i++].unicode() - '0');
        return v;
    }
};

}  // namespace

std::optional<QString> asString(const Json& value)
{
    try {
        if (value.is_string())
            return toQString(value.get_ref<const std::string&>());
        if (value.is_number_integer()) {
            // Unsigned values are read as such, because those above the signed maximum would come
            // out negative.
            if (value.is_number_unsigned())
                return QString::number(value.get<std::uint64_t>());
            return QString::number(value.get<std::int64_t>());
        }
        if (value.is_number_float())
            return doubleText(value.get<double>());
        if (value.is_boolean())
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    } catch (...) {
    }
    // Null, lists and maps end here, as does a value whose reading threw.
    return std::nullopt;
}

std::optional<std::int64_t> asInt(const Json& value)
{
    try {
        // Must precede the integer test, which is true for unsigned values as well.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        if (value.is_number_integer())
            return value.get<std::int64_t>();
        if (value.is_number_float()) {
            // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2. A text with a
            // fraction is refused instead, by parseWholeNumber.
            const double d = std::trunc(value.get<double>());
            // 2^63 as a double: anything at or beyond it does not fit.
            constexpr double limit = 9223372036854775808.0;
            // -2^63 itself fits, hence the strict comparison on the lower side. Converting a
            // double outside the range would be undefined.
            if (!std::isfinite(d) || d >= limit || d < -limit)
                return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        return parseWholeNumber(textForm(value));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<double> asDouble(const Json& value)
{
    try {
        if (value.is_number())
            return value.get<double>();
        // Booleans become "true" or "false" and null an empty text, none of which parses.
        return parseRealNumber(textForm(value));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<bool> asBool(const Json& value)
{
    try {
        if (value.is_boolean())
            return value.get<bool>();
        if (value.is_null())
            return std::nullopt;
        // Numbers pass through their text: the integer 1 reads as true, but the real 1.0 becomes
        // "1.0" and gives none.
        const QString t = textForm(value).trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return false;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<DateTime> asDateTime(const Json& value)
{
    try {
        // Numbers get a text form too, so the integer 20240304 is read as 4 March 2024.
        const auto s = asString(value);
        if (!s)
            return std::nullopt;
        QString t = s->trimmed();
        if (t.isEmpty())
            return std::nullopt;
        // Only eight digits are rewritten; "2024-3-4" is also eight characters long, stays as it
        // is and is refused by the parser.
        if (t.size() == 8) {
            bool allDigits = true;
            for (QChar c : t)
                allDigits = allDigits && isIsoDigit(c);
            if (allDigits)
                t = t.left(4) + QLatin1Char('-') + t.mid(4, 2) + QLatin1Char('-') + t.mid(6, 2);
        }
        return parseIso8601(t);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<DateTime> asLocalDateTime(const Json& value)
{
    const std::optional<DateTime> t = asDateTime(value);
    return t ? std::optional<DateTime>(t->toLocal()) : std::nullopt;
}

std::optional<Json> asStringMap(const Json& value)
{
    // Objects of our JSON type only ever have text keys, so every object qualifies.
    if (!value.is_object())
        return std::nullopt;
    try {
        // The parentheses matter: with braces the JSON library can build a list holding the value
        // instead of a copy.
        return Json(value);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Json> asDynamicList(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    try {
        return Json(value);
    } catch (...) {
        return std::nullopt;
    }
}

// Reads from left to right without backtracking beyond one separator, and requires the text to be
// used up. Range checks come last, once the fields are known. No blanks are trimmed here;
// asDateTime does that.
std::optional<DateTime> parseIso8601(const QString& text)
{
    Cursor c{text};

    // Date: YYYY-MM-DD or YYYYMMDD (each dash optional on its own).
    if (!c.peekDigits(4))
        return std::nullopt;
    const int year = c.digits(4);
    c.take('-');
    if (!c.peekDigits(2))
        return std::nullopt;
    const int month = c.digits(2);
    c.take('-');
    if (!c.peekDigits(2))
        return std::nullopt;
    const int day = c.digits(2);

    int hour = 0, minute = 0, second = 0, micro = 0;
    bool hasZone = false;
    int zoneSign = 1, zoneHours = 0, zoneMinutes = 0;

    if (!c.atEnd()) {
        if (!c.take('T') && !c.take(' '))
            return std::nullopt;
        if (!c.peekDigits(2))
            return std::nullopt;
        hour = c.digits(2);
        // Minutes, then seconds, then a fraction; each only when the previous one is there.
        const qsizetype beforeMinutes = c.i;
        // The colon is optional, so 0830 and 08:30 read alike. If no two digits follow, the cursor
        // returns to before the colon, and a dangling "08:" is refused below.
        c.take(':');
        if (c.peekDigits(2)) {
            minute = c.digits(2);
            const qsizetype beforeSeconds = c.i;
            c.take(':');
            if (c.peekDigits(2)) {
                second = c.digits(2);
                if (c.take('.') || c.take(',')) {
                    qsizetype count = 0;
                    while (!c.atEnd() && isIsoDigit(c.s[c.i])) {
                        // Microseconds: the first six digits, further ones are cut off.
                        if (count < 6)
                            micro = micro * 10 + (c.s[c.i].unicode() - '0');
                        ++count;
                        ++c.i;
                    }
                    if (count == 0)
                        return std::nullopt;
                    // Pads short fractions to microseconds: ".5" gives 5, then five zeros make
                    // 500000. A fraction of seven digits such as ".1234567" stops at 123456.
                    for (qsizetype k = count; k < 6; ++k)
                        micro *= 10;
                }
            } else {
                c.i = beforeSeconds;
            }
        } else {
            c.i = beforeMinutes;
        }

        if (!c.atEnd()) {
            // One blank may stand before the zone, but a blank with nothing after it is refused.
            c.take(' ');
            if (c.take('Z') || c.take('z')) {
                hasZone = true;
            } else if (c.peek('+') || c.peek('-')) {
                zoneSign = c.peek('-') ? -1 : 1;
                ++c.i;
                // The zone hour needs two digits: "+8" gives none, while "+08", "+0800" and
                // "+08:00" mean the same.
                if (!c.peekDigits(2))
                    return std::nullopt;
                zoneHours = c.digits(2);
                const qsizetype beforeZoneMinutes = c.i;
                c.take(':');
                if (c.peekDigits(2))
                    zoneMinutes = c.digits(2);
                else
                    c.i = beforeZoneMinutes;
                hasZone = true;
            } else {
                return std::nullopt;
            }
        }
    }
    if (!c.atEnd())
        return std::nullopt;

    // Out-of-range fields are refused rather than rolled over into the next unit.
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59 || zoneHours > 23 || zoneMinutes > 59)
        return std::nullopt;
    // QTime holds only milliseconds, so 123456 microseconds are split into 123 here and a
    // remainder of 456 passed on separately.
    const QTime time(hour, minute, second, micro / 1000);

    if (!hasZone)
        return DateTime::fromDateAndTime(date, time, false, micro % 1000);
    const DateTime wall = DateTime::fromDateAndTime(date, time, true, micro % 1000);
    // The offset is subtracted to reach UTC: 08:00 at +08:00 loses 28800 seconds and becomes
    // 00:00, and at -05:30 the 19800 seconds are added. addSeconds carries the date across
    // midnight.
    const std::int64_t offsetSeconds = zoneSign * (zoneHours * 3600 + zoneMinutes * 60);
    return wall.addSeconds(-offsetSeconds);
}
