/*
 * Drives the courses platform client through real HTTP requests to a local test server that plays
 * the university's hosts. The fixture points the process-wide host settings at those names, signs
 * on once at a fake sign-on server and hands the resulting cookie to login, which follows
 * redirects and meta refreshes with its own cookie jar until the platform sets a session. The
 * homework tests build on this with a scratch store, so a failed fetch can fall back to the cached
 * list. A reply queued with enqueue replaces the fake's usual answer for one request, which is how
 * a test bends a single hop. The cookie and meta refresh rules are also checked directly, without
 * a server.
 */
#include "common/qt_print.h"
#include "diagnostic_capture.h"
#include "http_test_support.h"

#include "common/test_support.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "http/http_client.h"
#include "http/kvuServices/courses.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "services/diagnostic_log_line.h"
#include "utils/clock.h"
#include "fake_cas.h"
#include "fake_courses.h"
#include "run_sync.h"
#include "test_server.h"

#include <quarn/quarn.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The relations between these names matter: kExtra lies below kCourses, so a cookie for the
// platform's host reaches it too, while kCas and kId are only its siblings under kParent. kForeign
// shares no suffix with kParent.
const QString kCourses = QStringLiteral("courses.kvu.test");
const QString kId = QStringLiteral("id.kvu.test");
const QString kExtra = QStringLiteral("sso.courses.kvu.test");
const QString kForeign = QStringLiteral("evil.test");
const QString kParent = QStringLiteral("kvu.test");

// A manual clock installed for one scope.
struct ScopedClock {
    // Clock receives a pointer to this object's own member, so the destructor has to uninstall it
    // before the member goes away.
    explicit ScopedClock(DateTime start) : clock(start) { Clock::install(&clock); }
    ~ScopedClock() { Clock::install(nullptr); }
    ManualClock clock;
};

// A store on a scratch folder for the homework cache.
class ScratchDb {
public:
    ScratchDb()
    {
        // The store needs its folder before the helper is built on it, and init is run to its end
        // here so that a test can use db at once.
        quarn.init(QFile::encodeName(dir.path()).toStdString());
        db = std::make_unique<DatabaseHelper>(quarn, secure, dir.path());
        runSync(db->init());
    }
    ~ScratchDb()
    {
        // The destructor body runs before the members are destroyed, so the boxes are closed while
        // quarn and the folder still exist. A box that is not open yields null and is skipped.
        for (const QString& name : DatabaseHelper::boxNames())
            if (auto box = quarn.getBoxWithoutCheckInternal(name.toStdString()))
                box->close();
    }

    // Members are destroyed in reverse order: db goes first and the folder last. Keep dir above
    // the members that work in it, and scheduler above quarn, which is constructed from it.
    ScratchDir dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarn{scheduler};
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<DatabaseHelper> db;
};

// Base for the tests that need the server. By the time a test body runs, sso holds a valid sign-on
// cookie, but no Courses object has logged in.
class CoursesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(started);
        // The positions in this list are the only link to TearDown, which restores by index:
        // identity host, parent domain, courses host, identity provider host.
        saved = {KvuHosts::identityHost(), KvuHosts::parentDomain(), KvuHosts::coursesHost(),
                 KvuHosts::identityProviderHost()};
        // The hosts are static state read by the code under test, so they must be switched before
        // the sign-on below makes its requests.
        KvuHosts::setIdentityHost(kCas);
        KvuHosts::setParentDomain(kParent);
        KvuHosts::setCoursesHost(kCourses);
        KvuHosts::setIdentityProviderHost(kId);
        cas.addAccount(kUser, kPassword);
        sso = runSync(KvuAm::getSsoCookie(client, kUser, kPassword));
        // The sign-on itself has already made requests. This mark lets hops() and the tests count
        // from the first request of the login chain.
        signOnRequests = int(server.requests().size());
    }
    void TearDown() override
    {
        // Runs after each test of this fixture, so each scenario, failures included, also checks
        // that its log lines leak nothing. A new test gets this check without asking for it.
        expectNoSecretsIn(diagnosticLines());
        KvuHosts::setIdentityHost(saved[0]);
        KvuHosts::setParentDomain(saved[1]);
        KvuHosts::setCoursesHost(saved[2]);
        KvuHosts::setIdentityProviderHost(saved[3]);
        // The sign-on cookie is cached per user behind static calls and would otherwise outlive
        // this fixture, while the next test starts a new server with new tickets.
        runSync(KvuAm::clearCachedSsoCookie(kUser));
    }

    QStringList diagnosticLines() const
    {
        QStringList lines;
        // Events are rendered as full log lines, so the secrets check covers the other formatted
        // fields and not just the message. The fixed date keeps the output independent of the
        // clock.
        for (const DiagnosticLogEvent& event : capture.records)
            lines << formatDiagnosticLogLine(event, DateTime::utc(2024, 3, 4), std::nullopt, std::nullopt);
        return lines;
    }
    // No cookie value, ticket or query string.
    void expectNoSecretsIn(const QStringList& texts) const
    {
        // Joins the values the fakes really issued with fixed fragments: "zh-CN", "F1" and "E1"
        // are the values of the lang, flow and edu cookies, and "SSO-" and "CODE-" are prefixes.
        // The search is for plain substrings, so a log text that happens to contain "F1" fails as
        // well.
        const QStringList secrets = cas.issuedCookies() + cas.issuedTickets() + fake.issuedSessions() +
                                    QStringList{QStringLiteral("zh-CN"), QStringLiteral("F1"), QStringLiteral("E1"),
                                                QStringLiteral("SSO-"), QStringLiteral("CODE-"),
                                                QStringLiteral("planted")};
        for (const QString& text : texts) {
            for (const QString& secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in " << text.toStdString();
            // An address logged with its query would show a question mark, so the character is
            // banned altogether. Log messages therefore must not use one as punctuation either.
            EXPECT_FALSE(text.contains(QLatin1Char('?'))) << text.toStdString();
        }
    }

    // The requests made since the sign-on, as "host path" and their Cookie header.
    QList<QPair<QString, QString>> hops(int from = -1) const
    {
        QList<QPair<QString, QString>> out;
        const auto& all = server.requests();
        // A negative from means the first request after the sign-on; zero would include the
        // sign-on's own requests.
        for (qsizetype i = from < 0 ? signOnRequests : from; i < all.size(); ++i)
            out << qMakePair(all[i].host + QLatin1Char(' ') + all[i].path,
                             QString::fromUtf8(all[i].header("cookie").value_or("<none>")));
        return out;
    }
    int countOf(const QString& host, const QString& path) const
    {
        int n = 0;
        // The comparison is a bool added as 0 or 1. Unlike hops(), this counts over the server's
        // whole history, so tests that run several rounds compare against an earlier count.
        for (const RecordedRequest& r : server.requests())
            n += r.host == host && r.path == path;
        return n;
    }

    // Runs a login that must fail and returns a copy of its exception for inspection. Classes
    // derived from E are accepted too; another standard exception is reported and rethrown, which
    // ends the test.
    template <class E>
    E loginFailure(Courses& courses)
    {
        try {
            runSync(courses.login(client, sso));
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another failure: " << e.what();
            throw;
        }
        // With no exception there is no E to return, so the failure is recorded and a throw leaves
        // the test. It stands outside the try block, so the handlers above cannot catch it.
        ADD_FAILURE() << "login succeeded";
        throw std::runtime_error("login succeeded");
    }

    bool startServer()
    {
        // Mapping the hosts makes sense only for a running server; the false result reaches SetUp
        // through started and stops it at its first line.
        if (!server.start())
            return false;
        server.mapHostsIntoClients();
        return true;
    }

    // The fakes hold on to this server, so it is declared before them and outlives them. Each host
    // name a test redirects to must appear in this list.
    TestServer server{{kCourses, kCas, kId, kExtra, kForeign}};
    FakeCas cas{server, kCas};
    FakeCourses fake{server, {kCourses, kCas, kId, kExtra, kForeign, kParent}};
    DiagnosticCapture capture;
    // Clients take the server's authority when they are made: the server maps first.
    bool started = startServer();
    HttpClient client;
    HttpCookie sso;
    int signOnRequests = 0;
    QStringList saved;
};

