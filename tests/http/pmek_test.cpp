/*
 * Runs Pmek against a fake sign-on host and a fake academic site that share one local TestServer,
 * and checks both its results and the requests it sends. PmekTest gets a sign-on cookie through
 * KvuAm, trades it in pmek.login for the site's two session cookies and then runs queries on a
 * manual clock; PmekCacheTest adds a database of cached pages. PermitTest works without a server
 * and steps manual timers to see when _withSitePermit lets actions start. The host names, clock,
 * timer source, captcha prompt and startup flag are process-wide, so they are put back when a test
 * ends.
 */
#include "common/qt_print.h"
#include "common/test_support.h"
#include "diagnostic_capture.h"
#include "http_test_support.h"

#include "database/db_test_env.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/pmek.h"
#include "http/kvu_hosts.h"
#include "http/timetable_fetch_policy.h"
#include "services/refresh_diagnostic_context.h"
#include "services/startup_refresh_running.h"
#include "utils/clock.h"
#include "fake_cas.h"
#include "fake_jwxt.h"
#include "run_sync.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kPmekPassword = QStringLiteral("secret-1");
// The year and term are part of the label, so it fits only the tests that ask for 2024-2025 and
// 1|秋.
const QString kTimetableLabel = QStringLiteral("教务网课表接口（学年 2024-2025，学期 1|秋，请求类型 课表）");

// The course cell packs its fields between <br> marks, and the first one becomes the session's
// name.
const QByteArray kSessionRow = R"({"kcb":"高等数学<br>x<br>张老师<br>一教101zwf","xqj":1,"djj":1,"skcd":2,"xxq":"秋","sfqd":"1"})";
const QByteArray kGradeRow = R"({"xkkh":"(2024-2025-1)-MATH101-01","kcmc":"高等数学","xf":"4","cj":"90","jd":"4.0"})";

// The class name and message of a failure of our family.
std::pair<QString, QString> described(const std::exception_ptr& error)
{
    // Rethrowing is the way to learn the class behind an exception_ptr. The pointer must hold an
    // exception, since rethrowing a null one is undefined. Derived classes are caught through the
    // base and still report their own typeName, for example LoginExpiredException.
    try {
        std::rethrow_exception(error);
    } catch (const ExceptionWithMessage& e) {
        return {e.typeName(), e.message()};
    } catch (...) {
        return {QStringLiteral("other"), shortErrorText(error)};
    }
}

// GoogleTest builds this fixture anew for each test, so the numbers in tickets and cookies, such
// as ST-1-cas and J1, start over and the tests can name them literally.
class PmekTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // its server.
        ASSERT_TRUE(serverUp);
        // Both names are read before they are replaced, because TearDown has to hand the former
        // values back to the process.
        savedIdentity = KvuHosts::identityHost();
        savedAcademic = KvuHosts::academicHost();
        KvuHosts::setIdentityHost(kCas);
        KvuHosts::setAcademicHost(kJw);
        cas.addAccount(kUser, kPmekPassword);
        Clock::install(&clock);
        // The prompt captures this fixture, which is why TearDown clears it. The refresher is
        // ignored: these tests do not ask for a new image from within the dialog.
        Pmek::setCaptchaPrompt([this](QByteArray image, Pmek::Refresher) { return answerCaptcha(image); });
    }
    void TearDown() override
    {
        Pmek::setCaptchaPrompt({});
        setStartupRefreshRunning(false);
        Clock::install(nullptr);
        KvuHosts::setIdentityHost(savedIdentity);
        KvuHosts::setAcademicHost(savedAcademic);
        // The sign-on cookie is cached by user name outside the fixture. Left there, it could
        // serve the next test's sign-on, and the tests that count requests or expect a first
        // ticket would go wrong.
        runSync(KvuAm::clearCachedSsoCookie(kUser));
    }

    // Takes the place of the captcha dialog. Each image is kept so that a test can count the
    // dialogs shown, and an empty captchaAnswer stands for a dialog that was cancelled.
    QCoro::Task<std::optional<QString>> answerCaptcha(QByteArray image)
    {
        images << image;
        // A copy: co_return of a member would move it out.
        std::optional<QString> answer = captchaAnswer;
        co_return answer;
    }

    // Kept apart from signIn because some tests need the cookie without a site session, or need a
    // second cookie from another client.
    HttpCookie signOn(HttpClient& on)
    {
        return runSync(KvuAm::getSsoCookie(on, kUser, kPmekPassword));
    }
    void signIn()
    {
        sso = signOn(client);
        EXPECT_TRUE(runSync(pmek.login(client, sso)));
    }
    // Each call a second later than the last, so the site permit never makes a test wait.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        // A QCoro::Task starts running when its function is called, so the task passed in is
        // already under way here. The second added now separates it from the next call, well above
        // the 300 ms that the permit asks between foreground starts.
        clock.advance(1s);
        return runSync(std::move(task));
    }
    QList<RecordedRequest> requestsTo(const QString& path) const
    {
        // Matches the path alone, whatever the host or method, and keeps the order of arrival, so
        // last() is the newest request. The result is a copy and stays as it was when more
        // requests come in.
        QList<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out << r;
        return out;
    }

    // Returns the outcome and leaves the check to SetUp, since it runs while the members are being
    // initialised and the ASSERT macros work only in functions that return void.
    static bool startAndMap(TestServer& server)
    {
        const bool up = server.start();
        server.mapHostsIntoClients();
        return up;
    }

    // One server answers for both hosts. Members are built in the order written, so the server has
    // to come before serverUp, the fakes and the client, and cas before jw, which is built with
    // it.
    TestServer server{{kCas, kJw}};
    // Before the client, which takes the server's authority when it is made.
    bool serverUp = startAndMap(server);
    FakeCas cas{server, kCas};
    FakeJwxt jw{server, kJw, kCas, cas};
    // The date lies in the academic year 2024-2025. The tests rely on that: 2022-2023 counts as a
    // past year, and an empty timetable is stamped 2025-03-04.
    ManualClock clock{DateTime::local(2025, 3, 4, 8, 0)};
    HttpClient client;
    Pmek pmek;
    HttpCookie sso;
    QString savedIdentity;
    QString savedAcademic;
    QList<QByteArray> images;
    // The blanks around the code are there to be removed: the request has to carry
    // captcha_value=ab12.
    std::optional<QString> captchaAnswer = QStringLiteral(" ab12 ");
};

// A store of cached pages on a scratch folder.
class PmekCacheTest : public PmekTest {
protected:
    void SetUp() override
    {
        // The base goes first, as it saves the host names and installs the clock. Pmek then gets a
        // plain pointer to the database, which the store owns; plain PmekTest cases leave it unset
        // and so run without a cache.
        PmekTest::SetUp();
        db = &store.start();
        pmek.db = db;
    }
    // Waits for the write to finish, so a test can rely on the page being stored before its query
    // starts.
    void put(const QString& key, const QString& text) { runTask(db->setCachedWebPage(key, text)); }
    std::optional<QString> stored(const QString& key) const { return db->getCachedWebPage(key); }
    // Lets the cache writes that a query starts and does not wait for finish.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    DbRun store;
    DatabaseHelper* db = nullptr;
};

} // namespace

