/*
 * Exercises the practice platform's client against fake sign-on and platform hosts on one local
 * test server. A login takes a sign-on cookie to the callback at /dekt/, needs the formal SESSION
 * cookie from it, and then confirms the identity at /dekt/ctx. Data requests use that session, may
 * ask a callback for one fresh sign-on, and otherwise fall back on the account's cached pages. The
 * fixture redirects process-wide hosts and the clock, so its set-up and tear-down must stay
 * paired. Tests steer the fakes through queued replies, then read the request list and the
 * captured log.
 */
#include "common/qt_print.h"
#include "diagnostic_capture.h"
#include "http_test_support.h"

#include "database/db_test_env.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvuServices/sztz.h"
#include "http/kvu_hosts.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "fake_cas.h"
#include "fake_sztz.h"
#include "run_sync.h"
#include "sztz_replies.h"
#include "test_server.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kDekt = QStringLiteral("dekt.kvu.test");
const QString kOther = QStringLiteral("2023002");
const QString kSztzPassword = QStringLiteral("Lanshan-岚大");
const QString kRecordsPath = QStringLiteral("/dekt/student/home/getSqjl");
const QString kMyInfoPath = QStringLiteral("/dekt/student/home/getMyInfo");

// Runs the task to its end and hands back what it threw, or null when it succeeded; the task's own
// value is discarded. Keeping the pointer lets a test compare two failures for being the same
// exception object.
template <class T>
std::exception_ptr taskFailure(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Needs a non-null pointer, as std::rethrow_exception does. An error of another type comes back as
// a marked text instead of escaping, so the comparison in the test fails and shows what was really
// thrown.
QString identityFailureMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SztzAuthenticationException& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<not an identity failure: ") + errorTextForm(error) + QLatin1Char('>');
    }
}

} // namespace

// Reaches the client's own jar, which only the client itself uses.
class SztzJarAccess {
public:
    // Stores the cookie of one Set-Cookie line as if `uri` had answered with it.
    static void store(Sztz& sztz, const QString& line, const QUrl& uri)
    {
        // The fatal check needs a function returning void and leaves only this helper, not the
        // calling test. It must come before the cookie is dereferenced.
        const std::optional<HttpCookie> cookie = HttpCookie::parseSetCookie(line);
        ASSERT_TRUE(cookie) << line.toStdString();
        // SameSite is worked out from the raw header line and passed beside the parsed cookie, so
        // the line itself is needed here and not just the cookie.
        sztz._storeCookie(*cookie, uri, std::nullopt, Sztz::_sameSiteFor(cookie->name, {line}));
    }
    static QByteArray sent(Sztz& sztz, const QUrl& uri) { return sztz._requestCookies(uri); }
    static bool formal(Sztz& sztz) { return sztz._hasFormalSessionCookie(); }
    static std::optional<QString> sameSite(const QString& name, const QStringList& lines)
    {
        return Sztz::_sameSiteFor(name, lines);
    }
    static QString defaultPath(const QString& path) { return Sztz::_defaultCookiePath(path); }
};

namespace {

class SztzTest : public ::testing::Test {
protected:
    // Remembers the current hosts before replacing them, since they are static settings shared
    // with other tests in the process. The account must exist at the fake sign-on host before a
    // test can sign on.
    void SetUp() override
    {
        ASSERT_TRUE(started);
        savedIdentity = KvuHosts::identityHost();
        savedParent = KvuHosts::parentDomain();
        savedPractice = KvuHosts::practiceHost();
        KvuHosts::setIdentityHost(kCas);
        KvuHosts::setParentDomain(QStringLiteral("kvu.test"));
        KvuHosts::setPracticeHost(kDekt);
        cas.addAccount(kUser, kSztzPassword);
        Clock::install(&clock);
        db = &run.start();
    }
    void TearDown() override
    {
        // The step time-out is static too, so a short one set by a single test would otherwise
        // carry over to the next.
        Sztz::setStepTimeoutForTests(std::nullopt);
        // The installed clock is a member of this fixture and is about to be destroyed, so it has
        // to be uninstalled first.
        Clock::install(nullptr);
        KvuHosts::setIdentityHost(savedIdentity);
        KvuHosts::setParentDomain(savedParent);
        KvuHosts::setPracticeHost(savedPractice);
        // The sign-on cookie is cached outside the fixture by account. Left in place, it would let
        // the next test skip the sign-on it means to count.
        runSync(KvuAm::clearCachedSsoCookie(kUser));
    }

    // Counts from the start of the test, failed and repeated requests included. Tests use it to
    // show that calls were joined or that a retry really went out.
    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == method && r.path == path;
        return n;
    }

    // Does not clear the cached cookie first, so unlike freshSignOn it need not send a form.
    HttpCookie signOn() { return runSync(KvuAm::getSsoCookie(client, kUser, kSztzPassword)); }