// ---- login ----------------------------------------------------------------------------------------

TEST_F(CoursesTest, FiveHopsAcrossThreeHostsSendExactlyTheCookiesThatMatch)
{
    // The usual chain is /user/index, /user/login, the sign-on's /cas/login, the /callback page
    // with a meta refresh, and /user/cas, which sets the session.
    Courses courses;
    EXPECT_TRUE(runSync(courses.login(client, sso)));
    ASSERT_TRUE(courses.sessionCookie());
    // The fake numbers its sessions from 1, so the value tells which login produced the cookie.
    EXPECT_EQ(courses.sessionCookie()->value, QStringLiteral("SES-1-courses"));

    const QString tgt = QStringLiteral("iPlanetDirectoryPro=") + sso.value;
    const QList<QPair<QString, QString>> expected{
        // Only the copy of the sign-on cookie, for the university's whole domain.
        {QStringLiteral("courses.kvu.test /user/index"), tgt},
        // "lang" (no Domain) comes back to its host; the foreign-Domain "tracker" was never kept.
        {QStringLiteral("courses.kvu.test /user/login"), tgt + QStringLiteral("; lang=zh-CN")},
        // The sign-on is not below the platform's host and "flow" is for another host: only the
        // sign-on cookie and the domain-wide "edu".
        {QStringLiteral("cas.kvu.test /cas/login"), tgt + QStringLiteral("; edu=E1")},
        // A host below the platform's gets "lang"; "flow" is for the path /user only.
        {QStringLiteral("sso.courses.kvu.test /callback"), tgt + QStringLiteral("; lang=zh-CN; edu=E1")},
        // "edu" was deleted with Max-Age=0 and "sso_sid" belongs to the host that set it.
        {QStringLiteral("courses.kvu.test /user/cas"), tgt + QStringLiteral("; lang=zh-CN; flow=F1")},
    };
    // The comparison is exact in hop order and in cookie order within a header: cookies go out in
    // the order they entered the jar, which is why the sign-on cookie leads.
    EXPECT_EQ(hops(), expected) << server.logText().toStdString();

    // The meta refresh's "&amp;" was read as "&"; the relative Location was resolved.
    const RecordedRequest& last = server.requests().last();
    EXPECT_EQ(last.query, QStringLiteral("code=CODE-1&next=%2Fuser%2Findex"));
    EXPECT_EQ(server.requests()[signOnRequests + 1].query, QStringLiteral("next=%2Fuser%2Findex"));

    QStringList messages;
    // Each hop logs two events, first the names sent and then the names received. Names are sorted
    // and values never appear. "tracker" is listed at hop 0 because the response carried it,
    // although the jar refused it.
    for (const DiagnosticLogEvent& e : capture.withOperation(QStringLiteral("redirectHop")))
        messages << e.message.value_or(QString());
    EXPECT_EQ(messages, (QStringList{
                            QStringLiteral("hop=0；发送Cookie名称=iPlanetDirectoryPro"),
                            QStringLiteral("hop=0；响应Cookie名称=lang, tracker；已取得session=否"),
                            QStringLiteral("hop=1；发送Cookie名称=iPlanetDirectoryPro, lang"),
                            QStringLiteral("hop=1；响应Cookie名称=edu, flow；已取得session=否"),
                            QStringLiteral("hop=2；发送Cookie名称=edu, iPlanetDirectoryPro"),
                            QStringLiteral("hop=2；响应Cookie名称=<无>；已取得session=否"),
                            QStringLiteral("hop=3；发送Cookie名称=edu, iPlanetDirectoryPro, lang"),
                            QStringLiteral("hop=3；响应Cookie名称=edu, sso_sid；已取得session=否"),
                            QStringLiteral("hop=4；发送Cookie名称=flow, iPlanetDirectoryPro, lang"),
                            QStringLiteral("hop=4；响应Cookie名称=session；已取得session=是"),
                        }));
    const auto lines = capture.withOperation(QStringLiteral("redirectHop"));
    // With two events per hop, the response of hop n is at index 2n+1. Index 1 is hop 0, a plain
    // redirect at debug level; index 7 is hop 3, the HTML page with the meta refresh, logged at
    // info.
    EXPECT_EQ(lines[1].level, VelkaroLogLevel::debug);
    EXPECT_EQ(lines[7].level, VelkaroLogLevel::info);
    EXPECT_EQ(lines[7].contentType, QStringLiteral("text/html; charset=utf-8"));
    // Index 3 is the response of hop 1. The first 28 characters end inside the path, enough to
    // show that the Location points at the sign-on.
    EXPECT_EQ(lines[3].location.value_or(QString()).left(28), QStringLiteral("https://cas.kvu.test/cas/log"));
}