TEST_F(PmekTest, TheServiceLoginRequestByRequest)
{
    signIn();
    // Sign-on takes requests 0 to 2 and the service login the two after them. The check is fatal
    // because entries 3 and 4 are read next.
    ASSERT_EQ(server.requests().size(), 5) << server.logText().toStdString();
    // The local name hides the fixture's fake of the same name for the rest of this test.
    const RecordedRequest& cas = server.requests()[3];
    EXPECT_EQ(cas.host, kCas);
    EXPECT_EQ(cas.path, QStringLiteral("/cas/login"));
    EXPECT_EQ(cas.query, QStringLiteral("service=https%3A%2F%2Fjw.kvu.test%2Fjwglxt%2Fxtgl%2Flogin_ssologin.html"));
    EXPECT_EQ(cas.header("cookie"), QByteArray("iPlanetDirectoryPro=TGT-1-cas"));
    const RecordedRequest& landing = server.requests()[4];
    EXPECT_EQ(landing.scheme, QStringLiteral("https"));
    EXPECT_EQ(landing.host, kJw);
    EXPECT_EQ(landing.path, FakeJwxt::kLandingPath);
    EXPECT_EQ(landing.query, QStringLiteral("ticket=ST-1-cas"));
    // The landing page is asked with the ticket alone; neither the sign-on cookie nor an old
    // session cookie goes along.
    EXPECT_FALSE(landing.header("cookie"));
    EXPECT_TRUE(pmek.hasSession());
    EXPECT_EQ(pmek.loginCount(), 1);

    // A query sends the five headers and exactly the two session cookies.
    const auto grades = run(pmek.getTranscript(client));
    // Query results are pairs: item1 holds the failure, null on success, and item2 the data.
    EXPECT_FALSE(grades.item1);
    const RecordedRequest& query = server.requests().last();
    EXPECT_EQ(query.method, QByteArray("POST"));
    EXPECT_EQ(query.path, FakeJwxt::kTranscriptPath);
    EXPECT_EQ(query.query, QStringLiteral("doType=query&queryModel.showCount=5000"));
    EXPECT_EQ(query.header("cookie"), QByteArray("JSESSIONID=J1; route=R1"));
    EXPECT_EQ(query.header("referer"), QByteArray("https://jw.kvu.test/jwglxt/xtgl/index_initMenu.html"));
    EXPECT_EQ(query.header("connection"), QByteArray("close"));
    EXPECT_EQ(query.header("accept"), QByteArray("application/json, text/javascript, */*; q=0.01"));
    EXPECT_EQ(query.header("x-requested-with"), QByteArray("XMLHttpRequest"));
    EXPECT_TRUE(query.header("user-agent")->contains("Chrome/122.0.0.0 Safari/537.36"));
    EXPECT_TRUE(query.body.isEmpty());

    // A sign-on answer pointing at "http://" is followed over https.
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"),
                   ScriptedReply::redirect("http://jw.kvu.test/jwglxt/xtgl/login_ssologin.html?ticket=ST-1-cas"));
    // login signs in again even though a session is there; it does not reuse the live one, so the
    // count rises to 2.
    EXPECT_TRUE(runSync(pmek.login(client, sso)));
    EXPECT_EQ(server.requests().last().scheme, QStringLiteral("https"));
    EXPECT_EQ(server.requests().last().query, QStringLiteral("ticket=ST-1-cas"));
    EXPECT_EQ(pmek.loginCount(), 2);
}

// One sign-on serves all the rows, and each row bends one step of the login. A missing cookie or a
// 500 is a plain ExceptionWithMessage. Answers that mean the sign-on no longer holds, such as a
// 200 where a redirect is due, a login page or a 403, give AuthenticationExpiredException.
TEST_F(PmekTest, ServiceLoginFailures)
{
    sso = signOn(client);
    struct Row {
        const char* name;
        std::function<void()> script;
        QString type;
        QString message;  // the message's beginning
    };
    const Row rows[] = {
        {"no route", [&] { jw.setLandingCookies(FakeJwxt::LandingCookies::onlyJsession); },
         QStringLiteral("ExceptionWithMessage"), QStringLiteral("教务网登录无法获取 route；HTTP 302；响应摘要：<空响应>")},
        {"no JSESSIONID", [&] { jw.setLandingCookies(FakeJwxt::LandingCookies::onlyRoute); },
         QStringLiteral("ExceptionWithMessage"), QStringLiteral("教务网登录无法获取 JSESSIONID；HTTP 302；响应摘要：<空响应>")},
        {"first answer 200",
         [&] { server.enqueue(kCas, "GET", QStringLiteral("/cas/login"), ScriptedReply::text("<html><body>x</body></html>", "text/html")); },
         QStringLiteral("AuthenticationExpiredException"),
         QStringLiteral("教务网登录：统一身份认证凭据无效；HTTP 200；Location <缺失>；响应摘要：<HTML响应；长度=")},
        {"login page on landing",
         [&] { server.enqueue(kJw, "GET", FakeJwxt::kLandingPath, ScriptedReply::text("<html>统一身份认证</html>", "text/html")); },
         QStringLiteral("AuthenticationExpiredException"), QStringLiteral("教务网登录态失效；HTTP 200；Location <缺失>；响应摘要：")},
        {"landing 403",
         [&] { server.enqueue(kJw, "GET", FakeJwxt::kLandingPath, ScriptedReply::redirect("/denied", 403)); },
         QStringLiteral("AuthenticationExpiredException"), QStringLiteral("教务网登录态失效；HTTP 403；Location /denied；")},
        {"landing 500", [&] { server.enqueue(kJw, "GET", FakeJwxt::kLandingPath, ScriptedReply::json("{}", 500)); },
         QStringLiteral("ExceptionWithMessage"),
         QStringLiteral("教务网登录失败；HTTP 500；Content-Type application/json;charset=UTF-8；响应摘要：<JSON对象；字段数=0")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cookie setting stays in force until it is changed, unlike an enqueued reply, which
        // is used once. Without this reset the "no JSESSIONID" setting would carry over into the
        // rows after it.
        jw.setLandingCookies(FakeJwxt::LandingCookies::both);
        row.script();
        const auto failure = failureOf([&] { runSync(pmek.login(client, sso)); });
        ASSERT_TRUE(failure);
        const auto [type, message] = described(failure);
        EXPECT_EQ(type, row.type);
        // Only the beginning is compared, because the rest of the summary depends on details of
        // the body such as its length.
        EXPECT_TRUE(message.startsWith(row.message)) << message.toStdString();
        EXPECT_FALSE(pmek.hasSession());
    }
}

TEST_F(PmekTest, ASecondLoginJoinsTheRunningOneAndItsCookieServesLaterRelogins)
{
    HttpClient other;
    const HttpCookie first = signOn(client);
    const HttpCookie second = signOn(other);
    const int before = server.requests().size();
    // Both logins are started before either is awaited, so the second call finds the first one
    // still running.
    auto a = pmek.login(client, first);
    auto b = pmek.login(client, second);
    EXPECT_TRUE(runSync(std::move(a)));
    EXPECT_TRUE(runSync(std::move(b)));
    // One login costs two requests, the sign-on host and the landing page. Two separate logins
    // would have cost four.
    EXPECT_EQ(server.requests().size(), before + 2);
    EXPECT_EQ(pmek.loginCount(), 1);

    // The rejected session's re-login signs on with the cookie given last.
    jw.expireSessions();
    // The session J1 is rejected, Pmek logs in again for J2 and repeats the query. That makes two
    // transcript requests, and the login count goes from 1 to 2.
    const auto grades = run(pmek.getTranscript(client));
    EXPECT_FALSE(grades.item1);
    const auto casAsks = requestsTo(QStringLiteral("/cas/login"));
    EXPECT_EQ(casAsks.last().header("cookie"), QByteArray("iPlanetDirectoryPro=") + second.value.toUtf8());
    const auto queries = requestsTo(FakeJwxt::kTranscriptPath);
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries[0].header("cookie"), QByteArray("JSESSIONID=J1; route=R1"));
    EXPECT_EQ(queries[1].header("cookie"), QByteArray("JSESSIONID=J2; route=R2"));
    EXPECT_EQ(pmek.loginCount(), 2);
}

