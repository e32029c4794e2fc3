/*
 * Turns Set-Cookie header text into cookie records and back. Each header is cut into its name and
 * value and then its attributes, which are looked up by name without regard to case; the expiry
 * date goes through a token scanner that needs no fixed date layout. Parsed cookies can then be
 * merged into a kept list and joined into one request header. Text that cannot be read is reported
 * as an absent value.
 */
#include "http/kvuServices/http_cookie.h"

#include "http/http_response.h"

#include <QDate>
#include <QTime>

#include <limits>

namespace {

bool isCookieDateDelimiter(QChar c)
{
    // The ranges leave out digits, letters and the colon (0x3A), so "08:49:37" stays one token
    // while "06-Nov-94" splits into three.
    const ushort u = c.unicode();
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// Accepts ASCII digits alone. QChar::isDigit would also pass digits of other scripts, and
// parseMaxAge, which subtracts '0', would compute wrong numbers from them.
bool cookieIsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads `minDigits`..`maxDigits` digits at `pos`; the digits must not be followed by another one.
std::optional<int> readDigits(const QString& token, qsizetype& pos, int minDigits, int maxDigits)
{
    qsizetype end = pos;
    while (end < token.size() && cookieIsAsciiDigit(token.at(end)))
        ++end;
    // A run that is too long is refused, not cut: "1994" with a maximum of 2 gives nothing. `pos`
    // moves on success alone.
    const qsizetype count = end - pos;
    if (count < minDigits || count > maxDigits)
        return std::nullopt;
    const int value = token.mid(pos, count).toInt();
    pos = end;
    return value;
}

// hms-time = time-field ":" time-field ":" time-field, then anything but a digit.
bool readTime(const QString& token, int& h, int& m, int& s)
{
    qsizetype pos = 0;
    // Collected here first, so h, m and s stay untouched when a later part fails.
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = readDigits(token, pos, 1, 2);
        if (!v)
            return false;
        parts[i] = *v;
        if (i < 2) {
            if (pos >= token.size() || token.at(pos) != QLatin1Char(':'))
                return false;
            ++pos;
        }
    }
    h = parts[0];
    m = parts[1];
    s = parts[2];
    return true;
}

// Text after the digits is ignored, so "06th" gives 6.
std::optional<int> readLeadingNumber(const QString& token, int minDigits, int maxDigits)
{
    qsizetype pos = 0;
    return readDigits(token, pos, minDigits, maxDigits);
}

// Compares the first three letters in lower case, so "November" gives 11.
std::optional<int> readMonth(const QString& token)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString head = token.left(3).toLower();
    for (int i = 0; i < 12; ++i)
        if (head == QLatin1String(names[i]))
            return i + 1;
    return std::nullopt;
}

// Accepts an optional minus sign followed by digits; "+5", "5s" and a lone "-" give no value. A
// number too large for 64 bits is clamped to the largest value and keeps its sign.
std::optional<std::int64_t> parseMaxAge(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const bool negative = text.at(0) == QLatin1Char('-');
    const qsizetype start = negative ? 1 : 0;
    if (start >= text.size())
        return std::nullopt;
    std::int64_t value = 0;
    bool overflow = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (!cookieIsAsciiDigit(text.at(i)))
            return std::nullopt;
        const int digit = text.at(i).unicode() - '0';
        // Tested before multiplying, because signed overflow is undefined. The loop goes on after
        // an overflow so that a later non-digit still rejects the text.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        value = std::numeric_limits<std::int64_t>::max();
    return negative ? -value : value;
}

} // namespace

// For "Sun, 06 Nov 1994 08:49:37 GMT" the tokens give day 6, month 11, year 1994 and the time;
// "Sun" and "GMT" fit no field and are dropped.
std::optional<DateTime> parseCookieDate(const QString& text)
{
    std::optional<int> hour, minute, second, day, month, year;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isCookieDateDelimiter(text.at(i)))
            ++i;
        qsizetype end = i;
        while (end < text.size() && !isCookieDateDelimiter(text.at(end)))
            ++end;
        const QString token = text.mid(i, end - i);
        i = end;
        if (token.isEmpty())
            continue;
        int h, m, s;
        // Each token goes to the first unfilled field it fits, so the order of the tests matters.
        // Tried as a day first, "08:49:37" would pass as day 8.
        if (!hour && readTime(token, h, m, s)) {
            hour = h;
            minute = m;
            second = s;
        } else if (!day && readLeadingNumber(token, 1, 2)) {
            day = readLeadingNumber(token, 1, 2);
        } else if (!month && readMonth(token)) {
            month = readMonth(token);
        } else if (!year && readLeadingNumber(token, 2, 4)) {
            year = readLeadingNumber(token, 2, 4);
        }
    }
    if (!hour || !day || !month || !year)
        return std::nullopt;
    int y = *year;
    // Two-digit years: 94 becomes 1994 and 69 becomes 2069.
    if (y >= 70 && y <= 99)
        y += 1900;
    else if (y >= 0 && y <= 69)
        y += 2000;
    // Three-digit years pass the reader but are rejected here, as is a second of 60.
    if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const QDate date(y, *month, *day);
    // Catches days the month lacks, such as 31 February, which the range check lets through.
    if (!date.isValid())
        return std::nullopt;
    return DateTime::fromDateAndTime(date, QTime(*hour, *minute, *second), true);
}

