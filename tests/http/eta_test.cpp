/*
 * Checks how timetable JSON becomes sessions and how the login that fetches it behaves. The first
 * tests call the parser on literal entries and watch the shared half-term list, to which guessed
 * halves are added and which a full parse reports and then empties. The fixture then runs Eta
 * against one scripted server on which FakeCas plays the sign-on and FakeEta the timetable
 * service. There the order is sign on, log in with the resulting cookie, then ask for a timetable.
 * What is logged meanwhile is captured and searched for secrets at tear-down.
 */
#include "common/qt_print.h"
#include "diagnostic_capture.h"
#include "http_test_support.h"

#include "http/http_client.h"
#include "http/kvuServices/eta.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "services/diagnostic_log_line.h"
#include "utils/clock.h"
#include "fake_cas.h"
#include "fake_eta.h"
#include "run_sync.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace {

const QString kEta = QStringLiteral("yjsxg.kvu.test");

// ---- one timetable entry ------------------------------------------------------------------------

struct EntryCase {
    const char* what;
    const char* entry;
    // True when the entry must give no session; the expectations below are then not compared.
    bool dropped;
    // Runs from 1 for Monday to 7 for Sunday. Values outside are pulled to the nearer end: 9
    // becomes 7 and 0 becomes 1.
    int day;
    QList<int> periods;
    bool firstHalf;
    bool secondHalf;
    // True when xxq did not name a half, so both halves are assumed.
    bool guessed;
    bool odd;
    bool even;
    bool confirmed;
    // Texts of the form name(xxq=value), with 缺失 as the value when the field is absent.
    QStringList diagnosis;
};

// A kept entry: its day and periods, halves (first, second, guessed), weeks (odd, even),
// whether it is confirmed and what the half-term list holds afterwards.
EntryCase kept(const char* what, const char* entry, int day, QList<int> periods, bool first, bool second,
               bool guessed = false, bool odd = true, bool even = true, bool confirmed = false,
               QStringList diagnosis = {})
{
    // Filled by position: the flags are all bool, so a changed field order would still compile and
    // compare the wrong ones.
    return {what, entry, false, day, periods, first, second, guessed, odd, even, confirmed, diagnosis};
}

EntryCase dropped(const char* what, const char* entry)
{
    return {what, entry, true, 0, {}, false, false, false, false, false, false, {}};
}

// Every entry names 秋 unless the case is about "xxq", so only that case's guess is listed.
const EntryCase kEntryCases[] = {
    kept("day 9 is Sunday", R"({"xqj":9,"ksj":3,"xxq":"秋","ke":[{"kcmc":"矩阵论"}]})", 7, {3}, true, false),
    kept("day 0 is Monday", R"({"xqj":0,"ksj":3,"xxq":"秋","ke":[{"kcmc":"矩阵论"}]})", 1, {3}, true, false),
    kept("no ks: one period", R"({"xqj":2,"ksj":3,"xxq":"秋","ke":[{"kcmc":"矩阵论"}]})", 2, {3}, true, false),
    kept("ks 0: one period", R"({"xqj":2,"ksj":3,"ks":0,"xxq":"秋","ke":[{"kcmc":"矩阵论"}]})", 2, {3}, true, false),
    kept("ks 2: two periods", R"({"xqj":2,"ksj":3,"ks":2,"xxq":"秋","ke":[{"kcmc":"矩阵论"}]})", 2, {3, 4}, true, false),
    kept("xxq with both halves", R"({"xqj":2,"ksj":1,"xxq":"秋冬","ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, true),
    kept("xxq of the second half", R"({"xqj":2,"ksj":1,"xxq":"夏","ke":[{"kcmc":"矩阵论"}]})", 2, {1}, false, true),
    kept("xxq missing: guessed and listed", R"({"xqj":2,"ksj":1,"ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, true, true, true, true, false, {QStringLiteral("矩阵论(xxq=缺失)")}),
    kept("xxq of neither half: listed as written", R"({"xqj":2,"ksj":1,"xxq":"全年","ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, true, true, true, true, false, {QStringLiteral("矩阵论(xxq=全年)")}),
    kept("dsz SINGLE: odd weeks", R"({"xqj":2,"ksj":1,"xxq":"秋","dsz":"SINGLE","ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, false, false, true, false),
    kept("dsz 单: odd weeks", R"({"xqj":2,"ksj":1,"xxq":"秋","dsz":"单","ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, false, false, true, false),
    kept("dsz 2: even weeks", R"({"xqj":2,"ksj":1,"xxq":"秋","dsz":2,"ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, false, false, false, true),
    kept("dsz 0: every week", R"({"xqj":2,"ksj":1,"xxq":"秋","dsz":0,"ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, false, false, true, true),
    kept("sfqd text 1: confirmed", R"({"xqj":2,"ksj":1,"xxq":"秋","sfqd":"1","ke":[{"kcmc":"矩阵论"}]})", 2, {1}, true, false, false, true, true, true),
    dropped("no xqj", R"({"ksj":1,"ke":[{"kcmc":"矩阵论"}]})"),
    dropped("ksj 0", R"({"xqj":2,"ksj":0,"ke":[{"kcmc":"矩阵论"}]})"),
    dropped("no ke", R"({"xqj":2,"ksj":1})"),
    dropped("empty ke", R"({"xqj":2,"ksj":1,"ke":[]})"),
    dropped("blank kcmc", R"({"xqj":2,"ksj":1,"ke":[{"kcmc":" "}]})"),
    dropped("a run no timetable has", R"({"xqj":2,"ksj":1,"ks":100000000,"ke":[{"kcmc":"矩阵论"}]})"),
};

