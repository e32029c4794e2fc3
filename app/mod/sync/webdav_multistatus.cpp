/*
 * Turns the text of a multistatus reply into entries by pattern search. parse cuts the body into
 * response elements, reads the href and the properties of each, and hands the href to
 * pathFromHref, which brings it and the base address into one spelling before it cuts the base
 * off. Dates and lengths become optionals, so a property that is missing or unreadable empties its
 * own field and the entry stays. The static patterns are constant, so nothing carries over from
 * one call to the next.
 */
#include "mod/sync/webdav_multistatus.h"

#include "utils/json_utils.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// The lazy body ends at the first closing tag, so two neighbouring elements give two matches. The
// blank or ">" required after the name keeps a longer name such as "responsedescription" from
// opening a match.
const QRegularExpression& responsePattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(<(?:[A-Za-z0-9]+:)?response[\s>][\s\S]*?</(?:[A-Za-z0-9]+:)?response>)"));
    return re;
}

const QRegularExpression& collectionPattern()
{
    // Attributes are allowed: some servers declare the namespace on the element itself
    // (<D:collection xmlns:D="DAV:"/>).
    static const QRegularExpression re(QStringLiteral(R"(<(?:[A-Za-z0-9]+:)?collection(?:\s[^>]*)?/?>)"));
    return re;
}

// Group 1 is the content. The name goes into the pattern unescaped, so it must hold no character
// with a meaning in a regular expression.
QRegularExpression tagPattern(const QString& name)
{
    return QRegularExpression(QStringLiteral(R"(<(?:[A-Za-z0-9]+:)?)") + name + QStringLiteral(R"([^>]*>([\s\S]*?)</(?:[A-Za-z0-9]+:)?)") +
                              name + QLatin1Char('>'));
}

// The trimmed content of the first element of that name, or none (an empty element written
// self-closed has no content to give).
std::optional<QString> tagValue(const QString& element, const QRegularExpression& pattern)
{
    const QRegularExpressionMatch m = pattern.match(element);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    // Indented replies put line breaks around a value; they must go because the number and HTTP
    // date patterns are anchored at both ends.
    return m.captured(1).trimmed();
}

// The pattern admits a sign and digits, and toLongLong then refuses what 64 bits cannot hold:
// 9223372036854775807 is returned, one more gives none.
std::optional<std::int64_t> parseDecimal(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    if (!digits.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// 1 to 12, or 0 for an unknown name: indexOf gives -1 there, and "Nov" at index 10 gives 11.
// Callers must test for 0.
int monthOf(const QString& name)
{
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                    QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                    QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return int(months.indexOf(name)) + 1;
}

// The date patterns check only the number of digits, so 30 February or 25:00:00 gets this far and
// is turned into none here.
std::optional<DateTime> utcDate(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return DateTime::fromDateAndTime(date, time, true);
}

// A text can fit one of the three forms at most. Once a form fits, an unknown month ends the
// search with none.
std::optional<DateTime> parseHttpDate(const QString& text)
{
    // Sun, 06 Nov 1994 08:49:37 GMT
    static const QRegularExpression rfc1123(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{2}) ([A-Z][a-z]{2}) ([0-9]{4}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$)"));
    // Sunday, 06-Nov-94 08:49:37 GMT
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), ([0-9]{2})-([A-Z][a-z]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) GMT$)"));
    // Sun Nov  6 08:49:37 1994
    static const QRegularExpression asctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ 0-9][0-9]) ([0-9]{2}):([0-9]{2}):([0-9]{2}) ([0-9]{4})$)"));

    if (const auto m = rfc1123.match(text); m.hasMatch()) {
        const int month = monthOf(m.captured(2));
        if (month == 0) {
            return std::nullopt;
        }
        return utcDate(m.captured(3).toInt(), month, m.captured(1).toInt(), m.captured(4).toInt(),
                       m.captured(5).toInt(), m.captured(6).toInt());
    }
    if (const auto m = rfc850.match(text); m.hasMatch()) {
        const int month = monthOf(m.captured(2));
        if (month == 0) {
            return std::nullopt;
        }
        // Two-digit years: 70 to 99 are the last century, the rest this one.
        const int yy = m.captured(3).toInt();
        // 94 gives 1994 and 69 gives 2069.
        return utcDate(yy >= 70 ? 1900 + yy : 2000 + yy, month, m.captured(1).toInt(), m.captured(4).toInt(),
                       m.captured(5).toInt(), m.captured(6).toInt());
    }
    if (const auto m = asctime.match(text); m.hasMatch()) {
        const int month = monthOf(m.captured(1));
        if (month == 0) {
            return std::nullopt;
        }
        // This form puts the month first and the year last, hence the other capture numbers. A day
        // below ten is padded with a blank, so " 6" is trimmed to "6".
        return utcDate(m.captured(6).toInt(), month, m.captured(2).trimmed().toInt(), m.captured(3).toInt(),
                       m.captured(4).toInt(), m.captured(5).toInt());
    }
    return std::nullopt;
}

