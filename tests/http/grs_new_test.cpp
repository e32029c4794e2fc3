/*
 * Tests GrsNew from sign-on to parsed timetables, exams and grades. The fixture puts a fake
 * identity host and a fake graduate host on one TestServer and signs on once in SetUp; each test
 * then decides when to log in. A login swaps a service ticket for a token that is sent with every
 * query, so the session tests make tokens stale and count ticket exchanges and requests. The
 * parser tests need no server and feed JSON directly to static functions. The last test follows a
 * failing refresh into the diagnostic log.
 */
#include "common/qt_print.h"
#include "http_test_support.h"

#include "common/test_support.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/grs_new.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "services/diagnostic_log_service.h"
#include "utils/json_utils.h"
#include "fake_cas.h"
#include "fake_grs.h"
#include "run_sync.h"
#include "test_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kGrs = QStringLiteral("grs.kvu.test");
const QString kGraduateUser = QStringLiteral("2024101");
const QString kGraduatePassword = QStringLiteral("yan-岚大");
const QString kGradesLabel = QStringLiteral("研究生院成绩接口（请求类型 成绩）");

// ADD_FAILURE is used because the function returns a value, which the ASSERT macros do not allow.
// A missing file thus marks the test as failed and hands back empty bytes.
QByteArray fixture(const QString& name)
{
    QFile file(fixturePath(QStringLiteral("grs/") + name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

Json fixtureJson(const QString& name)
{
    return Json::parse(fixture(name).toStdString());
}

// The failure's type name and message, or empty texts when it is not one of ours.
std::pair<QString, QString> describe(const std::exception_ptr& failure)
{
    // An exception_ptr can be inspected only by rethrowing it. Catching the common base keeps
    // typeName() of the actual type, so tests can tell an expired sign-on from another failure; a
    // null pointer and a foreign exception both give empty texts.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ExceptionWithMessage& e) {
        return {e.typeName(), e.message()};
    } catch (...) {
    }
    return {};
}

// The hosts in KvuHosts and the cached sign-on cookie outlive a test object, so whatever SetUp
// changes there must be undone in TearDown. Tests begin signed on but without a token.
class GrsNewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        savedIdentity = KvuHosts::identityHost();
        savedGraduate = KvuHosts::graduateHost();
        KvuHosts::setIdentityHost(kCas);
        KvuHosts::setGraduateHost(kGrs);
        cas.addAccount(kGraduateUser, kGraduatePassword);
        // The order matters: the hosts are mapped and redirected before the client exists, and the
        // account is known to the fake before the sign-on on the next line asks for it.
        client = std::make_unique<HttpClient>();
        sso = runSync(KvuAm::getSsoCookie(*client, kGraduateUser, kGraduatePassword));
    }
    void TearDown() override
    {
        KvuHosts::setIdentityHost(savedIdentity);
        KvuHosts::setGraduateHost(savedGraduate);
        // Without this the next test would sign on with the same user and could be given a cookie
        // that its own, new FakeCas never issued.
        runSync(KvuAm::clearCachedSsoCookie(kGraduateUser));
    }

    // Compares the path without its query and counts since the server started, so tests that
    // repeat a call take a baseline first and check the difference.
    int count(const QString& path) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == path;
        return n;
    }
    // Copies in order of arrival, so last() is the newest request.
    QList<RecordedRequest> requestsTo(const QString& path) const
    {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out << r;
        return out;
    }
    // Logged in with the first token.
    void logIn() { runSync(grs.login(*client, sso)); }
    // Holds the sign-on cookie but no token: the login's ticket exchange was refused.
    void holdCookieWithoutToken()
    {
        // The exchange is made to fail once and then switched back, so the next call that needs a
        // token can get one. Tests take their count of exchanges after this helper has run.
        fake.setValidation(FakeGrs::Validation::failure);
        EXPECT_TRUE(failureOf([&] { logIn(); }));
        fake.setValidation(FakeGrs::Validation::token);
        ASSERT_FALSE(grs.token().has_value());
    }

    // The two fakes below are built on this server and must therefore be declared after it.
    TestServer server{{kCas, kGrs}};
    FakeCas cas{server, kCas};
    FakeGrs fake{server, kGrs, cas, kCas};
    std::unique_ptr<HttpClient> client;  // made once the hosts are mapped
    HttpCookie sso;
    GrsNew grs;
    QString savedIdentity;
    QString savedGraduate;
};

// Fetches the grades and fails with their failure, for a refresh run.
QCoro::Task<void> fetchGrades(GrsNew* grs, HttpClient* client)
{
    // getGrade() reports a failure in item1 instead of throwing, so it is rethrown below to make
    // the task itself fail. Both pointers must stay valid until the task has ended.
    QCoro::Task<Tuple<GrsNew::Failure, QList<Grade>>> call = grs->getGrade(*client);
    const auto result = co_await std::move(call);
    if (result.item1)
        std::rethrow_exception(result.item1);
}

} // namespace

// ---- session and token -------------------------------------------------------------------------

