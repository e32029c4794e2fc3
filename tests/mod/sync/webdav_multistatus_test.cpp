/*
 * Checks how WebDAV listings become entries and how addresses and versions are worked out from
 * them. Recorded server replies and small hand-built XML texts go through
 * WebDavClient::parseMultiStatus, while the path and date readers of WebDavMultiStatus are also
 * called directly with tables of inputs. What the reader gives for path, tag, time and size then
 * decides an entry's fingerprint and whether its version is settled. The tests share the builders
 * below and one fixed moment, and none depends on another having run.
 */
#include "common/qt_print.h"
#include "common/test_support.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_multistatus.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// A file that cannot be opened only records a failure here, since gtest's ASSERT macros cannot be
// used in a function that returns a value. The text is then empty and the caller's check on the
// number of entries stops the test.
QString multistatusFixture(const QString& name)
{
    QFile f(fixturePath(QStringLiteral("webdav/") + name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Both arguments go in as raw markup, so props can hold whole elements and an href must already be
// fit for XML. The propstat carries no status line, and its properties are still expected to
// count.
QString response(const QString& href, const QString& props = QString())
{
    return QStringLiteral("<d:response><d:href>") + href + QStringLiteral("</d:href><d:propstat><d:prop>") + props +
           QStringLiteral("</d:prop></d:propstat></d:response>");
}

// Declares only the lower-case "d" prefix. Tests that use another prefix, or none, do so without
// declaring it.
QString multistatus(const QString& responses)
{
    return QStringLiteral(R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)") + responses +
           QStringLiteral("</d:multistatus>");
}

// The one moment that the recorded listings and the differing date notations below must all come
// to, in UTC.
const DateTime kNov6 = DateTime::utc(1994, 11, 6, 8, 49, 37);

} // namespace

// One listing of Miravet/ (the folder, "a b报.json" of 11 bytes, the folder "devices") as each
// server wrote it.
struct RecordedListing {
    // Name under the webdav fixtures. The part before the first underscore also names the test, so
    // it must be unique among the rows and hold only letters and digits.
    const char* file;
    // The address the listing was asked for; its path is cut from each href, which is why the rows
    // can differ here and still give the same entry paths.
    const char* base;
    QString fileEtag;
    // An empty string means that a tag element was there but held nothing; nullopt would mean no
    // tag at all. The two do not compare equal.
    std::optional<QString> folderEtag;
    std::optional<std::int64_t> folderSize;
    // The folder's tag where it has a non-empty one, otherwise its time and size joined by a
    // colon, with "-" for a size that is not known.
    QString folderFingerprint;
    // Rows leave this out when the file carries the shared moment; the Apache row sets it because
    // its file has a time of its own.
    DateTime fileModified = kNov6;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// RecordedListing. Without it a failing row would be printed as raw bytes.
void PrintTo(const RecordedListing& listing, std::ostream* os)
{
    *os << listing.file;
}

class RecordedListingTest : public ::testing::TestWithParam<RecordedListing> {};

TEST_P(RecordedListingTest, GivesTheSameEntriesWhateverTheServersDialect)
{
    const RecordedListing& c = GetParam();
    const QList<WebDavEntry> entries = WebDavClient::parseMultiStatus(multistatusFixture(QString::fromLatin1(c.file)),
                                                                      QString::fromLatin1(c.base));
    // Must stop the test on a wrong count, because the lines below index the list without looking.
    ASSERT_EQ(entries.size(), 3);

    // The entries are expected in this order: the listed folder itself first, then its children.
    // Folder paths keep their closing slash.
    EXPECT_EQ(entries[0].path(), QStringLiteral("Miravet/"));
    EXPECT_TRUE(entries[0].isDir());
    EXPECT_EQ(entries[0].etag(), c.folderEtag);
    EXPECT_EQ(entries[0].size(), c.folderSize);
    EXPECT_EQ(entries[0].lastModified(), kNov6);
    EXPECT_EQ(entries[0].fingerprint(), c.folderFingerprint);

    // Lower- or upper-case escapes alike give one encoded path.
    EXPECT_EQ(entries[1].path(), QStringLiteral("Miravet/a%20b%E6%8A%A5.json"));
    EXPECT_FALSE(entries[1].isDir());
    EXPECT_EQ(entries[1].etag(), c.fileEtag);
    EXPECT_EQ(entries[1].size(), 11);
    EXPECT_EQ(entries[1].lastModified(), c.fileModified);
    // A non-empty tag alone is the fingerprint, the "W/" of a weak one included, so time and size
    // play no part here.
    EXPECT_EQ(entries[1].fingerprint(), c.fileEtag);

    EXPECT_EQ(entries[2].path(), QStringLiteral("Miravet/devices/"));
    EXPECT_TRUE(entries[2].isDir());
}

// The last argument names each instance after its server: "lighttpd_depth1.xml" is cut at the
// first underscore and gives "lighttpd". gtest refuses duplicate names and names with dots.
INSTANTIATE_TEST_SUITE_P(
    Servers, RecordedListingTest,
    ::testing::Values(
        // "D:" prefixes, strong tags, a size for folders too.
        RecordedListing{"lighttpd_depth1.xml", "http://127.0.0.1:8080/dav/", QStringLiteral("2580754271"),
                        QStringLiteral("563031902"), 4096, QStringLiteral("563031902")},
        // "lp1:" prefixes, a weak tag (a file written within the second), lower-case escapes, a
        // self-closed length in a 404 propstat.
        RecordedListing{"apache_depth1.xml", "http://127.0.0.1:8080/dav/", QStringLiteral("W/b-6629af0423ff6"),
                        QStringLiteral("1000-2c9253feeaa40"), std::nullopt, QStringLiteral("1000-2c9253feeaa40"),
                        DateTime::utc(2026, 12, 14, 16, 57, 35)},
        // Empty tag and length elements in a 404 propstat; the collection declares its namespace.
        RecordedListing{"rclone_depth1.xml", "http://127.0.0.1:8080/", QStringLiteral("ae1b981bc490a00b"),
                        QString(), std::nullopt, QStringLiteral("1994-11-06T08:49:37.000Z:-")}),
    [](const auto& info) { return QString::fromLatin1(info.param.file).section(QLatin1Char('_'), 0, 0).toStdString(); });

// An href is trimmed, loses scheme and host, has its dot segments resolved and its escapes made
// uniform, and then loses the base path. So "  /dav/Miravet/./x/../meta.json " becomes
// "/dav/Miravet/meta.json" and then "Miravet/meta.json". The host is not compared, so another host
// and port give the same path. "/dav" lacks the slash that ends the base path and therefore counts
// as outside it.
TEST(MultiStatus, HrefFormsOfOneFileGiveOnePath)
{
    const QString base = QStringLiteral("https://host/dav/");
    const struct {
        const char* href;
        const char* path;
    } cases[] = {
        {"https://host/dav/Miravet/meta.json", "Miravet/meta.json"},
        {"http://other:8443/dav/Miravet/meta.json", "Miravet/meta.json"},
        {"/dav/Miravet/meta.json", "Miravet/meta.json"},
        {"Miravet/meta.json", "Miravet/meta.json"},
        {"  /dav/Miravet/./x/../meta.json ", "Miravet/meta.json"},
        {"/dav/Miravet/a%20b%e6%8a%a5.json", "Miravet/a%20b%E6%8A%A5.json"},
        {"/dav/Miravet/a b报.json", "Miravet/a%20b%E6%8A%A5.json"},
        // A "?" or "#" in a name is part of the name.
        {"/dav/Miravet/q%3Fx%23y.json", "Miravet/q%3Fx%23y.json"},
        {"https://host/dav/", ""},
        {"/dav/", ""},
        {"", ""},
        // Outside the base folder: the whole path without its leading slashes.
        {"/elsewhere/f.json", "elsewhere/f.json"},
        {"/dav", "dav"},
    };
    for (const auto& c : cases) {
        // The tables hold a Chinese character as UTF-8 bytes, which fromLatin1 would turn into
        // several wrong characters.
        EXPECT_EQ(WebDavMultiStatus::pathFromHref(QString::fromUtf8(c.href), base), QString::fromUtf8(c.path))
            << c.href;
    }
    // A base address with escapes of its own.
    EXPECT_EQ(WebDavMultiStatus::pathFromHref(QStringLiteral("/my%20dav/f.json"), QStringLiteral("https://h/my dav/")),
              QStringLiteral("f.json"));
}

TEST(MultiStatus, PrefixesElementsAndFingerprints)
{
    const QString base = QStringLiteral("https://host/dav/");
    // A self-closed tag counts as no tag, and the spaces around the length must not keep it from
    // being read as 12.
    const QString props = QStringLiteral(
        "<d:getetag/><d:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</d:getlastmodified>"
        "<d:getcontentlength> 12 </d:getcontentlength>");
    const QList<WebDavEntry> prefixed = WebDavClient::parseMultiStatus(multistatus(response("/dav/a.json", props)), base);
    QString bare = multistatus(response("/dav/a.json", props));
    // Takes the prefix off opening and closing tags alike. The declaration xmlns:d="DAV:"
    // survives, since there the "d" is followed by "=" and the match is case-sensitive.
    bare.replace(QStringLiteral("d:"), QString());
    const QList<WebDavEntry> plain = WebDavClient::parseMultiStatus(bare, base);

    ASSERT_EQ(prefixed.size(), 1);
    EXPECT_EQ(prefixed, plain);
    EXPECT_EQ(prefixed[0].etag(), std::nullopt);
    // With no tag the fingerprint falls back to the time in ISO form with milliseconds, a colon
    // and the size.
    EXPECT_EQ(prefixed[0].fingerprint(), QStringLiteral("1994-11-06T08:49:37.000Z:12"));
    EXPECT_EQ(prefixed[0].toString(), QStringLiteral("WebDavEntry(a.json, 1994-11-06T08:49:37.000Z:12, dir=false)"));

    // Element names are matched in their own case: D:HREF is no href, and the element is skipped.
    const QString upper = multistatus(QStringLiteral("<D:response><D:HREF>/dav/x</D:HREF></D:response>") +
                                      response(QStringLiteral("/dav/y")));
    const QList<WebDavEntry> onlyY = WebDavClient::parseMultiStatus(upper, base);
    ASSERT_EQ(onlyY.size(), 1);
    EXPECT_EQ(onlyY[0].path(), QStringLiteral("y"));
    // Neither time nor size was given, so each half of the fallback is a dash.
    EXPECT_EQ(onlyY[0].fingerprint(), QStringLiteral("-:-"));

    // Nothing that looks like a response element: no entries, no failure.
    EXPECT_TRUE(WebDavClient::parseMultiStatus(QStringLiteral("<html>503</html>"), base).isEmpty());
    // A reply cut off inside its first href must not yield a half-read entry.
    EXPECT_TRUE(WebDavClient::parseMultiStatus(QStringLiteral("<d:response><d:href>/a"), base).isEmpty());
}

// The two-digit year 94 is read as 1994. An offset other than GMT is refused rather than
// converted, and 31 February is refused rather than moved into March; a wrong time would be worse
// than none, because it goes into the fingerprint.
TEST(MultiStatus, DatesInEveryHttpFormThenIso)
{
    const struct {
        const char* text;
        std::optional<DateTime> expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNov6},
        {"Sun Nov  6 08:49:37 1994", kNov6},
        {"1994-11-06T08:49:37Z", kNov6},
        {"1994-11-06T08:49:37.000Z", kNov6},
        {"Sun, 06 Nov 1994 08:49:37 +0800", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebDavMultiStatus::parseDate(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
    // Property values that cannot be read leave their field empty but do not cost the entry. "12
    // kB" is not taken as 12, and a tag of two bare quotes becomes an empty string.
    const QList<WebDavEntry> odd = WebDavClient::parseMultiStatus(
        multistatus(response("/dav/f", "<d:getlastmodified>soon</d:getlastmodified><d:getcontentlength>12 kB"
                                       "</d:getcontentlength><d:getetag>\"\"</d:getetag>")),
        QStringLiteral("https://host/dav/"));
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].lastModified(), std::nullopt);
    EXPECT_EQ(odd[0].size(), std::nullopt);
    EXPECT_EQ(odd[0].etag(), QString());
    // An empty tag does not serve as a fingerprint, so the fallback is used just as if there were
    // no tag.
    EXPECT_EQ(odd[0].fingerprint(), QStringLiteral("-:-"));
}

TEST(WebDavAddress, BaseAndRequestAddresses)
{
    const struct {
        const char* typed;
        const char* base;
    } cases[] = {
        {"  host/dav \t", "https://host/dav/"},
        {"http://host/dav", "http://host/dav/"},
        {"HTTPS://host/dav/", "HTTPS://host/dav/"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The base address is trimmed and gets a closing slash if it lacks one, while the case of
        // the scheme is kept. Blank input stays empty instead of becoming a lone slash.
        EXPECT_EQ(WebDavClient(QString::fromLatin1(c.typed), QStringLiteral(" u "), QStringLiteral(" p ")).baseUrl(),
                  QString::fromLatin1(c.base))
            << c.typed;
    }
    const WebDavClient client(QStringLiteral("https://host/dav/"), QStringLiteral(" u "), QStringLiteral(" p "));
    // The user name loses its outer spaces but the password keeps them, since a space can be part
    // of a password.
    EXPECT_EQ(client.username(), QStringLiteral("u"));
    EXPECT_EQ(client.password(), QStringLiteral(" p "));
    // Empty segments vanish, so doubled, leading and closing slashes do not reach the address.
    EXPECT_EQ(client.uriOf(QStringLiteral("//Miravet//files/")), QStringLiteral("https://host/dav/Miravet/files"));
    EXPECT_EQ(client.uriOf(QStringLiteral("Miravet/devices/a b.json")),
              QStringLiteral("https://host/dav/Miravet/devices/a%20b.json"));
    // Each segment is encoded by itself. A bare "#" or "?" would end the path and start a fragment
    // or a query, and a bare "%" would be read as the start of an escape.
    EXPECT_EQ(client.uriOf(QStringLiteral("a b报#?%&+.json")),
              QStringLiteral("https://host/dav/a%20b%E6%8A%A5%23%3F%25%26%2B.json"));
    EXPECT_EQ(client.uriOf(QStringLiteral("it's (1)!~*.json")), QStringLiteral("https://host/dav/it's%20(1)!~*.json"));
    EXPECT_EQ(client.uriOf(QString()), QStringLiteral("https://host/dav/"));
}

// A version names one content for good once no later write can look the same: a firm tag at
// once; a weak tag or a modification time (whole seconds) once the server's clock, as its reply
// tells it, has left the second of the write.
TEST(MultiStatus, VersionsSettleOnceTheirSecondHasPassed)
{
    const DateTime written = DateTime::utc(2026, 12, 16, 9, 0, 0);
    const struct {
        const char* what;
        std::optional<QString> etag;
        std::optional<DateTime> lastModified;
        // The server's own time as told with its reply, or nullopt if it told none; without it a
        // weak tag or a time cannot settle.
        std::optional<DateTime> servedAt;
        bool settled;
    } cases[] = {
        {"a firm tag", QStringLiteral("abc"), written, written, true},
        {"a firm tag, no time told", QStringLiteral("abc"), std::nullopt, std::nullopt, true},
        {"a weak tag in its second", QStringLiteral("W/abc"), written, written, false},
        {"a weak tag a second on", QStringLiteral("W/abc"), written, written.addSeconds(1), true},
        {"a time in its second", std::nullopt, written, written, false},
        {"an empty tag in its second", QString(), written, written, false},
        {"a time a second on", std::nullopt, written, written.addSeconds(1), true},
        {"a time read before it (another clock)", std::nullopt, written, written.addSeconds(-5), false},
        {"a time, the server's clock unknown", std::nullopt, written, std::nullopt, false},
        {"no time at all", std::nullopt, std::nullopt, written.addSeconds(9), false},
    };
    for (const auto& c : cases) {
        // Path, size and kind stay the same throughout, so only the tag and the two times can
        // decide the outcome.
        const WebDavEntry entry(QStringLiteral("Miravet/bundle.json"), c.etag, c.lastModified, 12, false);
        EXPECT_EQ(entry.isSettled(c.servedAt), c.settled) << c.what;
    }
}
