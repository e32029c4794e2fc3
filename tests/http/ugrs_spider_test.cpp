// The undergraduate spider's own rules, with scripted sites in place of the university's: its
// login over the sign-on and five sub-sites, the retry of one fetch, the refresh's year plan,
// module texts and the timetable chain. The end-to-end run against the scripted server is in
// ugrs_spider_server_test.cpp.
#include "fake_spider_sites.h"
#include "run_sync.h"

#include "http/course_rekey.h"
#include "http/ugrs_spider.h"

namespace {

using namespace spider_test;

// The undergraduate spider over fake sites.
class UgrsSpiderRules : public SpiderRulesTest<UgrsSpider> {
protected:
    // The year plan rests on both values: the number gives 2022 as the enrolment year, and 10
    // March 2025 falls in the second half of academic year 2024-2025. A change to either moves the
    // years, seasons and future probe that the refresh tests expect.
    UgrsSpiderRules() : SpiderRulesTest(DateTime::local(2025, 3, 10, 9, 0), QStringLiteral("3220104321")) {}
};

// ---- login --------------------------------------------------------------------------------------

TEST_F(UgrsSpiderRules, ARefusedPasswordGivesOneSlotAndKeepsTheOldClient)
{
    // Taken before the attempt, so that the comparisons below show whether login replaced the
    // spider's client.
    HttpClient* before = spider->httpClient();
    sites->ssoFailure = kWrongPassword;
    const LoginResult result = drive(spider->login());
    // A refused sign-on gives one slot. A login that gets as far as the sub-sites gives six, so a
    // caller must check the size before it reads a sub-site's slot.
    ASSERT_EQ(result.size(), 1);
    ASSERT_TRUE(result[0]);
    EXPECT_TRUE(result[0]->startsWith(QStringLiteral("无法登录统一身份认证："))) << result[0]->toStdString();
    EXPECT_EQ(spider->loginCount, 0);
    EXPECT_EQ(spider->httpClient(), before);
    EXPECT_NE(sites->ssoClients.value(0), before);  // the attempt ran on a client of its own
    // The sub-sites depend on the sign-on, so none of them may be contacted once it has been
    // refused.
    EXPECT_TRUE(sites->loginCalls.isEmpty());
}

// Two logins on one spider, an hour apart. In the first an optional site fails, which still counts
// as a full success. In the second a required site fails as well, which counts as a login but not
// as a full success.
TEST_F(UgrsSpiderRules, OptionalSitesFailSilentlyAndRequiredOnesAreReported)
{
    HttpClient* before = spider->httpClient();
    sites->loginScript[QStringLiteral("素质拓展平台")] = {plain(QStringLiteral("素质拓展平台：身份未确认"))};
    LoginResult result = drive(spider->login());
    // Six slots, one for the sign-on and five for the sub-sites. All are empty, although 素质拓展平台
    // failed.
    EXPECT_EQ(result, LoginResult(6, std::nullopt));
    EXPECT_EQ(spider->loginCount, 1);
    EXPECT_EQ(spider->lastFullSuccess, clock.current());
    EXPECT_TRUE(spider->graduateSiteLoggedIn);
    EXPECT_NE(spider->httpClient(), before);
    // The client that carried the sign-on becomes the spider's own, because the session obtained
    // by the exchange belongs to that client.
    EXPECT_EQ(spider->httpClient(), sites->ssoClients.value(0));

    // The hour separates the two logins in time. Without it, lastFullSuccess would read the same
    // whether or not the second login had updated it.
    clock.advance(1h);
    sites->loginScript[QStringLiteral("教务网")] = {plain(QStringLiteral("教务网：请求失败"))};
    sites->loginScript[QStringLiteral("研究生院网")] = {plain(QStringLiteral("研究生院网：请求失败"))};
    result = drive(spider->login());
    ASSERT_EQ(result.size(), 6);
    EXPECT_FALSE(result[1]);
    ASSERT_TRUE(result[2]);
    EXPECT_TRUE(result[2]->startsWith(QStringLiteral("无法登录教务网：")));
    // The failed login at 研究生院网 leaves no text here. It shows only in graduateSiteLoggedIn, which
    // turns false.
    EXPECT_FALSE(result[4]);
    EXPECT_FALSE(spider->graduateSiteLoggedIn);
    EXPECT_EQ(spider->loginCount, 2);
    // Still the time of the first login: loginCount rose to 2, but a login with a required site
    // missing does not move lastFullSuccess.
    EXPECT_EQ(spider->lastFullSuccess, clock.current() - 1h);
}

TEST_F(UgrsSpiderRules, ASubSiteRejectingTheSignOnGetsOneFreshRetry)
{
    // One expired answer for each attempt. The failure's kind matters: an expired answer makes
    // login repeat the whole sign-on, and the second one shows that it does so only once.
    sites->loginScript[QStringLiteral("教务网")] = {expired(QStringLiteral("教务网：未获得 CAS ticket")),
                                                    expired(QStringLiteral("教务网：未获得 CAS ticket"))};
    const LoginResult result = drive(spider->login());
    EXPECT_EQ(sites->ssoCalls, 2);
    // The retry starts over with a new client, so nothing from the rejected session is carried
    // into it.
    EXPECT_NE(sites->ssoClients[0], sites->ssoClients[1]);
    EXPECT_EQ(log.withOperation(QStringLiteral("retryFreshSso")).size(), 1);
    // The second attempt's texts stand as they are.
    ASSERT_EQ(result.size(), 6);
    EXPECT_EQ(result[2], QStringLiteral("教务网：未获得 CAS ticket"));
    // Both exchanges belong to one login() call, so the count rises by one, and the client kept is
    // that of the second exchange.
    EXPECT_EQ(spider->loginCount, 1);
    EXPECT_EQ(spider->httpClient(), sites->ssoClients[1]);
}

TEST_F(UgrsSpiderRules, ConcurrentLoginsShareOneExchange)
{
    // Both tasks are created before either is driven, so the second call finds the first still
    // under way and joins it. Driving the first to its end before making the second call would
    // test something else.
    auto first = spider->login();
    auto second = spider->login();
    const LoginResult a = drive(std::move(first));
    const LoginResult b = drive(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(sites->ssoCalls, 1);
    EXPECT_EQ(sites->loginCalls.value(QStringLiteral("教务网")), 1);
    // The count rises once for the shared exchange, not once for each caller.
    EXPECT_EQ(spider->loginCount, 1);
}

TEST_F(UgrsSpiderRules, LogoutForgetsCredentialsButKeepsTheCounters)
{
    drive(spider->login());
    // Kept for comparison, since logout must leave the time of the last full success as it was.
    const DateTime success = spider->lastFullSuccess;
    spider->logout();
    EXPECT_EQ(spider->username(), QString());
    EXPECT_EQ(spider->password(), QString());
    EXPECT_EQ(spider->loginCount, 1);
    EXPECT_EQ(spider->lastFullSuccess, success);
    EXPECT_FALSE(spider->graduateSiteLoggedIn);
    EXPECT_EQ(sites->logouts, 1);
    // The labels outlast the logout: there are seven, as many as the failure slots of a complete
    // refresh.
    EXPECT_EQ(spider->fetchLabels().size(), 7);
    EXPECT_FALSE(spider->practiceSnapshot()->detailsAvailable());
    // The event loop gets a turn before clearCalls is read, so that clearing work which logout
    // leaves queued has run by then.
    QCoreApplication::processEvents();
    EXPECT_EQ(sites->clearCalls, 1);
}

// ---- one fetch and its retry --------------------------------------------------------------------

struct RetryCase {
    // Shown through SCOPED_TRACE, so that a failed expectation names its row.
    const char* what;
    std::exception_ptr thrown;  // the first attempt throws this …
    std::exception_ptr inside;  // … or answers with this failure
    bool anotherLoginFirst;     // a login completes after the fetch began
    // Counted in sign-on calls rather than by loginCount, because the fetch in one row raises
    // loginCount itself.
    int expectedLogins;
    // Time that passes on the test's clock during the whole fetch, which here is the pause before
    // the retry; zero where no retry follows.
    std::chrono::milliseconds expectedWait;
    int expectedAttempts;
    bool rateLimitLine;
};

// Each row pairs a kind of failure with its treatment. An expired session costs a sign-on and 300
// ms, a network failure 300 ms alone, HTTP 429 a pause of 3000 ms and a log line. Other failures,
// and those whose text says a new login was already made, come back after one attempt.
TEST_F(UgrsSpiderRules, AFetchIsRetriedOnceByTheKindOfItsFailure)
{
    const RetryCase cases[] = {
        {"expired session", expired(QStringLiteral("教务网：登录已失效")), nullptr, false, 1, 300ms, 2, false},
        {"expired, another module signed in", expired(QStringLiteral("教务网：登录已失效")), nullptr, true, 0, 300ms,
         2, false},
        {"expired inside the result", nullptr, plain(QStringLiteral("教务网：会话已过期")), false, 1, 300ms, 2, false},
        {"already re-logged in", nullptr,
         std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("教务网：未登录"),
                                                      QStringLiteral("执行过重新登录：是"))),
         false, 0, 0ms, 1, false},
        {"rate limited", plain(QStringLiteral("教务网：HTTP 429")), nullptr, false, 0, 3000ms, 2, true},
        {"network", std::make_exception_ptr(SocketException(QStringLiteral("Connection refused"))), nullptr, false, 0,
         300ms, 2, false},
        {"anything else", nullptr, plain(QStringLiteral("教务网：无法解析成绩")), false, 0, 0ms, 1, false},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one log, so it is emptied to let the rateLimitBackoff count below cover
        // this row alone.
        log.records.clear();
        // Baselines for this row. Spider and sites are shared by the rows, and their counters keep
        // growing.
        const int loginsBefore = spider->loginCount;
        const int ssoBefore = sites->ssoCalls;
        int attempts = 0;
        QList<HttpClient*> clients;
        std::function<QCoro::Task<GradesTuple>(HttpClient&)> fetch = [&](HttpClient& client) {
            ++attempts;
            clients.append(&client);
            // A count higher than at the start of the fetch tells the spider that the session was
            // renewed meanwhile. It then retries without a sign-on of its own, which is why this
            // row expects 0 logins.
            if (attempts == 1 && c.anotherLoginFirst)
                ++spider->loginCount;  // as when a module's re-login completes meanwhile
            // From the second attempt on the fetch succeeds, so a row with two attempts must end
            // without a failure.
            if (attempts > 1)
                return answerLater(GradesTuple{nullptr, {}});
            // A failure can reach the spider in two ways, inside the tuple or as an exception from
            // the awaited task. Each row sets one of them and leaves the other null.
            return answerLater(GradesTuple{c.inside, {}}, c.thrown);
        };
        const DateTime start = clock.current();
        const GradesTuple result = drive(spider->_fetchWithRetry(std::move(fetch)));
        EXPECT_EQ(attempts, c.expectedAttempts);
        EXPECT_EQ(sites->ssoCalls - ssoBefore, c.expectedLogins);
        EXPECT_EQ(waited(start), c.expectedWait);
        EXPECT_EQ(log.withOperation(QStringLiteral("rateLimitBackoff")).size(), c.rateLimitLine ? 1 : 0);
        // The retry's clean answer must replace the first failure, whichever way that failure
        // arrived.
        if (c.expectedAttempts == 2) {
            EXPECT_FALSE(result.item1);
        }
        if (c.expectedLogins == 1) {
            // The retry ran on the new login's client.
            EXPECT_EQ(spider->loginCount, loginsBefore + 1);
            // Index 1 is the second attempt. It must not be given the first client again, whose
            // session has expired.
            EXPECT_EQ(clients.value(1), spider->httpClient());
            EXPECT_NE(clients.value(0), clients.value(1));
        }
        // An hour passes between rows, so that a login made in one row is no longer recent in the
        // next.
        clock.advance(1h);
    }
}

