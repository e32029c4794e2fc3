#pragma once

#include "utils/date_time.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

class HttpResponse;

// One cookie as a server set it with "Set-Cookie". Every attribute is kept as the server wrote
// it: Max-Age stays a number of seconds (it is not turned into a date) and SameSite is kept,
// so a client can judge the cookie by exactly what it was told. The university clients keep
// their own lists of these and send the ones they name; nothing here stores cookies.
struct HttpCookie {
    QString name;
    QString value;
    std::optional<QString> domain;
    std::optional<QString> path;
    std::optional<std::int64_t> maxAge;
    // The "Expires" date, in UTC.
    std::optional<DateTime> expires;
    bool secure = false;
    bool httpOnly = false;
    std::optional<QString> sameSite;

    // Reads one "Set-Cookie" header value. None when it holds no "name=value" pair with a
    // non-empty name. An attribute whose value cannot be read (a Max-Age that is not a whole
    // number, an Expires that is not a date) is left out, as browsers do; a later attribute of
    // the same name replaces an earlier one.
    static std::optional<HttpCookie> parseSetCookie(const QString& header);
    // Every readable cookie of the response's "Set-Cookie" headers, in the order received.
    static QList<HttpCookie> fromResponse(const HttpResponse& response);
    // The value of a "Cookie" request header: "name=value" pairs joined by "; ".
    static QByteArray cookieHeader(const QList<HttpCookie>& cookies);
    // Adds cookies to a list; one with the name of a cookie already there replaces it in place.
    static void merge(QList<HttpCookie>& into, const QList<HttpCookie>& more);

    // Whether the cookie is still to be used at `now`: no Max-Age or a positive one, and no
    // Expires or one after `now`.
    bool isLiveAt(const DateTime& now) const;
    // The cookie written back as a "Set-Cookie" value.
    QString toSetCookieString() const;

    bool operator==(const HttpCookie&) const = default;
};

// Reads a date of a "Expires" attribute the way browsers do (RFC 6265, 5.1.1): the first
// time, day of month, month name and year found among the tokens, in any of the common forms
// ("Wed, 21 Oct 2026 07:28:00 GMT", "Wednesday, 21-Oct-26 07:28:00 GMT", "Wed Oct 21 07:28:00
// 2026"). The date is in UTC; none when a part is missing or out of range.
std::optional<DateTime> parseCookieDate(const QString& text);