TEST_F(GrsNewTest, LoginExchangesTheServiceTicketForAToken)
{
    logIn();
    EXPECT_EQ(grs.token(), QStringLiteral("GT-1"));
    const QList<RecordedRequest> asked = requestsTo(FakeGrs::kValidatePath);
    ASSERT_EQ(asked.size(), 1);
    // Decoding the query lets the service address be compared as plain text, and the list keeps
    // the order in which the parameters were sent.
    const auto items = QUrlQuery(asked[0].query).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], qMakePair(QStringLiteral("ticket"), QStringLiteral("ST-1-cas")));
    EXPECT_EQ(items[1], qMakePair(QStringLiteral("service"), QStringLiteral("https://grs.kvu.test/")));

    // The token goes with every call.
    fake.setReply(FakeGrs::kGradesPath, fixture(QStringLiteral("grades.json")));
    const auto grades = runSync(grs.getGrade(*client));
    EXPECT_FALSE(grades.item1);
    EXPECT_EQ(requestsTo(FakeGrs::kGradesPath).last().header("x-access-token"), QByteArray("GT-1"));
}

TEST_F(GrsNewTest, TwoCallsWithoutATokenShareOneTicketExchange)
{
    holdCookieWithoutToken();
    const int before = fake.validations();
    fake.setReply(FakeGrs::kGradesPath, fixture(QStringLiteral("grades.json")));
    // A QCoro task starts running when it is created, so both calls are under way before either is
    // waited for and the second meets the first one's exchange in progress. Finishing the first
    // call before creating the second would prove nothing, since a token would already be there.
    auto first = grs._fetchApi(*client, GrsNew::gradesUri(), kGradesLabel, true);
    auto second = grs._fetchApi(*client, GrsNew::gradesUri(), kGradesLabel, true);
    const Json a = runSync(std::move(first));
    const Json b = runSync(std::move(second));
    EXPECT_EQ(fake.validations() - before, 1);
    EXPECT_EQ(asBool(a["success"]), true);
    EXPECT_EQ(asBool(b["success"]), true);
    for (const auto& r : requestsTo(FakeGrs::kGradesPath))
        EXPECT_EQ(r.header("x-access-token"), QByteArray("GT-1"));
}

TEST_F(GrsNewTest, ReplyEnvelopes)
{
    logIn();
    // This is the standing answer. A reply queued in the loop is served once ahead of it, so a
    // call that logs in again and retries ends with this one.
    fake.setReply(FakeGrs::kTimetablePath, R"({"success":true,"code":200,"result":{"kcbMap":{}}})");
    struct Row {
        const char* name;
        QByteArray body;
        bool expired;  // answered with one re-login, then the live reply
    };
    // A reply counts as expired when success is false and the code is 500 or 401, where false and
    // the code may also be written as text. Code 400, or a code 500 without any success field, is
    // passed back unchanged and causes no login.
    const Row rows[] = {
        {"success false, code 500", R"({"success":false,"code":500,"message":"服务繁忙"})", true},
        {"success false, code 401", R"({"success":false,"code":401})", true},
        {"success false, code \"500\"", R"({"success":false,"code":"500"})", true},
        {"success false, code 400", R"({"success":false,"code":400,"message":"参数错误：学年格式"})", false},
        {"code 500 without success", R"({"code":500})", false},
        {"success \"false\" text, code 500", R"({"success":"false","code":500})", true},
    };
    const QUrl uri = GrsNew::timetableUri(2024, 11);
    const QString label = QStringLiteral("研究生院课表接口（学年 2024，学期 11，请求类型 课表）");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The count goes on across rows, so each row measures its own difference: one exchange for
        // an expired reply, none otherwise.
        const int before = fake.validations();
        server.enqueue(kGrs, "GET", FakeGrs::kTimetablePath, ScriptedReply::json(row.body));
        const Json json = runSync(grs._fetchApi(*client, uri, label));
        EXPECT_EQ(fake.validations() - before, row.expired ? 1 : 0);
        EXPECT_EQ(json, row.expired ? Json::parse(R"({"success":true,"code":200,"result":{"kcbMap":{}}})")
                                    : Json::parse(row.body.toStdString()));
    }

    // The code-400 reply is the caller's to reject; the server's wording stays out.
    const Json rejected = Json::parse(R"({"success":false,"code":400,"message":"参数错误：学年格式"})");
    // The message states that a message field exists and how many fields the object has, three
    // here, but does not quote the server.
    const auto failure = failureOf([&] { GrsNew::_requireSuccess(rejected, label); });
    EXPECT_EQ(describe(failure).second,
              label + QStringLiteral("：接口返回失败；code=400；message字段=有；响应摘要：<JSON对象；字段数=3；常见字段=code,success,message>"));
    // A message of two spaces is reported as empty, and an absent code is named as missing instead
    // of being shown as a number.
    const auto bare = failureOf([&] { GrsNew::_requireSuccess(Json::parse(R"({"msg":"  "})"), label); });
    EXPECT_EQ(describe(bare).second,
              label + QStringLiteral("：接口返回失败；code=<缺失>；message字段=空；响应摘要：<JSON对象；字段数=1；常见字段=msg>"));
    EXPECT_FALSE(failureOf([&] { GrsNew::_requireSuccess(Json::parse(R"({"success":true})"), label); }));
}