// The outcome keeps the form of the failure: one reported inside the result comes back inside it,
// and a thrown one reaches the caller as the same exception type.
TEST_F(UgrsSpiderRules, ASecondFailureGivesUpWithTheResultOrTheThrownFailure)
{
    int attempts = 0;
    std::function<QCoro::Task<GradesTuple>(HttpClient&)> inside = [&](HttpClient&) {
        ++attempts;
        // The attempt's number is part of the text, so the 2 expected below proves that the second
        // failure is returned and not the first.
        return answerLater(GradesTuple{plain(QStringLiteral("教务网：网络错误 %1").arg(attempts)), {}});
    };
    const GradesTuple result = drive(spider->_fetchWithRetry(std::move(inside)));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(errorTextForm(result.item1), QStringLiteral("教务网：网络错误 2"));

    // The next lambda counts in the same variable, so it has to start from zero again.
    attempts = 0;
    std::function<QCoro::Task<GradesTuple>(HttpClient&)> thrown = [&](HttpClient&) {
        ++attempts;
        return answerLater(GradesTuple{}, std::make_exception_ptr(TimeoutException(QStringLiteral("请求超时"))));
    };
    EXPECT_THROW(drive(spider->_fetchWithRetry(std::move(thrown))), TimeoutException);
    EXPECT_EQ(attempts, 2);
}

