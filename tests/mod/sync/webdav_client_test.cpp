/*
 * Runs WebDavClient against a scripted server and checks both sides: the requests that arrive and
 * the value or exception the caller gets. A test enqueues a reply for a method and path, runs the
 * client's task to its end with runSync, then looks at the result and often at the recorded
 * requests. The server and its record last for one test, so request counts add up within it. The
 * last test needs no server and talks to a port that refuses connections.
 */
#include "common/refused_port.h"
#include "common/qt_print.h"
#include "http/platform_exceptions.h"
#include "mod/sync/webdav_client.h"
#include "model/format_exception.h"
#include "resident_memory.h"
#include "run_sync.h"
#include "test_server.h"
#include "webdav_test_host.h"

#include <gtest/gtest.h>


#include <functional>
#include <iostream>

using namespace std::chrono_literals;

namespace {

// Drops the value of a task, so that calls with different result types fit one std::function
// signature. An exception from the inner task still passes through the co_await.
template <class T>
QCoro::Task<> discardResult(QCoro::Task<T> task)
{
    T result = co_await std::move(task);
    Q_UNUSED(result);
}

// The client against the scripted server, at http://dav.test/dav/.
class WebDavClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against a server that is not up.
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
    }

    WebDavClient client() const
    {
        // The base address has no final slash, yet the requests below arrive under /dav/. User
        // name and password hold non-ASCII characters, so the tests also fix how these are encoded
        // in the authorization header.
        return WebDavClient(QStringLiteral("http://dav.test/dav"), QStringLiteral("学生"), QStringLiteral("密码 pass"));
    }
    void enqueue(const QByteArray& method, const QString& path, ScriptedReply reply)
    {
        server.enqueue(kDavHost, method, path, std::move(reply));
    }
    QStringList requestLines() const
    {
        // One "METHOD path" entry for each request, in the order of the server's record, so a
        // comparison checks order as well as content.
        QStringList lines;
        for (const RecordedRequest& r : server.requests()) {
            lines.append(QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path);
        }
        return lines;
    }

    template <class T>
    WebDavException expectWebDavFailure(QCoro::Task<T> task)
    {
        // Hands the exception back so that the caller can check status and message. Any other
        // exception type is not caught here and fails the test. If nothing is thrown, the failure
        // is recorded and status -1 is returned, which lets the remaining checks run and cannot be
        // mistaken for an HTTP status.
        try {
            runSync(std::move(task));
        } catch (const WebDavException& e) {
            return e;
        }
        ADD_FAILURE() << "no WebDavException";
        return WebDavException(-1, QString());
    }

    TestServer server{QStringList{kDavHost}};
};

TEST_F(WebDavClientTest, PropfindSendsTheExactRequestAndParsesTheReply)
{
    // The caller passes a plain path, "/Miravet/a b报.json". The leading slash adds no empty
    // segment, the inner slash stays a separator, the space becomes %20 and the last character
    // becomes its three UTF-8 bytes, %E6%8A%A5.
    enqueue("PROPFIND", QStringLiteral("/dav/Miravet/a%20b%E6%8A%A5.json"),
            ScriptedReply::text(R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/Miravet/a%20b%E6%8A%A5.json</d:href>)"
                                R"(<d:getetag>"7"</d:getetag></d:response></d:multistatus>)",
                                "application/xml; charset=utf-8", 207));
    WebDavClient c = client();
    const QList<WebDavEntry> entries = runSync(c.propfind(QStringLiteral("/Miravet/a b报.json"), 0));
    ASSERT_EQ(entries.size(), 1);
    // The entry's path is the href without the /dav/ base, and it stays percent-encoded. The etag
    // loses its quotes.
    EXPECT_EQ(entries[0].path(), QStringLiteral("Miravet/a%20b%E6%8A%A5.json"));
    EXPECT_EQ(entries[0].etag(), QStringLiteral("7"));

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& r = server.requests()[0];
    EXPECT_EQ(r.header("authorization"), QByteArray("Basic 5a2m55SfOuWvhueggSBwYXNz"));
    EXPECT_EQ(r.header("depth"), QByteArray("0"));
    EXPECT_EQ(r.header("content-type"), QByteArray("application/xml; charset=utf-8"));
    EXPECT_EQ(r.header("user-agent"), QByteArray("Miravet-WebDAV"));
    // Compared byte for byte, so a change in the properties asked for or in their order shows up
    // here.
    EXPECT_EQ(r.body,
              QByteArray(R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/>)"
                         R"(<d:getlastmodified/><d:getcontentlength/><d:resourcetype/></d:prop></d:propfind>)"));
}