// ---- site permit on the fake clock ---------------------------------------------------------

namespace {

// Filled through plain pointers by the coroutines below, so it has to outlive them; the fixture
// declares it before the list of tasks, which is therefore destroyed first.
struct PermitLog {
    QList<std::pair<int, std::int64_t>> starts;  // (action, ms since the test began)
    QList<int> finished;
    QList<int> failed;
    DateTime origin;
};

QCoro::Task<void> timedAction(PermitLog* log, int id, std::chrono::milliseconds takes, bool fails)
{
    // Written before the first suspension, so it is the moment at which the permit let the action
    // in. The difference of two times counts microseconds, hence the division by 1000.
    log->starts.append({id, (Clock::now() - log->origin).count() / 1000});
    co_await delay(takes);
    // Fails only after the delay, so a failing action holds the permit for its whole duration as a
    // successful one does.
    if (fails)
        throw ExceptionWithMessage(QStringLiteral("失败 ") + QString::number(id));
}

QCoro::Task<void> permitted(Pmek* pmek, PermitLog* log, int id, std::chrono::milliseconds takes, bool fails)
{
    // This lambda is no coroutine itself. It calls timedAction, which copies its arguments into
    // its own frame, so nothing refers to the captures once the lambda has returned.
    std::function<QCoro::Task<void>()> action = [log, id, takes, fails] { return timedAction(log, id, takes, fails); };
    try {
        // An exception of the action comes through the permit to this await. Catching it here lets
        // the test read failures from the log, with no need to await each task.
        auto run = pmek->_withSitePermit(std::move(action));
        co_await std::move(run);
        log->finished.append(id);
    } catch (const ExceptionWithMessage&) {
        log->failed.append(id);
    }
}

class PermitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        // The start times are measured from here, so each test reads them as milliseconds from
        // zero.
        log.origin = clock.current();
    }
    void TearDown() override
    {
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    // Moves the fake time on in small steps, letting woken waiters run between them.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 1ms)
    {
        // Time moves in whole steps, so a start is seen exactly only if it falls on one: 300 does
        // with steps of 1 ms, and 15000 with steps of 10 ms.
        for (auto done = 0ms; done < total; done += step) {
            // Waiters woken by the last step run before the clock moves again. With a single jump
            // of the full time, they would resume late and log the wrong start. The call after the
            // loop does the same for the final step.
            QCoreApplication::processEvents();
            timers.advance(step);
        }
        QCoreApplication::processEvents();
    }
    QList<std::int64_t> startTimes() const
    {
        QList<std::int64_t> out;
        for (const auto& s : log.starts)
            out << s.second;
        return out;
    }

    // The order matters when the fixture goes away: the tasks hold pointers to pmek and log and
    // are declared last, so they are destroyed first.
    ManualClock clock;
    ManualTimerSource timers{clock};
    Pmek pmek;
    PermitLog log;
    std::vector<QCoro::Task<void>> tasks;
};

} // namespace

// Action 1 runs from 0 to 100, but action 2 still waits until 300 because starts are 300 ms apart.
// It runs until 1300. Action 3 was due at 600 by the spacing alone, so once the permit is free it
// starts at 1300 with no further wait.
TEST_F(PermitTest, ForegroundStartsAre300msApartAndALongActionLetsTheNextStartAtOnce)
{
    tasks.push_back(permitted(&pmek, &log, 1, 100ms, false));
    tasks.push_back(permitted(&pmek, &log, 2, 1000ms, false));
    tasks.push_back(permitted(&pmek, &log, 3, 10ms, false));
    // The first action after construction starts at once.
    EXPECT_EQ(startTimes(), (QList<std::int64_t>{0}));
    advance(2000ms);
    EXPECT_EQ(log.starts, (QList<std::pair<int, std::int64_t>>{{1, 0}, {2, 300}, {3, 1300}}));
    EXPECT_EQ(log.finished, (QList<int>{1, 2, 3}));
}

TEST_F(PermitTest, BackgroundStartsAre15sApart)
{
    auto background = std::make_shared<const RefreshDiagnosticContext>(
        RefreshDiagnosticContext{QStringLiteral("bg"), RefreshOrigin::background, clock.current()});
    {
        // The scope ends before the second and third actions start, yet both keep the background
        // spacing. The origin is therefore taken when the permit is asked for, not when it is
        // granted.
        RefreshContextScope scope(background);
        tasks.push_back(permitted(&pmek, &log, 1, 10ms, false));
        tasks.push_back(permitted(&pmek, &log, 2, 10ms, false));
        tasks.push_back(permitted(&pmek, &log, 3, 10ms, false));
    }
    // Steps of 10 ms keep this to 3100 rounds, and 31 seconds is just enough for the third start
    // at 30000 and its 10 ms of work.
    advance(31000ms, 10ms);
    EXPECT_EQ(startTimes(), (QList<std::int64_t>{0, 15000, 30000}));
}