TEST_F(GrsNewTest, TicketExchangeFailures)
{
    struct Row {
        const char* name;
        FakeGrs::Validation mode;
        QString message;
    };
    // The first two rows succeed by their envelope but bring no usable token; the third is refused
    // outright. Each gets its own wording, and the summary lists field names, not their values.
    const Row rows[] = {
        {"empty token", FakeGrs::Validation::emptyToken,
         QStringLiteral("研究生院登录成功响应缺少 token；HTTP 200；响应摘要：<JSON对象；字段数=4；常见字段=code,success,message,result>")},
        {"no token", FakeGrs::Validation::successWithoutToken,
         QStringLiteral("研究生院登录成功响应缺少 token；HTTP 200；响应摘要：<JSON对象；字段数=4；常见字段=code,success,message,result>")},
        {"refused", FakeGrs::Validation::failure,
         QStringLiteral("研究生院登录认证失败；HTTP 200；message字段=有；响应摘要：<JSON对象；字段数=4；常见字段=code,success,message,result>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.setValidation(row.mode);
        const auto failure = failureOf([&] { logIn(); });
        // The three cases share one exception type, so a caller can treat them alike. No token may
        // remain, and the login must no longer count as running, or a later attempt could not
        // start a fresh one.
        EXPECT_EQ(describe(failure), std::make_pair(QStringLiteral("AuthenticationExpiredException"), row.message));
        EXPECT_FALSE(grs.token().has_value());
        EXPECT_FALSE(grs.loginRunning());
    }

    // The callback address has a query, but no ticket in it. There is no reply to describe at this
    // point, so the message carries neither a status nor a summary.
    const auto noTicket = failureOf([&] { runSync(grs._exchangeServiceTicket(*client, QUrl(QStringLiteral("https://grs.kvu.test/?x=1")))); });
    EXPECT_EQ(describe(noTicket), std::make_pair(QStringLiteral("AuthenticationExpiredException"),
                                                 QStringLiteral("研究生院登录：CAS callback 中缺少 ticket")));
}

TEST_F(GrsNewTest, AnApiThatAlwaysAnswersExpiredGetsExactlyOneRelogin)
{
    // A lapsed token can show up as either of two JSON envelopes or as a redirect to the sign-on
    // page; the three must lead to the same result.
    const FakeGrs::Stale modes[] = {FakeGrs::Stale::envelope500, FakeGrs::Stale::envelope401,
                                    FakeGrs::Stale::redirectToSignOn};
    for (const FakeGrs::Stale mode : modes) {
        SCOPED_TRACE(int(mode));
        // Each pass ends with the token dropped, so each one logs in anew. The baselines below are
        // taken after this login and leave it out of the counts.
        logIn();
        fake.setStale(mode);
        fake.setAlwaysStale(true);
        const int validations = fake.validations();
        const int calls = count(FakeGrs::kGradesPath);

        const auto result = runSync(grs.getGrade(*client));
        EXPECT_TRUE(result.item2.isEmpty());
        try {
            std::rethrow_exception(result.item1);
        } catch (const LoginExpiredException& e) {
            EXPECT_EQ(e.message(), kGradesLabel + QStringLiteral("：自动重登失败，请手动重新登录"));
            ASSERT_TRUE(e.details());
            // The details say that a new login was made and that the request was repeated; the
            // next test has the same message but no repeat.
            EXPECT_TRUE(e.details()->contains(QStringLiteral("执行过重新登录：是"))) << e.details()->toStdString();
            EXPECT_TRUE(e.details()->contains(QStringLiteral("执行过重试：是"))) << e.details()->toStdString();
            EXPECT_TRUE(e.details()->contains(QStringLiteral("请求：https://grs.kvu.test/dataapi/py/pyXsxk/queryXsxkByXnxqXs")));
            EXPECT_FALSE(e.details()->contains(QStringLiteral("Token失效")));
        } catch (...) {
            ADD_FAILURE() << "not a LoginExpiredException: " << shortErrorText(result.item1).toStdString();
        }
        // One exchange and two grade requests: the original, the new login, then the single retry.
        // As the retry is answered as expired too, the token is discarded and no second login
        // follows.
        EXPECT_EQ(fake.validations() - validations, 1);
        EXPECT_EQ(count(FakeGrs::kGradesPath) - calls, 2);
        EXPECT_FALSE(grs.token().has_value());
        fake.setAlwaysStale(false);
    }
}

TEST_F(GrsNewTest, AFirstAttemptThatHadToLogInFailsAtOnce)
{
    // The call has to fetch a token before its first request, unlike in the test above, where it
    // starts with one.
    holdCookieWithoutToken();
    fake.setAlwaysStale(true);
    const int validations = fake.validations();
    const auto failure = failureOf([&] { runSync(grs._fetchApi(*client, GrsNew::gradesUri(), kGradesLabel, true)); });
    try {
        std::rethrow_exception(failure);
    } catch (const LoginExpiredException& e) {
        EXPECT_EQ(e.message(), kGradesLabel + QStringLiteral("：自动重登失败，请手动重新登录"));
        EXPECT_TRUE(e.details()->contains(QStringLiteral("执行过重新登录：是")));
        EXPECT_TRUE(e.details()->contains(QStringLiteral("执行过重试：否")));
    } catch (...) {
        ADD_FAILURE() << "not a LoginExpiredException";
    }
    // The one permitted login was already spent on getting the token. An expired answer to a
    // brand-new token therefore ends the call after a single request, with login reported as done
    // and retry as not done.
    EXPECT_EQ(fake.validations() - validations, 1);
    EXPECT_EQ(count(FakeGrs::kGradesPath), 1);
}

TEST_F(GrsNewTest, ATokenRenewedByAnotherCallIsUsedWithoutALogin)
{
    logIn();
    fake.setReply(FakeGrs::kGradesPath, fixture(QStringLiteral("grades.json")));
    fake.setReply(FakeGrs::kExamsPath, fixture(QStringLiteral("exams.json")));
    // Makes GT-1 stale at the server while GrsNew still holds it, so both calls below start with a
    // token that will be turned down.
    fake.expireTokens();
    // The exam call's stale answer is held until the grade call has logged in again.
    ScriptedReply late = ScriptedReply::json(R"({"success":false,"code":500})");
    late.held = true;
    server.enqueue(kGrs, "GET", FakeGrs::kExamsPath, late);

    // The exam call is started first so that it sends GT-1. The grade call then runs to its end,
    // which includes the login that brings GT-2.
    auto exams = grs.getExamsDto(*client, 2024, 12);
    auto grades = grs.getGrade(*client);
    const auto gradeResult = runSync(std::move(grades));
    // Makes sure that the exam request has reached the server and is being held; otherwise the
    // release below might come too early.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(FakeGrs::kExamsPath).size() == 1; }));
    EXPECT_EQ(fake.validations(), 2);
    server.releaseHeldReplies();
    // The exam call now learns that GT-1 was stale, but the current token is already GT-2. It
    // repeats its request with that one, which is why the number of exchanges stays at two.
    const auto examResult = runSync(std::move(exams));
    EXPECT_FALSE(gradeResult.item1);
    EXPECT_FALSE(examResult.item1) << shortErrorText(examResult.item1).toStdString();
    EXPECT_EQ(examResult.item2.size(), 3);
    EXPECT_EQ(fake.validations(), 2);  // the first login and the grade call's re-login
    const QList<RecordedRequest> examCalls = requestsTo(FakeGrs::kExamsPath);
    ASSERT_EQ(examCalls.size(), 2);
    EXPECT_EQ(examCalls[0].header("x-access-token"), QByteArray("GT-1"));
    EXPECT_EQ(examCalls[1].header("x-access-token"), QByteArray("GT-2"));
}

TEST_F(GrsNewTest, AfterLogoutAQueryFailsWithoutARequest)
{
    logIn();
    grs.logout();
    EXPECT_FALSE(grs.token().has_value());
    // Taken after login and logout, so an unchanged size proves that the query was turned down
    // locally, before anything was sent.
    const qsizetype before = server.requests().size();
    const auto result = runSync(grs.getTimetable(*client, 2024, 11));
    EXPECT_EQ(describe(result.item1), std::make_pair(QStringLiteral("AuthenticationExpiredException"),
                                                     QStringLiteral("研究生院登录态已失效，请重新登录")));
    EXPECT_TRUE(result.item2.isEmpty());
    EXPECT_EQ(server.requests().size(), before);
}

// ---- queries -----------------------------------------------------------------------------------

TEST(GrsNewParseTest, Timetable)
{
    // Reads the fixture as term 11, a first half. The table below gives the expected sessions in
    // reply order; the second part repeats the parse for term 14.
    const QString label = QStringLiteral("课表");
    const QList<Session> sessions = GrsNew::_parseTimetable(fixtureJson(QStringLiteral("timetable.json")), 11, label);

    // The odd and even flags are a coarse summary, while customRepeatWeeks keeps the exact weeks.
    // With weeks 1 and 2, one odd week of two is not more than half, so the session is marked even
    // only. Without any weeks both flags are set and custom is false.
    struct Row {
        QString id;
        int day;
        QList<int> time;
        bool first, second, odd, even, custom;
        QList<int> weeks;
    };
    const QList<int> oneToEight{1, 2, 3, 4, 5, 6, 7, 8};
    QList<int> oneToSixteen;
    for (int w = 1; w <= 16; ++w)
        oneToSixteen << w;
    // In reply order: Monday's sessions as first met, then Tuesday's, then Wednesday's.
    const QList<Row> rows{
        {"1234567", 1, {3, 4, 5}, true, false, true, true, true, oneToEight},  // 8 weeks > 4 of one half
        {"2222222", 1, {6, 7}, true, false, true, true, true, oneToEight},     // the "xkzt" 12 entry adds period 7
        {"3333333", 2, {1}, true, true, true, true, true, oneToSixteen},       // entry code 15: both halves
        {"4444444", 2, {2}, true, false, true, true, true, oneToSixteen},      // "1-16" in a first half
        {"5555555", 2, {3}, true, false, true, false, true, {1, 3, 5, 7}},
        {"6666666", 2, {4}, true, false, false, true, true, {2, 4, 6, 8}},
        {"7777777", 2, {5}, true, false, false, true, true, {1, 2}},           // one odd of two is not more than half
        {"8888888", 2, {6}, true, false, true, true, false, {}},               // no weeks: every week
        {"9999999", 2, {7}, true, false, true, true, false, {}},               // a number as class number
        {"1234567", 3, {1}, true, false, true, true, true, oneToEight},        // the same class on Wednesday
    };
    // An ASSERT, because the loop uses the same index for both lists.
    ASSERT_EQ(sessions.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Session& s = sessions[i];
        SCOPED_TRACE(row.id.toStdString() + " day " + std::to_string(row.day));
        EXPECT_EQ(s.id, row.id);
        EXPECT_EQ(s.day, row.day);
        EXPECT_EQ(s.time, row.time);
        EXPECT_EQ(s.firstHalf, row.first);
        EXPECT_EQ(s.secondHalf, row.second);
        EXPECT_EQ(s.oddWeek, row.odd);
        EXPECT_EQ(s.evenWeek, row.even);
        EXPECT_EQ(s.customRepeat, row.custom);
        EXPECT_EQ(s.customRepeatWeeks, row.weeks);
        EXPECT_TRUE(s.confirmed);
        EXPECT_FALSE(s.credit.has_value());
        EXPECT_FALSE(s.online.has_value());
        EXPECT_FALSE(s.type.has_value());
    }
    EXPECT_EQ(sessions[0].name, QStringLiteral("高等数值分析"));
    EXPECT_EQ(sessions[0].teacher, QStringLiteral("王岚"));
    EXPECT_EQ(sessions[0].teacherId, QStringLiteral("T001"));
    EXPECT_EQ(sessions[0].location, QStringLiteral("教一101"));
    // The same class as session 0, but on Wednesday and in another room: sessions of one class on
    // different days stay separate and keep their own location.
    EXPECT_EQ(sessions[9].location, QStringLiteral("教一103"));
    // A missing course name or teacher is replaced by a fixed text for display, whereas a missing
    // teacher id or location stays empty, so callers can tell that it is unknown.
    EXPECT_EQ(sessions[8].name, QStringLiteral("未知课程"));
    EXPECT_EQ(sessions[8].teacher, QStringLiteral("未知教师"));
    EXPECT_FALSE(sessions[8].teacherId.has_value());
    EXPECT_FALSE(sessions[8].location.has_value());

    // Term 14 is a second half: entry code 15 still runs through both.
    const QList<Session> late = GrsNew::_parseTimetable(fixtureJson(QStringLiteral("timetable.json")), 14, label);
    // The term changes the halves, not the number of sessions.
    ASSERT_EQ(late.size(), rows.size());
    EXPECT_TRUE(late[2].firstHalf && late[2].secondHalf);
    EXPECT_FALSE(late[3].firstHalf);
    EXPECT_TRUE(late[3].secondHalf);

    // A success flag is not enough: a result without the kcbMap object is reported as an error and
    // not read as an empty timetable.
    const auto missing = failureOf([&] { GrsNew::_parseTimetable(Json::parse(R"({"success":true,"result":{}})"), 11, label); });
    EXPECT_EQ(describe(missing).second, QStringLiteral("课表：返回数据缺少 result.kcbMap 对象"));
}

TEST(GrsNewParseTest, WeeksClocksAndDays)
{
    // Ranges may use a hyphen, a tilde or 至, and words around the digits are ignored. Overlaps are
    // merged and sorted: 3 to 5, 4 to 6 and 2 give 2, 3, 4, 5, 6. A reversed range gives nothing,
    // and a range reaching week 31 is dropped whole, not cut short.
    const struct {
        QString text;
        QList<int> weeks;
    } weekRows[] = {
        {QStringLiteral("1-8,10,12-16周"), {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16}},
        {QStringLiteral("5-3"), {}},
        {QStringLiteral("31"), {}},
        {QStringLiteral("1-31"), {}},
        {QStringLiteral("单周 3"), {3}},
        {QStringLiteral("3~5, 4至6, 2"), {2, 3, 4, 5, 6}},
        {QString(), {}},
    };
    for (const auto& row : weekRows)
        EXPECT_EQ(GrsNew::_parseWeeks(row.text), row.weeks) << row.text.toStdString();

    // Clock values are read as hours and minutes, with or without a colon, from text or number:
    // 930 is 9:30. Whatever is not a time of day, such as 2460, 25:00 or a word, yields the
    // fallback, which is written the same way, so 2200 means 22:00.
    const struct {
        Json value;
        int fallback;
        QTime expected;
    } clockRows[] = {
        {Json("14:30"), 800, QTime(14, 30)},
        {Json(930), 800, QTime(9, 30)},
        {Json("下午"), 800, QTime(8, 0)},
        {Json("下午"), 2200, QTime(22, 0)},
        {Json(2460), 2200, QTime(22, 0)},
        {Json("25:00"), 800, QTime(8, 0)},
        {Json("1430"), 800, QTime(14, 30)},
        {Json(), 2200, QTime(22, 0)},
    };
    for (const auto& row : clockRows)
        EXPECT_EQ(GrsNew::_parseClock(row.value, row.fallback), row.expected) << row.value.dump();

    // Three spellings of a day are accepted, and a time after the date is ignored. Month and day
    // need two digits, so 2024-1-8 gives no date, and neither does month 13.
    const struct {
        Json value;
        std::optional<QDate> expected;
    } dayRows[] = {
        {Json("2024年12月30日"), QDate(2024, 12, 30)},
        {Json("2024-12-30 00:00:00"), QDate(2024, 12, 30)},
        {Json(20250108), QDate(2025, 1, 8)},
        {Json("2024-13-01"), std::nullopt},
        {Json("2024-1-8"), std::nullopt},
        {Json(), std::nullopt},
    };
    for (const auto& row : dayRows)
        EXPECT_EQ(GrsNew::_parseExamDay(row.value), row.expected) << row.value.dump();
}

TEST_F(GrsNewTest, Grades)
{
    logIn();
    fake.setReply(FakeGrs::kGradesPath, fixture(QStringLiteral("grades.json")));
    const auto result = runSync(grs.getGrade(*client));
    EXPECT_FALSE(result.item1);
    // Unlike the timetable and exam queries, this one names no year or term: it is a POST with an
    // empty body and no query.
    const RecordedRequest asked = requestsTo(FakeGrs::kGradesPath).last();
    EXPECT_EQ(asked.method, QByteArray("POST"));
    EXPECT_TRUE(asked.body.isEmpty());
    EXPECT_TRUE(asked.query.isEmpty());

    const QList<Grade>& grades = result.item2;
    ASSERT_EQ(grades.size(), 3);
    EXPECT_EQ(grades[0].id, QStringLiteral("2024-2025-1-1234567X01"));
    EXPECT_EQ(grades[0].name, QStringLiteral("高等数值分析"));
    EXPECT_EQ(grades[0].credit, 3.0);
    EXPECT_EQ(grades[0].original, QStringLiteral("92"));
    EXPECT_EQ(grades[0].hundredPoint, 92);
    EXPECT_FALSE(grades[0].online);
    // A grade in words keeps its text in original but has no number, so hundredPoint is 0. That
    // zero must not be taken for a failed course.
    EXPECT_EQ(grades[1].original, QStringLiteral("优秀"));
    EXPECT_EQ(grades[1].hundredPoint, 0);
    EXPECT_EQ(grades[1].credit, 2.0);
    EXPECT_TRUE(grades[1].online);
    EXPECT_EQ(grades[2].name, QStringLiteral("未知课程"));
    // Missing values do not drop the grade: it gets a placeholder name and a credit of 0.
    EXPECT_EQ(grades[2].credit, 0.0);
    EXPECT_EQ(grades[2].original, QStringLiteral("88.5"));
    // The fraction is cut off, not rounded up: 88.5 becomes 88, while original keeps the full
    // text.
    EXPECT_EQ(grades[2].hundredPoint, 88);
    // These values are the same for each graduate grade. Credits count, but the grade stays out of
    // the GPA and its point fields remain 0.
    for (const Grade& g : grades) {
        EXPECT_TRUE(g.major);
        EXPECT_FALSE(g.gpaIncluded);
        EXPECT_TRUE(g.creditIncluded);
        EXPECT_EQ(g.fivePoint, 0.0);
        EXPECT_EQ(g.fourPoint, 0.0);
        EXPECT_EQ(g.fourPointLegacy, 0.0);
    }

    // Code 400 does not count as expired, so the refusal reaches the caller directly and not
    // through a new login.
    fake.setReply(FakeGrs::kGradesPath, R"({"success":false,"code":400,"message":"学籍状态异常"})");
    const auto refused = runSync(grs.getGrade(*client));
    EXPECT_TRUE(refused.item2.isEmpty());
    const QString text = shortErrorText(refused.item1);
    // The label appears twice because the inner error from the envelope check already begins with
    // it and getGrade() puts it in front once more.
    EXPECT_TRUE(text.startsWith(kGradesLabel + QStringLiteral("：") + kGradesLabel +
                                QStringLiteral("：接口返回失败；code=400；message字段=有")))
        << text.toStdString();
    // Even the detailed text leaves out the server's own wording, which may concern the student's
    // record.
    EXPECT_FALSE(detailedErrorText(refused.item1).contains(QStringLiteral("学籍状态异常")));
}

TEST_F(GrsNewTest, Exams)
{
    logIn();
    fake.setReply(FakeGrs::kExamsPath, fixture(QStringLiteral("exams.json")));
    const auto result = runSync(grs.getExamsDto(*client, 2024, 12));
    EXPECT_FALSE(result.item1);
    // Compared as the raw string, so order and the empty entry between the two commas in the field
    // list matter as well.
    EXPECT_EQ(requestsTo(FakeGrs::kExamsPath).last().query,
              QStringLiteral("dm=py_grks&mode=2&role=1&column=createTime&order=desc&queryMode=1"
                             "&field=id,,kcbh,kcmc,rq,ksTime,xn,xq_dictText,ksdd,zwh&pageNo=1&pageSize=100&xn=2024&xq=12"));

    struct Row {
        QString id;
        QString name;
        DateTime start;
        DateTime end;
        QString location;
        std::optional<QString> seat;
    };
    // The second exam runs from 8:00 to 22:00, the two fallbacks seen in the clock test, and has
    // no seat. The third has a seat missing too, and a fixed text in place of its location.
    const Row rows[] = {
        {"1234567", "高等数值分析", DateTime::local(2025, 1, 8, 14, 0), DateTime::local(2025, 1, 8, 16, 0), "教一101", "12"},
        {"2222222", "学术写作", DateTime::local(2024, 12, 30, 8, 0), DateTime::local(2024, 12, 30, 22, 0), "图书馆报告厅",
         std::nullopt},
        {"4444444", "数值实验", DateTime::local(2025, 1, 10, 9, 30), DateTime::local(2025, 1, 10, 11, 30), "未知地点",
         std::nullopt},
    };
    const QList<ExamDto>& dtos = result.item2;
    // The sizes must agree before rows is indexed in step with the result.
    ASSERT_EQ(dtos.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < dtos.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(dtos[i].id, row.id);
        EXPECT_EQ(dtos[i].name, row.name);
        EXPECT_EQ(dtos[i].credit, 0.0);
        // Checked with ASSERT because the first exam is dereferenced on the next line.
        ASSERT_EQ(dtos[i].exams.size(), 1);
        const Exam& exam = *dtos[i].exams[0];
        EXPECT_EQ(exam.id, row.id);
        EXPECT_EQ(exam.type, ExamType::finalExam);
        EXPECT_EQ(exam.time, (QList<DateTime>{row.start, row.end}));
        EXPECT_EQ(exam.location, row.location);
        EXPECT_EQ(exam.seat, row.seat);
        EXPECT_FALSE(exam.dateLabel.has_value());
    }

    // "result" may be the list itself.
    const QList<ExamDto> bare = GrsNew::_parseExams(
        Json::parse(R"({"success":true,"result":[{"xn":"2025","kcbh":"5555555A","rq":"20250601","ksTime":"9:00 - 11:00"}]})"),
        2025);
    // The entry names no course and so gets the placeholder, while its single time text is split
    // into a start at 9:00 and an end at 11:00.
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0].name, QStringLiteral("未知课程"));
    EXPECT_EQ(bare[0].exams[0]->time, (QList<DateTime>{DateTime::local(2025, 6, 1, 9, 0), DateTime::local(2025, 6, 1, 11, 0)}));
}

