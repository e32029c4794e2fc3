// Sign-in and refresh of the student record against a scripted data provider, with the real
// database gateway over box files, the refresh coordinator and the diagnostic log.

#include "scholar_test_support.h"

#include "common/stderr_capture.h"
#include "common/test_support.h"

#include "http/grs_spider.h"
#include "http/kvuServices/exceptions.h"
#include "http/spider_factory.h"
#include "http/ugrs_spider.h"
#include "mod/scholar/scholar_refresh_options.h"
#include "model/scholar.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_coordinator.h"
#include "utils/run_detached.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>

#include <gtest/gtest.h>

#include <array>

namespace {

// The account that the fixture signs in with; the provider test below treats it as an
// undergraduate's.
const QString kRefreshedStudent = QStringLiteral("3200000001");

// The texts of a refresh in which no module failed. A result equal to this list also shows that
// the refresh ran to its end, since a stopped one returns a shorter list.
QList<FailureText> ok7()
{
    return QList<FailureText>(7, std::nullopt);
}

// Puts one text into an otherwise clean result. The module is a position from 0 to 6, for example
// 3 for the grades, and is used as an index without a check.
QList<FailureText> withText(int module, const QString& text)
{
    QList<FailureText> texts = ok7();
    texts[module] = text;
    return texts;
}

// Items differ by id and by the title made from it; the fixed end time keeps them independent of
// the day the test runs.
Todo todo(const QString& id)
{
    Todo t;
    t.id = id;
    t.title = QStringLiteral("作业 ") + id;
    t.endTime = DateTime::local(2024, 5, 20, 23, 59);
    return t;
}

// A failure that carries what a failing request had in hand.
const QString kSecretFailure = QStringLiteral(
    "登录态失效：password=hunter2-Pw ticket=ST-77-tkt Cookie: JSESSIONID=ck-secret-9; route=r1 | "
    "回调 https://jw.kvu.test/sso/callback?ticket=ST-77-tkt&from=cas");
// The parts of the failure text that must not get out. The ticket occurs twice in it, once as a
// field and once inside the callback address, so masking just one of the two forms would still be
// caught.
const QStringList kSecrets = {QStringLiteral("hunter2-Pw"), QStringLiteral("ST-77-tkt"), QStringLiteral("ck-secret-9")};

// Takes the text by value, because the coroutine goes on after its caller has returned and a
// reference could dangle by then.
QCoro::Task<void> failAfterAPause(QString text)
{
    // Suspending first means that the exception is thrown from the event loop and not during the
    // call, which is the case a detached task has to handle.
    co_await delay(std::chrono::milliseconds(1));
    throw std::runtime_error(text.toStdString());
}

// Reduces a status report to its states in module order, so that a whole report can be compared at
// once.
QList<FetchModuleState> statesOf(const QList<ModuleFetchStatus>& statuses)
{
    QList<FetchModuleState> out;
    for (const ModuleFetchStatus& s : statuses) {
        out.append(s.state);
    }
    return out;
}

// Connects a Scholar to a scripted provider and to a real database in a scratch folder. A test
// adjusts the provider, runs a sign-in or refresh, and then looks at the record, the provider's
// counters, the log or the stored copy. The provider is shared by all sign-ins of one test, so its
// counters add up over them.
class ScholarRefresh : public ::testing::Test {
protected:
    ScholarRefresh()
        : m_log(m_dir.file(QStringLiteral("log"))), m_locks(m_dir.file(QStringLiteral("locks"))),
          m_db(m_dir.file(QStringLiteral("boxes"))), spider(std::make_shared<ScriptedSpider>())
    {
        // Each sign-in that creates a provider gets the same scripted one, whatever the account.
        // The function holds a pointer to the fixture, so it must not stay installed longer than
        // the fixture lives.
        SpiderFactory::install([this](const QString& username, const QString&, bool) {
            ++factoryCalls;
            lastUsername = username;
            return spider;
        });
        // The record borrows the database helper; it does not own it.
        scholar.db = &m_db.helper();
        scholar.username = kRefreshedStudent;
        scholar.password = QStringLiteral("secret");

        // What the provider delivers unless a test says otherwise.
        spider->grades = {makeGrade(QStringLiteral("(2024-2025-1)-NEW10001-0001-1"), 91)};
        spider->semesters = {makeSemester(QStringLiteral("2024-2025秋冬"), 2)};
        spider->todos = {todo(QStringLiteral("hw-new"))};
        spider->majorGrade = {4.2, 60.0};
    }
    // Uninstalls the function that points into this fixture before the members go away.
    ~ScholarRefresh() override { SpiderFactory::install({}); }

