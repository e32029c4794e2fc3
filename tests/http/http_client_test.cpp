/*
 * Drives HttpClient against a scripted server on the local machine and checks what goes out, what
 * reaches the log and which exception a failure turns into. A fixture test queues replies by host,
 * method and path, runs the client's coroutine to its end with runSync, then looks at
 * server.requests(). Host mappings and the default TLS configuration are set through static
 * functions of HttpClient, so they reach beyond the test that sets them. Log checks read either
 * captured events or the text of the one DiagnosticLogService instance. The exit test starts a
 * separate program, because it is about what is left once the application object has been
 * destroyed.
 */
#include "common/refused_port.h"
#include "../common/test_time_scale.h"
#include "common/qt_print.h"
#include "diagnostic_capture.h"
#include "http_test_support.h"

#include "http/http_client.h"
#include "utils/clock.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/response_utils.h"
#include "services/diagnostic_log_service.h"
#include "run_sync.h"
#include "test_server.h"

#include <QCoroTask>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {


// gtest builds a new fixture for each test, so a reply that one test leaves in the queue can't
// answer a request of the next.
class HttpClientTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test sends requests to hosts that
    // were not mapped.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
    }

    // Blocks until the response header is in, and throws what the coroutine threw. The body may
    // still be under way at that point, which is why callers go on to read the response or discard
    // it.
    HttpResponse send(HttpClient& client, HttpRequest request)
    {
        return runSync(client.send(std::move(request)));
    }

    // Inside the fixture this hides the free failureOf() of http_test_support.h and takes any
    // callable without wrapping it in a std::function. The result is null when fn returns
    // normally; otherwise the exception_ptr keeps the exception alive so its text can be examined
    // after unwinding.
    template <class Fn>
    std::exception_ptr failureOf(Fn&& fn)
    {
        try {
            fn();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // One server stands for all three hosts. down.kvu.test has no scripted reply:
    // TransportFailuresKeepTheirKindNames points that name at a closed port instead.
    TestServer server{{kJw, kCas, QStringLiteral("down.kvu.test")}};
};

} // namespace

// The caller needs the full Location, because the sign-on takes its ticket from there, while the
// log must show the address without it. Both sides are checked on the same response.
TEST_F(HttpClientTest, RedirectIsNotFollowedAndItsTicketIsMasked)
{
    DiagnosticCapture log;
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"),
                   ScriptedReply::redirect("https://jw.kvu.test/sso/callback?ticket=ST-4711-secret"));
    // This reply is bait. A client that followed the redirect would use it up, giving two recorded
    // requests and no pending reply instead of one of each.
    server.enqueue(kJw, "GET", QStringLiteral("/sso/callback"), ScriptedReply::json("{}"));

    HttpClient client;
    client.setLogModule(QStringLiteral("统一身份认证"));
    const HttpResponse r = send(client, HttpRequest::get(QUrl(QStringLiteral("https://cas.kvu.test/cas/login?service=x"))));

    EXPECT_EQ(r.statusCode(), 302);
    EXPECT_EQ(r.header("location"), QStringLiteral("https://jw.kvu.test/sso/callback?ticket=ST-4711-secret"));
    EXPECT_EQ(server.requests().size(), 1) << server.logText().toStdString();
    EXPECT_EQ(server.pendingReplies(), 1);
    EXPECT_EQ(server.requests().first().header("host"), QByteArray("cas.kvu.test"));
    EXPECT_EQ(server.requests().first().query, QStringLiteral("service=x"));

    const auto redirects = log.withOperation(QStringLiteral("redirect"));
    ASSERT_EQ(redirects.size(), 1);
    EXPECT_EQ(redirects.first().module, QStringLiteral("统一身份认证"));
    EXPECT_EQ(redirects.first().statusCode, 302);
    EXPECT_EQ(redirects.first().location, QStringLiteral("https://jw.kvu.test/sso/callback"));
    // The query is cut from the logged request address too: service=x went out on the wire but is
    // absent here.
    EXPECT_EQ(redirects.first().requestUri, QUrl(QStringLiteral("https://cas.kvu.test/cas/login")));
}