    // What the spider hands the client: a fresh sign-on, counted.
    QCoro::Task<std::optional<HttpCookie>> freshSignOn()
    {
        ++reauthentications;
        // Clearing first forces a real sign-on; otherwise the cached cookie could be handed back
        // and the client would retry with the credential that had just failed.
        co_await KvuAm::clearCachedSsoCookie(kUser);
        HttpCookie cookie = co_await KvuAm::getSsoCookie(client, kUser, kSztzPassword);
        co_return cookie;
    }
    Sztz::Reauthenticate reauthenticate()
    {
        // The function holds a pointer to the fixture, so tasks using it must finish within the
        // test. The counter moves only when the client actually calls it.
        return [this] { return freshSignOn(); };
    }
    static Sztz::Reauthenticate noReauthentication()
    {
        // Stands for a refresh that can offer no new sign-on: the client gets an empty answer and
        // has to settle for the cache or for no data.
        return [] { return noCookie(); };
    }
    static QCoro::Task<std::optional<HttpCookie>> noCookie() { co_return std::nullopt; }

    // A client signed in to the platform, with the store set.
    std::unique_ptr<Sztz> loggedIn(const QString& account = kUser)
    {
        auto sztz = std::make_unique<Sztz>(account);
        sztz->setDb(db);
        // EXPECT is used because a fatal ASSERT cannot appear in a function that returns a value.
        // A failed login is therefore recorded while the client is still returned.
        EXPECT_TRUE(runSync(sztz->login(client, signOn())));
        return sztz;
    }

    Json cacheEntry(const QString& key) const
    {
        // A missing entry gives a null Json. Stored text that is not valid JSON throws here, so
        // this is for reading entries the client wrote.
        const std::optional<QString> text = db->getCachedWebPage(key);
        return text ? Json::parse(toStdString(*text)) : Json();
    }
    // Takes raw bytes, which lets a test plant text that is not JSON at all.
    void setCache(const QString& key, const QByteArray& text) { runTask(db->setCachedWebPage(key, QString::fromUtf8(text))); }

    // No line of the log may carry a ticket, a cookie value or the callback address.
    void expectNoSecretsLogged() const
    {
        // The secrets are gathered at the moment of the call, so this belongs at the end of a
        // test, after the last sign-on. Tickets, sign-on cookies and platform sessions are all
        // covered.
        QStringList secrets = cas.issuedTickets() + cas.issuedCookies() + sztzSite.sessions();
        for (const DiagnosticLogEvent& e : capture.records) {
            // Message, address and error text are joined with spaces so that one search covers all
            // three; absent parts become empty strings.
            const QString text = e.message.value_or(QString()) + QLatin1Char(' ') +
                                 (e.requestUri ? e.requestUri->toString() : QString()) + QLatin1Char(' ') +
                                 (e.error ? e.error->text : QString());
            for (const QString& secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("ticket="))) << text.toStdString();
        }
    }

    // Declaration order matters below: members are built from top to bottom, and both fakes take
    // the server by reference.
    TestServer server{{kCas, kDekt}};
    FakeCas cas{server, kCas};
    FakeSztz sztzSite{server, cas, kDekt};
    ManualClock clock;
    DbRun run;
    // Set in SetUp to the helper that `run` returned. It is not owned here.
    DatabaseHelper* db = nullptr;
    // Clients take the server's authority when they are made, so the server is mapped first.
    bool started = [this] {
        const bool ok = server.start();
        server.mapHostsIntoClients();
        return ok;
    }();
    HttpClient client;
    DiagnosticCapture capture;
    // Counts calls of freshSignOn alone; the first login made by loggedIn does not add to it.
    int reauthentications = 0;
    QString savedIdentity;
    QString savedParent;
    QString savedPractice;
};

// ---- the jar ----------------------------------------------------------------------------------

TEST(SztzJar, PathsMatchAsRfc6265Says)
{
    struct Case {
        const char* cookiePath;
        const char* requestPath;
        bool matches;
    };
    // A bare prefix is not enough: after "/dekt" the request path must end or go on with a slash,
    // so "/dektx" fails. A cookie path that already ends in a slash needs no further one, and
    // letter case counts.
    for (const Case& c : {Case{"/dekt", "/dekt", true}, Case{"/dekt", "/dekt/ctx", true}, Case{"/dekt", "/dektx", false},
                          Case{"/dekt/", "/dekt/ctx", true}, Case{"/", "/dekt", true},
                          Case{"/dekt/student", "/dekt", false}, Case{"/dekt", "/Dekt/ctx", false}}) {
        SCOPED_TRACE(std::string(c.cookiePath) + " vs " + c.requestPath);
        EXPECT_EQ(Sztz::cookiePathMatches(QString::fromLatin1(c.cookiePath), QString::fromLatin1(c.requestPath)),
                  c.matches);
    }
    // The default path is what stands before the last slash: "/dekt/ctx" gives "/dekt". For "/a"
    // nothing is left, so the root is used, as it is for an empty path or one without a leading
    // slash.
    for (const auto& [path, expected] : {std::pair{"/dekt/", "/dekt"}, std::pair{"/dekt/ctx", "/dekt"},
                                         std::pair{"/a", "/"}, std::pair{"/", "/"}, std::pair{"", "/"},
                                         std::pair{"dekt/x", "/"}})
        EXPECT_EQ(SztzJarAccess::defaultPath(QString::fromLatin1(path)), QString::fromLatin1(expected)) << path;
}