std::optional<HttpCookie> HttpCookie::parseSetCookie(const QString& header)
{
    const QStringList parts = header.split(QLatin1Char(';'));
    // Splitting yields at least one part even for an empty header, so first() is valid.
    const QString& pair = parts.first();
    // The first "=" separates, so "a=b=c" has the value "b=c".
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    HttpCookie cookie;
    cookie.name = pair.left(eq).trimmed();
    cookie.value = pair.mid(eq + 1).trimmed();
    if (cookie.name.isEmpty())
        return std::nullopt;

    for (qsizetype p = 1; p < parts.size(); ++p) {
        const QString& attribute = parts.at(p);
        const qsizetype aeq = attribute.indexOf(QLatin1Char('='));
        const QString name = (aeq < 0 ? attribute : attribute.left(aeq)).trimmed().toLower();
        const QString value = aeq < 0 ? QString() : attribute.mid(aeq + 1).trimmed();
        if (name == QLatin1String("expires")) {
            // An unreadable date leaves the field as it was, so an earlier valid Expires survives;
            // a later valid one replaces it.
            if (auto date = parseCookieDate(value))
                cookie.expires = date;
        } else if (name == QLatin1String("max-age")) {
            if (auto seconds = parseMaxAge(value))
                cookie.maxAge = seconds;
        } else if (name == QLatin1String("domain")) {
            cookie.domain = value;
        } else if (name == QLatin1String("path")) {
            cookie.path = value;
        } else if (name == QLatin1String("secure")) {
            cookie.secure = true;
        } else if (name == QLatin1String("httponly")) {
            cookie.httpOnly = true;
        } else if (name == QLatin1String("samesite")) {
            cookie.sameSite = value;
        }
    }
    return cookie;
}

// Unreadable headers are skipped. Cookies of the same name are all kept, in header order.
QList<HttpCookie> HttpCookie::fromResponse(const HttpResponse& response)
{
    QList<HttpCookie> cookies;
    for (const QString& header : response.headerValues("set-cookie"))
        if (auto cookie = parseSetCookie(header))
            cookies.append(*cookie);
    return cookies;
}

// Gives "a=1; b=2", or an empty array for an empty list. Expiry, domain and path are not checked
// here.
QByteArray HttpCookie::cookieHeader(const QList<HttpCookie>& cookies)
{
    QByteArray header;
    for (const HttpCookie& cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name.toUtf8() + '=' + cookie.value.toUtf8();
    }
    return header;
}

// Cookies match by exact name, without comparing domain or path. A replaced cookie keeps its
// position, and among duplicates in `more` the last one wins.
void HttpCookie::merge(QList<HttpCookie>& into, const QList<HttpCookie>& more)
{
    for (const HttpCookie& cookie : more) {
        bool replaced = false;
        for (HttpCookie& kept : into) {
            if (kept.name == cookie.name) {
                kept = cookie;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            into.append(cookie);
    }
}

bool HttpCookie::isLiveAt(const DateTime& now) const
{
    // A zero or negative Max-Age ends the cookie whatever Expires says.
    if (maxAge && *maxAge <= 0)
        return false;
    // Without Expires the cookie counts as live; one expiring exactly at `now` does not.
    return !expires || *expires > now;
}

// Writes the attributes in the form parseSetCookie reads, leaving out those not set.
QString HttpCookie::toSetCookieString() const
{
    QString out = name + QLatin1Char('=') + value;
    // The format prints "GMT" as fixed text, so the time must be converted to UTC first.
    if (expires)
        out += QStringLiteral("; Expires=") +
               expires->toQDateTime().toUTC().toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (maxAge)
        out += QStringLiteral("; Max-Age=") + QString::number(*maxAge);
    if (domain)
        out += QStringLiteral("; Domain=") + *domain;
    if (path)
        out += QStringLiteral("; Path=") + *path;
    if (secure)
        out += QStringLiteral("; Secure");
    if (httpOnly)
        out += QStringLiteral("; HttpOnly");
    if (sameSite)
        out += QStringLiteral("; SameSite=") + *sameSite;
    return out;
}