// Looks at the finished log text, where the test before looks at the fields of the event. A ticket
// could still slip in while the line is put together.
TEST_F(HttpClientTest, RedirectLineInTheProgramsLogHasNoTicket)
{
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"),
                   ScriptedReply::redirect("https://jw.kvu.test/sso/callback?ticket=ST-0815-secret"));
    HttpClient client;
    client.setLogModule(QStringLiteral("统一身份认证"));
    send(client, HttpRequest::get(QUrl(QStringLiteral("https://cas.kvu.test/cas/login?service=x")))).discard();

    const QString log = DiagnosticLogService::instance().currentText();
    const QStringList lines = log.split(QLatin1Char('\n')).filter(QStringLiteral("operation=redirect"));
    ASSERT_FALSE(lines.isEmpty()) << log.toStdString();
    // The log instance is shared by the tests of this process, so earlier redirect lines may
    // precede this one; the last matching line belongs to the request just sent.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("status=302")));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("location=https://jw.kvu.test/sso/callback"))) << lines.last().toStdString();
    // This searches the whole text, not just the last line, so the ticket number has to be one
    // that no other test uses.
    EXPECT_FALSE(log.contains(QStringLiteral("ST-0815")));
}

namespace {

// Two redirected requests behind one slot of the host, then a validated read: the second
// request waits for the slot, and every line is written after a wait on the event loop.
QCoro::Task<void> twoRedirectsAndARead(HttpClient* client)
{
    // A QCoro task starts running when it is created, so both requests are handed to the client
    // before the first co_await. With one slot per host, the second has to queue behind the first.
    QCoro::Task<HttpResponse> first = client->send(HttpRequest::get(QUrl(QStringLiteral("https://cas.kvu.test/a"))));
    QCoro::Task<HttpResponse> second = client->send(HttpRequest::get(QUrl(QStringLiteral("https://cas.kvu.test/b"))));
    HttpResponse a = co_await std::move(first);
    // The first response is given up before the second is awaited, so an unread body can't keep
    // hold of the only slot.
    a.discard();
    HttpResponse b = co_await std::move(second);
    b.discard();
    const QUrl url(QStringLiteral("https://cas.kvu.test/c"));
    QCoro::Task<HttpResponse> third = client->send(HttpRequest::get(url));
    HttpResponse c = co_await std::move(third);
    const QString label = QStringLiteral("统一身份认证");
    // The read works on c, which lives in this coroutine's frame and therefore has to stay there
    // until the read is finished.
    QCoro::Task<QString> read = readResponseText(c, label, url);
    co_await std::move(read);
}

} // namespace

// The refresh context has to follow the coroutine across suspensions, including the one where a
// request waits for another to free its slot. Three events are expected: a redirect for /a, a
// redirect for /b and the httpResponse of the validated read of /c.
TEST_F(HttpClientTest, LinesWrittenAfterEveryWaitKeepTheRefreshRunOfTheSend)
{
    server.enqueue(kCas, "GET", QStringLiteral("/a"), ScriptedReply::redirect("/x?ticket=ST-1"));
    server.enqueue(kCas, "GET", QStringLiteral("/b"), ScriptedReply::redirect("/y?ticket=ST-2"));
    ScriptedReply slow = ScriptedReply::json("{}");
    slow.delay = 30ms;
    server.enqueue(kCas, "GET", QStringLiteral("/c"), slow);
    // The optionals tell an event written outside any run from one whose context holds an empty
    // id.
    struct Seen {
        QString operation;
        std::optional<QString> refreshId;
        std::optional<RefreshOrigin> origin;
    };
    QList<Seen> seen;
    // Declared after seen and so destroyed before it: the sink refers to seen and must be removed
    // first, also when an ASSERT leaves the test early.
    struct SinkGuard {
        ~SinkGuard() { DiagnosticRecorder::install({}); }
    } guard;
    DiagnosticRecorder::install([&seen](const DiagnosticLogEvent& e) {
        // The context is read while the event is being recorded. Reading it after the run would
        // say nothing about what was current when the line was written.
        const auto context = DiagnosticLogService::instance().currentContext();
        seen.append({e.operation, context ? std::optional(context->refreshId) : std::nullopt,
                     context ? std::optional(context->origin) : std::nullopt});
    });

    HttpClient client;
    client.setMaxRequestsPerHost(1);
    // The lambda is no coroutine itself. It passes a pointer that is copied into the coroutine's
    // frame, so the running task doesn't depend on the lambda's captures.
    std::function<QCoro::Task<void>()> action = [&client] { return twoRedirectsAndARead(&client); };
    runSync(DiagnosticLogService::instance().runRefresh<void>(std::move(action), RefreshOrigin::background));

    // The run is over by now, so its id comes from latestContext() and not from currentContext().
    const auto run = DiagnosticLogService::instance().latestContext();
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(seen.size(), 3);
    for (const Seen& s : seen) {
        // An empty optional is unequal to any id, so an event without a context fails here as
        // well.
        EXPECT_EQ(s.refreshId, run->refreshId) << s.operation.toStdString();
        EXPECT_EQ(s.origin, RefreshOrigin::background) << s.operation.toStdString();
    }
    EXPECT_EQ(seen[0].operation, QStringLiteral("redirect"));
    EXPECT_EQ(seen[1].operation, QStringLiteral("redirect"));
    EXPECT_EQ(seen[2].operation, QStringLiteral("httpResponse"));
}