    // A signed-in record that already holds data of an earlier refresh.
    void signInWithOldData()
    {
        // Signing in comes first, so that the record has its provider and a following refresh can
        // go straight to fetching.
        ASSERT_EQ(await(scholar.login()), (LoginResult{std::nullopt, std::nullopt}));
        // The old data uses another course code, semester and homework id than the provider's, so
        // one look tells which of the two the record holds.
        scholar.grades = {{QStringLiteral("OLD10001"), {makeGrade(QStringLiteral("(2023-2024-2)-OLD10001-0001-1"), 66)}}};
        scholar.semesters = {makeSemester(QStringLiteral("2023-2024春夏"), 1)};
        scholar.todos = {todo(QStringLiteral("hw-old"))};
    }

    bool hasNewGrades() const { return scholar.grades.contains(QStringLiteral("NEW10001")); }
    // Looks at the front of the list, where the newest semester belongs. It would also hold after
    // a merge that kept the old semester behind the new one, so it shows arrival and not
    // replacement.
    bool hasNewSemesters() const
    {
        return !scholar.semesters.isEmpty() && scholar.semesters.first().name == QStringLiteral("2024-2025秋冬");
    }
    bool hasNewTodos() const { return !scholar.todos.isEmpty() && scholar.todos.first().id == QStringLiteral("hw-new"); }

    // Members are built in this order and destroyed in reverse: the folder comes first because the
    // log, locks and database live in it, and the record comes after the database it points to.
    ScratchDir m_dir;
    TestLog m_log;
    TestLocks m_locks;
    TestDatabase m_db;
    std::shared_ptr<ScriptedSpider> spider;
    Scholar scholar;
    // Counts how often a provider was asked for, so a test can show that a refusal came before
    // that step.
    int factoryCalls = 0;
    QString lastUsername;
};

}  // namespace

// A degraded module is treated in two ways at once: its cached grades are applied as if it had
// succeeded, but for the update time and the status it counts as failed. The table sets it beside
// a real failure, which differs in the data and in the log level.
TEST_F(ScholarRefresh, FailedGradeModuleKeepsOldGradesAndDegradedOneAppliesCachedGrades)
{
    struct Case {
        const char* what;
        QString text;
        bool gradesTaken;
        QString resultLine;
        QString level;
    };
    const std::vector<Case> cases = {
        {"failed", QStringLiteral("成绩查询出错：接口返回空响应"), false, QStringLiteral("失败：成绩查询出错：接口返回空响应"),
         QStringLiteral("error")},
        {"degraded", degradedRefreshText(QStringLiteral("成绩使用缓存；缓存时间=2024-05-01T08:00:00Z")), true,
         QStringLiteral("成绩使用缓存；缓存时间=2024-05-01T08:00:00Z"), QStringLiteral("warning")},
    };
    for (const Case& c : cases) {
        // Runs again for each case, because a case that took the new grades has replaced the old
        // ones.
        signInWithOldData();
        const DateTime gradeTimeBefore = scholar.lastUpdateTimeGrade;
        const DateTime courseTimeBefore = scholar.lastUpdateTimeCourse;
        // Index 3 is the grades module; the others succeed, so the semesters must still be
        // updated.
        spider->moduleTexts = withText(3, c.text);

        QList<ModuleFetchStatus> lastStatuses;
        const auto result = await(scholar.refresh(
            RefreshOrigin::foreground, {}, [&](const QList<ModuleFetchStatus>& s) { lastStatuses = s; }));

        // The caller receives the texts as the provider gave them, with the mark of a degraded
        // text still in place.
        EXPECT_EQ(result, spider->moduleTexts) << c.what;
        EXPECT_EQ(hasNewGrades(), c.gradesTaken) << c.what;
        // Taking the grades replaces the map: the old course must be gone in the degraded case and
        // still there in the failed one.
        EXPECT_EQ(scholar.grades.contains(QStringLiteral("OLD10001")), !c.gradesTaken) << c.what;
        EXPECT_TRUE(hasNewSemesters()) << c.what;
        // Cached grades are no update: the grade time stays, the timetable time moves.
        EXPECT_EQ(scholar.lastUpdateTimeGrade, gradeTimeBefore) << c.what;
        EXPECT_TRUE(scholar.lastUpdateTimeCourse.isAfter(courseTimeBefore)) << c.what;
        // The status has no separate state for cached data, so both cases end as failed.
        EXPECT_EQ(lastStatuses.value(3).state, FetchModuleState::failed) << c.what;
        EXPECT_FALSE(scholar.isLoginExpired) << c.what;

        // The module's result line and the refresh's module line belong to the same run.
        const auto resultLines = m_log.find(QStringLiteral("成绩"), QStringLiteral("result"));
        // Both searches cover the whole log of the test, including earlier cases, which is why the
        // checks below read the last line found.
        const auto moduleLines = m_log.find(QStringLiteral("刷新聚合"), QStringLiteral("moduleResult"));
        ASSERT_FALSE(resultLines.empty());
        ASSERT_FALSE(moduleLines.empty());
        EXPECT_EQ(resultLines.back().value("message"), c.resultLine) << c.what;
        EXPECT_EQ(moduleLines.back().value("level"), c.level) << c.what;
        EXPECT_EQ(resultLines.back().value("refreshId"), moduleLines.back().value("refreshId"));
        // Equal ids alone would not be enough: two lines written outside any run would both carry
        // "-" and match.
        EXPECT_NE(resultLines.back().value("refreshId"), QStringLiteral("-"));
    }
}