// Action 1 fails at 50, which frees the permit, but the spacing still counts from its start, so
// action 2 begins at 300. Action 3 stays queued while action 2 runs, from 300 to 1300, and then
// starts at once.
TEST_F(PermitTest, AFailingActionFreesThePermitAndWakesOnlyTheOldestWaiter)
{
    tasks.push_back(permitted(&pmek, &log, 1, 50ms, true));
    tasks.push_back(permitted(&pmek, &log, 2, 1000ms, false));
    tasks.push_back(permitted(&pmek, &log, 3, 10ms, false));
    advance(500ms);
    EXPECT_EQ(log.failed, (QList<int>{1}));
    EXPECT_EQ(log.starts, (QList<std::pair<int, std::int64_t>>{{1, 0}, {2, 300}}));
    advance(1000ms);
    EXPECT_EQ(log.starts.last(), (std::pair<int, std::int64_t>{3, 1300}));
    EXPECT_EQ(log.finished, (QList<int>{2, 3}));
}

// ---- re-login bounds -----------------------------------------------------------------------

TEST_F(PmekTest, ASiteThatAlwaysRejectsGetsTwoRunsAndOneRelogin)
{
    signIn();
    // With true the site goes on rejecting sessions that are made by later logins. Without it, as
    // in the test above, a new login is accepted.
    jw.expireSessions(true);
    const int landingsBefore = requestsTo(FakeJwxt::kLandingPath).size();
    const auto failure = failureOf([&] { run(pmek.getTranscript(client)); });
    const auto [type, message] = described(failure);
    EXPECT_EQ(type, QStringLiteral("LoginExpiredException"));
    // This wording, which asks for a manual login, follows a re-login that did not help. Without a
    // sign-on cookie no re-login can be tried, and the text lacks that word.
    EXPECT_EQ(message, QStringLiteral("教务网会话已过期，请手动重新登录"));
    EXPECT_EQ(requestsTo(FakeJwxt::kTranscriptPath).size(), 2);
    EXPECT_EQ(requestsTo(FakeJwxt::kLandingPath).size(), landingsBefore + 1);
    // The details are those of the second rejection: after the re-login, on the retry.
    const QString details = detailedErrorText(failure);
    EXPECT_TRUE(details.startsWith(QStringLiteral("接口：教务网成绩接口\n"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("HTTP 状态码：302")));
    EXPECT_TRUE(details.contains(QStringLiteral("执行过重新登录：是\n执行过重试：是"))) << details.toStdString();
}

TEST_F(PmekTest, ARejectionRightAfterAReloginEndsWithoutASecondLogin)
{
    sso = signOn(client);
    // A login that found no route leaves the sign-on cookie and no session.
    jw.setLandingCookies(FakeJwxt::LandingCookies::onlyJsession);
    // Only the side effect matters: the login fails, but Pmek now knows the sign-on cookie and has
    // no session.
    failureOf([&] { runSync(pmek.login(client, sso)); });
    ASSERT_FALSE(pmek.hasSession());
    jw.setLandingCookies(FakeJwxt::LandingCookies::both);
    jw.expireSessions(true);

    // With no session the query logs in first, and that uses up its one re-login. The site then
    // rejects the query, and it ends there: one exams request, and two landings with the failed
    // login above included.
    const auto failure = failureOf([&] { run(pmek.getExamsDto(client)); });
    EXPECT_EQ(described(failure).second, QStringLiteral("教务网会话已过期，请手动重新登录"));
    EXPECT_EQ(requestsTo(FakeJwxt::kExamsPath).size(), 1);
    EXPECT_EQ(requestsTo(FakeJwxt::kLandingPath).size(), 2);
}

namespace {

// The first run: another caller's login finishes while it is under way, then the site rejects it.
QCoro::Task<void> rejectedWhileAnotherLogsIn(Pmek* pmek, HttpClient* client, HttpCookie sso,
                                             QList<std::pair<bool, bool>>* runs)
{
    // The flags are not looked at in this case, so a fixed pair stands for them; only the number
    // of runs counts.
    runs->append({false, false});
    if (runs->size() == 1) {
        // Finishing this login before throwing makes the rejection stale: by the time it is
        // handled, a newer session is in place. The second call skips this block and succeeds.
        auto other = pmek->login(*client, sso);
        co_await std::move(other);
        throw SessionExpiredException(QStringLiteral("教务网成绩接口：登录态已失效"));
    }
}

QCoro::Task<void> recordingRun(QList<std::pair<bool, bool>>* runs, bool relogged, bool retried, bool rejectFirst)
{
    runs->append({relogged, retried});
    if (rejectFirst && runs->size() == 1)
        throw SessionExpiredException(QStringLiteral("教务网成绩接口：登录态已失效"));
    // Makes this function a coroutine, which it has to be to return a Task; without a co_ keyword
    // the body would not compile as one.
    co_return;
}

} // namespace

TEST_F(PmekTest, RelogsOnceAndRetriesUnlessAnotherCallerRenewedTheSession)
{
    signIn();
    QList<std::pair<bool, bool>> runs;
    Pmek::Action once = [&runs](bool relogged, bool retried) { return recordingRun(&runs, relogged, retried, true); };
    run(pmek._withAutoRelogin(client, once));
    // The first run is told that nothing has happened yet, the second that both a re-login and a
    // retry have. The count below is 2, one from signIn and one from the re-login.
    EXPECT_EQ(runs, (QList<std::pair<bool, bool>>{{false, false}, {true, true}}));
    EXPECT_EQ(pmek.loginCount(), 2);

    // Another caller's login finished meanwhile: the second run uses it.
    QList<std::pair<bool, bool>> second;
    HttpClient* c = &client;
    const HttpCookie cookie = sso;
    Pmek* p = &pmek;
    Pmek::Action renewed = [p, c, cookie, &second](bool, bool) { return rejectedWhileAnotherLogsIn(p, c, cookie, &second); };
    const int landings = requestsTo(FakeJwxt::kLandingPath).size();
    run(pmek._withAutoRelogin(client, renewed));
    EXPECT_EQ(second.size(), 2);
    // The one new landing is the login made inside the first run. A re-login by _withAutoRelogin
    // itself would have added another, and the count would be 4 instead of 3.
    EXPECT_EQ(requestsTo(FakeJwxt::kLandingPath).size(), landings + 1);
    EXPECT_EQ(pmek.loginCount(), 3);
}

// An expired login is thrown out of the query, while other live failures come back in item1, so
// callers have to handle both ways.
TEST_F(PmekTest, WithoutASignOnCookieTheQueryFailsWithoutARequest)
{
    const auto failure = failureOf([&] { run(pmek.getTranscript(client)); });
    EXPECT_EQ(described(failure), std::make_pair(QStringLiteral("LoginExpiredException"),
                                                 QStringLiteral("教务网会话已过期，请重新登录")));
    EXPECT_TRUE(server.requests().isEmpty());

    signIn();
    // Logging out drops the sign-on cookie along with the session. Had the cookie been kept, the
    // query would have logged in again and the request count would have grown.
    pmek.logout();
    const int before = server.requests().size();
    const auto again = failureOf([&] { run(pmek.getTimetable(client, QStringLiteral("2024-2025"), QStringLiteral("1|秋"))); });
    EXPECT_EQ(described(again).second, QStringLiteral("教务网会话已过期，请重新登录"));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(PmekTest, CaptchaImages)
{
    // Unlike the queries, getCaptcha does not log in by itself: without a session it fails at
    // once.
    EXPECT_EQ(described(failureOf([&] { runSync(pmek.getCaptcha(client)); })).second, QStringLiteral("未登录"));
    signIn();
    EXPECT_EQ(runSync(pmek.getCaptcha(client)), FakeJwxt::kPng);
    const RecordedRequest& asked = server.requests().last();
    EXPECT_EQ(asked.path, FakeJwxt::kCaptchaPath);
    // The stamp comes from the manual clock. runSync is called directly here and not through run,
    // so the clock still shows the time at which the request was made.
    EXPECT_EQ(asked.query, QStringLiteral("time=") + QString::number(clock.current().millisecondsSinceEpoch()));
    EXPECT_EQ(asked.header("cookie"), QByteArray("JSESSIONID=J1; route=R1"));

    // The content type alone decides, whatever its letter case; the bytes "jpg" are no real image
    // and are handed on unchanged.
    server.enqueue(kJw, "GET", FakeJwxt::kCaptchaPath, ScriptedReply::make(200, {{"Content-Type", "IMAGE/JPEG"}}, "jpg"));
    EXPECT_EQ(runSync(pmek.getCaptcha(client)), QByteArray("jpg"));

    server.enqueue(kJw, "GET", FakeJwxt::kCaptchaPath, ScriptedReply::text("<html></html>", "text/html"));
    auto [type, message] = described(failureOf([&] { runSync(pmek.getCaptcha(client)); }));
    EXPECT_EQ(type, QStringLiteral("ExceptionWithMessage"));
    EXPECT_EQ(message, QStringLiteral("教务网验证码接口返回异常；HTTP 200；Content-Type text/html；响应摘要：<HTML响应；长度=13>"));

    server.enqueue(kJw, "GET", FakeJwxt::kCaptchaPath, ScriptedReply::redirect("https://cas.kvu.test/cas/login"));
    // Reuses the two names bound above, which std::tie can assign to because they were declared
    // without const.
    std::tie(type, message) = described(failureOf([&] { runSync(pmek.getCaptcha(client)); }));
    EXPECT_EQ(type, QStringLiteral("AuthenticationExpiredException"));
    EXPECT_EQ(message, QStringLiteral("教务网验证码接口：登录态已失效；HTTP 302；Location https://cas.kvu.test/cas/login"));
}

// The site's own status 901 counts as an expired session. One such answer leads to a re-login and
// a retry, which the fake answers normally. Two in a row use up the retry as well and end the
// call. The login count goes 1, 2, 3, never two re-logins for one query.
TEST_F(PmekTest, ASessionRejectedWith901IsRenewedOnce)
{
    signIn();
    server.enqueue(kJw, "POST", FakeJwxt::kExamsPath, ScriptedReply::json(R"({"code":901})", 901));
    const auto exams = run(pmek.getExamsDto(client));
    EXPECT_FALSE(exams.item1);
    EXPECT_EQ(pmek.loginCount(), 2);

    for (int i = 0; i < 2; ++i)
        server.enqueue(kJw, "POST", FakeJwxt::kExamsPath, ScriptedReply::json(R"({"code":901})", 901));
    const auto failure = failureOf([&] { run(pmek.getExamsDto(client)); });
    EXPECT_EQ(described(failure).second, QStringLiteral("教务网会话已过期，请手动重新登录"));
    EXPECT_TRUE(detailedErrorText(failure).contains(QStringLiteral("HTTP 状态码：901")));
    EXPECT_EQ(pmek.loginCount(), 3);
}

TEST_F(PmekTest, AStalledBodyEndsAfterEightSecondsAndFreesThePermit)
{
    // Signing in comes before the manual timers are installed, so the login runs on the normal
    // ones.
    signIn();
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    // The header's wait and the body's are both eight seconds: which one runs is told by when it
    // was armed. The reply is held at the server while the client waits for its header; the clock
    // moves a second on; then the header and the first bytes go out, and the body's wait, armed
    // once the client holds them, falls due eight seconds after that second.
    auto armedNow = [&](std::chrono::seconds wait) { return timers.nextDue() == clock.sinceBoot() + wait; };
    // The second of advance is what tells the two waits apart. After it the header's wait is due
    // in seven seconds, so the next time a wait is due in eight it must be a new one, the body's.
    auto headerThenStall = [&](const QString& path) {
        EXPECT_TRUE(pumpUntil([&] { return !requestsTo(path).isEmpty(); }));
        EXPECT_TRUE(pumpUntil([&] { return armedNow(8s); })) << "the wait for the header is not armed";
        timers.advance(1s);
        server.releaseHeldReplies();
        EXPECT_TRUE(pumpUntil([&] { return armedNow(8s); })) << "the wait for the body is not armed";
    };

    // The captcha image of a captcha demand stalls.
    server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, ScriptedReply::json(R"({"exception":"captcha_error"})"));
    // The held flag keeps the reply back until releaseHeldReplies, and the stall then stops it
    // after four bytes, so the client has a header and an unfinished image.
    ScriptedReply image = ScriptedReply::make(200, {{"Content-Type", "image/png"}}, FakeJwxt::kPng);
    image.held = true;
    image.stallAfterBodyBytes = 4;
    server.enqueue(kJw, "GET", FakeJwxt::kCaptchaPath, image);
    // These queries do not go through run, so the clock is moved by hand to keep the permit from
    // delaying the first one.
    clock.advance(1s);
    auto timetable = pmek.getTimetable(client, QStringLiteral("2024-2025"), QStringLiteral("1|秋"));
    headerThenStall(FakeJwxt::kCaptchaPath);
    // Queued behind it, a transcript whose body stalls too.
    ScriptedReply rows = ScriptedReply::json(FakeJwxt::rowsBody("items", "[]"));
    rows.held = true;
    rows.stallAfterBodyBytes = 3;
    server.enqueue(kJw, "POST", FakeJwxt::kTranscriptPath, rows);
    auto transcript = pmek.getTranscript(client);
    QCoreApplication::processEvents();
    // The timetable call keeps the permit while it fetches its captcha image, so the transcript
    // may not send anything yet.
    EXPECT_TRUE(requestsTo(FakeJwxt::kTranscriptPath).isEmpty());

    // A moment short of the eight seconds the body is still awaited and the transcript still waits.
    timers.advance(8s - 1ms);
    QCoreApplication::processEvents();
    // The wait is exactly one millisecond from its end, which shows that the bytes already
    // received did not extend it.
    EXPECT_EQ(timers.nextDue(), clock.sinceBoot() + 1ms);
    EXPECT_TRUE(requestsTo(FakeJwxt::kTranscriptPath).isEmpty());
    timers.advance(1ms);
    const auto first = runSync(std::move(timetable));
    // The short text speaks of the timetable, which is what the user asked for. The details name
    // the captcha request, where the time was lost. The unfinished image is not shown to anyone.
    EXPECT_EQ(shortErrorText(first.item1), kTimetableLabel + QStringLiteral("：请求超时"));
    EXPECT_TRUE(detailedErrorText(first.item1).contains(QStringLiteral("教务网验证码接口：读取响应内容超时")));
    EXPECT_TRUE(images.isEmpty());

    // The transcript's request going out now shows that the time-out gave the permit back.
    headerThenStall(FakeJwxt::kTranscriptPath);
    timers.advance(8s);
    const auto second = runSync(std::move(transcript));
    EXPECT_EQ(shortErrorText(second.item1), QStringLiteral("教务网成绩接口：请求超时"));
    EXPECT_TRUE(detailedErrorText(second.item1).contains(QStringLiteral("教务网成绩接口：读取响应内容超时")));
    // The source is a local of this test, so it has to be uninstalled before it goes out of scope;
    // the fixture's TearDown does not do it.
    TimerSource::install(nullptr);
}

// ---- timetable -----------------------------------------------------------------------------

TEST_F(PmekTest, TheTimetableBodyGoesAsTheServerExpects)
{
    signIn();
    // setAnswer changes the standing answer of a path, while enqueue gives a reply for a single
    // request.
    jw.setAnswer(FakeJwxt::kTimetablePath, ScriptedReply::json(FakeJwxt::rowsBody("kbList", "[" + kSessionRow + "]")));
    const auto result = run(pmek.getTimetable(client, QStringLiteral("2024-2025"), QStringLiteral("1|秋")));
    EXPECT_FALSE(result.item1);
    ASSERT_EQ(result.item2.size(), 1);
    EXPECT_EQ(result.item2[0].name, QStringLiteral("高等数学"));
    const QList<RecordedRequest> timetableAsks = requestsTo(FakeJwxt::kTimetablePath);
    ASSERT_FALSE(timetableAsks.isEmpty());
    const RecordedRequest& asked = timetableAsks.last();
    // The term goes out as raw UTF-8 with its bar unescaped, and without a code the field holds
    // the word null.
    EXPECT_EQ(asked.body, QStringLiteral("xnm=2024-2025&xqm=1|秋&captcha_value=null").toUtf8());
    EXPECT_EQ(asked.header("content-type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    EXPECT_EQ(asked.header("cookie"), QByteArray("JSESSIONID=J1; route=R1"));
    EXPECT_EQ(pmek.rawTimetableRows, 1);

    // "null" is an empty timetable without a failure.
    server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, ScriptedReply::json("null"));
    const auto none = run(pmek.getTimetable(client, QStringLiteral("2024-2025"), QStringLiteral("2|春")));
    EXPECT_FALSE(none.item1);
    EXPECT_TRUE(none.item2.isEmpty());
}

// Each captcha error opens a dialog. The first request carries null, the next two the typed ab12.
// The third error opens a third dialog as well, but its code comes too late for this call, which
// fails and keeps the code for later.
TEST_F(PmekTest, ThreeCaptchaErrorsShowThreeDialogsAndFail)
{
    signIn();
    for (int i = 0; i < 3; ++i)
        server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, ScriptedReply::json(R"({"exception":"captcha_error"})"));
    const auto result = run(pmek.getTimetable(client, QStringLiteral("2024-2025"), QStringLiteral("1|秋")));
    EXPECT_EQ(shortErrorText(result.item1), kTimetableLabel + QStringLiteral("：验证码识别失败"));
    EXPECT_TRUE(result.item2.isEmpty());
    EXPECT_EQ(images, (QList<QByteArray>{FakeJwxt::kPng, FakeJwxt::kPng, FakeJwxt::kPng}));
    const auto asked = requestsTo(FakeJwxt::kTimetablePath);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_TRUE(asked[0].body.endsWith("&captcha_value=null"));
    EXPECT_TRUE(asked[1].body.endsWith("&captcha_value=ab12"));
    EXPECT_TRUE(asked[2].body.endsWith("&captcha_value=ab12"));
    // The code typed last waits for the next timetable call.
    EXPECT_EQ(pmek.captchaValue(), QStringLiteral("ab12"));
}

TEST_F(PmekTest, CaptchaDemandsDuringStartupCancelledAndCodesThatNeedEncoding)
{
    signIn();
    const QString xnm = QStringLiteral("2024-2025");
    const QString xqm = QStringLiteral("1|秋");
    const ScriptedReply demand = ScriptedReply::json(R"({"exception":"captcha_error"})");

    // While the startup refresh runs, a captcha demand ends the query without a dialog, so nothing
    // pops up over a start that the user is not watching.
    setStartupRefreshRunning(true);
    server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, demand);
    auto result = run(pmek.getTimetable(client, xnm, xqm));
    EXPECT_EQ(shortErrorText(result.item1), kTimetableLabel + QStringLiteral("：需要验证码"));
    EXPECT_TRUE(images.isEmpty());
    setStartupRefreshRunning(false);

    // An empty answer is a cancelled dialog: the image was shown once, and the query fails without
    // sending another request.
    captchaAnswer.reset();
    server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, demand);
    result = run(pmek.getTimetable(client, xnm, xqm));
    EXPECT_EQ(shortErrorText(result.item1), kTimetableLabel + QStringLiteral("：验证码未填写"));
    EXPECT_EQ(images.size(), 1);

    // Only the typed code is form-encoded: & becomes %26, = becomes %3D and the blank a plus.
    // Unescaped, the & would end the field early. The term beside it stays raw.
    captchaAnswer = QStringLiteral("a&b=c d");
    server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, demand);
    result = run(pmek.getTimetable(client, xnm, xqm));
    EXPECT_FALSE(result.item1);
    EXPECT_EQ(requestsTo(FakeJwxt::kTimetablePath).last().body,
              QStringLiteral("xnm=2024-2025&xqm=1|秋&captcha_value=a%26b%3Dc+d").toUtf8());
}