TEST_F(GrsNewTest, CourseDetailsOneRequestPerCourseAllAtOnce)
{
    logIn();
    // With three detail requests and two slots for the host, the third has to wait its turn. The
    // limit may delay requests but must not lose any.
    client->setMaxRequestsPerHost(2);
    fake.setReply(FakeGrs::kTimetablePath, fixture(QStringLiteral("timetable.json")));
    fake.setDetailsReply(QStringLiteral("1234567"),
                         R"({"success":true,"result":{"records":[{"xf":3,"bz":"线上直播","kcxzDm_dictText":"学位课"}]}})");
    fake.setDetailsReply(QStringLiteral("3333333"),
                         R"({"success":true,"result":{"records":[{"xf":"1.5","bz":"课堂讲授","kcxzDm_dictText":"公共课"}]}})");
    // 2222222 has no details: its request fails, silently.

    const auto result = runSync(grs.getTimetable(*client, 2024, 12));
    // The detail request for 2222222 fails, yet the timetable comes back without an error: details
    // add to the sessions and are not required for them.
    EXPECT_FALSE(result.item1) << shortErrorText(result.item1).toStdString();
    EXPECT_EQ(requestsTo(FakeGrs::kTimetablePath).last().query, QStringLiteral("xn=2024&pkxq=12"));

    const QList<RecordedRequest> details = requestsTo(FakeGrs::kDetailsPath);
    ASSERT_EQ(details.size(), 3);  // courses with a teacher id; 1234567 once for its two sessions
    const QStringList courses{QStringLiteral("1234567"), QStringLiteral("2222222"), QStringLiteral("3333333")};
    const QStringList names{QStringLiteral("高等数值分析"), QStringLiteral("学术写作"), QStringLiteral("自然辩证法")};
    const QStringList teachers{QStringLiteral("T001"), QStringLiteral("T002"), QStringLiteral("T003")};
    // The three requests may arrive in any order, so each is looked up by its course number and
    // the collected numbers are sorted before the comparison.
    QStringList asked;
    for (const RecordedRequest& r : details) {
        const auto items = QUrlQuery(r.query).queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 5);
        EXPECT_EQ(items[0], qMakePair(QStringLiteral("xns"), QStringLiteral("2024")));
        EXPECT_EQ(items[1], qMakePair(QStringLiteral("xqMc"), QStringLiteral("春夏学期")));
        EXPECT_EQ(items[2].first, QStringLiteral("kcbh"));
        EXPECT_EQ(items[3].first, QStringLiteral("kcmc"));
        EXPECT_EQ(items[4].first, QStringLiteral("zjjsJzgId"));
        const qsizetype k = courses.indexOf(items[2].second);
        // Guards the two lookups below, as indexOf() gives -1 for a course that should not have
        // been asked about.
        ASSERT_GE(k, 0);
        EXPECT_EQ(items[3].second, names[k]);
        EXPECT_EQ(items[4].second, teachers[k]);
        asked << items[2].second;
        EXPECT_EQ(r.header("x-access-token"), QByteArray("GT-1"));
    }
    asked.sort();
    EXPECT_EQ(asked, courses);

    const QList<Session>& sessions = result.item2;
    ASSERT_EQ(sessions.size(), 10);
    // Sessions 0 and 9 are the Monday and Wednesday meetings of 1234567, and the single reply
    // fills in both.
    for (const int i : {0, 9}) {
        EXPECT_EQ(sessions[i].credit, 3.0);
        EXPECT_EQ(sessions[i].online, true);
        EXPECT_EQ(sessions[i].type, QStringLiteral("学位课"));
    }
    // Session 1 belongs to the course whose request failed, so its fields stay empty rather than
    // becoming 0.
    EXPECT_FALSE(sessions[1].credit.has_value());
    EXPECT_FALSE(sessions[1].type.has_value());
    // The credit arrives as text here and as a number for the first course; both are read. The
    // remark about classroom teaching makes online false, which differs from having no value.
    EXPECT_EQ(sessions[2].credit, 1.5);
    EXPECT_EQ(sessions[2].online, false);
    // This course has no teacher id, so no details were requested for it.
    EXPECT_FALSE(sessions[3].credit.has_value());
}