// Follows the record through a refresh, one report at a time. Without both the setting and the
// handler, the data changes in one step at the end; with both, each module's data appears once
// everything it depends on has arrived.
TEST_F(ScholarRefresh, PartialResultsAreAppliedOnlyWithAHandlerAndAsyncRefreshOn)
{
    // Grades finish first, then homework, then the modules that make up the semesters.
    spider->order = {3, 5, 0, 1, 2, 4, 6};
    struct Case {
        const char* what;
        bool asyncRefresh;
        bool withHandler;
        // Per status report after the first (all pending): grades / homework / semesters new?
        QList<std::array<bool, 3>> seen;
        // Counts handler calls. The six reports between the first and the last bring one each; the
        // final application is not announced as partial.
        int partialUpdates;
    };
    const std::array<bool, 3> none{false, false, false};
    const std::array<bool, 3> all{true, true, true};
    // In the last case module 3 finishes first and brings the grades, then 5 brings the homework.
    // Modules 0 and 1 change nothing yet, because the semesters wait for module 2 as well, so they
    // turn new at the fifth report and stay so.
    const std::vector<Case> cases = {
        {"asyncRefresh off", false, true, {none, none, none, none, none, none, all}, 0},
        {"no partial handler", true, false, {none, none, none, none, none, none, all}, 0},
        {"asyncRefresh on",
         true,
         true,
         {{true, false, false}, {true, true, false}, {true, true, false}, {true, true, false}, all, all, all},
         6},
    };
    for (const Case& c : cases) {
        signInWithOldData();
        // The setting goes through the database because that is where the refresh reads it.
        await(m_db.helper().setAsyncRefresh(c.asyncRefresh));

        QList<QList<FetchModuleState>> statuses;
        QList<std::array<bool, 3>> seen;
        int partialUpdates = 0;
        // Left empty in the case without a handler, which is how a caller declines partial
        // updates.
        std::function<void()> onPartial;
        if (c.withHandler) {
            onPartial = [&] { ++partialUpdates; };
        }
        // The record is sampled inside the status handler, so the expected values also fix the
        // order: a module's data has to be applied before its status is reported.
        await(scholar.refresh(RefreshOrigin::foreground, onPartial, [&](const QList<ModuleFetchStatus>& s) {
            statuses.append(statesOf(s));
            seen.append({hasNewGrades(), hasNewTodos(), hasNewSemesters()});
        }));

        ASSERT_EQ(statuses.size(), 8) << c.what;  // all pending, six reports, the final one
        EXPECT_EQ(statuses.first(), QList<FetchModuleState>(7, FetchModuleState::pending)) << c.what;
        // The first report after the start has grades finished and module 0 still pending, so the
        // states follow the finishing order and not the module order.
        EXPECT_EQ(statuses.value(1).value(3), FetchModuleState::success) << c.what;
        EXPECT_EQ(statuses.value(1).value(0), FetchModuleState::pending) << c.what;
        EXPECT_EQ(statuses.last(), QList<FetchModuleState>(7, FetchModuleState::success)) << c.what;
        // The report with everything pending is left out, as the table starts after it.
        EXPECT_EQ(seen.mid(1), c.seen) << c.what;
        EXPECT_EQ(partialUpdates, c.partialUpdates) << c.what;
    }
}