// RFC 3986 5.2.4 on an encoded path.
QString removeDotSegments(const QString& path)
{
    if (!path.contains(QLatin1Char('.'))) {
        return path;
    }
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList out;
    // An absolute path splits into an empty first segment, which is skipped here and comes back as
    // the leading "/" of the result: "/dav/a/../b" leaves "dav" and "b", joined to "/dav/b".
    for (qsizetype i = absolute ? 1 : 0; i < segments.size(); ++i) {
        const QString& s = segments[i];
        const bool last = i == segments.size() - 1;
        if (s == QLatin1String(".")) {
            // A final dot segment names a folder; the empty segment keeps its trailing slash, so
            // "/dav/a/.." gives "/dav/".
            if (last) {
                out.append(QString());
            }
        } else if (s == QLatin1String("..")) {
            // A ".." above the root has nothing to remove and is dropped: "/../a" gives "/a".
            if (!out.isEmpty()) {
                out.removeLast();
            }
            if (last) {
                out.append(QString());
            }
        } else {
            out.append(s);
        }
    }
    return (absolute ? QStringLiteral("/") : QString()) + out.join(QLatin1Char('/'));
}

} // namespace

// Takes decoded text only: a second pass would turn "%20" into "%2520". "a b%" gives "a%20b%25".
QString WebDavMultiStatus::encodePath(const QString& decoded)
{
    // Unreserved characters, sub-delimiters, ":", "@" and "/" stand as they are.
    static const QByteArray keep = QByteArrayLiteral("!$&'()*+,;=:@/");
    return QString::fromLatin1(decoded.toUtf8().toPercentEncoding(keep));
}

// A text in an HTTP form with an impossible date also comes back empty from parseHttpDate, and is
// then offered to parseIso8601.
std::optional<DateTime> WebDavMultiStatus::parseDate(const QString& text)
{
    if (auto http = parseHttpDate(text)) {
        return http;
    }
    return parseIso8601(text);
}

// Both paths are decoded and encoded again by encodePath, so servers that escape differently
// ("%7E" or "~") still compare equal. With the base path "/dav/", the href "/dav/My%20Notes/a.txt"
// gives "My%20Notes/a.txt". The host of an absolute href is not compared with that of the base.
QString WebDavMultiStatus::pathFromHref(const QString& href, const QString& baseUrl)
{
    const QString decoded = QUrl::fromPercentEncoding(href.trimmed().toUtf8());
    auto fallback = [&decoded]() {
        qsizetype i = 0;
        while (i < decoded.size() && decoded[i] == QLatin1Char('/')) {
            ++i;
        }
        return decoded.mid(i);
    };

    const QUrl base(baseUrl);
    if (!base.isValid() || base.scheme().isEmpty()) {
        return fallback();
    }
    const QString basePath = encodePath(QUrl::fromPercentEncoding(base.path(QUrl::FullyEncoded).toUtf8()));

    QString path;
    if (decoded.startsWith(QLatin1String("http://")) || decoded.startsWith(QLatin1String("https://"))) {
        // The path is everything after the authority; a decoded name may hold "?" or "#", which
        // are part of the name here, not a query or a fragment.
        const qsizetype authority = decoded.indexOf(QLatin1String("://")) + 3;
        const qsizetype slash = decoded.indexOf(QLatin1Char('/'), authority);
        if (slash == authority) {
            return fallback();
        }
        // An address that ends at its host names the root.
        path = slash < 0 ? QStringLiteral("/") : encodePath(decoded.mid(slash));
    } else if (decoded.startsWith(QLatin1Char('/'))) {
        path = encodePath(decoded);
    } else {
        // A relative reference starts from the base path up to its last slash: "a.txt" under
        // "/dav/" becomes "/dav/a.txt".
        const qsizetype lastSlash = basePath.lastIndexOf(QLatin1Char('/'));
        const QString folder = lastSlash < 0 ? QStringLiteral("/") : basePath.left(lastSlash + 1);
        path = folder + encodePath(decoded);
    }
    // Must come before the prefix test: "/dav/../other/a" begins with "/dav/" as text but lies
    // outside it. It becomes "/other/a" and is returned as "other/a".
    path = removeDotSegments(path);

    if (path.startsWith(basePath)) {
        return path.mid(basePath.size());
    }
    qsizetype i = 0;
    while (i < path.size() && path[i] == QLatin1Char('/')) {
        ++i;
    }
    return path.mid(i);
}

QList<WebDavEntry> WebDavMultiStatus::parse(const QString& text, const QString& baseUrl)
{
    static const QRegularExpression href = tagPattern(QStringLiteral("href"));
    static const QRegularExpression getetag = tagPattern(QStringLiteral("getetag"));
    static const QRegularExpression getlastmodified = tagPattern(QStringLiteral("getlastmodified"));
    static const QRegularExpression getcontentlength = tagPattern(QStringLiteral("getcontentlength"));

    QList<WebDavEntry> entries;
    QRegularExpressionMatchIterator it = responsePattern().globalMatch(text);
    while (it.hasNext()) {
        const QString element = it.next().captured(0);
        const std::optional<QString> hrefText = tagValue(element, href);
        if (!hrefText) {
            continue;
        }
        std::optional<QString> etag = tagValue(element, getetag);
        if (etag) {
            // Only the quotes go, so a weak tag W/"abc" keeps its mark as W/abc.
            etag->remove(QLatin1Char('"'));
        }
        const std::optional<QString> modified = tagValue(element, getlastmodified);
        const std::optional<QString> length = tagValue(element, getcontentlength);
        entries.append(WebDavEntry(pathFromHref(*hrefText, baseUrl), etag, modified ? parseDate(*modified) : std::nullopt,
                                   length ? parseDecimal(*length) : std::nullopt,
                                   collectionPattern().match(element).hasMatch()));
    }
    return entries;
}