TEST_F(HttpClientTest, StalledBodyTimesOutWithTheStepsOwnText)
{
    // The body is 202 bytes long and the server stops after 10. The header arrives whole, so
    // send() succeeds with status 200 and the failure has to come from the read.
    ScriptedReply stalled = ScriptedReply::json(QByteArray(200, ' ') + "{}");
    stalled.stallAfterBodyBytes = 10;
    server.enqueue(kJw, "GET", QStringLiteral("/cj"), stalled);

    HttpClient client;
    HttpResponse r = send(client, HttpRequest::get(QUrl(QStringLiteral("http://jw.kvu.test/cj"))));
    EXPECT_EQ(r.statusCode(), 200);

    const auto failure = failureOf([&] { runSync(r.readUtf8(300ms, QStringLiteral("教务网成绩接口：读取响应内容超时"))); });
    ASSERT_TRUE(failure);
    // The full form keeps the message passed to readUtf8(), while the short form swaps it for a
    // general text behind the label.
    EXPECT_EQ(errorTextForm(failure), QStringLiteral("TimeoutException: 教务网成绩接口：读取响应内容超时"));
    EXPECT_EQ(shortErrorText(exceptionFrom(failure, QStringLiteral("教务网成绩接口"))), QStringLiteral("教务网成绩接口：请求超时"));
}

TEST_F(HttpClientTest, SlowResponseHeaderTimesOutWithTheResponseText)
{
    ScriptedReply silent = ScriptedReply::json("{}");
    // A held reply sends nothing until it is released, and this test doesn't release it, so the
    // limit on the response itself runs out.
    silent.held = true;
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"), silent);

    HttpClient client;
    HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("https://cas.kvu.test/cas/login")));
    request.responseTimeout = 300ms;
    request.responseTimeoutMessage = QStringLiteral("CAS service 响应超时");
    const auto failure = failureOf([&] { send(client, request); });
    EXPECT_EQ(errorTextForm(failure), QStringLiteral("TimeoutException: CAS service 响应超时"));
}