TEST_F(UgrsSpiderRules, ARefusedSignOnIsNotRepeatedWithinOneRefresh)
{
    // This login succeeds before the password changes. It accounts for the loginCount of 1
    // expected at the end.
    drive(spider->login());
    // Five minutes is below the 15 after which a refresh signs in by itself, so the sign-on
    // counted below comes from the expired fetches.
    clock.advance(5min);
    // The password was changed elsewhere; every module then meets an expired session.
    sites->ssoFailure = kWrongPassword;
    // Four modules report an expired session in the same refresh, and each of them alone would
    // call for a new sign-on.
    sites->transcripts = {GradesTuple{expired(QStringLiteral("教务网成绩接口：会话已过期")), {}}};
    sites->exams = ExamsTuple{expired(QStringLiteral("教务网考试接口：会话已过期")), {}};
    sites->timetable = [](const QString&, const QString&) {
        return TimetableTuple{expired(QStringLiteral("教务网课表接口：会话已过期")), {}};
    };
    sites->todo = TodoTuple{expired(QStringLiteral("学在岚大：登录态已失效")), {}, DataSourceStatus::unavailable};
    const int ssoBefore = sites->ssoCalls;
    const RefreshResult result = drive(spider->getEverything());
    // The modules share the one refusal. Without that, each would send the wrong password again.
    EXPECT_EQ(sites->ssoCalls - ssoBefore, 1);
    EXPECT_EQ(spider->loginCount, 1);
    ASSERT_EQ(result.item2.size(), 7);
    EXPECT_TRUE(result.item2[3]->startsWith(QStringLiteral("成绩查询出错：")));

    // The next refresh may try once more.
    const RefreshResult again = drive(spider->getEverything());
    // The refusal is remembered for one refresh only. The next makes its own single attempt, which
    // brings the total since the baseline to 2.
    EXPECT_EQ(sites->ssoCalls - ssoBefore, 2);
    Q_UNUSED(again);
}