TEST_F(WebDavClientTest, StatusesOfEveryOperation)
{
    WebDavClient c = client();
    const QString limited = QStringLiteral("网盘暂时拒绝了这次请求（多半是限流：短时间内请求太多），过几分钟再试就好");

    // A 503 has a sentence of its own, and the server's text "busy" does not appear in it.
    enqueue("PROPFIND", QStringLiteral("/dav/a"), ScriptedReply::text("busy", "text/plain", 503));
    WebDavException e = expectWebDavFailure(c.propfind(QStringLiteral("a"), 1));
    EXPECT_EQ(e.statusCode(), 503);
    EXPECT_EQ(e.message(), limited);

    // For 507 the server's text is appended after a space. Compare the 500 below, whose text
    // "oops" is left out.
    enqueue("PUT", QStringLiteral("/dav/a"), ScriptedReply::text("quota 已满", "text/plain", 507));
    e = expectWebDavFailure(c.put(QStringLiteral("a"), "12345"));
    EXPECT_EQ(e.statusCode(), 507);
    EXPECT_EQ(e.message(), QStringLiteral("网盘空间不够了 quota 已满"));
    // The caller gave no content type, so this is the default for an upload.
    EXPECT_EQ(server.requests().last().header("content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(server.requests().last().header("content-length"), QByteArray("5"));
    EXPECT_EQ(server.requests().last().body, QByteArray("12345"));

    enqueue("GET", QStringLiteral("/dav/a"), ScriptedReply::text("oops", "text/plain", 500));
    e = expectWebDavFailure(c.get(QStringLiteral("a")));
    EXPECT_EQ(e.statusCode(), 500);
    EXPECT_EQ(e.message(), QStringLiteral("WebDAV 返回 HTTP 500"));

    // For get and stat a 404 is an answer, not an error: the result is nullopt.
    enqueue("GET", QStringLiteral("/dav/gone"), ScriptedReply::text("no", "text/plain", 404));
    EXPECT_EQ(runSync(c.get(QStringLiteral("gone"))), std::nullopt);

    enqueue("PROPFIND", QStringLiteral("/dav/gone"), ScriptedReply::text("no", "text/plain", 404));
    EXPECT_EQ(runSync(c.stat(QStringLiteral("gone"))), std::nullopt);

    // Only 404 turns into an empty stat result; a 401 must throw, or a wrong password would look
    // like a missing file.
    enqueue("PROPFIND", QStringLiteral("/dav/a"), ScriptedReply::text("", "text/plain", 401));
    e = expectWebDavFailure(c.stat(QStringLiteral("a")));
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.message(), QStringLiteral("账号或应用密码不对（注意：多数网盘要用**应用密码**，不是登录密码）"));

    // Removing something that is already gone succeeds, so a removal can be repeated. Other
    // refusals, such as 423, still throw.
    enqueue("DELETE", QStringLiteral("/dav/gone"), ScriptedReply::text("", "text/plain", 404));
    runSync(c.remove(QStringLiteral("gone")));
    enqueue("DELETE", QStringLiteral("/dav/locked"), ScriptedReply::text("", "text/plain", 423));
    e = expectWebDavFailure(c.remove(QStringLiteral("locked")));
    EXPECT_EQ(e.message(), QStringLiteral("WebDAV 返回 HTTP 423"));

    // A PROPFIND answered with a redirect is not followed.
    enqueue("PROPFIND", QStringLiteral("/dav/moved"), ScriptedReply::redirect("/dav/moved/", 301));
    e = expectWebDavFailure(c.propfind(QStringLiteral("moved"), 0));
    EXPECT_EQ(e.statusCode(), 301);
}

TEST_F(WebDavClientTest, EnsureDirectoryGoesLevelByLevel)
{
    WebDavClient c = client();
    // 405 is what MKCOL gives for a directory that exists, so the walk goes on to the next level.
    // The outer slashes of the path add no levels.
    enqueue("MKCOL", QStringLiteral("/dav/Miravet"), ScriptedReply::text("", "text/plain", 405));
    enqueue("MKCOL", QStringLiteral("/dav/Miravet/files"), ScriptedReply::text("", "text/plain", 405));
    runSync(c.ensureDirectory(QStringLiteral("/Miravet/files/")));
    EXPECT_EQ(requestLines(), (QStringList{"MKCOL /dav/Miravet", "MKCOL /dav/Miravet/files"}));
    EXPECT_TRUE(server.requests()[0].body.isEmpty());

    // Redirects pass; an empty path sends nothing.
    enqueue("MKCOL", QStringLiteral("/dav/r"), ScriptedReply::redirect("/dav/r/", 301));
    // The redirect to another host also passes, and no request follows it. The count is 2 from
    // above, 2 here and none for "///", which makes 4.
    enqueue("MKCOL", QStringLiteral("/dav/r/s"), ScriptedReply::redirect("http://elsewhere.test/r/s/", 302));
    runSync(c.ensureDirectory(QStringLiteral("r/s")));
    runSync(c.ensureDirectory(QStringLiteral("///")));
    EXPECT_EQ(server.requests().size(), 4);

    // A refusal on the first level stops there.
    enqueue("MKCOL", QStringLiteral("/dav/ro"), ScriptedReply::text("", "text/plain", 403));
    // Only one more request arrives, so "ro/files" is never tried after "ro" was refused.
    WebDavException e = expectWebDavFailure(c.ensureDirectory(QStringLiteral("ro/files")));
    EXPECT_EQ(e.statusCode(), 403);
    EXPECT_EQ(e.message(), QStringLiteral("账号或应用密码不对，或者没有写权限"));
    EXPECT_EQ(server.requests().size(), 5);

    // 200 is no answer to MKCOL.
    enqueue("MKCOL", QStringLiteral("/dav/odd"), ScriptedReply::text("ok", "text/plain", 200));
    e = expectWebDavFailure(c.ensureDirectory(QStringLiteral("odd")));
    EXPECT_EQ(e.statusCode(), 200);
    EXPECT_EQ(e.message(), QStringLiteral("WebDAV 返回 HTTP 200"));
}

TEST_F(WebDavClientTest, GetFollowsRedirectsOnlyOnItsOwnOrigin)
{
    WebDavClient c = client();
    // The relative Location leads back to the same scheme, host and port. The client follows it
    // and sends the account again on the second request.
    enqueue("GET", QStringLiteral("/dav/a.json"), ScriptedReply::redirect("/dav/b.json", 302));
    enqueue("GET", QStringLiteral("/dav/b.json"), ScriptedReply::text("{}", "application/json"));
    EXPECT_EQ(runSync(c.get(QStringLiteral("a.json"))), QByteArray("{}"));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].header("authorization"), QByteArray("Basic 5a2m55SfOuWvhueggSBwYXNz"));

    // Another port, host or scheme would receive the account: the redirect is the answer.
    const char* elsewhere[] = {"http://dav.test:8081/dav/b.json", "http://evil.test/dav/b.json",
                               "https://dav.test/dav/b.json"};
    for (const char* location : elsewhere) {
        enqueue("GET", QStringLiteral("/dav/a.json"), ScriptedReply::redirect(location, 302));
        const qsizetype before = server.requests().size();
        WebDavException e = expectWebDavFailure(c.get(QStringLiteral("a.json")));
        EXPECT_EQ(e.statusCode(), 302) << location;
        EXPECT_EQ(e.message(), QStringLiteral("WebDAV 返回 HTTP 302"));
        // Exactly one request more means that no second one reached this server, whatever the
        // status says.
        EXPECT_EQ(server.requests().size(), before + 1) << location;
    }
}