TEST(SztzJar, SameSiteIsReadFromTheCookiesOwnHeaderLine)
{
    const QStringList lines = {QStringLiteral("JSESSIONID=1; Path=/; SameSite=None"),
                               QStringLiteral("  session=2; Path=/dekt; samesite= Lax ; HttpOnly"),
                               QStringLiteral("plain=3; Path=/")};
    // The name is compared as a whole and without regard to case: SESSION finds the "session" line
    // and is not misled by JSESSIONID, which comes first. The spaces around Lax are trimmed, and a
    // line without the attribute gives no value.
    EXPECT_EQ(SztzJarAccess::sameSite(QStringLiteral("SESSION"), lines), QStringLiteral("Lax"));
    EXPECT_EQ(SztzJarAccess::sameSite(QStringLiteral("JSESSIONID"), lines), QStringLiteral("None"));
    EXPECT_EQ(SztzJarAccess::sameSite(QStringLiteral("plain"), lines), std::nullopt);
    EXPECT_EQ(SztzJarAccess::sameSite(QStringLiteral("missing"), lines), std::nullopt);
}

TEST(SztzJar, StoresSendsAndForgetsCookiesByTheRules)
{
    // This test does not use the fixture, so it installs its own clock and host and puts both back
    // at the end.
    ManualClock clock;
    Clock::install(&clock);
    const QString saved = KvuHosts::practiceHost();
    KvuHosts::setPracticeHost(QStringLiteral("dekt.kvu.test"));
    const QUrl service(QStringLiteral("https://dekt.kvu.test/dekt/"));
    const QUrl records(QStringLiteral("https://dekt.kvu.test/dekt/student/home/getSqjl"));
    const QUrl plainRecords(QStringLiteral("http://dekt.kvu.test/dekt/student/home/getSqjl"));

    // One action on a jar that is shared by the whole table. An empty `what` continues the step
    // above it.
    struct Step {
        const char* what;
        const char* setCookie;  // stored as the answer of `service`, or nothing
        std::chrono::seconds advance;
        QUrl uri;
        const char* sent;
    };
    Sztz sztz(QStringLiteral("2023001"));
    // The rows build on each other, so each expected text lists what is left from earlier rows.
    // Both cookies named s live side by side because their paths differ, and the longer path is
    // sent first; cookies on the same path keep the order in which they were stored. Moving or
    // removing a row changes the rows after it.
    const Step steps[] = {
        {"the default path of /dekt/ is /dekt", "a=1", 0s, records, "a=1"},
        {"Max-Age 0 deletes a cookie of the same name, domain and path", "a=2; Max-Age=0", 0s, records, ""},
        {"a foreign Domain is ignored", "b=1; Domain=other.test; Path=/", 0s, records, ""},
        {"a parent Domain covers the host", "c=1; Domain=.KVU.test; Path=/", 0s, records, "c=1"},
        {"the longer path goes first", "s=short; Path=/dekt", 0s, records, "s=short; c=1"},
        {"", "s=long; Path=/dekt/student", 0s, records, "s=long; s=short; c=1"},
        {"a path that only shares a prefix is not sent", "x=1; Path=/dektx", 0s, records, "s=long; s=short; c=1"},
        {"a secure cookie never goes over http", "t=1; Path=/; Secure", 0s, plainRecords, "s=long; s=short; c=1"},
        {"", nullptr, 0s, records, "s=long; s=short; c=1; t=1"},
        {"Max-Age counts from the time stored", "m=1; Path=/; Max-Age=60", 59s, records, "s=long; s=short; c=1; t=1; m=1"},
        {"", nullptr, 1s, records, "s=long; s=short; c=1; t=1"},
        {"an Expires in the past stores nothing", "e=1; Path=/; Expires=Thu, 01 Jan 2015 00:00:00 GMT", 0s, records,
         "s=long; s=short; c=1; t=1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.setCookie)
            SztzJarAccess::store(sztz, QString::fromLatin1(step.setCookie), service);
        // Time moves after storing and before sending. The cookie m, stored with Max-Age=60, is
        // therefore still sent at 59 seconds and gone at 60, one row later.
        clock.advance(step.advance);
        EXPECT_EQ(SztzJarAccess::sent(sztz, step.uri), QByteArray(step.sent));
    }

    // Only the exact formal session proves a platform session.
    struct Session {
        const char* line;
        bool formal;
    };
    // The two accepted rows differ only in the case of Lax. Each rejected row departs from them in
    // one point: SameSite, HttpOnly, the path, or an explicit Domain, which counts against the
    // cookie even when it names the right host.
    for (const Session& s : {Session{"SESSION=v; Path=/dekt; HttpOnly; SameSite=Lax", true},
                             Session{"SESSION=v; Path=/dekt; HttpOnly; SameSite=lax", true},
                             Session{"SESSION=v; Path=/dekt; HttpOnly; SameSite=None", false},
                             Session{"SESSION=v; Path=/dekt; HttpOnly", false},
                             Session{"SESSION=v; Path=/dekt; SameSite=Lax", false},
                             Session{"SESSION=v; Path=/; HttpOnly; SameSite=Lax", false},
                             Session{"SESSION=v; Domain=dekt.kvu.test; Path=/dekt; HttpOnly; SameSite=Lax", false}}) {
        SCOPED_TRACE(s.line);
        // A new client for each row, so a session accepted earlier cannot make a later row pass.
        Sztz fresh(QStringLiteral("2023001"));
        SztzJarAccess::store(fresh, QString::fromLatin1(s.line), service);
        EXPECT_EQ(SztzJarAccess::formal(fresh), s.formal);
        // Logging out must drop the session from the jar, not just reset a flag.
        fresh.logout();
        EXPECT_FALSE(SztzJarAccess::formal(fresh));
    }
    KvuHosts::setPracticeHost(saved);
    Clock::install(nullptr);
}

TEST(SztzIdentity, OnlyAConfirmedNonAnonymousStudentCounts)
{
    namespace R = SztzReplies;
    // Built by hand because the shared reply helper writes the unpadded Base64url form, and the
    // client has to read both.
    const QByteArray padded =
        R"({"success":true,"code":0,"data":")" + R::identity(QStringLiteral("x")).toBase64() + "\"}";
    struct Case {
        const char* what;
        QByteArray body;
        bool authenticated;
    };
    // The check refuses when in doubt. A numeric code may come as text, but `success` must be a
    // real boolean and `anonymous` must be present. The anonymous role is looked for at any depth
    // and as a whole word within a separated text, so the name with an S added is accepted. User
    // names are trimmed and compared without regard to case.
    const Case cases[] = {
        {"unpadded Base64url", R::ctx(R::identity(QStringLiteral("x"))), true},
        {"padded standard Base64", padded, true},
        {"a code given as text", R::ctx(R::identity(QStringLiteral("x")), "\"0\""), true},
        {"roles as one text with the anonymous role", R::ctx(R::identity(QStringLiteral("x"),
                                                                         R"("STUDENT, ANONYMOUS_USER_ROLE")")),
         false},
        {"the anonymous role deep in an object", R::ctx(R::identity(QStringLiteral("x"),
                                                                    R"({"a":[{"b":"X;ANONYMOUS_USER_ROLE"}]})")),
         false},
        {"a role that only contains the word", R::ctx(R::identity(QStringLiteral("x"), R"(["ANONYMOUS_USER_ROLES"])")),
         true},
        {"anonymous missing", R::ctx(R"({"userId":"x","roles":["STUDENT"]})"), false},
        {"anonymous true", R::ctx(R::anonymousIdentity()), false},
        {"user ANONYMOUS", R::ctx(R::identity(QStringLiteral(" anonymous "))), false},
        {"blank user", R::ctx(R::identity(QStringLiteral("  "))), false},
        {"code 1", R::ctx(R::identity(QStringLiteral("x")), "1"), false},
        {"success as text", R"({"success":"true","code":0,"data":"e30"})", false},
        {"data not Base64", R"({"success":true,"code":0,"data":"!!!"})", false},
        {"data Base64 of text that is not JSON", R"({"success":true,"code":0,"data":"aGVsbG8"})", false},
        {"not JSON", "<html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Malformed input has to give false rather than throw, since the last rows are not even
        // valid JSON.
        EXPECT_EQ(Sztz::isAuthenticatedCtxResponse(QString::fromUtf8(c.body)), c.authenticated);
    }
}

// ---- login ------------------------------------------------------------------------------------

TEST_F(SztzTest, OnlyTheFormalSessionCookieLeadsOnToTheIdentityCheck)
{
    // `failure` is the exact message expected, which shows at which step the login stopped.
    struct Case {
        const char* attributes;
        int status;
        const char* failure;  // nullptr: signed in
    };
    // The last row sets a perfect cookie with status 302 and still fails, with the status in its
    // message: a good cookie does not make up for a callback that was not answered normally.
    const Case cases[] = {
        {"; Path=/dekt; HttpOnly; SameSite=Lax", 200, nullptr},
        {"; Path=/dekt; HttpOnly; SameSite=None", 200, "素质拓展 CAS 回调未设置正式 SESSION"},
        {"; Domain=dekt.kvu.test; Path=/dekt; HttpOnly; SameSite=Lax", 200, "素质拓展 CAS 回调未设置正式 SESSION"},
        {"; Path=/; HttpOnly; SameSite=Lax", 200, "素质拓展 CAS 回调未设置正式 SESSION"},
        {"; Path=/dekt; HttpOnly; SameSite=Lax", 302, "素质拓展 CAS 回调失败；HTTP 302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + std::to_string(c.status));
        sztzSite.sessionAttributes = c.attributes;
        sztzSite.callbackStatus = c.status;
        // The fake's counter runs on across the rows, so each row looks at the difference: one
        // more identity check after a good callback, none after a bad one.
        const int ctxBefore = sztzSite.ctxRequests();
        Sztz sztz(kUser);
        HttpClient fresh;
        const HttpCookie cookie = runSync(KvuAm::getSsoCookie(fresh, kUser, kSztzPassword));
        const std::exception_ptr failure = taskFailure(sztz.login(fresh, cookie));
        if (!c.failure) {
            EXPECT_FALSE(failure) << errorTextForm(failure).toStdString();
            EXPECT_TRUE(sztz.isAuthenticated());
            EXPECT_EQ(sztzSite.ctxRequests(), ctxBefore + 1);
        } else {
            EXPECT_EQ(identityFailureMessage(failure), QString::fromUtf8(c.failure));
            EXPECT_FALSE(sztz.isAuthenticated());
            EXPECT_TRUE(sztz.loginFailed());
            EXPECT_EQ(sztzSite.ctxRequests(), ctxBefore);
        }
    }
    // The identity check went out as the platform's own front end sends it (the server answers
    // 400 otherwise), with both the session and the sign-on cookie.
    const RecordedRequest* ctx = nullptr;
    for (const auto& r : server.requests())
        if (r.path == QLatin1String("/dekt/ctx"))
            ctx = &r;
    ASSERT_TRUE(ctx);
    // Only the first row got as far as the identity check, so the request found above is its own
    // and the first session and first sign-on cookie issued are the ones to expect.
    EXPECT_EQ(ctx->header("cookie"), "SESSION=" + sztzSite.sessions().first().toUtf8() + "; iPlanetDirectoryPro=" +
                                         cas.issuedCookies().first().toUtf8());
    expectNoSecretsLogged();
}

TEST_F(SztzTest, AnAnonymousIdentityOrAMissingCookieFailsTheLogin)
{
    // The session cookie is in order here; it is the answer to the identity check that makes the
    // login fail.
    sztzSite.identityJson = SztzReplies::anonymousIdentity();
    Sztz sztz(kUser);
    EXPECT_EQ(identityFailureMessage(taskFailure(sztz.login(client, signOn()))),
              QStringLiteral("素质拓展 ctx 返回匿名或无效身份"));
    EXPECT_TRUE(sztz.loginFailed());

    // One unreadable Set-Cookie line leaves the jar untouched, the good session line included.
    sztzSite.identityJson = SztzReplies::identity(kUser);
    // A queued reply is used in place of the fake's own answer. Logging in again with the same
    // client also shows that an earlier failure does not block a new explicit login.
    server.enqueue(kDekt, "GET", QStringLiteral("/dekt/"),
                   ScriptedReply::text("<html></html>", "text/html")
                       .withHeader("Set-Cookie", "SESSION=S9; Path=/dekt; HttpOnly; SameSite=Lax")
                       .withHeader("Set-Cookie", "no-pair-here"));
    EXPECT_EQ(identityFailureMessage(taskFailure(sztz.login(client, signOn()))),
              QStringLiteral("素质拓展 CAS 回调未设置正式 SESSION"));
    const auto parseLines = capture.withOperation(QStringLiteral("parseCookies"));
    // The warning gives the type of the error but not the cookie line, and its address has no
    // query, which keeps session values and callback parameters out of the log.
    ASSERT_EQ(parseLines.size(), 1);
    EXPECT_EQ(parseLines.first().message, QStringLiteral("Set-Cookie 解析失败；异常类型=FormatException"));
    EXPECT_EQ(parseLines.first().requestUri, QUrl(QStringLiteral("https://dekt.kvu.test/dekt/")));

    // A missing cookie is reported with another exception type than a failed callback, so the
    // helper for identity failures does not fit. Without the explicit failure a login that
    // succeeded would pass unnoticed.
    try {
        runSync(sztz.login(client, std::nullopt));
        ADD_FAILURE() << "a login without a sign-on cookie went ahead";
    } catch (const AuthenticationExpiredException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("素质拓展登录：统一身份认证凭据无效"));
    }
}

TEST_F(SztzTest, ATimeOutBecomesAnUnfinishedLoginAndConcurrentLoginsShareOne)
{
    Sztz::setStepTimeoutForTests(300ms);
    // The callback's answer is held back far beyond the step's time-out, and the time-out runs on
    // stepped timers: it falls due only once the callback request has reached the server.
    ScriptedReply slow = ScriptedReply::text("late");
    slow.delay = 60s;
    server.enqueue(kDekt, "GET", QStringLiteral("/dekt/"), slow);
    Sztz sztz(kUser);
    const HttpCookie cookie = signOn();
    // Installed after the sign-on, which therefore runs on the ordinary timers; from here on the
    // step's time-out moves only when the test advances it.
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    // Declared after `timers` and so run before its destruction, also when a fatal check leaves
    // the test early. The installed source cannot outlive the object behind it.
    const auto restoreTimers = qScopeGuard([] { TimerSource::install(nullptr); });
    auto first = sztz.login(client, cookie);
    // Started while the first login is still running, so it joins that one instead of sending a
    // callback of its own.
    auto second = sztz.login(client, cookie);
    // Advancing sooner could end the login before its request was seen, and the count of one
    // callback further down would fail.
    ASSERT_TRUE(pumpUntil([&] { return count("GET", QStringLiteral("/dekt/")) == 1; })) << server.logText().toStdString();
    timers.advance(300ms);
    const std::exception_ptr a = taskFailure(std::move(first));
    const std::exception_ptr b = taskFailure(std::move(second));
    EXPECT_EQ(identityFailureMessage(a), QStringLiteral("素质拓展 CAS/ctx 登录未完成"));
    // Equal pointers mean one shared exception object, which proves that both callers waited on
    // the same run and not on two that failed alike.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(sztz.loginFailed());
    EXPECT_FALSE(sztz.isAuthenticated());
    EXPECT_EQ(count("GET", QStringLiteral("/dekt/")), 1);
    bool logged = false;
    for (const auto& e : capture.records)
        logged = logged || e.message == QStringLiteral("CAS/ctx 登录失败；异常类型=TimeoutException");
    EXPECT_TRUE(logged);

    // A data request after the failed login fails at once, without a new login.
    const qsizetype before = server.requests().size();
    // No store was set on this client, so there is no cached page to fall back on and the result
    // is unavailable.
    const PracticeScoreSnapshot snapshot = runSync(sztz.getPracticeScoreItems(client, noReauthentication()));
    EXPECT_EQ(snapshot.source(), PracticeDataSource::unavailable);
    EXPECT_EQ(server.requests().size(), before);
    expectNoSecretsLogged();
}

// ---- data -------------------------------------------------------------------------------------

TEST_F(SztzTest, LiveRecordsAndSummaryAreCombinedAndCachedPerAccount)
{
    auto sztz = loggedIn();
    // Both requests are started before either is run to its end, otherwise the second would not
    // meet the first and the counts below would be two.
    auto first = sztz->getPracticeScoreData(client, reauthenticate());
    auto second = sztz->getPracticeScoreData(client, reauthenticate());
    const PracticeScoreSnapshot snapshot = runSync(std::move(first));
    const PracticeScoreSnapshot joined = runSync(std::move(second));

    EXPECT_EQ(count("GET", kRecordsPath), 1) << server.logText().toStdString();
    EXPECT_EQ(count("GET", kMyInfoPath), 1);
    EXPECT_EQ(joined.items().size(), snapshot.items().size());
    EXPECT_EQ(snapshot.source(), PracticeDataSource::sztzLive);
    ASSERT_EQ(snapshot.items().size(), 2);  // the deleted record is left out
    EXPECT_EQ(snapshot.items().first().id, 101);
    ASSERT_TRUE(snapshot.summary());
    // The summary served by getMyInfo takes precedence over totals worked out from the records,
    // which is why its source is checked along with its value.
    EXPECT_EQ(snapshot.summary()->source, PracticeSummarySource::networkMyInfo);
    EXPECT_DOUBLE_EQ(snapshot.summary()->dektJf, 6.5);
    EXPECT_EQ(reauthentications, 0);

    // Both keys end in the same 64 hexadecimal digits derived from the account, and the account
    // number itself does not show. The literals pin the format: if it changed, entries already
    // stored would no longer be found.
    EXPECT_EQ(Sztz::itemsCacheKeyForAccount(kUser),
              QStringLiteral("sztz_practice_items_v1_d80a4a8f38f5a4ef2ca7354c68a7979c7da101912175a230536e3a14016f0153"));
    EXPECT_EQ(Sztz::myInfoCacheKeyForAccount(kUser),
              QStringLiteral("sztz_my_info_summary_v1_d80a4a8f38f5a4ef2ca7354c68a7979c7da101912175a230536e3a14016f0153"));
    const Json items = cacheEntry(Sztz::itemsCacheKeyForAccount(kUser));
    // The records' time is stored as local time without a zone, while the summary's time further
    // down ends in Z for UTC. A reader of the two entries must not mix them up.
    EXPECT_EQ(items["updatedAt"], "2024-03-04T08:00:00.000");
    // The deleted record is dropped before storing, so the cache holds two items as well.
    EXPECT_EQ(items["items"].size(), 2u);
    const Json summary = cacheEntry(Sztz::myInfoCacheKeyForAccount(kUser));
    // Version and account are written because they are checked on reading; an entry that differs
    // in either is ignored.
    EXPECT_EQ(summary["version"], 1);
    EXPECT_EQ(summary["account"], "2023001");
    EXPECT_TRUE(QString::fromStdString(summary["updatedAt"].get<std::string>()).endsWith(QLatin1Char('Z')));

    bool resolved = false;
    for (const auto& e : capture.withOperation(QStringLiteral("resolve")))
        resolved = resolved || e.message == QStringLiteral("外层记点来源：素拓 getMyInfo 实时汇总");
    EXPECT_TRUE(resolved);
    EXPECT_TRUE(DiagnosticLogService::instance().currentText().contains(
        QStringLiteral("实时成功；记录 2 条；审核通过 1 条；二课 2.50；三课 0.00；四课 0.00；数据来源 素质拓展平台实时数据")));

    // Another account on the same machine never sees these entries.
    Sztz other(kOther);
    // It shares the database with the first client, so only the different keys keep the two
    // accounts' pages apart. With no login and no sign-on offered, nothing else could supply data.
    other.setDb(db);
    const PracticeScoreSnapshot foreign = runSync(other.getPracticeScoreItems(client, noReauthentication()));
    EXPECT_EQ(foreign.source(), PracticeDataSource::unavailable);
    EXPECT_TRUE(foreign.items().isEmpty());
    expectNoSecretsLogged();
}

TEST_F(SztzTest, AnUnusableRecordsReplyBringsExactlyOneFreshSignOnThenTheCache)
{
    auto sztz = loggedIn();
    // Fills the cache with live records, which the failing request below will need.
    runSync(sztz->getPracticeScoreItems(client, reauthenticate()));
    const int signOns = cas.formsAccepted();

    // Two unusable replies are queued, one for the first attempt and one for the retry. With a
    // single one the retry would reach the fake's normal answer and succeed.
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::json(SztzReplies::recordsWithoutData()));
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::json(SztzReplies::recordsWithoutData()));
    const PracticeScoreSnapshot snapshot = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));

    EXPECT_EQ(reauthentications, 1);
    EXPECT_EQ(cas.formsAccepted(), signOns + 1);
    // The result has data and an error at once: items come from the cache and are marked stale,
    // while the message tells why the live request failed.
    EXPECT_EQ(snapshot.source(), PracticeDataSource::sztzCache);
    EXPECT_TRUE(snapshot.detailsStale());
    EXPECT_TRUE(snapshot.detailsAvailable());
    EXPECT_EQ(snapshot.items().size(), 2);
    EXPECT_TRUE(snapshot.errorMessage());
    // After the retry was refused as well, the new session is no longer trusted, so the client
    // does not count as signed in.
    EXPECT_FALSE(sztz->isAuthenticated());

    // An empty list is a live success with no records.
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::json(SztzReplies::emptyRecords()));
    // The client had just lost its sign-in and still recovers. The two cached records must not
    // take the place of a list that is empty but valid.
    const PracticeScoreSnapshot empty = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));
    EXPECT_EQ(empty.source(), PracticeDataSource::sztzLive);
    EXPECT_TRUE(empty.items().isEmpty());
}