// ---- answers and caches --------------------------------------------------------------------

TEST_F(PmekCacheTest, ALiveFailureServesTheCacheAsDegraded)
{
    signIn();
    // No timestamp is stored beside the page, which is why the cache time reads as unknown in the
    // checks below.
    put(QStringLiteral("pmek_Transcript"), QStringLiteral("[") + QString::fromUtf8(kGradeRow) + QStringLiteral("]"));
    struct Row {
        const char* name;
        ScriptedReply reply;
        QString inner;  // the live failure's message after the label
    };
    const Row rows[] = {
        {"500", ScriptedReply::json("{}", 500), QStringLiteral("教务网成绩接口：请求失败")},
        {"HTML", ScriptedReply::text("<html><body>维护</body></html>", "text/html"),
         QStringLiteral("教务网成绩接口：接口返回了 HTML，无法解析业务数据")},
        {"no items", ScriptedReply::json(R"({"rows":[]})"), QStringLiteral("教务网成绩接口：缺少 items 数组；HTTP 200；")},
        {"bad JSON", ScriptedReply::json(R"({"items":[)"), QStringLiteral("教务网成绩接口；HTTP 200；JSON 格式错误")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so the count of one readCache entry belongs to that row
        // alone.
        DiagnosticCapture capture;
        server.enqueue(kJw, "POST", FakeJwxt::kTranscriptPath, row.reply);
        const auto result = run(pmek.getTranscript(client));
        ASSERT_TRUE(result.item1);
        // A degraded result sets item1 and still carries data in item2. A caller that takes any
        // failure in item1 to mean "no data" would throw away the cached rows.
        EXPECT_TRUE(isDegradedRefreshText(result.item1));
        EXPECT_EQ(shortErrorText(result.item1), QStringLiteral("教务网成绩：实时请求失败，已使用缓存"));
        const QString details = detailedErrorText(result.item1);
        EXPECT_TRUE(details.startsWith(QStringLiteral("缓存时间：<未知>\n接口：教务网成绩接口\n"))) << details.toStdString();
        EXPECT_TRUE(details.contains(row.inner)) << details.toStdString();
        ASSERT_EQ(result.item2.size(), 1);
        EXPECT_EQ(result.item2[0].id, QStringLiteral("(2024-2025-1)-MATH101-01"));
        const auto reads = capture.withOperation(QStringLiteral("readCache"));
        ASSERT_EQ(reads.size(), 1);
        EXPECT_EQ(reads[0].message, QStringLiteral("使用缓存；缓存时间=<未知>"));
        EXPECT_TRUE(reads[0].cacheUsed);
    }

    // A cache stored as "[]" is degraded with no data; no cache is a plain failure.
    put(QStringLiteral("pmek_exams"), QStringLiteral("[]"));
    // The time of a page is stored under the page's own key with _timestamp added.
    put(QStringLiteral("pmek_exams_timestamp"), QStringLiteral("2025-03-01T00:00:00.000Z"));
    server.enqueue(kJw, "POST", FakeJwxt::kExamsPath, ScriptedReply::json("{}", 500));
    const auto exams = run(pmek.getExamsDto(client));
    EXPECT_EQ(shortErrorText(exams.item1), QStringLiteral("教务网考试：实时请求失败，已使用缓存"));
    EXPECT_TRUE(detailedErrorText(exams.item1).startsWith(QStringLiteral("缓存时间：2025-03-01T00:00:00.000Z\n")));
    EXPECT_TRUE(exams.item2.isEmpty());

    server.enqueue(kJw, "POST", FakeJwxt::kTimetablePath, ScriptedReply::json("{}", 500));
    const auto timetable = run(pmek.getTimetable(client, QStringLiteral("2024-2025"), QStringLiteral("1|秋")));
    EXPECT_FALSE(isDegradedRefreshText(timetable.item1));
    // With no cached page the live failure is passed on as it is, its message already beginning
    // with the label, so the label appears twice.
    EXPECT_EQ(shortErrorText(timetable.item1), kTimetableLabel + QStringLiteral("：") + kTimetableLabel + QStringLiteral("：请求失败"));
    EXPECT_TRUE(timetable.item2.isEmpty());
}

TEST_F(PmekCacheTest, SuccessfulAnswersAreCachedWithTheirTime)
{
    signIn();
    jw.setAnswer(FakeJwxt::kTranscriptPath, ScriptedReply::json(FakeJwxt::rowsBody("items", "[" + kGradeRow + "]")));
    const auto grades = run(pmek.getTranscript(client));
    EXPECT_EQ(grades.item2.size(), 1);
    // The query returns without waiting for its cache writes, so they need some turns of the event
    // loop before they can be read.
    settle();
    // Only the rows of the items array are stored, not the whole reply around them.
    EXPECT_EQ(stored(QStringLiteral("pmek_Transcript")), QString::fromUtf8("[" + kGradeRow + "]"));
    EXPECT_EQ(stored(QStringLiteral("pmek_Transcript_timestamp")), clock.current().toUtc().toIso8601String());
}

TEST_F(PmekCacheTest, AnEmptyTimetableIsStampedForTheDayAndTheOldCacheKept)
{
    signIn();
    const QString xnm = QStringLiteral("2024-2025");
    const QString xqm = QStringLiteral("2|春");
    // The key joins year and term without a separator, whereas the key of the empty stamp puts two
    // underscores between them.
    const QString cacheKey = QStringLiteral("pmek_Timetable2024-20252|春");
    const QString old = QStringLiteral("[") + QString::fromUtf8(kSessionRow) + QStringLiteral("]");
    put(cacheKey, old);

    DiagnosticCapture capture;
    const auto empty = run(pmek.getTimetable(client, xnm, xqm));
    EXPECT_FALSE(empty.item1);
    EXPECT_TRUE(empty.item2.isEmpty());
    // The stamp is written before the call completes.
    EXPECT_EQ(stored(QStringLiteral("pmek_TimetableEmptyAt_2024-2025__2|春")), QStringLiteral("2025-03-04"));
    settle();
    // An empty answer leaves the old page alone, yet the call returned an empty list and no
    // degraded result: the cache stands in for failures, not for an empty timetable.
    EXPECT_EQ(stored(cacheKey), old);
    EXPECT_EQ(capture.withOperation(QStringLiteral("emptyResponse")).size(), 1);

    const int asked = requestsTo(FakeJwxt::kTimetablePath).size();
    const auto again = run(pmek.getTimetable(client, xnm, xqm));
    EXPECT_FALSE(again.item1);
    EXPECT_TRUE(again.item2.isEmpty());
    // The stamp bears today's date, so the second call on the same day returns empty without
    // asking the site.
    EXPECT_EQ(requestsTo(FakeJwxt::kTimetablePath).size(), asked);
    EXPECT_EQ(capture.withOperation(QStringLiteral("skipKnownEmpty")).size(), 1);

    // The next day it is asked again.
    clock.advance(24h);
    // The clock now reads 5 March, the stamp still 4 March, so the stamp no longer counts and one
    // more request goes out.
    run(pmek.getTimetable(client, xnm, xqm));
    EXPECT_EQ(requestsTo(FakeJwxt::kTimetablePath).size(), asked + 1);
}

TEST_F(PmekCacheTest, APastYearIsServedFromItsCacheWithoutARequest)
{
    const QString xnm = QStringLiteral("2022-2023");
    const QString xqm = QStringLiteral("1|秋");
    // Three rows are stored, and the middle one has no course cell. The parser drops it, so the
    // result has two sessions, while rawTimetableRows and the log line count all three.
    put(QStringLiteral("pmek_Timetable2022-20231|秋"),
        QStringLiteral("[") + QString::fromUtf8(kSessionRow) + QStringLiteral(",{\"xxq\":\"秋\"},") +
            QString::fromUtf8(kSessionRow) + QStringLiteral("]"));
    DiagnosticCapture capture;
    // No session, no sign-on cookie: a request would fail.
    const auto result = run(pmek.getTimetable(client, xnm, xqm, true));
    EXPECT_FALSE(result.item1);
    EXPECT_EQ(result.item2.size(), 2);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(pmek.rawTimetableRows, 3);
    const auto line = capture.withOperation(QStringLiteral("cacheFirst"));
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(line[0].message, QStringLiteral("2022-2023 1|秋 是历史学期，直接使用缓存（3 条），本次不请求教务；缓存时间=<未知>"));

    // An empty cached copy is asked live.
    put(QStringLiteral("pmek_Timetable2021-20221|秋"), QStringLiteral("[]"));
    // Without a session or sign-on cookie a live attempt has to fail, so this failure shows that
    // the empty copy was not accepted as an answer.
    const auto live = failureOf([&] { run(pmek.getTimetable(client, QStringLiteral("2021-2022"), xqm, true)); });
    EXPECT_EQ(described(live).second, QStringLiteral("教务网会话已过期，请重新登录"));
}

// The result holds a pair of numbers and the JSON text they come from. A live answer returns the
// site's body unchanged. From the cache, which keeps only the rows, the object is built again
// around them with limit 0, and with no cache it has an empty items array, so readers of the text
// find that array in each case.
TEST_F(PmekCacheTest, MajorGradesAlwaysCarryAnItemsArray)
{
    signIn();
    const QByteArray body = FakeJwxt::rowsBody("items", "[" + kGradeRow + "]");
    jw.setAnswer(FakeJwxt::kMajorGradePath, ScriptedReply::json(body));
    const auto live = run(pmek.getMajorGrade(client));
    EXPECT_FALSE(live.item1);
    EXPECT_EQ(live.item2.item2, QString::fromUtf8(body));
    ASSERT_EQ(live.item2.item1.size(), 2);
    EXPECT_DOUBLE_EQ(live.item2.item1[1], 4.0);

    server.enqueue(kJw, "POST", FakeJwxt::kMajorGradePath, ScriptedReply::json("{}", 500));
    // The write started by the first query has to finish before the failing one looks for its
    // page.
    settle();
    const auto cached = run(pmek.getMajorGrade(client));
    EXPECT_TRUE(isDegradedRefreshText(cached.item1));
    EXPECT_EQ(cached.item2.item2, QStringLiteral("{\"items\":[") + QString::fromUtf8(kGradeRow) + QStringLiteral("],\"limit\":0}"));
    EXPECT_EQ(cached.item2.item1, live.item2.item1);

    pmek.db = nullptr;
    server.enqueue(kJw, "POST", FakeJwxt::kMajorGradePath, ScriptedReply::json("{}", 500));
    const auto none = run(pmek.getMajorGrade(client));
    EXPECT_FALSE(isDegradedRefreshText(none.item1));
    EXPECT_EQ(none.item2.item2, QStringLiteral("{\"items\":[],\"limit\":0}"));
}

// Feeds rows straight to the parsers, without a server or session. Two of the eight rows become
// sessions: sfyjskc set to 1 drops a row, as a number or as a string, and rows without a course
// cell or required fields, or that are no object, are left out without failing the rest.
TEST(PmekParse, RowsBecomeSessionsWithParseAndHalfTermLines)
{
    Pmek pmek;
    DiagnosticCapture capture;
    const Json rows = Json::parse(R"([
        {"kcb":"高等数学<br>x<br>张老师<br>一教101zwf","xqj":1,"djj":1,"skcd":2,"xxq":"秋冬","sfqd":"1"},
        {"kcb":"线性代数<br>x<br>李老师<br>一教102zwf","xqj":2,"djj":3,"skcd":2,"sfqd":"0"},
        {"kcb":"体育<br>x<br>王老师<br>操场zwf","xqj":3,"djj":1,"skcd":2,"xxq":"秋","sfyjskc":1},
        {"kcb":"实验<br>x<br>赵老师<br>实验楼zwf","xqj":4,"djj":1,"skcd":2,"xxq":"秋","sfyjskc":"1"},
        {"xqj":5,"djj":1,"skcd":2,"xxq":"未定"},
        {"kcb":null,"xxq":"秋"},
        {"kcb":"坏行<br>x<br>y<br>zzwf","xqj":5,"xxq":"夏"},
        "not a row"
    ])");
    const QList<Session> sessions = pmek._parseSessions(rows, QStringLiteral("标签"), QStringLiteral("1|秋"));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].name, QStringLiteral("高等数学"));
    EXPECT_EQ(sessions[1].name, QStringLiteral("线性代数"));
    // Counts what came in, the string that is no row included, so a gap between received and
    // parsed rows stays visible.
    EXPECT_EQ(pmek.rawTimetableRows, 8);

    const auto parse = capture.withOperation(QStringLiteral("parse"));
    ASSERT_EQ(parse.size(), 1);
    EXPECT_EQ(parse[0].module, QStringLiteral("课表"));
    // Only the first session has sfqd "1". Its 秋冬 puts it in both halves, while the second,
    // without xxq, counts for the first half alone, which gives 2 and 1.
    EXPECT_EQ(parse[0].message, QStringLiteral("标签：原始 8 条，解析出 2 条；已确定 1 条；上半学期 2 条；下半学期 1 条"));
    const auto diag = capture.withOperation(QStringLiteral("halfDiag"));
    ASSERT_EQ(diag.size(), 1);
    // The diagnosis looks at the raw rows, not just at the sessions: the row with xxq 未定 was not
    // parsed, yet it is listed, with a question mark for its missing name.
    EXPECT_EQ(diag[0].message, QStringLiteral("半学期诊断：请求1|秋；两半都上 1 门（其中靠猜的 1 条）（高等数学）；xxq 读不出 2 条"
                                              "（线性代数(xxq=缺失)、?(xxq=未定)）"));

    // Grades and exams keep the rows they can read.
    const Json gradeRows = Json::parse(R"([{"xkkh":"(2024-2025-1)-A-1","kcmc":"甲"},{"kcmc":"无课号"},3])");
    const QList<Grade> grades = Pmek::_parseGrades(gradeRows, true);
    // The row without xkkh and the bare number 3 are dropped, and the flag passed in marks the
    // remaining grade as major.
    ASSERT_EQ(grades.size(), 1);
    EXPECT_TRUE(grades[0].major);
    EXPECT_EQ(Pmek::_parseExams(gradeRows).size(), 1);
}