// Both the expired flag and the update times are decided from the texts at the end of a refresh. A
// session problem in one module sets the flag but holds back just that module's time; a failed
// sign-on holds back all three.
TEST_F(ScholarRefresh, LoginExpiredFlagAndUpdateTimesFollowTheFinalTexts)
{
    // The wording is what marks an expired session. The third case wraps the same words in a
    // degraded text, and there they must not set the flag.
    const QString sessionText = QStringLiteral("成绩查询出错：登录态已失效，请重新登录");
    struct Case {
        const char* what;
        LoginResult loginErrors;
        QList<FailureText> moduleTexts;
        bool expired;
        // Whether the grade, timetable and homework update times moved.
        std::array<bool, 3> timesSet;
    };
    const std::vector<Case> cases = {
        {"all fine", {std::nullopt, std::nullopt}, ok7(), false, {true, true, true}},
        {"session problem in a module", {std::nullopt, std::nullopt}, withText(3, sessionText), true,
         {false, true, true}},
        // For the update times a degraded text counts as a failure of its module.
        {"same phrase in a degraded text", {std::nullopt, std::nullopt}, withText(3, degradedRefreshText(sessionText)),
         false, {false, true, true}},
        {"sign-on failed during the refresh", {QStringLiteral("统一身份认证失败"), std::nullopt}, ok7(), true,
         {false, false, false}},
    };
    for (const Case& c : cases) {
        signInWithOldData();
        // Starts from the opposite of the expected value, so the refresh has to set the flag in
        // some cases and clear it in others; leaving it alone would fail.
        scholar.isLoginExpired = !c.expired;
        // A known starting value makes any update visible, without comparing clock readings that
        // could be close together.
        scholar.lastUpdateTimeGrade = scholar.lastUpdateTimeCourse = scholar.lastUpdateTimeHomework =
            Scholar::neverUpdated();
        // These errors belong to the sign-on inside the refresh and are separate from the result
        // of login(), which succeeded just before.
        spider->refreshLoginErrors = c.loginErrors;
        spider->moduleTexts = c.moduleTexts;

        await(scholar.refresh());

        EXPECT_EQ(scholar.isLoginExpired, c.expired) << c.what;
        const std::array<bool, 3> moved{scholar.lastUpdateTimeGrade != Scholar::neverUpdated(),
                                        scholar.lastUpdateTimeCourse != Scholar::neverUpdated(),
                                        scholar.lastUpdateTimeHomework != Scholar::neverUpdated()};
        EXPECT_EQ(moved, c.timesSet) << c.what;
    }
    // The failed sign-on of the last case was logged under the login module.
    const auto loginLines = m_log.find(QStringLiteral("登录"), QStringLiteral("result"));
    // Exactly one line over all four cases, so clean sign-ons write none.
    ASSERT_EQ(loginLines.size(), 1u);
    EXPECT_EQ(loginLines[0].value("message"), QStringLiteral("统一身份认证失败"));
}