TEST_F(SztzTest, ARedirectedRecordsRequestIsRetriedOnceAfterAFreshSignOn)
{
    auto sztz = loggedIn();
    // Queued once, so the retry meets the fake's normal answer. A redirect here is taken as a lost
    // session and not followed to its target.
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::redirect("https://dekt.kvu.test/dekt/"));
    const PracticeScoreSnapshot snapshot = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));

    EXPECT_EQ(snapshot.source(), PracticeDataSource::sztzLive);
    EXPECT_EQ(reauthentications, 1);
    EXPECT_EQ(count("GET", kRecordsPath), 2);
    EXPECT_TRUE(sztz->isAuthenticated());
    const auto fetches = capture.withOperation(QStringLiteral("fetch"));
    // The four entries cover both attempts: index 1 is the outcome of the first, with status 302
    // and no new login, and index 3 is that of the retry, marked as both relogged and retried.
    ASSERT_EQ(fetches.size(), 4);
    EXPECT_EQ(fetches[1].statusCode, 302);
    EXPECT_FALSE(fetches[1].relogged);
    EXPECT_TRUE(fetches[3].relogged);
    EXPECT_TRUE(fetches[3].retried);

    // Without a fresh sign-on the redirect is the final failure, with its own text.
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::redirect("https://dekt.kvu.test/dekt/"));
    // The successful retry above filled the cache. Unless it is emptied, the next failure would be
    // answered from there and not as unavailable.
    runTask(db->removeAllCachedWebPage());
    const PracticeScoreSnapshot failed = runSync(sztz->getPracticeScoreItems(client, noReauthentication()));
    EXPECT_EQ(failed.source(), PracticeDataSource::unavailable);
    EXPECT_FALSE(sztz->isAuthenticated());
    const auto exceptions = capture.withOperation(QStringLiteral("exception"));
    ASSERT_FALSE(exceptions.isEmpty());
    ASSERT_TRUE(exceptions.last().error);
    // The last entry is the final failure. Its text keeps the HTTP status, so the cause is not
    // hidden behind the missing sign-on.
    EXPECT_EQ(exceptions.last().error->text, QStringLiteral("素质拓展认证未完成；HTTP 302"));
    EXPECT_TRUE(DiagnosticLogService::instance().currentText().contains(QStringLiteral("实时失败且无可用缓存")));
}