TEST_F(WebDavClientTest, TimeOutsAndUndecodableBodiesReachTheCaller)
{
    WebDavClient c = client();
    // The reply is held back for 3 s, longer than both limits, so the call times out whichever of
    // them applies.
    c.setTimeouts(2s, 200ms);
    ScriptedReply late = ScriptedReply::text("late", "text/plain");
    late.delay = 3s;
    enqueue("GET", QStringLiteral("/dav/slow"), late);
    EXPECT_THROW(runSync(c.get(QStringLiteral("slow"))), TimeoutException);
    enqueue("DELETE", QStringLiteral("/dav/slow"), late);
    EXPECT_THROW(runSync(c.remove(QStringLiteral("slow"))), TimeoutException);

    // The bytes ff and fe never occur in UTF-8, so the listing cannot be decoded although 207 is a
    // success.
    enqueue("PROPFIND", QStringLiteral("/dav/bad"),
            ScriptedReply::text(QByteArray("<d:response>\xff\xfe</d:response>"), "application/xml", 207));
    EXPECT_THROW(runSync(c.propfind(QStringLiteral("bad"), 1)), FormatException);
    // The body is decoded before the status is looked at.
    enqueue("PUT", QStringLiteral("/dav/bad"), ScriptedReply::text(QByteArray("\xc3"), "text/plain", 201));
    EXPECT_THROW(runSync(c.put(QStringLiteral("bad"), "x")), FormatException);
}