TEST_F(HttpClientTest, HttpsTrustsOnlyTheConfiguredAuthority)
{
    server.enqueue(kJw, "GET", QStringLiteral("/a"), ScriptedReply::json(R"({"ok":true})"));
    HttpClient trusting;
    HttpResponse r = send(trusting, HttpRequest::get(QUrl(QStringLiteral("https://jw.kvu.test/a"))));
    EXPECT_EQ(runSync(readResponseText(r, QStringLiteral("教务网"))), QStringLiteral(R"({"ok":true})"));
    EXPECT_EQ(server.requests().last().scheme, QStringLiteral("https"));

    // A client that starts from the system's authorities refuses the test certificate.
    HttpClient::setDefaultSslConfiguration(std::nullopt);
    // This client is built while no default TLS configuration is set. The hosts are mapped again
    // only afterwards, and the handshake must still fail, so that later call must not alter what
    // the client was built with.
    HttpClient strict;
    server.mapHostsIntoClients();
    const auto failure = failureOf([&] { send(strict, HttpRequest::get(QUrl(QStringLiteral("https://jw.kvu.test/a")))); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(errorTextForm(failure).startsWith(QStringLiteral("HandshakeException"))) << errorTextForm(failure).toStdString();
}

// Session cookies are the callers' business: the client reports what a server sets but sends
// nothing back on its own, even where host and path would fit.
TEST_F(HttpClientTest, CookiesAreNeitherKeptNorSentByThemselves)
{
    server.enqueue(kJw, "GET", QStringLiteral("/login"),
                   ScriptedReply::json("{}").withHeader("Set-Cookie", "JSESSIONID=abc; Path=/").withHeader("Set-Cookie", "route=r1; Path=/"));
    server.enqueue(kJw, "GET", QStringLiteral("/data"), ScriptedReply::json("{}"));
    server.enqueue(kJw, "GET", QStringLiteral("/data"), ScriptedReply::json("{}"));

    HttpClient client;
    HttpResponse login = send(client, HttpRequest::get(QUrl(QStringLiteral("http://jw.kvu.test/login"))));
    // Repeated headers come back as separate values in the order sent. Joined into one string they
    // would be hard to split, since a cookie date may hold a comma.
    EXPECT_EQ(login.headerValues("set-cookie"),
              (QStringList{QStringLiteral("JSESSIONID=abc; Path=/"), QStringLiteral("route=r1; Path=/")}));
    login.discard();

    send(client, HttpRequest::get(QUrl(QStringLiteral("http://jw.kvu.test/data")))).discard();
    EXPECT_FALSE(server.requests().last().header("cookie"));

    HttpRequest named = HttpRequest::get(QUrl(QStringLiteral("http://jw.kvu.test/data")));
    named.setHeader("Cookie", "JSESSIONID=abc");
    send(client, named).discard();
    EXPECT_EQ(server.requests().last().header("cookie"), QByteArray("JSESSIONID=abc"));
}

// Runs on manual time, so the limits are checked without real waiting. Five requests with two
// slots go out in waves, which makes the totals 2, 4 and 5.
TEST_F(HttpClientTest, RequestsBeyondTheHostCapWaitUnsentAndDoNotTimeOut)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    // Destroyed before timers, because it is declared later. The installed pointer must be reset
    // while the object it points to still exists.
    struct TimersGuard {
        ~TimersGuard() { TimerSource::install(nullptr); }
    } timersGuard;

    constexpr int count = 5;
    for (int i = 0; i < count; ++i) {
        ScriptedReply held = ScriptedReply::json("{}");
        held.held = true;
        server.enqueue(kJw, "GET", QStringLiteral("/slow"), held);
    }
    HttpClient client;
    client.setMaxRequestsPerHost(2);

    // Each request may wait 400 ms for its own response. The server answers the requests it has
    // when told, 300 ms after they came: the third and fourth wait 300 ms for a slot and the fifth
    // 600 ms, which holds only if each wait starts when the request is sent.
    auto one = [&client]() -> QCoro::Task<int> {
        HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("http://jw.kvu.test/slow")));
        request.responseTimeout = 400ms;
        HttpResponse r = co_await client.send(request);
        co_await r.readBytes(1s, QStringLiteral("读取超时"));
        co_return r.statusCode();
    };
    // The coroutine reaches client through the closure object and not through a copy, so `one` is
    // a named local declared before the tasks and outlives them.
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(one());
    for (const qsizetype sent : {2, 4, 5}) {
        // Manual time moves only after the server has the wave. The last request goes out at 600
        // ms and is answered at 900 ms, far past a 400 ms limit counted from the call to send().
        ASSERT_TRUE(spinUntil([&] { return server.requests().size() >= sent; })) << server.requests().size();
        // No more went out than there were free slots: the others wait for an answer.
        EXPECT_EQ(server.requests().size(), sent);
        timers.advance(300ms);
        server.releaseHeldReplies();
    }
    // runSync throws a task's exception, so a request that timed out while queued would surface
    // here.
    for (auto& task : tasks)
        EXPECT_EQ(runSync(std::move(task)), 200);
    ASSERT_EQ(server.requests().size(), count);
}