TEST_F(CoursesTest, CookiesAForeignHostSetsForTheUniversityAreNeverKeptOrSent)
{
    // Only the first request for /user/index gets this reply. When the foreign host sends the
    // chain back, the fake answers as usual.
    server.enqueue(kCourses, "GET", QStringLiteral("/user/index"),
                   ScriptedReply::redirect("https://evil.test/plant"));
    Courses courses;
    EXPECT_TRUE(runSync(courses.login(client, sso)));
    EXPECT_EQ(courses.sessionCookie()->value, QStringLiteral("SES-1-courses"));
    const auto sent = hops();
    // The scripted /user/index and the foreign /plant come first, followed by the usual five hops.
    ASSERT_EQ(sent.size(), 7) << server.logText().toStdString();
    EXPECT_EQ(sent[1].first, QStringLiteral("evil.test /plant"));
    EXPECT_EQ(sent[1].second, QStringLiteral("<none>"));  // the sign-on cookie stays in its domain
    for (const auto& hop : sent) {
        // The foreign host tries both a new cookie and a replacement for lang, so the check covers
        // each hop, not only those after the detour.
        EXPECT_FALSE(hop.second.contains(QStringLiteral("planted"))) << hop.first.toStdString();
        EXPECT_FALSE(hop.second.contains(QStringLiteral("lang=evil"))) << hop.first.toStdString();
    }
}

TEST_F(CoursesTest, AnHttpHopOfTheChainNeverCarriesTheSignOnCookie)
{
    // The sign-on server marks its cookie neither Secure nor otherwise: the copy is sent over
    // https only all the same.
    server.enqueue(kCourses, "GET", QStringLiteral("/user/index"),
                   ScriptedReply::redirect("http://" + kExtra.toUtf8() + "/hop"));
    // The detour leads from https to http and back to https. The host lies inside the university's
    // domain, so only the scheme can keep the cookie from being sent.
    server.enqueue(kExtra, "GET", QStringLiteral("/hop"),
                   ScriptedReply::redirect("https://" + kCourses.toUtf8() + "/user/index"));
    Courses courses;
    EXPECT_TRUE(runSync(courses.login(client, sso)));

    // The counter keeps the loop from passing without having checked anything: exactly one http
    // request has to be seen.
    int overHttp = 0;
    for (qsizetype i = signOnRequests; i < server.requests().size(); ++i) {
        const RecordedRequest& r = server.requests()[i];
        if (r.scheme != QLatin1String("http"))
            continue;
        ++overHttp;
        EXPECT_TRUE(r.cookie("iPlanetDirectoryPro").isEmpty()) << server.logText().toStdString();
        // Searches the raw header as well, in case the value was sent under another cookie name.
        EXPECT_FALSE(r.header("cookie").value_or(QByteArray()).contains(sso.value.toUtf8()));
    }
    EXPECT_EQ(overHttp, 1) << server.logText().toStdString();
    // The https hops still carry it.
    EXPECT_EQ(server.requests().last().cookie("iPlanetDirectoryPro"), sso.value.toUtf8());
}

TEST_F(CoursesTest, JoinedLoginsShareOneChain)
{
    Courses courses;
    // Both calls are made before either result is waited for, so the second finds the first still
    // under way and joins it.
    auto first = courses.login(client, sso);
    auto second = courses.login(client, sso);
    EXPECT_TRUE(runSync(std::move(first)));
    EXPECT_TRUE(runSync(std::move(second)));
    // One request for the first hop and one issued session show that the second caller got the
    // result of the same chain instead of starting its own.
    EXPECT_EQ(countOf(kCourses, QStringLiteral("/user/index")), 1);
    EXPECT_EQ(fake.issuedSessions().size(), 1);

    // A later login runs the chain again with a fresh jar.
    EXPECT_TRUE(runSync(courses.login(client, sso)));
    EXPECT_EQ(courses.sessionCookie()->value, QStringLiteral("SES-2-courses"));
    // The last hop sends the same cookies as in a first login. A leftover jar would have added the
    // old session cookie here.
    EXPECT_EQ(hops().last().second, QStringLiteral("iPlanetDirectoryPro=") + sso.value +
                                        QStringLiteral("; lang=zh-CN; flow=F1"));

    // Without a sign-on cookie the login fails as expired, even though this object still holds a
    // session from before.
    EXPECT_THROW(runSync(courses.login(client, std::nullopt)), AuthenticationExpiredException);
}