// A run starts at ksj and lasts ks periods, so ksj 3 with ks 2 gives 3 and 4, while an absent or
// zero ks counts as one. A ks of 100000000 drops the entry instead of building a list of that
// length.
TEST(EtaEntry, SessionFromEachKindOfEntry)
{
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.what);
        // The list outlives each call, so a guess from the case before would otherwise show up in
        // this one's diagnosis.
        etaHalfDiag().clear();
        const std::optional<Session> s = sessionFromEtaEntry(Json::parse(c.entry));
        if (c.dropped) {
            EXPECT_FALSE(s.has_value());
            // None of the dropped entries has an xxq, so a guess noted before the entry was
            // rejected would be seen here.
            EXPECT_TRUE(etaHalfDiag().isEmpty());
            continue;
        }
        // The lines below dereference the optional, so the test has to stop here when it is empty.
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->day, c.day);
        EXPECT_EQ(s->time, c.periods);
        EXPECT_EQ(s->firstHalf, c.firstHalf);
        EXPECT_EQ(s->secondHalf, c.secondHalf);
        EXPECT_EQ(s->halfInferred, c.guessed);
        EXPECT_EQ(s->oddWeek, c.odd);
        EXPECT_EQ(s->evenWeek, c.even);
        EXPECT_EQ(s->confirmed, c.confirmed);
        EXPECT_EQ(etaHalfDiag(), c.diagnosis);
    }
    // Leaves nothing behind for later tests, which read the same list.
    etaHalfDiag().clear();
}

TEST(EtaEntry, NameTeacherAndPlace)
{
    // Only the first course of ke is used. Its name keeps the outer spaces, while the half-width
    // brackets become full-width.
    const auto s = sessionFromEtaEntry(
        Json::parse(R"({"xqj":1,"ksj":1,"xxq":"秋","ke":[{"kcmc":" 数值分析(A) ","rkjs":"王老师","jsmc":"教一-101"},{"kcmc":"x"}]})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, QStringLiteral(" 数值分析（A） "));
    EXPECT_EQ(s->teacher, QStringLiteral("王老师"));
    EXPECT_EQ(s->location, QStringLiteral("教一-101"));

    // A missing teacher gets a placeholder text, but a missing place stays an empty optional, so
    // code that uses the place has to test for it.
    const auto bare = sessionFromEtaEntry(Json::parse(R"({"xqj":1,"ksj":1,"xxq":"秋","ke":[{"kcmc":"数值分析"}]})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->teacher, QStringLiteral("未知教师"));
    EXPECT_FALSE(bare->location.has_value());
}

TEST(EtaTimetable, ParsesTheListsOfKbListInOrderAndReportsTheHalfTerms)
{
    DiagnosticCapture capture;
    // Stands in for a guess left by an earlier call, to show that the report takes in whatever the
    // list already holds.
    etaHalfDiag() << QStringLiteral("left over(xxq=缺失)");
    // Key "2" holds an object instead of a list and is skipped whole. The bare text and the entry
    // with ksj 0 are skipped singly, and the rest of their lists is still read.
    const QList<Session> sessions = parseEtaTimetable(Json::parse(R"({"data":{"kbList":{
        "1": [{"xqj":1,"ksj":1,"xxq":"秋冬","ke":[{"kcmc":"矩阵论"}]},
              "not an entry",
              {"xqj":1,"ksj":3,"ke":[{"kcmc":"数值分析"}]}],
        "2": {"xqj":2,"ksj":1,"ke":[{"kcmc":"not in a list"}]},
        "3": [{"xqj":3,"ksj":5,"xxq":"秋冬","ke":[{"kcmc":"矩阵论"}]},
              {"xqj":4,"ksj":5,"xxq":"夏","ke":[{"kcmc":"英语"}]},
              {"xqj":4,"ksj":0,"ke":[{"kcmc":"dropped"}]}]}}})"));

    QStringList names;
    for (const Session& s : sessions)
        names << s.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("矩阵论"), QStringLiteral("数值分析"), QStringLiteral("矩阵论"),
                                  QStringLiteral("英语")}));
    // Four sessions are kept. Both halves apply to 矩阵论, which occurs twice but counts as one
    // course, and to 数值分析, hence 2 门. The guesses are counted from the shared list, so the
    // left-over entry makes them 2 although only one session was guessed.
    const auto lines = capture.withOperation(QStringLiteral("halfDiagEta"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].module, QStringLiteral("课表"));
    // The entry left by an earlier call is part of this report: the list is shared.
    EXPECT_EQ(lines[0].message, QStringLiteral("半学期诊断（智慧研工）：共 4 条；两半都上 2 门（其中靠猜的 2 条）"
                                               "（矩阵论、数值分析）；xxq 缺失 2 条"
                                               "（left over(xxq=缺失)、数值分析(xxq=缺失)）"));
    // The report empties the list, so the next parse starts from nothing.
    EXPECT_TRUE(etaHalfDiag().isEmpty());
}