// ---- the refresh --------------------------------------------------------------------------------

TEST_F(UgrsSpiderRules, TheYearPlanFollowsTheStudentNumberAndToday)
{
    // Enrolled 2022, refreshed in March 2025: semesters 2021-2022 … 2029-2030 exist, so exams of
    // both ends are filed and one beyond is not.
    sites->exams = ExamsTuple{nullptr,
                              {examIn(QStringLiteral("2029-2030-2"), QStringLiteral("新")),
                               examIn(QStringLiteral("2021-2022-1"), QStringLiteral("旧")),
                               examIn(QStringLiteral("2030-2031-1"), QStringLiteral("外"))}};
    // Only spring of 2023-2024 has a session, so that semester alone comes from the timetable. The
    // other two names expected below come from the exams.
    sites->timetable = [](const QString& xnm, const QString& xqm) {
        if (xnm == QStringLiteral("2023-2024") && xqm == QStringLiteral("2|春"))
            return TimetableTuple{nullptr, {spiderSession(QStringLiteral("数学"), 1, 1)}};
        return TimetableTuple{nullptr, {}};
    };
    drive(spider->login());
    const RefreshResult result = drive(spider->getEverything());

    QStringList names;
    for (const Semester& s : result.item3)
        names << s.name;
    // Newest first, and semesters without content are dropped. Exam key 2029-2030-2 lands in
    // 2029-2030春夏 and 2021-2022-1 in 2021-2022秋冬, while 2030-2031-1 has no semester to go to.
    EXPECT_EQ(names, (QStringList{QStringLiteral("2029-2030春夏"), QStringLiteral("2023-2024春夏"),
                                  QStringLiteral("2021-2022秋冬")}));
    // Three years of four seasons make 12 calls, and the future probe is the 13th. Finished years
    // carry the cache mark and the current year does not. The probe ends after autumn because that
    // season came back empty.
    EXPECT_EQ(sites->timetableCalls,
              (QStringList{"2022-2023 1|秋 cache", "2022-2023 1|冬 cache", "2022-2023 2|春 cache",
                           "2022-2023 2|夏 cache", "2023-2024 1|秋 cache", "2023-2024 1|冬 cache",
                           "2023-2024 2|春 cache", "2023-2024 2|夏 cache", "2024-2025 1|秋", "2024-2025 1|冬",
                           "2024-2025 2|春", "2024-2025 2|夏", "2025-2026 1|秋"}));
    EXPECT_EQ(sites->calendarCalls.size(), 8);
    // Four years of graduate-school fetches beside the chain, none for the future year.
    EXPECT_EQ(sites->grsCalls.size(), 3 * 6);
    EXPECT_EQ(result.item2, QList<FailureText>(7, std::nullopt));
    const auto probes = log.withOperation(QStringLiteral("futureProbe"));
    ASSERT_EQ(probes.size(), 2);
    EXPECT_EQ(probes[1].message, QStringLiteral("未来学年课表尚未开放：2025-2026"));
    // A future year that is not open yet is normal, so it is logged as info, unlike the warning
    // for a probe that fails.
    EXPECT_EQ(probes[1].level, VelkaroLogLevel::info);
}