TEST_F(GrsNewTest, CourseDetailRequestsStartTogether)
{
    logIn();
    fake.setReply(FakeGrs::kTimetablePath, fixture(QStringLiteral("timetable.json")));
    // Every details answer is held until all three requests are in: were they sent one after
    // another, the second would wait for the first's answer and never come.
    for (int i = 0; i < 3; ++i) {
        ScriptedReply held = ScriptedReply::json(R"({"success":true,"result":{"records":[{"xf":2}]}})");
        // A held reply stays unanswered until releaseHeldReplies() is called. The client keeps its
        // default limit per host here, which has to let three requests through at once.
        held.held = true;
        server.enqueue(kGrs, "GET", FakeGrs::kDetailsPath, held);
    }
    auto timetable = grs.getTimetable(*client, 2024, 11);
    // If this times out, the message tells how many requests did arrive, which shows whether they
    // were sent one by one.
    ASSERT_TRUE(spinUntil([&] { return requestsTo(FakeGrs::kDetailsPath).size() == 3; }))
        << requestsTo(FakeGrs::kDetailsPath).size() << " of the 3 details requests came while none was answered";
    server.releaseHeldReplies();
    const auto result = runSync(std::move(timetable));
    EXPECT_FALSE(result.item1);
    ASSERT_EQ(requestsTo(FakeGrs::kDetailsPath).size(), 3);
    for (const Session& s : result.item2)
        if (s.teacherId) {
            // Just the sessions with a teacher id had their details requested, so the others are
            // skipped.
            EXPECT_EQ(s.credit, 2.0);
        }
}