// kbList as a list, null data, data as a list, kbList outside data and a bare list must each give
// an empty result without throwing.
TEST(EtaTimetable, AnythingButAMapOfListsGivesNoSessions)
{
    for (const char* answer : {R"({"data":{"kbList":[[{"xqj":1,"ksj":1,"ke":[{"kcmc":"矩阵论"}]}]]}})",
                               R"({"data":null})", R"({"data":[1]})", R"({"kbList":{}})", R"([])"}) {
        SCOPED_TRACE(answer);
        EXPECT_TRUE(parseEtaTimetable(Json::parse(answer)).isEmpty());
    }
}

// ---- against the scripted servers ------------------------------------------------------------------

class EtaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server is started by a member initializer, where no assertion can be made, so its
        // result is checked here.
        ASSERT_TRUE(started);
        // The hosts are process-wide settings, saved before they are changed so that TearDown can
        // restore them.
        savedIdentity = KvuHosts::identityHost();
        savedParent = KvuHosts::parentDomain();
        savedEta = KvuHosts::graduateAffairsHost();
        KvuHosts::setIdentityHost(kCas);
        KvuHosts::setParentDomain(QStringLiteral("kvu.test"));
        KvuHosts::setGraduateAffairsHost(kEta);
        cas.addAccount(kUser, kPassword);
    }
    void TearDown() override
    {
        // No line written by the client holds a cookie value, a ticket or a query string.
        QStringList secrets = cas.issuedCookies() + cas.issuedTickets() + fake.liveSessions();
        // Runs after each test of the fixture, so the failure paths are searched as well as the
        // successful ones.
        for (const DiagnosticLogEvent& event : capture.records) {
            // Searches the finished line, not just the message, so a secret in any field that gets
            // printed is found.
            const QString line = formatDiagnosticLogLine(event, DateTime::utc(2024, 3, 4), std::nullopt, std::nullopt);
            for (const QString& secret : secrets)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
            // A logged address that still had its query would contain a question mark.
            EXPECT_FALSE(line.contains(QLatin1Char('?'))) << line.toStdString();
        }
        KvuHosts::setIdentityHost(savedIdentity);
        KvuHosts::setParentDomain(savedParent);
        KvuHosts::setGraduateAffairsHost(savedEta);
        // The sign-on cookie is cached per user outside the fixture. Left there, it could be
        // handed to the next test, whose new FakeCas never issued it.
        runSync(KvuAm::clearCachedSsoCookie(kUser));
    }

    HttpCookie signOn() { return runSync(KvuAm::getSsoCookie(client, kUser, kPassword)); }

    QList<RecordedRequest> requestsTo(const QString& host) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server.requests())
            if (r.host == host)
                out << r;
        return out;
    }

    // Starts and maps in one expression, so that it can initialize `started` ahead of the client
    // member.
    bool startServer()
    {
        if (!server.start())
            return false;
        server.mapHostsIntoClients();
        return true;
    }

    // The order of the members matters: both fakes are built on the server, and the hosts must be
    // mapped before the client exists.
    TestServer server{{kCas, kEta}};
    FakeCas cas{server, kCas};
    FakeEta fake{server, kEta, kCas};
    // Set up before the client, so that records written while the client is made are kept too.
    DiagnosticCapture capture;
    // Clients take the server's authority when they are made: the server maps first.
    bool started = startServer();
    HttpClient client;
    QString savedIdentity;
    QString savedParent;
    QString savedEta;
};