TEST_F(UgrsSpiderRules, AStudentNumberWithoutAYearGivesOneTextAndNoData)
{
    // The fixture's spider has a valid number, so this test builds its own. The plain pointer is
    // taken before the move and stays usable as long as the spider that owns the sites.
    auto owned = std::make_unique<FakeSites>();
    FakeSites* other = owned.get();
    UgrsSpider odd(QStringLiteral("ab"), QStringLiteral("secret"), std::move(owned));
    // Makes the last full success look recent, so that the refresh goes straight to reading the
    // student number without a login.
    odd.lastFullSuccess = clock.current();
    const RefreshResult result = drive(odd.getEverything());
    // One text in place of the usual seven, so code that indexes item2 by module has to check its
    // size first.
    EXPECT_EQ(result.item2, QList<FailureText>{QStringLiteral("无法解析学号中的入学年份：ab")});
    EXPECT_TRUE(result.item3.isEmpty());
    EXPECT_TRUE(result.item4.isEmpty());
    EXPECT_TRUE(result.item7.isEmpty());
    EXPECT_TRUE(other->timetableCalls.isEmpty());
}

TEST_F(UgrsSpiderRules, ModuleTextsAndResultLines)
{
    Todo todo;
    sites->todo = TodoTuple{nullptr, {todo, todo}, DataSourceStatus::cache};
    sites->transcripts = {GradesTuple{plain(QStringLiteral("教务网成绩接口：返回数据格式异常")), {}}};
    Grade major;
    major.id = QStringLiteral("(2023-2024-1)-CS101-0001-1");
    major.name = QStringLiteral("主修课");
    Grade other = major;
    other.id = QStringLiteral("(2023-2024-1)-CS102-0001-1");
    sites->transcripts.push_back(GradesTuple{nullptr, {major, other}});
    sites->transcripts.pop_front();
    // The course list arrives as raw JSON. Its second item is a bare 7 in place of an object,
    // which must be passed over without losing the first item's course id.
    sites->major = MajorTuple{nullptr,
                              {{4.5, 12.0}, QStringLiteral("{\"items\":[{\"xkkh\":\"(2023-2024-1)-CS101-0001-1\"},7]}")}};
    drive(spider->login());
    RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(result.item2[5], degradedRefreshText(QStringLiteral("作业：作业：使用缓存，2 条")));
    ASSERT_EQ(result.item4.size(), 2);
    // The mark follows the id, not the name. Both grades are called 主修课, but only the CS101 id is
    // in the list.
    EXPECT_TRUE(result.item4[0].major);
    EXPECT_FALSE(result.item4[1].major);
    EXPECT_EQ(result.item5, (QList<double>{4.5, 12.0}));

    sites->transcripts = {GradesTuple{plain(QStringLiteral("教务网成绩接口：返回数据格式异常")), {}}};
    sites->todo = TodoTuple{plain(QStringLiteral("学在岚大：请求失败")), {todo}, DataSourceStatus::cache};
    // Leaves only the second refresh's result lines for the table built below.
    log.records.clear();
    result = drive(spider->getEverything());
    EXPECT_EQ(result.item2[3], QStringLiteral("成绩查询出错：教务网成绩接口：返回数据格式异常"));
    // When cached data comes with a failure, the slot holds the degraded text first, then the
    // marker and the failure's detail. A plain cache hit, as in the first refresh, has no such
    // detail.
    EXPECT_TRUE(result.item2[5]->startsWith(degradedRefreshText(QStringLiteral("作业：作业：使用缓存，1 条")) +
                                            kErrorDetailMarker));
    QHash<QString, QString> lines;
    // Keyed by module, so the order in which the modules finish does not matter.
    for (const auto& r : log.withOperation(QStringLiteral("result")))
        lines.insert(r.module, r.message.value_or(QString()));
    EXPECT_EQ(lines.value(QStringLiteral("成绩")), QStringLiteral("失败：成绩查询出错：教务网成绩接口：返回数据格式异常"));
    // The log line keeps the short summary, without the degraded wrapping and the error detail
    // that the slot carries.
    EXPECT_EQ(lines.value(QStringLiteral("作业")), QStringLiteral("作业：作业：使用缓存，1 条"));
    EXPECT_EQ(lines.value(QStringLiteral("校历")), QStringLiteral("6 个远程成功"));
    EXPECT_EQ(lines.value(QStringLiteral("考试")), QStringLiteral("实时成功"));
}