TEST(GrsNewAddressTest, SemesterNameOfTheDetailsFollowsWhereTheTermIsFiled)
{
    // Terms 11 and 12 map to the spring and summer name, 13 and 14 to the autumn and winter name.
    // The details query sends this name instead of the number.
    EXPECT_EQ(GrsNew::semesterNameForDetails(11), QStringLiteral("春夏学期"));
    EXPECT_EQ(GrsNew::semesterNameForDetails(12), QStringLiteral("春夏学期"));
    EXPECT_EQ(GrsNew::semesterNameForDetails(13), QStringLiteral("秋冬学期"));
    EXPECT_EQ(GrsNew::semesterNameForDetails(14), QStringLiteral("秋冬学期"));
    // The name and the teacher id contain an ampersand and a hash sign. Left unescaped, the first
    // would begin a new parameter and the second would cut off the rest as a fragment, so five
    // items with intact values show that both were encoded.
    const QUrl uri = GrsNew::courseDetailsUri(2024, 13, QStringLiteral("1234567"), QStringLiteral("A&B 课"), QStringLiteral("T#1"));
    const auto items = QUrlQuery(uri).queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[1].second, QStringLiteral("秋冬学期"));
    EXPECT_EQ(items[3].second, QStringLiteral("A&B 课"));
    EXPECT_EQ(items[4].second, QStringLiteral("T#1"));
}