TEST_F(EtaTest, LoginKeepsTheLandingCookiesAndSendsThemToTheTimetable)
{
    const HttpCookie sso = signOn();
    // Taken after the sign-on, so that only the requests sent by login are counted.
    const int before = int(server.requests().size());
    Eta eta;
    runSync(eta.login(client, sso));
    ASSERT_TRUE(eta.isLoggedIn());

    const QList<RecordedRequest> all = server.requests();
    // Login makes exactly two requests: the sign-on page with the service address, then the
    // landing page with the ticket.
    ASSERT_EQ(all.size(), before + 2) << server.logText().toStdString();
    const RecordedRequest& toCas = all[before];
    EXPECT_EQ(toCas.host, kCas);
    EXPECT_EQ(toCas.path, QStringLiteral("/cas/login"));
    // The service address is named with http, yet the landing page below is requested over https.
    EXPECT_EQ(toCas.query, QStringLiteral("service=http%3A%2F%2Fyjsxg.kvu.test%2Fzftal-xgxt-web%2Fteacher%2Fxtgl%2Findex%2Fcheck.zf"));
    EXPECT_EQ(toCas.header("cookie"), QByteArray("iPlanetDirectoryPro=") + sso.value.toUtf8());
    const RecordedRequest& landing = all[before + 1];
    EXPECT_EQ(landing.scheme, QStringLiteral("https"));
    EXPECT_EQ(landing.host, kEta);
    EXPECT_EQ(landing.path, FakeEta::kLandingPath);
    EXPECT_EQ(landing.query, QStringLiteral("ticket=") + cas.issuedTickets().last());
    // The sign-on cookie belongs to the other host and must not travel along to this one.
    EXPECT_FALSE(landing.header("cookie").has_value());

    QStringList kept;
    for (const HttpCookie& c : eta.sessionCookies())
        kept << c.name + QLatin1Char('=') + c.value;
    // The order of the cookies is kept, and the Cookie header of the timetable request below
    // repeats it.
    EXPECT_EQ(kept, (QStringList{QStringLiteral("JSESSIONID=ETA-1-sid"), QStringLiteral("route=r1")}));

    fake.setTimetable(QStringLiteral("2024-2025-1"),
                      R"({"data":{"kbList":{"a":[{"xqj":1,"ksj":1,"ks":2,"xxq":"秋","ke":[{"kcmc":"矩阵论"}]},
                                                 {"xqj":2,"ksj":3,"xxq":"冬","ke":[{"kcmc":"英语"}]}]}}})");
    // A failure comes back as the first part of the result instead of being thrown, so it has to
    // be tested before the sessions are used.
    const auto [failure, sessions] = runSync(eta.getTimetable(client, QStringLiteral("2024-2025-1")));
    EXPECT_FALSE(failure);
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].time, (QList<int>{1, 2}));
    const RecordedRequest query = server.requests().last();
    EXPECT_EQ(query.path, FakeEta::kTimetablePath);
    EXPECT_EQ(query.query, QStringLiteral("xnxq=2024-2025-1"));
    EXPECT_EQ(query.header("cookie"), QByteArray("JSESSIONID=ETA-1-sid; route=r1"));
    const auto lines = capture.withOperation(QStringLiteral("eta"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].message, QStringLiteral("智慧研工课表接口（学年学期 2024-2025-1）：解析出 2 条"));
    EXPECT_EQ(lines[0].statusCode, 200);

    // The semester key is one query value, whatever it holds.
    const auto odd = runSync(eta.getTimetable(client, QStringLiteral("2024-2025-1&x=1 #")));
    EXPECT_FALSE(odd.item1);
    // Encoded, the key cannot add a parameter x or start a fragment, and the server decodes it to
    // the text that was passed in.
    EXPECT_EQ(server.requests().last().query, QStringLiteral("xnxq=2024-2025-1%26x%3D1%20%23"));
    EXPECT_EQ(fake.timetableRequests().last(), QStringLiteral("2024-2025-1&x=1 #"));
}