TEST_F(UgrsSpiderRules, AFullSuccessSparesTheNextRefreshItsLogin)
{
    // Longer than 15 minutes since the (never) full success: the refresh signs in first.
    RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls, 1);
    // Six slots show that the refresh ran a login of its own. A refresh that skips it returns
    // three, as below.
    EXPECT_EQ(result.item1, LoginResult(6, std::nullopt));
    EXPECT_EQ(spider->lastFullSuccess, clock.current());

    clock.advance(14min);
    result = drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls, 1);
    EXPECT_EQ(result.item1, LoginResult(3, std::nullopt));

    // Sixteen minutes is over the limit of 15 even if counted from the second refresh; from the
    // login itself it is 30.
    clock.advance(16min);
    drive(spider->getEverything());
    EXPECT_EQ(sites->ssoCalls, 2);
}

TEST_F(UgrsSpiderRules, CoursesAreReKeyedByIdAtTheEnd)
{
    Grade g;
    g.id = QStringLiteral("(2023-2024-1)-CS101-0001-1");
    g.name = QStringLiteral("数据结构");
    // The grade has an id and the session below has none, though both belong to autumn-winter of
    // 2023-2024. The semester must therefore end up with two courses, one under each kind of key.
    sites->transcripts = {GradesTuple{nullptr, {g}}};
    sites->timetable = [](const QString& xnm, const QString& xqm) {
        if (xnm == QStringLiteral("2023-2024") && xqm == QStringLiteral("1|秋"))
            return TimetableTuple{nullptr, {spiderSession(QStringLiteral("体育"), 2, 3)}};
        return TimetableTuple{nullptr, {}};
    };
    drive(spider->login());
    const RefreshResult result = drive(spider->getEverything());
    ASSERT_EQ(result.item3.size(), 1);
    QStringList keys = result.item3[0].courses.keys();
    // Both lists are sorted, so the comparison does not depend on the order in which the container
    // returns its keys.
    keys.sort();
    QStringList expected{QStringLiteral("体育") + kCourseWithoutIdKeySuffix, QStringLiteral("(2023-2024-1)-CS101-0001-1")};
    expected.sort();
    EXPECT_EQ(keys, expected) << keys.join(u',').toStdString();
}