TEST_F(GrsNewTest, LinesWrittenAfterEachWaitBelongToTheRefreshRun)
{
    // Done before the log is reset, so the lines of this login are not among those checked.
    logIn();
    ScratchDir dir;
    // The log service is a single shared instance, so the test moves it to a scratch folder and
    // empties it first, then restores it at the end.
    auto& log = DiagnosticLogService::instance();
    log.setFoldersForTesting(dir.file(QStringLiteral("log")), dir.file(QStringLiteral("log")));
    log.resetForTesting();

    // A re-login, two calls and the converted failure: every line after a wait on the network.
    fake.setAlwaysStale(true);
    std::function<QCoro::Task<void>()> action = [this] { return fetchGrades(&grs, client.get()); };
    // The failure of the grade call must pass through the refresh run to the caller; the run is
    // still recorded and can be looked up below.
    EXPECT_ANY_THROW(runSync(log.runRefresh<void>(std::move(action), RefreshOrigin::background)));

    const auto run = log.latestContext();
    ASSERT_TRUE(run.has_value());
    QStringList lines = log.currentText().split(u'\n').filter(QStringLiteral("研究生院"));
    // Keeps the two kinds of lines that are written after a wait, where the coroutine resumes from
    // the event loop and the link to the run could be lost.
    lines = lines.filter(QRegularExpression(QStringLiteral("operation=(httpResponse|exception)")));
    // A lower bound is needed because the loop below would also pass if the filters had left no
    // lines at all.
    EXPECT_GE(lines.size(), 4) << log.currentText().toStdString();  // two calls, validation, exception
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QStringLiteral(" | refreshId=") + run->refreshId + QStringLiteral(" | ")))
            << line.toStdString();

    // Pending output is written out before the state is cleared and the folders are reset, all
    // while the scratch folder still exists.
    log.flush();
    log.resetForTesting();
    log.setFoldersForTesting({}, {});
}