TEST_F(WebDavClientTest, BodiesWithoutEndFailUnreadWithinTheirLimits)
{
    WebDavClient c = client();
    // Three different limits, one for each kind of reply. Each message names its own limit, which
    // shows that the right one was applied. Even the largest, 2 MiB, stays well below the 8 MiB of
    // growth allowed at the end.
    WebDavClient::BodyLimits limits;
    limits.file = 2 * 1024 * 1024;
    limits.listing = 1024 * 1024;
    limits.other = 64 * 1024;
    c.setBodyLimits(limits);
    struct Case {
        const char* what;
        QByteArray method;
        // The lambdas only build and return a task and are no coroutines themselves, so nothing in
        // the running task refers back to them.
        std::function<QCoro::Task<>(WebDavClient&)> call;
        QString message;
    };
    const Case cases[] = {
        {"GET of a file", "GET", [](WebDavClient& w) { return discardResult(w.get(QStringLiteral("endless"))); },
         QStringLiteral("网盘返回的内容太大（超过 2 MB），没有读取")},
        {"PROPFIND", "PROPFIND",
         [](WebDavClient& w) { return discardResult(w.propfind(QStringLiteral("endless"), 1)); },
         QStringLiteral("网盘返回的内容太大（超过 1 MB），没有读取")},
        {"the reply to a PUT", "PUT", [](WebDavClient& w) { return discardResult(w.put(QStringLiteral("endless"), "x")); },
         QStringLiteral("网盘返回的内容太大（超过 64 KB），没有读取")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // This body never ends by itself; the call can finish only because the client stops
        // reading.
        enqueue(k.method, QStringLiteral("/dav/endless"), ScriptedReply::endless("application/octet-stream"));
        // VmHWM holds the highest resident size so far. If it cannot be reset, an earlier peak
        // could hide in it, so the current size, VmRSS, is read instead.
        const bool peakKept = ResidentMemory::resetPeak();
        const qint64 before = ResidentMemory::statusKiB("VmRSS");
        try {
            runSync(k.call(c));
            ADD_FAILURE() << "no failure";
        } catch (const WebDavException& e) {
            // A refusal in the program's own words, without the address.
            EXPECT_EQ(e.message(), k.message);
        }
        const qint64 peak = ResidentMemory::statusKiB(peakKept ? "VmHWM" : "VmRSS");
        std::cout << "[ " << k.what << " without end ] resident " << ResidentMemory::mib(before) << " MiB before, peak "
                  << ResidentMemory::mib(peak) << " MiB" << std::endl;
        // Sizes are in KiB, so this allows a growth of 8 MiB.
        EXPECT_LT(peak - before, 8 * 1024);
    }
}

TEST(WebDavClientUnreachable, RefusedPortIsStatusZeroOrTheRawFailure)
{
    const RefusedPort refused;
    WebDavClient c(QStringLiteral("http://127.0.0.1:") + QString::number(refused.port()) + QStringLiteral("/dav/"),
                   QStringLiteral("u"), QStringLiteral("p"));
    // get, propfind and put turn a refused connection into a WebDavException with status 0, a
    // value no HTTP reply has. A raw SocketException would leave this loop uncaught and fail the
    // test.
    for (int op = 0; op < 3; ++op) {
        try {
            if (op == 0) {
                runSync(c.get(QStringLiteral("a")));
            } else if (op == 1) {
                runSync(c.propfind(QStringLiteral("a"), 1));
            } else {
                runSync(c.put(QStringLiteral("a"), "x"));
            }
            ADD_FAILURE() << "operation " << op << " succeeded";
        } catch (const WebDavException& e) {
            EXPECT_EQ(e.statusCode(), 0);
            EXPECT_EQ(e.message(), QStringLiteral("连不上：对方拒绝了连接，服务可能没开或端口不对"));
        }
    }
    // remove and ensureDirectory do not translate the failure, so their callers must expect the
    // socket exception itself.
    EXPECT_THROW(runSync(c.remove(QStringLiteral("a"))), SocketException);
    EXPECT_THROW(runSync(c.ensureDirectory(QStringLiteral("a/b"))), SocketException);
}

} // namespace