// ---- the timetable module -----------------------------------------------------------------------

TEST_F(UgrsSpiderRules, ACaptchaCancelsTheRestOfTheChain)
{
    // The captcha comes at the second season of the first year, with nearly the whole chain still
    // ahead.
    sites->timetable = [](const QString&, const QString& xqm) {
        if (xqm == QStringLiteral("1|冬"))
            return TimetableTuple{plain(QStringLiteral("教务网课表接口：需要验证码")), {}};
        return TimetableTuple{nullptr, {}};
    };
    drive(spider->login());
    const RefreshResult result = drive(spider->getEverything());
    // After the captcha, neither the ten remaining seasons nor the future probe is asked for.
    EXPECT_EQ(sites->timetableCalls, (QStringList{"2022-2023 1|秋 cache", "2022-2023 1|冬 cache"}));
    EXPECT_EQ(result.item2[1], QStringLiteral("课表查询出错：教务网课表接口：需要验证码"));
}

TEST_F(UgrsSpiderRules, FutureProbesAndTheGraduateAffairsFallback)
{
    sites->etaIn = true;
    // The fallback is keyed by half-year, not by season, so this one answer serves both autumn and
    // winter of 2023-2024.
    sites->eta.insert(QStringLiteral("2023-2024-1"), {spiderSession(QStringLiteral("兜底课"), 3, 1),
                                                     spiderSession(QStringLiteral("兜底课二"), 1, 5)});
    // A session held only in weeks 3 and 4. It counts as confirmed but not as displayable, which
    // sets those two figures of the summary apart.
    Session twoWeeks = spiderSession(QStringLiteral("短课"), 5, 1);
    twoWeeks.customRepeat = true;
    twoWeeks.customRepeatWeeks = {3, 4};
    sites->timetable = [twoWeeks](const QString& xnm, const QString& xqm) {
        // In the future year 暂无数据 means that the timetable is not open yet, so this answer must
        // not become the module's failure.
        if (xnm == QStringLiteral("2025-2026"))
            return TimetableTuple{plain(QStringLiteral("教务网课表接口：暂无数据")), {}};
        if (xnm == QStringLiteral("2024-2025") && xqm == QStringLiteral("2|春"))
            return TimetableTuple{nullptr, {twoWeeks, spiderSession(QStringLiteral("未定"), 1, 1, false, false)}};
        return TimetableTuple{nullptr, {}};
    };
    drive(spider->login());
    const RefreshResult result = drive(spider->getEverything());
    EXPECT_FALSE(result.item2[1]);
    // Both seasons of 2023-2024-1 fell back to the one remembered answer.
    EXPECT_EQ(sites->etaCalls.count(QStringLiteral("2023-2024-1")), 1);
    const auto probes = log.withOperation(QStringLiteral("futureProbe"));
    ASSERT_FALSE(probes.isEmpty());
    EXPECT_EQ(probes.last().message, QStringLiteral("未来学年课表尚未开放：2025-2026"));
    QString summary;
    for (const auto& r : log.withOperation(QStringLiteral("result")))
        if (r.module == QStringLiteral("课表"))
            summary = r.message.value_or(QString());
    // Fallback: 2 sessions in each of two seasons; 2024-2025 spring: 2 sessions, 1 confirmed
    // (the two-week repeat), which is not displayable.
    EXPECT_EQ(summary, QStringLiteral("实时成功；接口返回 2 行，解析入库 6 条（已确定 5 条），能显示 4 条；"
                                      "其中 4 条来自智慧研工（教务为空时的兜底）"));
}