TEST_F(SztzTest, OtherFailuresGoStraightToTheCacheWithoutASignOn)
{
    auto sztz = loggedIn();
    runSync(sztz->getPracticeScoreData(client, reauthenticate()));
    // Drops the entries of the live run, so the search below can find only what the failing
    // request logged.
    capture.records.clear();

    // A 500 for the records and another student's number in the summary.
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::json("{}", 500));
    // This body stays in place for the rest of the test, so the live summary keeps failing and the
    // loop below depends on the cache alone.
    sztzSite.myInfoBody = SztzReplies::myInfo(kOther);
    const PracticeScoreSnapshot snapshot = runSync(sztz->getPracticeScoreData(client, reauthenticate()));
    // Neither a server error nor a wrong student number says that the session has expired, so
    // signing on again would not help and is not tried.
    EXPECT_EQ(reauthentications, 0);
    EXPECT_EQ(snapshot.source(), PracticeDataSource::sztzCache);
    ASSERT_TRUE(snapshot.summary());
    // Records and summary fall back separately, each to its own cache entry and with its own error
    // message.
    EXPECT_EQ(snapshot.summary()->source, PracticeSummarySource::cachedMyInfo);
    EXPECT_TRUE(snapshot.summaryErrorMessage());
    bool resolved = false;
    for (const auto& e : capture.withOperation(QStringLiteral("resolve")))
        resolved = resolved || (e.cacheUsed && e.message == QStringLiteral("外层记点来源：素拓 getMyInfo 缓存汇总"));
    EXPECT_TRUE(resolved);

    // A summary cache of another version or another account is ignored: the totals come from
    // the records.
    const QString key = Sztz::myInfoCacheKeyForAccount(kUser);
    Json entry = cacheEntry(key);
    for (const auto& [field, value] : {std::pair{"version", Json(2)}, std::pair{"account", Json("2023002")}}) {
        SCOPED_TRACE(field);
        // Starts again from the good entry, so only one field is wrong at a time and the rejection
        // can be put down to it.
        Json changed = entry;
        changed[field] = value;
        setCache(key, QByteArray::fromStdString(changed.dump()));
        const PracticeScoreSnapshot fallback = runSync(sztz->getPracticeScoreData(client, reauthenticate()));
        ASSERT_TRUE(fallback.summary());
        // The records come live again, as the queued error is used up. With the live and cached
        // summaries both refused, the totals are worked out from those records.
        EXPECT_EQ(fallback.summary()->source, PracticeSummarySource::calculatedFromSqjl);
    }
    EXPECT_EQ(reauthentications, 0);
}

