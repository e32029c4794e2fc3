/*
 * Checks how HttpCookie reads and writes Set-Cookie text, how parseCookieDate treats the date
 * forms servers send, and how kept cookies are judged live, merged and put into a Cookie header.
 * Nothing here touches the network or the real clock: input is literal text, and the moment for
 * the liveness check is passed in. Parsing is lenient about attributes, dropping those it can't
 * read, but strict about the name, without which there is no cookie.
 */
#include "common/qt_print.h"
#include "http_test_support.h"

#include "http/kvuServices/http_cookie.h"

#include <gtest/gtest.h>

namespace {

// One Set-Cookie text and what it has to parse to; name labels the case in a failure message.
struct CookieCase {
    const char* name;
    const char* header;
    HttpCookie expected;
};

} // namespace

// Values are kept as the server wrote them, without defaults. An attribute that is missing stays
// an empty optional, so later code can tell it from one written blank.
TEST(HttpCookieTest, AttributesAreKeptAsWritten)
{
    auto full = cookie(QStringLiteral("iPlanetDirectoryPro"), QStringLiteral("AQIC5w=="));
    full.domain = QStringLiteral(".kvu.example");
    full.path = QStringLiteral("/");
    full.maxAge = 3600;
    full.expires = DateTime::utc(2026, 10, 21, 7, 28, 0);
    full.secure = true;
    full.httpOnly = true;
    full.sameSite = QStringLiteral("Lax");

    auto bare = cookie(QStringLiteral("JSESSIONID"), QStringLiteral("abc"));
    auto blank = cookie(QStringLiteral("route"), QString());
    // A present but blank attribute is an empty string inside the optional, unlike in bare, where
    // the optional itself is empty.
    blank.domain = QString();
    blank.path = QString();
    auto negative = cookie(QStringLiteral("a"), QStringLiteral("1"));
    negative.maxAge = -1;
    // The pair is split at its first '=', so "a=b=c" gives the name a and the value b=c.
    auto lastWins = cookie(QStringLiteral("a"), QStringLiteral("b=c"));
    lastWins.path = QStringLiteral("/second");
    lastWins.sameSite = QStringLiteral("none");
    auto quoted = cookie(QStringLiteral("q"), QStringLiteral("\"x y\""));

    const CookieCase cases[] = {
        {"every attribute",
         "iPlanetDirectoryPro=AQIC5w==; Domain=.kvu.example; Path=/; Max-Age=3600; "
         "Expires=Wed, 21 Oct 2026 07:28:00 GMT; Secure; HttpOnly; SameSite=Lax",
         full},
        {"attribute names in any case, spaces around", " iPlanetDirectoryPro = AQIC5w== ;domain=.kvu.example;PATH=/;"
         "max-age=3600;EXPIRES=Wed, 21 Oct 2026 07:28:00 GMT;secure;httponly;samesite=Lax", full},
        {"no attributes", "JSESSIONID=abc", bare},
        {"empty value, blank domain and path", "route=; Domain=; Path=", blank},
        {"negative Max-Age is kept", "a=1; Max-Age=-1", negative},
        {"unreadable Max-Age and Expires are left out", "JSESSIONID=abc; Max-Age=1h; Expires=soon", bare},
        {"later attribute replaces earlier, value may hold '='", "a=b=c; Path=/first; SameSite=Strict; Path=/second; SameSite=none",
         lastWins},
        {"quotes stay part of the value", "q=\"x y\"", quoted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = HttpCookie::parseSetCookie(QString::fromUtf8(c.header));
        ASSERT_TRUE(parsed);
        // Fields are compared one by one so that a failure names the field that differs.
        EXPECT_EQ(parsed->name, c.expected.name);
        EXPECT_EQ(parsed->value, c.expected.value);
        EXPECT_EQ(parsed->domain, c.expected.domain);
        EXPECT_EQ(parsed->path, c.expected.path);
        EXPECT_EQ(parsed->maxAge, c.expected.maxAge);
        EXPECT_EQ(parsed->expires, c.expected.expires);
        EXPECT_EQ(parsed->secure, c.expected.secure);
        EXPECT_EQ(parsed->httpOnly, c.expected.httpOnly);
        EXPECT_EQ(parsed->sameSite, c.expected.sameSite);
    }

    // Written back, the cookie reads the same.
    EXPECT_EQ(HttpCookie::parseSetCookie(full.toSetCookieString()), full);
}

// A pair needs an '=' with something other than spaces before it. Attributes after a nameless pair
// don't rescue the header.
TEST(HttpCookieTest, HeadersWithoutANamedPairAreNoCookie)
{
    for (const char* header : {"", "novalue", "=abc", " =abc; Path=/", "; Path=/"})
        EXPECT_FALSE(HttpCookie::parseSetCookie(QString::fromUtf8(header))) << header;
}

TEST(HttpCookieTest, CookieDatesInTheirCommonForms)
{
    // The forms below differ in separators, order, month spelling and digit counts, yet all mean
    // this one moment.
    const DateTime expected = DateTime::utc(2026, 10, 21, 7, 28, 0);
    for (const char* text : {"Wed, 21 Oct 2026 07:28:00 GMT", "Wednesday, 21-Oct-26 07:28:00 GMT",
                             "Wed Oct 21 07:28:00 2026", "21 october 2026 7:28:0", "Wed, 21-Oct-2026 07:28:00 GMT"})
        EXPECT_EQ(parseCookieDate(QString::fromUtf8(text)), expected) << text;

    EXPECT_EQ(parseCookieDate(QStringLiteral("Thu, 01 Jan 1970 00:00:00 GMT")), DateTime::utc(1970, 1, 1));
    // Two-digit years up to 69 fall in this century, so 69 gives 2069 just as 26 gives 2026. The
    // weekday isn't checked: that day is a Tuesday.
    EXPECT_EQ(parseCookieDate(QStringLiteral("Sat, 01 Jan 69 00:00:00 GMT")), DateTime::utc(2069, 1, 1));

    // Refused are a missing time, a day the month doesn't have, hour 24, a year before 1601 and an
    // unknown month. None is rolled over to a nearby valid date.
    for (const char* bad : {"", "tomorrow", "Wed, 21 Oct 2026 GMT", "Wed, 31 Feb 2026 07:28:00 GMT",
                            "Wed, 21 Oct 2026 24:00:00 GMT", "Wed, 21 Oct 1600 07:28:00 GMT", "Wed, 21 Xyz 2026 07:28:00"})
        EXPECT_FALSE(parseCookieDate(QString::fromUtf8(bad))) << bad;
}

TEST(HttpCookieTest, LivenessAndTheCookieHeader)
{
    const DateTime now = DateTime::utc(2026, 1, 1, 12);
    auto c = cookie(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_TRUE(c.isLiveAt(now));
    c.maxAge = 0;
    EXPECT_FALSE(c.isLiveAt(now));
    // Max-Age and Expires must both allow the cookie: one second of Max-Age doesn't help when
    // Expires has been reached. The limit is exclusive, so a cookie that expires exactly now is
    // dead, and one second later it would be live.
    c.maxAge = 1;
    c.expires = now;
    EXPECT_FALSE(c.isLiveAt(now));
    c.expires = now.addSeconds(1);
    EXPECT_TRUE(c.isLiveAt(now));

    QList<HttpCookie> kept{cookie(QStringLiteral("JSESSIONID"), QStringLiteral("s1")),
                           cookie(QStringLiteral("route"), QStringLiteral("r1"))};
    // A cookie with a known name replaces the old one in its place, and a new name goes to the
    // end. JSESSIONID therefore stays first with the value s2, and lang comes last.
    HttpCookie::merge(kept, {cookie(QStringLiteral("JSESSIONID"), QStringLiteral("s2")),
                             cookie(QStringLiteral("lang"), QStringLiteral("zh"))});
    EXPECT_EQ(HttpCookie::cookieHeader(kept), QByteArray("JSESSIONID=s2; route=r1; lang=zh"));
    EXPECT_EQ(HttpCookie::cookieHeader({}), QByteArray());
}