TEST_F(UgrsSpiderRules, AFailedFutureProbeFailsTheModule)
{
    sites->timetable = [](const QString& xnm, const QString&) {
        // Unlike 暂无数据, a malformed answer does not say that the year is closed. It fails the whole
        // module, although the known years were read without error.
        if (xnm == QStringLiteral("2025-2026"))
            return TimetableTuple{plain(QStringLiteral("教务网课表接口：返回数据格式异常")), {}};
        return TimetableTuple{nullptr, {}};
    };
    drive(spider->login());
    const RefreshResult result = drive(spider->getEverything());
    EXPECT_EQ(result.item2[1], QStringLiteral("课表查询出错：教务网课表接口：返回数据格式异常"));
    const auto probes = log.withOperation(QStringLiteral("futureProbe"));
    EXPECT_EQ(probes.last().message, QStringLiteral("未来学年课表探测失败：2025-2026，已按现有错误链路上报"));
    EXPECT_EQ(probes.last().level, VelkaroLogLevel::warning);
}


TEST_F(UgrsSpiderRules, PartialResultsFollowTheModulesAsTheyFinish)
{
    sites->transcripts = {GradesTuple{nullptr, {}}};
    drive(spider->login());
    QList<QList<FailureText>> reports;
    // Only the failure slots are copied out of each partial result, which is enough to see which
    // modules are still running.
    const RefreshResult result = drive(spider->getEverything([&](const RefreshResult& partial) {
        reports.append(partial.item2);
    }));
    // One report per module but the last, whose result is the final one.
    ASSERT_EQ(reports.size(), 6);
    int pending = 0;
    // An empty slot belongs to a module that finished without failure and adds 0. With one of
    // seven modules done, the first report must count 6.
    for (const FailureText& t : reports.first())
        pending += t && t->endsWith(QStringLiteral("查询进行中"));
    EXPECT_EQ(pending, 6);
    EXPECT_EQ(result.item2, QList<FailureText>(7, std::nullopt));
}


TEST_F(UgrsSpiderRules, ACalendarRefusalIsNoExpiredLogin)
{
    drive(spider->login());
    sites->calendarStatus = DataSourceStatus::cache;
    // This is the exception type that makes other fetches sign in again. From the calendar it must
    // not, or a refused calendar would cost a login at each refresh.
    sites->calendarFailure = std::make_exception_ptr(
        LoginExpiredException(QStringLiteral("校历接口：HTTP 403，登录已失效")));
    const RefreshResult result = drive(spider->getEverything());
    // Still the single sign-on from the explicit login above.
    EXPECT_EQ(sites->ssoCalls, 1);
    EXPECT_EQ(spider->loginCount, 1);
    ASSERT_TRUE(result.item2[0]);
    EXPECT_TRUE(isDegradedRefreshText(result.item2[0]));
    // Only the beginning is compared, as the failure's detail may follow the counts. All six
    // calendars came from the cache, so the remote and default counts are 0.
    EXPECT_TRUE(result.item2[0]->startsWith(
        kDegradedMarker + QStringLiteral("校历：校历：0 个远程成功，6 个缓存降级，0 个默认配置")))
        << result.item2[0]->toStdString();
}

}  // namespace