TEST_F(SztzTest, BrokenCachesAreSkippedWithAWarningAndManyPagesWithOne)
{
    auto sztz = loggedIn();
    const QString key = Sztz::itemsCacheKeyForAccount(kUser);
    PracticeScoreItem kept;
    kept.id = 7;
    PracticeScoreItem deleted;
    deleted.id = 8;
    deleted.deleted = true;
    // One usable record, one marked as deleted, one whose id is not a number and one that is not
    // an object. Reading has to pick the first and go on past the others.
    Json items = Json::array({kept.toJson(), deleted.toJson(), Json::object({{"id", "none"}}), Json(3)});
    Json entry = {{"updatedAt", "2024-03-01T09:30:00.000"}, {"items", items}};
    setCache(key, QByteArray::fromStdString(entry.dump()));

    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::json("{}", 500));
    const PracticeScoreSnapshot cached = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));
    EXPECT_EQ(cached.source(), PracticeDataSource::sztzCache);
    ASSERT_EQ(cached.items().size(), 1);
    EXPECT_EQ(cached.items().first().id, 7);
    // The time is that of the stored entry and not of the request, so the user sees how old the
    // data is.
    EXPECT_EQ(cached.updatedAt(), DateTime::local(2024, 3, 1, 9, 30));
    // Two of the four entries are malformed, yet a single line is logged.
    EXPECT_EQ(capture.withOperation(QStringLiteral("readCacheItem")).size(), 1);

    // Here the whole text is unreadable, not just an item in it, so nothing can be saved and the
    // result is unavailable. The count below shows that the earlier, readable entry gave no such
    // warning.
    setCache(key, "{not json");
    server.enqueue(kDekt, "GET", kRecordsPath, ScriptedReply::json("{}", 500));
    const PracticeScoreSnapshot broken = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));
    EXPECT_EQ(broken.source(), PracticeDataSource::unavailable);
    EXPECT_EQ(capture.withOperation(QStringLiteral("readCache")).size(), 1);

    // The reply claims three pages but has the same records. They are used as they are, and the
    // page count leads to a warning rather than a failure.
    sztzSite.recordsBody = SztzReplies::records(R"("totalPages":3,)");
    const PracticeScoreSnapshot paged = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));
    EXPECT_EQ(paged.items().size(), 2);
    // Counts over everything captured in the test, so replies without page data must not have
    // caused the warning either.
    int warnings = 0;
    for (const auto& e : capture.records)
        warnings += e.message == QStringLiteral("接口返回多页元数据，但请求未发现分页参数");
    EXPECT_EQ(warnings, 1);
}

TEST_F(SztzTest, AfterLogoutADataRequestNeedsAFreshSignOn)
{
    auto sztz = loggedIn();
    sztz->logout();
    // The cookie is gone before the data request starts, so the request cannot succeed on the old
    // session.
    EXPECT_FALSE(SztzJarAccess::formal(*sztz));
    const PracticeScoreSnapshot snapshot = runSync(sztz->getPracticeScoreItems(client, reauthenticate()));
    // A missing session is dealt with inside the data request: one sign-on is asked for, the login
    // runs again and the records arrive live, without an explicit call of login.
    EXPECT_EQ(reauthentications, 1);
    EXPECT_EQ(snapshot.source(), PracticeDataSource::sztzLive);
    EXPECT_TRUE(sztz->isAuthenticated());
    expectNoSecretsLogged();
}

} // namespace