// Being marked as signed in is not enough to fetch: without a provider the refresh signs in first
// and goes on only if that brought no error at all. Otherwise it returns the two sign-in texts
// instead of the seven module texts.
TEST_F(ScholarRefresh, RestoredRecordSignsInFirstAndStopsWhenThatFails)
{
    // A record restored at start: signed in, but without a provider.
    scholar.isLoggedIn = true;
    scholar.semesters = {makeSemester(QStringLiteral("2023-2024春夏"))};

    // The first text belongs to the central sign-on, the second to a sub-site behind it.
    spider->loginResult = {QStringLiteral("统一身份认证：用户名或密码错误"), std::nullopt};
    EXPECT_EQ(await(scholar.refresh()), spider->loginResult);
    // The provider was never asked for data, so the old semester checked next could not have been
    // touched.
    EXPECT_EQ(spider->refreshes, 0);
    EXPECT_EQ(scholar.semesters.first().name, QStringLiteral("2023-2024春夏"));

    // The sign-on works but a sub-site fails: signed in (and saved), yet this refresh stops.
    scholar.spider.reset();
    // The provider was dropped just above, so this refresh has to sign in again and meets the
    // second kind of failure.
    spider->loginResult = {std::nullopt, QStringLiteral("教务网登录失败")};
    EXPECT_EQ(await(scholar.refresh()), spider->loginResult);
    // A failed sub-site does not undo the sign-on, but the refresh still stops, as the next check
    // shows.
    EXPECT_TRUE(scholar.isLoggedIn);
    EXPECT_EQ(spider->refreshes, 0);

    spider->loginResult = {std::nullopt, std::nullopt};
    scholar.spider.reset();
    EXPECT_EQ(await(scholar.refresh()), ok7());
    // Three refreshes without a provider gave three sign-ins, and just the last of them reached
    // the fetch.
    EXPECT_EQ(spider->logins, 3);
    EXPECT_EQ(spider->refreshes, 1);
    EXPECT_TRUE(hasNewSemesters());

    // The refresh saved the record.
    const Scholar stored = await(m_db.helper().getScholar());
    // Read back through the database and not from the record in memory, so this covers the saving
    // as well.
    EXPECT_TRUE(stored.grades.contains(QStringLiteral("NEW10001")));
}

// A missing value and an empty one are treated alike. Logout leaves empty strings behind, so a
// test for missing values alone would let a signed-out student through.
TEST_F(ScholarRefresh, MissingOrEmptyCredentialsAreNotSignedIn)
{
    struct Case {
        const char* what;
        std::optional<QString> username;
        std::optional<QString> password;
    };
    for (const Case& c : {Case{"no user name", std::nullopt, QStringLiteral("x")},
                          Case{"no password", kRefreshedStudent, std::nullopt},
                          Case{"after logout", QString(), QString()},
                          Case{"empty password", kRefreshedStudent, QString()}}) {
        // A fresh record for each case, so nothing from the fixture's account fills the gaps.
        Scholar s;
        s.db = &m_db.helper();
        s.username = c.username;
        s.password = c.password;
        // One text, unlike the two of a failed sign-in and the seven of a refresh.
        const QList<FailureText> notSignedIn{QStringLiteral("未登录")};
        EXPECT_EQ(await(s.login()), notSignedIn) << c.what;
        EXPECT_EQ(await(s.refresh()), notSignedIn) << c.what;
        EXPECT_FALSE(s.isLoggedIn) << c.what;
    }
    // Stays at zero over all cases: the credentials are checked before any provider is created.
    EXPECT_EQ(factoryCalls, 0);
    EXPECT_EQ(spider->logins, 0);
}

// Checks the real choice of provider, which the other tests replace with the scripted one.
TEST_F(ScholarRefresh, EachKindOfAccountGetsItsOwnProvider)
{
    // Takes away the function that the fixture installed; with it in place, create would return
    // the scripted provider for both accounts.
    SpiderFactory::install({});
    // The last argument selects the graduate provider; false selects the undergraduate one.
    const auto graduate = SpiderFactory::create(QStringLiteral("2200000001"), QStringLiteral("pw"), true);
    const auto undergraduate = SpiderFactory::create(kRefreshedStudent, QStringLiteral("pw"), false);
    EXPECT_NE(dynamic_cast<GrsSpider*>(graduate.get()), nullptr);
    EXPECT_NE(dynamic_cast<UgrsSpider*>(undergraduate.get()), nullptr);
}