TEST_F(CoursesTest, TooManyRedirectsStopAfterFifteenRequests)
{
    // One more redirect is queued than the limit allows. Fifteen are used and one stays pending,
    // which shows that the sixteenth request was never sent.
    for (int i = 0; i < 16; ++i)
        server.enqueue(kCourses, "GET", QStringLiteral("/user/index"),
                       ScriptedReply::redirect("/user/index?round=" + QByteArray::number(i)));
    Courses courses;
    const ExceptionWithMessage e = loginFailure<ExceptionWithMessage>(courses);
    EXPECT_EQ(e.message(), QStringLiteral("学在岚大登录失败：重定向次数过多"));
    EXPECT_EQ(countOf(kCourses, QStringLiteral("/user/index")), 15);
    EXPECT_EQ(server.pendingReplies(), 1);
    // The details hold one line per request, hop=0 to hop=14. The queued targets carry "?round=0"
    // and so on, yet the trace shows the Location without its query.
    const QStringList trace = e.details().value_or(QString()).split(QLatin1Char('\n'));
    ASSERT_EQ(trace.size(), 15);
    EXPECT_EQ(trace[0], QStringLiteral("hop=0；请求=https://courses.kvu.test/user/index；HTTP=302；"
                                       "Location=https://courses.kvu.test/user/index；响应Cookie=<无>；已取得session=否"));
    EXPECT_TRUE(trace[14].startsWith(QStringLiteral("hop=14；")));
    expectNoSecretsIn(trace);
    EXPECT_FALSE(courses.sessionCookie());
}

TEST_F(CoursesTest, ARedirectWithoutLocation)
{
    // A null array stands for a response with no Location header at all, the three spaces for a
    // header that is present but blank. Both must give the same error.
    for (const QByteArray& location : {QByteArray(), QByteArray("   ")}) {
        ScriptedReply reply = ScriptedReply::make(302, {}, {});
        if (!location.isNull())
            reply.withHeader("Location", location);
        // /user/login is the second hop, so the trace has the normal hop 0 followed by the broken
        // hop 1.
        server.enqueue(kCourses, "GET", QStringLiteral("/user/login"), reply);
        Courses courses;
        const ExceptionWithMessage e = loginFailure<ExceptionWithMessage>(courses);
        EXPECT_EQ(e.message(), QStringLiteral("学在岚大登录：HTTP 302 跳转但缺少 Location"));
        const QStringList trace = e.details().value_or(QString()).split(QLatin1Char('\n'));
        ASSERT_EQ(trace.size(), 2);
        EXPECT_EQ(trace[1], QStringLiteral("hop=1；请求=https://courses.kvu.test/user/login；HTTP=302；"
                                           "Location=<无>；响应Cookie=<无>；已取得session=否"));
    }
}

TEST_F(CoursesTest, AChainThatEndsAtTheSignOnIsAnExpiredLogin)
{
    struct Case {
        const char* what;
        // A script either changes the sso member or queues one reply. It runs just before the
        // login, which reads both.
        std::function<void()> script;
        QString message;
    };
    const Case cases[] = {
        // The sign-on shows its form to a cookie it does not know.
        {"sign-on form", [this] { sso.value = QStringLiteral("TGT-unknown"); }, QStringLiteral("学在岚大登录态失效；HTTP 200")},
        {"identity provider's page",
         [this] {
             // SetUp registered this host as the identity provider. Ending there means the user
             // has to sign in again, so a page with status 200 still counts as an expired login.
             server.enqueue(kCourses, "GET", QStringLiteral("/user/login"),
                            ScriptedReply::redirect("https://id.kvu.test/login?from=courses"));
         },
         QStringLiteral("学在岚大登录态失效；HTTP 200")},
        {"403 anywhere",
         [this] {
             // The 403 comes from a host that is neither the platform nor the sign-on, so the
             // status alone decides here.
             server.enqueue(kExtra, "GET", QStringLiteral("/callback"), ScriptedReply::text("no", "text/plain", 403));
         },
         QStringLiteral("学在岚大登录态失效；HTTP 403")},
    };
    const HttpCookie good = sso;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case overwrites the cookie's value, so each case starts again from the good
        // copy.
        sso = good;
        c.script();
        Courses courses;
        const AuthenticationExpiredException e = loginFailure<AuthenticationExpiredException>(courses);
        EXPECT_EQ(e.message(), c.message);
        // The last line of the details sums up the body. It starts with "<" even in the 403 case,
        // whose body is the plain text "no", so that body is not quoted at the start.
        EXPECT_TRUE(e.details().value_or(QString()).section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("响应摘要：<")));
        EXPECT_FALSE(courses.sessionCookie());
    }
}