TEST_F(HttpClientTest, TransportFailuresKeepTheirKindNames)
{
    // Kept as a named object for the whole test and not as a temporary, since the requests below
    // depend on this port refusing connections.
    const RefusedPort down;
    const quint16 closedPort = down.port();
    HttpClient::mapHost(QStringLiteral("down.kvu.test"), {QStringLiteral("127.0.0.1"), closedPort, closedPort});

    HttpClient client;
    const auto refused = failureOf([&] { send(client, HttpRequest::get(QUrl(QStringLiteral("http://down.kvu.test/x")))); });
    // Only the beginning is compared; the rest of the text comes from the layers below.
    EXPECT_TRUE(errorTextForm(refused).startsWith(QStringLiteral("SocketException: Connection refused")))
        << errorTextForm(refused).toStdString();
    EXPECT_EQ(shortErrorText(exceptionFrom(refused, QStringLiteral("教务网考试接口"))), QStringLiteral("教务网考试接口：网络连接失败"));

    // Two tries use two hang-ups. The third is a spare, so one try more would meet the same
    // failure and not an unscripted request.
    ScriptedReply hangUp;
    hangUp.closeWithoutReply = true;
    // The network layer sends a request again once when a fresh connection closes unanswered.
    for (int i = 0; i < 3; ++i)
        server.enqueue(kJw, "POST", QStringLiteral("/cj"), hangUp);
    const auto closed = failureOf([&] {
        send(client, HttpRequest::post(QUrl(QStringLiteral("http://jw.kvu.test/cj")), "a=1", "application/x-www-form-urlencoded"));
    });
    EXPECT_TRUE(errorTextForm(closed).startsWith(QStringLiteral("HttpException"))) << errorTextForm(closed).toStdString();
    // Whichever try came last, it carried the whole form: sending again must not lose the body of
    // a POST.
    EXPECT_EQ(server.requests().last().body, QByteArray("a=1"));
}

// A program that quits while a request is on the wire, held by a coroutine that never resumes,
// has stopped the client's network thread by the time its application object is gone. Left
// running, that thread went on using the network library while it was torn down.
TEST(HttpClientExit, NoNetworkThreadOutlivesTheApplication)
{
    QProcess probe;
    probe.start(QStringLiteral(MIRAVET_HTTP_EXIT_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(stateWaitMs()));
    const std::string errors = probe.readAllStandardError().toStdString();
    // An exit code has meaning only after a normal exit, so the way the probe ended is checked
    // first.
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
    // The probe returns 2 when its server can't listen and 3 when the request doesn't arrive. In
    // both cases it prints no count, so the output is worth reading only after 0.
    ASSERT_EQ(probe.exitCode(), 0) << errors;
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray("0"));
}

TEST_F(HttpClientTest, ReadResponseTextValidatesAndLogs)
{
    DiagnosticCapture log;
    // The server answers with status 200 and a page asking the user to sign in. Only the content
    // shows that the session is over, so a status check alone would let it pass.
    server.enqueue(kJw, "GET", QStringLiteral("/cj"), ScriptedReply::text("<html>请先登录</html>", "text/html"));
    HttpClient client;
    const QUrl uri(QStringLiteral("http://jw.kvu.test/cj?ticket=ST-1"));
    HttpResponse r = send(client, HttpRequest::get(uri));
    const auto failure = failureOf([&] { runSync(readResponseText(r, QStringLiteral("教务网成绩接口"), uri, true)); });
    EXPECT_EQ(shortErrorText(failure), QStringLiteral("教务网成绩接口：登录态已失效"));
    const auto lines = log.withOperation(QStringLiteral("httpResponse"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().durationMs.has_value());
    // This is the `true` passed as the last argument of readResponseText() above.
    EXPECT_TRUE(lines.first().relogged);

    // The byte 0xff can't occur in UTF-8. The read has to fail on it and not put a replacement
    // character into the data.
    ScriptedReply bad = ScriptedReply::json("{\"a\":\"\xff\"}");
    server.enqueue(kJw, "GET", QStringLiteral("/bad"), bad);
    HttpResponse badReply = send(client, HttpRequest::get(QUrl(QStringLiteral("http://jw.kvu.test/bad"))));
    const auto malformed = failureOf([&] { runSync(readResponseBody(badReply, QStringLiteral("作业"))); });
    EXPECT_TRUE(errorTextForm(malformed).startsWith(QStringLiteral("FormatException"))) << errorTextForm(malformed).toStdString();
}