// The option is narrower than its name: it stops the refresh for a student who is signed out or
// expired, but one who counts as signed in and merely lacks a provider is still signed in again.
TEST_F(ScholarRefresh, NeverSignInLeavesASignedOutOrExpiredStudentAlone)
{
    ScholarRefreshOptions startup;
    startup.origin = RefreshOrigin::background;
    startup.neverSignIn = true;

    // Signed out (a failed re-login cleared the flag), and signed in but expired.
    scholar.isLoggedIn = false;
    // An empty list means that nothing was attempted, which a caller can tell from both errors and
    // success.
    EXPECT_EQ(await(scholar.refresh(startup)), QList<FailureText>{});
    scholar.isLoggedIn = true;
    scholar.isLoginExpired = true;
    // The expired flag alone is enough to stop, even though the record is marked as signed in.
    EXPECT_EQ(await(scholar.refresh(startup)), QList<FailureText>{});
    EXPECT_EQ(spider->logins, 0);
    EXPECT_EQ(spider->refreshes, 0);

    // A signed-in student restored without a provider is refreshed as usual.
    scholar.isLoginExpired = false;
    EXPECT_EQ(await(scholar.refresh(startup)), ok7());
    // This single sign-in belongs to the last call; the two before it made none.
    EXPECT_EQ(spider->logins, 1);
    EXPECT_EQ(spider->refreshes, 1);
}

// A background refresh stops without fetching while a foreground window is active, and tells its
// caller through the yield handler. The empty result by itself would not give the reason.
TEST_F(ScholarRefresh, BackgroundRefreshGivesWayToAForegroundWindow)
{
    signInWithOldData();
    // This state belongs to the coordinator and not to the record, so it has to be set before the
    // refresh and released afterwards.
    await(RefreshCoordinator::setForegroundActive(true));
    int yields = 0;
    const auto result =
        await(scholar.refresh(RefreshOrigin::background, {}, {}, [&] { ++yields; }));
    // Released before the checks, so that it does not stay set for whatever runs next if one of
    // them fails.
    await(RefreshCoordinator::setForegroundActive(false));

    EXPECT_EQ(result, QList<FailureText>{});
    EXPECT_EQ(yields, 1);
    EXPECT_EQ(spider->refreshes, 0);
    EXPECT_FALSE(hasNewGrades());
}

// An exception from the provider does not reach the caller of refresh. It comes back as a list
// with one text in place of the seven, and the record keeps its data.
TEST_F(ScholarRefresh, ProviderFailureBecomesOneLabelledText)
{
    signInWithOldData();
    spider->failInRefresh = true;
    const auto result = await(scholar.refresh());
    ASSERT_EQ(result.size(), 1);
    ASSERT_TRUE(result[0].has_value());
    // The label names the refresh as a whole, since the failure cannot be pinned on one module.
    EXPECT_TRUE(result[0]->contains(QStringLiteral("刷新聚合"))) << result[0]->toStdString();
    EXPECT_TRUE(scholar.grades.contains(QStringLiteral("OLD10001")));
}

// Logout has to clear the record in memory and the stored copy too; otherwise the next start would
// bring the old student's grades back. Homework is the exception and stays.
TEST_F(ScholarRefresh, LogoutClearsTheAccountButKeepsHomework)
{
    signInWithOldData();
    await(scholar.refresh());
    ASSERT_TRUE(hasNewTodos());

    EXPECT_TRUE(await(scholar.logout()));
    // An empty string, not a missing value: an optional without a value would not compare equal to
    // this.
    EXPECT_EQ(scholar.username, QString());
    EXPECT_EQ(scholar.password, QString());
    // With the user name gone, the record counts as a graduate's, so this answer means little
    // while nobody is signed in.
    EXPECT_TRUE(scholar.isGrs());
    EXPECT_FALSE(scholar.isLoggedIn);
    EXPECT_TRUE(scholar.semesters.isEmpty());
    EXPECT_TRUE(scholar.grades.isEmpty());
    EXPECT_EQ(scholar.lastUpdateTimeGrade, Scholar::neverUpdated());
    EXPECT_TRUE(hasNewTodos());

    const Scholar stored = await(m_db.helper().getScholar());
    EXPECT_TRUE(stored.semesters.isEmpty());
    EXPECT_TRUE(stored.grades.isEmpty());
}