TEST_F(CoursesTest, AChainThatEndsElsewhereWithoutASessionFails)
{
    struct Scripted {
        QString host;
        QString path;
        ScriptedReply reply;
    };
    struct Case {
        const char* what;
        QList<Scripted> replies;
        // How many requests the chain makes before it gives up. A refused meta refresh ends it at
        // /callback, the fourth hop; the session cases go on to /user/cas, the fifth.
        int requests;
    };
    // Builds a page with status 200 whose only way forward is the meta refresh. If the target is
    // refused, the page itself becomes the end of the chain.
    auto refreshTo = [](const QByteArray& target) {
        return ScriptedReply::text("<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + target +
                                       "\"></head></html>",
                                   "text/html; charset=utf-8");
    };
    const Case cases[] = {
        {"a session with Max-Age 0",
         {{kCourses, QStringLiteral("/user/cas"),
           ScriptedReply::text("<html>主页</html>", "text/html; charset=utf-8")
               .withHeader("Set-Cookie", "session=SES-9-courses; Max-Age=0; Path=/")}},
         5},
        // The jar holds a "session" for the whole domain, but only the platform's own counts.
        {"a session set by another host",
         {{kExtra, QStringLiteral("/callback"),
           refreshTo("https://courses.kvu.test/user/cas?code=CODE-9")
               .withHeader("Set-Cookie", "session=SES-9-courses; Domain=kvu.test; Path=/")},
          {kCourses, QStringLiteral("/user/cas"), ScriptedReply::text("<html>主页</html>", "text/html; charset=utf-8")}},
         5},
        {"a meta refresh over http",
         {{kExtra, QStringLiteral("/callback"), refreshTo("http://courses.kvu.test/user/cas?code=CODE-9")}}, 4},
        {"a meta refresh to a foreign host", {{kExtra, QStringLiteral("/callback"), refreshTo("https://evil.test/page")}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server keeps its requests across the cases, so each case measures from its own
        // start.
        const int before = int(server.requests().size());
        for (const Scripted& r : c.replies)
            server.enqueue(r.host, "GET", r.path, r.reply);
        Courses courses;
        const ExceptionWithMessage e = loginFailure<ExceptionWithMessage>(courses);
        EXPECT_EQ(e.message(), QStringLiteral("学在岚大登录失败；HTTP 200"));
        EXPECT_EQ(server.requests().size() - before, c.requests) << server.logText().toStdString();
        const QStringList details = e.details().value_or(QString()).split(QLatin1Char('\n'));
        ASSERT_GE(details.size(), 2);
        // The content type is the line before the last one, after the hop lines, whatever their
        // number.
        EXPECT_EQ(details[details.size() - 2], QStringLiteral("Content-Type：text/html; charset=utf-8"));
        EXPECT_FALSE(courses.sessionCookie());
    }
}

// ---- the jar and the meta refresh ---------------------------------------------------------------------

TEST(CoursesJar, CookieMatchesAnAddressByDomainPathAndScheme)
{
    // The time stands at 08:00, so an expiry at 07:00 the same day has passed and one on the next
    // day has not.
    const ScopedClock clock(DateTime::utc(2024, 3, 4, 8));
    struct Case {
        const char* what;
        HttpCookie cookie;
        const char* address;
        bool matches;
    };
    HttpCookie stale = cookie(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("kvu.test"));
    stale.maxAge = 0;
    HttpCookie past = cookie(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("kvu.test"));
    past.expires = DateTime::utc(2024, 3, 4, 7);
    // Copied from the expired cookie so that the expiry date is the only difference between the
    // two cases.
    HttpCookie future = past;
    future.expires = DateTime::utc(2024, 3, 5);
    // A domain matches the host itself or hosts below it at a dot, so "evilkvu.test" does not
    // match although it ends in the same letters. Blanks, a leading dot and letter case in the
    // cookie's domain are ignored, and an empty address path counts as "/". A cookie without a
    // domain matches nothing here; storeCookie fills in the setting host first.
    const Case cases[] = {
        {"same host", cookie("a", "1", QStringLiteral("courses.kvu.test")), "https://courses.kvu.test/x", true},
        {"host below", cookie("a", "1", QStringLiteral("courses.kvu.test")), "https://m.courses.kvu.test/x", true},
        {"host above", cookie("a", "1", QStringLiteral("courses.kvu.test")), "https://kvu.test/x", false},
        {"a look-alike host", cookie("a", "1", QStringLiteral("kvu.test")), "https://evilkvu.test/", false},
        {"leading dot and case", cookie("a", "1", QStringLiteral(" .KVU.test ")), "https://Cas.kvu.test/", true},
        {"no domain", cookie("a", "1"), "https://kvu.test/", false},
        {"path prefix", cookie("a", "1", QStringLiteral("kvu.test"), QStringLiteral("/user")), "https://kvu.test/user/cas", true},
        {"other path", cookie("a", "1", QStringLiteral("kvu.test"), QStringLiteral("/user")), "https://kvu.test/api/todos", false},
        {"empty address path", cookie("a", "1", QStringLiteral("kvu.test"), QStringLiteral("/")), "https://kvu.test", true},
        {"secure over https", cookie("a", "1", QStringLiteral("kvu.test"), std::nullopt, true), "https://kvu.test/", true},
        {"secure over http", cookie("a", "1", QStringLiteral("kvu.test"), std::nullopt, true), "http://kvu.test/", false},
        {"plain over http", cookie("a", "1", QStringLiteral("kvu.test")), "http://kvu.test/", true},
        {"max-age 0", stale, "https://kvu.test/", false},
        {"expired", past, "https://kvu.test/", false},
        {"not yet expired", future, "https://kvu.test/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Courses::cookieMatchesUri(c.cookie, QUrl(QString::fromLatin1(c.address))), c.matches);
    }
}

TEST(CoursesJar, StoringKeepsPlacesDeletesAndRefusesOtherHostsDomains)
{
    const QUrl cas(QStringLiteral("https://cas.kvu.test/cas/login"));
    const QUrl foreign(QStringLiteral("https://evil.test/x"));
    // An ordered list of pairs, key first. The key is name, domain and path joined by "|", in
    // normalized form, and the order is that of first insertion.
    Courses::CookieJar jar;

    EXPECT_TRUE(Courses::storeCookie(jar, cookie("a", "1"), cas));
    EXPECT_TRUE(Courses::storeCookie(jar, cookie("b", "2", QStringLiteral(".kvu.test")), cas));
    // The upper-case domain and the blank path normalize to the key of the first cookie, which had
    // neither. The value becomes "3", the place stays 0 and the size stays 2.
    EXPECT_TRUE(Courses::storeCookie(jar, cookie("a", "3", QStringLiteral("CAS.kvu.test"), QStringLiteral(" ")), cas));
    ASSERT_EQ(jar.size(), 2);
    EXPECT_EQ(jar[0].first, QStringLiteral("a|cas.kvu.test|/"));
    EXPECT_EQ(jar[0].second.value, QStringLiteral("3"));
    EXPECT_EQ(jar[0].second.path, QStringLiteral("/"));
    EXPECT_EQ(jar[1].first, QStringLiteral("b|kvu.test|/"));

    // Domains the setting host does not domain-match are ignored, deletions included.
    for (const QString& domain : {QStringLiteral("kvu.test"), QStringLiteral("other.kvu.test"), QStringLiteral("vil.test")}) {
        // The first two domains are unrelated to the setting host. "vil.test" is a bare suffix of
        // its name, which tests that the match respects the dots.
        EXPECT_FALSE(Courses::storeCookie(jar, cookie("session", "x", domain), foreign)) << domain.toStdString();
        // The jar does hold a "b" for the parent domain, so in the first round an accepted
        // deletion would really remove it. The size check after the loop would notice.
        HttpCookie deletion = cookie("b", "", domain);
        deletion.maxAge = 0;
        EXPECT_FALSE(Courses::storeCookie(jar, deletion, foreign));
    }
    // The rule runs upwards only: a host may set a cookie for itself or for a parent, not for a
    // host below it.
    EXPECT_FALSE(Courses::storeCookie(jar, cookie("b", "4", QStringLiteral("www.cas.kvu.test")), cas));
    EXPECT_EQ(jar.size(), 2);
    // The copy of the sign-on cookie keeps the domain it is given.
    EXPECT_TRUE(Courses::storeCookie(jar, cookie("t", "5", QStringLiteral("kvu.test")), foreign, true));
    // The final argument of the call above skips the check on the setting host, which refused this
    // same domain in the loop.
    EXPECT_EQ(jar.size(), 3);

    HttpCookie deletion = cookie("b", "", QStringLiteral("kvu.test"));
    deletion.maxAge = 0;
    // A Max-Age of 0 removes the entry with the same key and still returns true, since the cookie
    // was accepted. The entry behind it moves up, so "t" goes from index 2 to 1.
    EXPECT_TRUE(Courses::storeCookie(jar, deletion, cas));
    ASSERT_EQ(jar.size(), 2);
    EXPECT_EQ(jar[1].first, QStringLiteral("t|kvu.test|/"));

    // Repeated names are listed once, and sorting is by character code, so "B" comes before "a".
    EXPECT_EQ(Courses::cookieNames({cookie("b", "1"), cookie("a", "2"), cookie("b", "3"), cookie("B", "4")}),
              QStringLiteral("B, a, b"));
    EXPECT_EQ(Courses::cookieNames({}), QStringLiteral("<无>"));
    EXPECT_TRUE(Courses::domainMatches(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")));
    // "0.0.1" follows a dot in the longer address and would match as a host name. Numeric
    // addresses match only when they are equal.
    EXPECT_FALSE(Courses::domainMatches(QStringLiteral("10.0.0.1"), QStringLiteral("0.0.1")));
}

TEST(CoursesMetaRefresh, FollowsOnlyHttpsTargetsOnTheUniversitysDomain)
{
    // This test does not use the fixture, so it has to save and restore the static parent domain
    // itself.
    const QString savedParent = KvuHosts::parentDomain();
    KvuHosts::setParentDomain(QStringLiteral("kvu.test"));
    const QUrl base(QStringLiteral("https://sso.kvu.test/dir/page?x=1"));
    struct Case {
        const char* what;
        const char* body;
        // No value means that the page must not be followed.
        std::optional<QString> target;
    };
    // Relative targets resolve against base: "next.html" replaces "page" in /dir/page and the
    // query is dropped. A target that fails the scheme or domain test does not end the search: in
    // the last case the http tag is passed over and the later "/second" is taken.
    const Case cases[] = {
        {"absolute, &amp;", R"(<meta http-equiv="refresh" content="0;url=https://courses.kvu.test/a?b=1&amp;c=2">)",
         QStringLiteral("https://courses.kvu.test/a?b=1&c=2")},
        {"case and quotes", R"(<META HTTP-EQUIV = 'Refresh' CONTENT='3; URL = "next.html"'>)",
         QStringLiteral("https://sso.kvu.test/dir/next.html")},
        {"the parent itself", R"(<meta http-equiv=refresh content="0;url=https://kvu.test/">)",
         QStringLiteral("https://kvu.test/")},
        {"over http", R"(<meta http-equiv="refresh" content="0;url=http://courses.kvu.test/">)", std::nullopt},
        {"a foreign host", R"(<meta http-equiv="refresh" content="0;url=https://evil.test/">)", std::nullopt},
        {"a look-alike host", R"(<meta http-equiv="refresh" content="0;url=https://evilkvu.test/">)", std::nullopt},
        {"not a refresh", R"(<meta name="url" content="url=https://courses.kvu.test/">)", std::nullopt},
        {"no url", R"(<meta http-equiv="refresh" content="5">)", std::nullopt},
        {"the first tag that qualifies",
         R"(<meta http-equiv="refresh" content="0;url=http://x.kvu.test/"><meta charset="utf-8">)"
         R"(<meta http-equiv="refresh" content="0;url=/second">)",
         QStringLiteral("https://sso.kvu.test/second")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QUrl> target = coursesMetaRefreshTarget(QString::fromUtf8(c.body), base);
        EXPECT_EQ(target.has_value(), c.target.has_value());
        if (target && c.target) {
            EXPECT_EQ(target->toString(), *c.target);
        }
    }
    // The loop uses only non-fatal checks, so a failed case still reaches this restore.
    KvuHosts::setParentDomain(savedParent);
}

// ---- homework -----------------------------------------------------------------------------------------

class CoursesTodoTest : public CoursesTest {
protected:
    void SetUp() override
    {
        // The base has to run first, since it provides the hosts and the sign-on cookie. No login
        // happens here, because some tests need a Courses object that has never had one.
        CoursesTest::SetUp();
        // courses gets a plain pointer and does not own the helper. store is declared before
        // courses and is therefore destroyed after it.
        courses.db = store.db.get();
    }

    using Result = Tuple3<std::exception_ptr, QList<Todo>, DataSourceStatus>;
    // getTodo reports a failure in the tuple instead of throwing: item1 is the error or null,
    // item2 the items, item3 where they came from. An error and cached items can arrive together.
    Result todo() { return runSync(courses.getTodo(client)); }

    static QStringList ids(const QList<Todo>& todos)
    {
        QStringList out;
        for (const Todo& t : todos)
            out << t.id;
        return out;
    }

    ScratchDb store;
    Courses courses;
};

TEST_F(CoursesTodoTest, ALiveAnswerIsCachedAndServedWhenTheNextFetchFails)
{
    // The fixed time makes the stored timestamp and the cache time in the log message exactly
    // predictable.
    const ScopedClock clock(DateTime::utc(2024, 3, 4, 8, 30));
    runSync(courses.login(client, sso));
    const Result live = todo();
    EXPECT_FALSE(live.item1);
    EXPECT_EQ(ids(live.item2), (QStringList{QStringLiteral("hw-101"), QStringLiteral("hw-102")}));
    EXPECT_EQ(live.item3, DataSourceStatus::live);
    // The homework request carries the session cookie alone; the other cookies of the login's jar
    // are not sent along.
    EXPECT_EQ(server.requests().last().header("cookie"), QByteArray("session=SES-1-courses"));
    const std::optional<QString> cached = store.db->getCachedWebPage(QStringLiteral("courses_todo"));
    ASSERT_TRUE(cached);
    // Parsed values are compared, so spacing and key order in the stored text do not matter.
    EXPECT_EQ(Json::parse(toStdString(*cached)), Json::parse("{\"todo_list\": " + FakeCourses::defaultTodoList().toStdString() + "}"));
    EXPECT_EQ(store.db->getCachedWebPage(QStringLiteral("courses_todo_timestamp")),
              DateTime::utc(2024, 3, 4, 8, 30).toIso8601String());
    const auto fetched = capture.withOperation(QStringLiteral("fetchTodo"));
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched[0].message, QStringLiteral("实时成功，2 条"));

    // The platform is down for maintenance: no re-login, the cached items.
    fake.setRejection(FakeCourses::Rejection::html);
    // The rejection chosen above is what the fake gives to sessions it no longer accepts, so both
    // calls are needed for the next fetch to fail.
    fake.expireSessions();
    const Result down = todo();
    EXPECT_EQ(messageOf<ExceptionWithMessage>(down.item1).left(7), QStringLiteral("学在岚大作业："));
    EXPECT_EQ(ids(down.item2), ids(live.item2));
    EXPECT_EQ(down.item3, DataSourceStatus::cache);
    // The count stays at 1. An HTML answer is taken as an outage, not as a lost login, so no
    // second chain runs.
    EXPECT_EQ(fake.issuedSessions().size(), 1);
    const auto warned = capture.withOperation(QStringLiteral("fetchTodo"));
    ASSERT_EQ(warned.size(), 2);
    EXPECT_EQ(warned[1].level, VelkaroLogLevel::warning);
    EXPECT_TRUE(warned[1].cacheUsed);
    EXPECT_EQ(warned[1].message,
              QStringLiteral("实时请求失败，使用缓存，2 条；缓存时间=") + DateTime::utc(2024, 3, 4, 8, 30).toIso8601String());
}

TEST_F(CoursesTodoTest, ARejectedFetchLogsInOnceAndFetchesAgain)
{
    // Three ways in which the platform turns a session away. Each must lead to the same recovery.
    for (const auto rejection : {FakeCourses::Rejection::kickout, FakeCourses::Rejection::codeUnauthorized,
                                 FakeCourses::Rejection::redirectToSignOn}) {
        SCOPED_TRACE(int(rejection));
        runSync(courses.login(client, sso));
        // Counts grow across the rounds, since each round logs in once here and once more inside
        // getTodo. The checks below are therefore relative.
        const int sessions = int(fake.issuedSessions().size());
        const int fetches = countOf(kCourses, QStringLiteral("/api/todos"));
        fake.setRejection(rejection);
        fake.expireSessions();

        const Result again = todo();
        EXPECT_FALSE(again.item1) << shortErrorText(again.item1).toStdString();
        EXPECT_EQ(again.item2.size(), 2);
        EXPECT_EQ(again.item3, DataSourceStatus::live);
        EXPECT_EQ(fake.issuedSessions().size(), sessions + 1);
        // One fetch that is rejected and one with the new session.
        EXPECT_EQ(countOf(kCourses, QStringLiteral("/api/todos")), fetches + 2);
        EXPECT_EQ(courses.sessionCookie()->value, fake.issuedSessions().last());
        EXPECT_EQ(server.requests().last().header("cookie"), QByteArray("session=") + fake.issuedSessions().last().toUtf8());
    }
}

TEST_F(CoursesTodoTest, RejectedAgainAfterTheReLoginFailsAsAnExpiredLogin)
{
    runSync(courses.login(client, sso));
    const Result first = todo();  // fills the cache
    ASSERT_EQ(first.item3, DataSourceStatus::live);

    // One rejection is for the fetch with the old session, the other for the repeat after the
    // automatic login. With only one queued, the repeat would succeed.
    for (int i = 0; i < 2; ++i)
        server.enqueue(kCourses, "GET", QStringLiteral("/api/todos"), ScriptedReply::json(R"({"kickout":1})"));
    const Result rejected = todo();
    EXPECT_EQ(messageOf<LoginExpiredException>(rejected.item1), QStringLiteral("学在岚大：自动重登失败，请手动重新登录"));
    EXPECT_EQ(rejected.item2.size(), 2);
    EXPECT_EQ(rejected.item3, DataSourceStatus::cache);
    // The first login and a single automatic one. A second rejection does not start another login.
    EXPECT_EQ(fake.issuedSessions().size(), 2);

    // A failed re-login ends the same way.
    server.enqueue(kCourses, "GET", QStringLiteral("/api/todos"), ScriptedReply::json(R"({"kickout":1})"));
    // The 401 hits the second hop of the login chain, so no new session is obtained, and the error
    // is the same as for a repeat that was rejected.
    server.enqueue(kCourses, "GET", QStringLiteral("/user/login"), ScriptedReply::text("", "text/plain", 401));
    const Result failedLogin = todo();
    EXPECT_EQ(messageOf<LoginExpiredException>(failedLogin.item1),
              QStringLiteral("学在岚大：自动重登失败，请手动重新登录"));
    EXPECT_EQ(failedLogin.item3, DataSourceStatus::cache);

    // With no session, the fetch right after this call's own login is not retried.
    server.enqueue(kCourses, "GET", QStringLiteral("/api/todos"), ScriptedReply::json(R"({"kickout":1})"));
    // Taken after the earlier rounds, so that the difference shows the fetches of the next call
    // alone. It must be one, because a session that is fresh from this call and still rejected
    // would gain nothing from another login.
    const int fetches = countOf(kCourses, QStringLiteral("/api/todos"));
    const Result afterLogin = todo();
    EXPECT_EQ(messageOf<LoginExpiredException>(afterLogin.item1),
              QStringLiteral("学在岚大：登录态已失效，请手动重新登录"));
    EXPECT_EQ(countOf(kCourses, QStringLiteral("/api/todos")), fetches + 1);
}

TEST_F(CoursesTodoTest, WithoutALoginTheCacheIsServed)
{
    // With neither a login nor a cached page, the caller gets the error, an empty list and the
    // status unavailable.
    const Result nothing = todo();
    EXPECT_EQ(messageOf<AuthenticationExpiredException>(nothing.item1), QStringLiteral("学在岚大：未登录"));
    EXPECT_TRUE(nothing.item2.isEmpty());
    EXPECT_EQ(nothing.item3, DataSourceStatus::unavailable);
    EXPECT_EQ(capture.withOperation(QStringLiteral("fetchTodo")).last().message,
              QStringLiteral("实时请求失败，且没有可用缓存"));

    // Only the page is written, not its timestamp. The items are still served, and the log gives
    // the cache time as unknown.
    runSync(store.db->setCachedWebPage(QStringLiteral("courses_todo"),
                                       QStringLiteral(R"({"todo_list":[{"id":"hw-7","is_student":true}]})")));
    const Result cached = todo();
    EXPECT_EQ(messageOf<AuthenticationExpiredException>(cached.item1), QStringLiteral("学在岚大：未登录"));
    EXPECT_EQ(ids(cached.item2), QStringList{QStringLiteral("hw-7")});
    EXPECT_EQ(cached.item3, DataSourceStatus::cache);
    EXPECT_EQ(capture.withOperation(QStringLiteral("fetchTodo")).last().message,
              QStringLiteral("实时请求失败，使用缓存，1 条；缓存时间=<未知>"));
    // Both calls failed before reaching the network: with no sign-on cookie to log in with, no
    // request is made.
    EXPECT_EQ(server.requests().size(), signOnRequests);

    // A logout forgets the sign-on cookie too.
    runSync(courses.login(client, sso));
    // If the sign-on cookie were kept, getTodo could log in again by itself and return a live
    // answer. The cache status below shows that it does not.
    courses.logout();
    EXPECT_EQ(todo().item3, DataSourceStatus::cache);
    EXPECT_FALSE(courses.sessionCookie());
}

TEST_F(CoursesTodoTest, ACacheThatNoLongerDecodesIsUnavailable)
{
    // The JSON is cut off in the middle of the list. The damaged page must be treated like a
    // missing one instead of making getTodo throw.
    runSync(store.db->setCachedWebPage(QStringLiteral("courses_todo"), QStringLiteral("{\"todo_list\": [")));
    const Result result = todo();
    EXPECT_TRUE(result.item1);
    EXPECT_TRUE(result.item2.isEmpty());
    EXPECT_EQ(result.item3, DataSourceStatus::unavailable);
    // The decoding failure is logged under an operation of its own, apart from the fetch, and its
    // event must not claim that the cache was used.
    const auto read = capture.withOperation(QStringLiteral("readCache"));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].level, VelkaroLogLevel::warning);
    EXPECT_FALSE(read[0].cacheUsed);

    // No store is assigned to this object. getTodo must cope without one and simply has nothing to
    // fall back on.
    Courses unstored;
    EXPECT_EQ(runSync(unstored.getTodo(client)).item3, DataSourceStatus::unavailable);
}

} // namespace