TEST_F(EtaTest, TimetableBeforeLoginFailsWithoutARequest)
{
    Eta eta;
    const auto [failure, sessions] = runSync(eta.getTimetable(client, QStringLiteral("2024-2025-1")));
    EXPECT_EQ(messageOf<AuthenticationExpiredException>(failure), QStringLiteral("智慧研工未登录或会话已失效"));
    EXPECT_TRUE(sessions.isEmpty());
    // The missing session is noticed locally, before anything is sent.
    EXPECT_TRUE(server.requests().isEmpty());
    const auto lines = capture.withOperation(QStringLiteral("eta"));
    // The failure is returned to the caller and also logged, as a warning.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].level, VelkaroLogLevel::warning);
    EXPECT_EQ(lines[0].message, QStringLiteral("智慧研工课表接口（学年学期 2024-2025-1）：失败"));
}

TEST_F(EtaTest, LoginFailures)
{
    Eta eta;
    // A sign-on cookie the sign-on never issued: its login form comes back.
    HttpCookie stale;
    stale.name = KvuAm::kSsoCookieName;
    stale.value = QStringLiteral("TGT-stale");
    try {
        runSync(eta.login(client, stale));
        ADD_FAILURE() << "login succeeded";
    } catch (const AuthenticationExpiredException& e) {
        // The rejected cookie is answered with status 200 and a login form, so the status alone
        // does not show the failure. The absent Location header is printed as 缺失.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("智慧研工登录：统一身份认证凭据无效；HTTP 200；Location <缺失>；响应摘要：<HTML响应；")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(eta.isLoggedIn());

    // A landing page that sets no cookie.
    const HttpCookie sso = signOn();
    // The sign-on itself works here, so the only thing missing is the session cookie.
    fake.setIssueCookies(false);
    try {
        runSync(eta.login(client, sso));
        ADD_FAILURE() << "login succeeded";
    } catch (const AuthenticationExpiredException& e) {
        ADD_FAILURE() << e.message().toStdString();
    } catch (const ExceptionWithMessage& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("智慧研工登录未签发会话 Cookie；HTTP 200；响应摘要：")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(eta.isLoggedIn());

    // A landing page that turns the student away; the cookies of an earlier login are gone too.
    fake.setIssueCookies(true);
    // A working login first, so that the rejected one after it has cookies to discard.
    runSync(eta.login(client, sso));
    ASSERT_TRUE(eta.isLoggedIn());
    server.enqueue(kEta, "GET", FakeEta::kLandingPath, ScriptedReply::text("forbidden", "text/plain", 403));
    EXPECT_THROW(runSync(eta.login(client, sso)), AuthenticationExpiredException);
    EXPECT_FALSE(eta.isLoggedIn());
    // A 500 is not taken for an expired login. The summary gives only the kind and length of the
    // body, 4 for "oops", and not its text.
    server.enqueue(kEta, "GET", FakeEta::kLandingPath, ScriptedReply::text("oops", "text/plain", 500));
    try {
        runSync(eta.login(client, sso));
        ADD_FAILURE() << "login succeeded";
    } catch (const ExceptionWithMessage& e) {
        EXPECT_EQ(e.message(), QStringLiteral("智慧研工登录失败；HTTP 500；响应摘要：<文本响应；长度=4>"));
    }
}

TEST_F(EtaTest, ARejectedTimetableComesBackAsAFailureAndKeepsTheCookies)
{
    const HttpCookie sso = signOn();
    Eta eta;
    runSync(eta.login(client, sso));

    // A 401 is reported with its status, whereas the expired session below gives another class and
    // a text without one.
    server.enqueue(kEta, "GET", FakeEta::kTimetablePath, ScriptedReply::text("", "text/plain", 401));
    const auto first = runSync(eta.getTimetable(client, QStringLiteral("2023-2024-2")));
    EXPECT_EQ(messageOf<AuthenticationExpiredException>(first.item1),
              QStringLiteral("智慧研工课表接口（学年学期 2023-2024-2）：登录态失效；HTTP 401"));

    fake.expireSessions();
    const auto second = runSync(eta.getTimetable(client, QStringLiteral("2023-2024-2")));
    EXPECT_EQ(messageOf<LoginExpiredException>(second.item1),
              QStringLiteral("智慧研工课表接口（学年学期 2023-2024-2）：登录态已失效"));
    EXPECT_TRUE(second.item2.isEmpty());
    // The state follows the cookies held, not the server's view of them, so it stays true after
    // both rejections and only another login can change the cookies seen here.
    EXPECT_TRUE(eta.isLoggedIn());

    // Anything else is converted with the label.
    server.enqueue(kEta, "GET", FakeEta::kTimetablePath, ScriptedReply::json("{broken"));
    const auto third = runSync(eta.getTimetable(client, QStringLiteral("2023-2024-2")));
    EXPECT_TRUE(messageOf<ExceptionWithMessage>(third.item1)
                    .startsWith(QStringLiteral("智慧研工课表接口（学年学期 2023-2024-2）：")));
}

} // namespace