// Sends one text full of secrets down each path by which a failure can get out, and checks the
// console, the log file and the log in memory after each. Each path must also leave its own trace,
// since a path that wrote nothing would pass the search for secrets without proving anything.
TEST_F(ScholarRefresh, FailureTextsReachTheConsoleAndTheLogWithoutTheirSecrets)
{
    signInWithOldData();
    QList<FailureText> returned;
    const auto throwSecret = [] { throw std::runtime_error(kSecretFailure.toStdString()); };

    // The two text fields are proof that the path did its work; the search for secrets is the same
    // for all of them.
    struct Path {
        const char* name;
        std::function<void()> run;
        QString onStderr;  // shows that the path wrote its line there (empty: writes nothing there)
        QString inLog;     // likewise for the log
    };
    const std::vector<Path> paths = {
        {"detached task",
         [] { runDetached([] { return failAfterAPause(kSecretFailure); }, QStringLiteral("[Miravet] 后台任务失败")); },
         QStringLiteral("[Miravet] 后台任务失败"), {}},
        {"provider failure inside a refresh",
         [&] {
             // Set for this path alone and cleared below, because the handler paths that follow
             // need a provider that succeeds.
             spider->failInRefresh = true;
             spider->refreshFailure = kSecretFailure;
             returned = await(scholar.refresh());
             spider->failInRefresh = false;
         },
         {}, QStringLiteral("module=刷新聚合 | operation=exception")},
        {"fetch status handler",
         [&] {
             // The first report (all pending) goes out before the provider starts; the later
             // ones come from the provider's progress and the final result.
             int reports = 0;
             // The exception comes from the caller's own handler. It is written to the console and
             // the refresh still completes, so awaiting it here does not throw.
             await(scholar.refresh(RefreshOrigin::foreground, {}, [&](const QList<ModuleFetchStatus>&) {
                 if (reports++ > 0) {
                     throwSecret();
                 }
             }));
         },
         QStringLiteral("fetch status error"), {}},
        {"partial update handler",
         [&] {
             // Without this setting the partial handler would not be called, and the path would
             // have nothing to throw.
             await(m_db.helper().setAsyncRefresh(true));
             await(scholar.refresh(RefreshOrigin::foreground, throwSecret));
         },
         QStringLiteral("partial refresh error"), {}},
        {"sign-in failure ending the run",
         [&] {
             // Uses a record of its own, so the fixture's student stays signed in while this
             // sign-in fails.
             Scholar signedOut;
             signedOut.db = &m_db.helper();
             signedOut.username = kRefreshedStudent;
             signedOut.password = QStringLiteral("secret");
             spider->loginFailure = kSecretFailure;
             // Unlike refresh, login lets the provider's exception through to its caller; what is
             // checked here is the line that the run logs on its way out.
             EXPECT_ANY_THROW(await(signedOut.login()));
             spider->loginFailure.reset();
         },
         {}, QStringLiteral("完整刷新异常结束")},
    };

    auto& log = DiagnosticLogService::instance();
    for (const Path& path : paths) {
        // The capture has to begin before the path runs, and each path gets a new one, so a line
        // from an earlier path cannot stand in for a missing one.
        StderrCapture capture;
        path.run();
        // The detached task fails after run() has returned, so its line has to be waited for while
        // the event loop turns.
        spinUntil([&] { return capture.text().contains(path.onStderr); });
        const QString console = capture.text();
        capture.restore();

        // Log lines may still be held in memory; the file is complete enough to search only after
        // this.
        log.flush();
        QFile buffer(log.bufferFilePath());
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly)) << path.name;
        const QString file = QString::fromUtf8(buffer.readAll());

        EXPECT_TRUE(console.contains(path.onStderr)) << path.name << ": " << console.toStdString();
        EXPECT_TRUE(file.contains(path.inLog)) << path.name;
        // The file and the log text hold the lines of earlier paths too, so each round also
        // searches what those left behind.
        for (const QString& secret : kSecrets) {
            EXPECT_FALSE(console.contains(secret)) << path.name << ": " << console.toStdString();
            EXPECT_FALSE(file.contains(secret)) << path.name << " left " << secret.toStdString() << " in the log file";
            EXPECT_FALSE(log.currentText().contains(secret)) << path.name;
        }
    }
    // The text the refresh hands its caller is masked as well.
    ASSERT_EQ(returned.size(), 1);
    // The list was filled by the provider failure path. The caller may show this text to the
    // student, so masking it in the log alone would not be enough.
    for (const QString& secret : kSecrets) {
        EXPECT_FALSE(returned[0].value_or(QString()).contains(secret)) << returned[0].value_or(QString()).toStdString();
    }
}
