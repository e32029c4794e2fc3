/*
 * Runs StartupSequence against scripted services that record their calls by name, then checks step
 * order, the restored-account decision, the start-up refresh and the timed jobs. Tests of the
 * whole sequence go through run() and then wait with spinUntil, because the refresh and the
 * campus-card request can finish after run() has returned. Locator, the diagnostic log, the
 * pending-widget source, the clock and the timer source are process-wide, so the fixture resets
 * them around a test, and loops that start several sequences with registered values also clear
 * Locator between cases. Some tests skip run() and call a single step directly.
 */
#include "startup_fakes.h"

#include "boot/startup_sequence.h"
#include "mod/task/todo_widget_messenger.h"
#include "services/diagnostic_log_service.h"
#include "services/startup_refresh_running.h"
#include "utils/locator.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds a restored record that claims to be signed in. A null argument leaves that field at
// Scholar's own default, while a non-null string is assigned even when it is empty, so callers can
// choose between a field that was left alone and one that was set.
Scholar signedIn(const QString& user, const QString& password)
{
    Scholar s;
    s.isLoggedIn = true;
    if (!user.isNull()) {
        s.username = user;
    }
    if (!password.isNull()) {
        s.password = password;
    }
    return s;
}

// The scripted services are a member, not a local of the test body, so they are still alive while
// TearDown waits for work that outlasted the test.
class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Locator::reset();
        DiagnosticLogService::instance().setFoldersForTesting(m_logs.path(), m_logs.path());
        DiagnosticLogService::instance().resetForTesting();
        TodoWidgetMessenger::setPendingSource(nullptr);
    }
    void TearDown() override
    {
        // Let detached work finish before the fakes go.
        spinUntil([] { return RefreshCoordinator::isIdle(); });
        // Tests install clocks and timer sources that live on their own stack, so the process-wide
        // pointers have to be dropped before the next test starts.
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        TodoWidgetMessenger::setPendingSource(nullptr);
        Locator::reset();
        DiagnosticLogService::instance().setFoldersForTesting({}, {});
    }

    // Blocks until the start-up coroutine has finished and passes on its answer: true when
    // start-up went through, false when it ended early. Background work may still be pending on
    // return, which is why callers spin before they check its effects.
    bool run(StartupSequence& sequence, QStringList args = {})
    {
        return QCoro::waitFor(sequence.run(std::move(args)));
    }

    QString logText() { return DiagnosticLogService::instance().currentText(); }

    ScratchDir m_logs;
    FakeServices fake;
};

// The recorded calls are compared as an exact prefix, so a step that moves, disappears or slips in
// before the interface call breaks the test. Salvage and the to-do widget are only checked for
// presence, which leaves their position open.
TEST_F(StartupSequenceTest, StepsRunInOrderAndSharedValuesAreRegistered)
{
    StartupSequence sequence(fake);
    fake.storedScholar = signedIn(QStringLiteral("3200000001"), QStringLiteral("pw"));
    ASSERT_TRUE(run(sequence));
    // Step 11 fails (the fake has no font) and start-up goes on to the UI.
    const QStringList expectedStart = {QStringLiteral("claim"),    QStringLiteral("errorView"), QStringLiteral("errorHandler"),
                                       QStringLiteral("foreground"), QStringLiteral("boxStore"), QStringLiteral("register db"),
                                       QStringLiteral("init db"),  QStringLiteral("startupFrame"), QStringLiteral("record boxes"),
                                       QStringLiteral("taskList"), QStringLiteral("scholar"),
                                       QStringLiteral("font"),     QStringLiteral("missedReminders 0"),
                                       QStringLiteral("ui")};
    EXPECT_EQ(fake.calls.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("salvage")));
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("todoWidget")));

    EXPECT_TRUE(Locator::isRegistered<ScholarHolder>(SharedTags::scholar));
    EXPECT_TRUE(Locator::isRegistered<TaskList>(SharedTags::taskList));
    EXPECT_TRUE(Locator::isRegistered<DateTimeHolder>(SharedTags::taskListLastUpdate));
    EXPECT_TRUE(Locator::isRegistered<PeriodList>(SharedTags::flowList));
    EXPECT_TRUE(Locator::isRegistered<DateTimeHolder>(SharedTags::flowListLastUpdate));
    EXPECT_TRUE(Locator::isRegistered<Option>(SharedTags::option));
    EXPECT_TRUE(Locator::isRegistered<FuseHolder>(SharedTags::fuse));
    EXPECT_EQ(Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate).value(), DateTime::fromMicrosecondsSinceEpoch(0));

    // Credentials present: no re-login decision; the refresh runs (one sign-on for the restored
    // session's provider) and the campus-card widget is asked after it.
    ASSERT_TRUE(spinUntil([&] { return fake.calls.contains(QStringLiteral("ecardWidget")); }));
    EXPECT_FALSE(sequence.reloginChosen());
    // A restored record that has its credentials must pass the decision without a console line, so
    // unexpected output is printed as the failure message.
    EXPECT_TRUE(fake.lines.isEmpty()) << fake.lines.join(u'\n').toStdString();
    EXPECT_LT(fake.calls.indexOf(QStringLiteral("refresh neverSignIn=1")), fake.calls.indexOf(QStringLiteral("ecardWidget")));
    EXPECT_EQ(fake.signOnAttempts, 1);
    EXPECT_FALSE(startupRefreshRunning());
}

// For the three roles listed, run() returns false with the claim as its only recorded call, so
// neither the store nor the interface was reached. A start that was handed over or raised quits
// with 0, and an unclaimed one quits with 1, so whoever launched the program can tell the two
// outcomes apart.
TEST_F(StartupSequenceTest, SecondStartEndsBeforeTouchingAnything)
{
    const std::pair<InstanceRole, int> cases[] = {
        {InstanceRole::handedOver, 0}, {InstanceRole::raised, 0}, {InstanceRole::unclaimed, 1}};
    for (const auto& [role, code] : cases) {
        // Each role needs its own services, since the call list and the quit code would otherwise
        // carry over from the previous role.
        FakeServices second;
        second.role = role;
        StartupSequence sequence(second);
        EXPECT_FALSE(run(sequence, {QStringLiteral("velkaro://todo/create")}));
        EXPECT_EQ(second.calls, QStringList{QStringLiteral("claim")});
        EXPECT_EQ(second.quitCode, code);
        EXPECT_FALSE(Locator::isRegistered<ScholarHolder>(SharedTags::scholar));
    }
}

// A store that cannot be opened ends start-up before the database is registered. The notice must
// be the last call and carry the reason, and no student record may be left in Locator for other
// code to find.
TEST_F(StartupSequenceTest, UnopenableStoreShowsTheNoticeAndStops)
{
    fake.failStore = true;
    StartupSequence sequence(fake);
    EXPECT_FALSE(run(sequence));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("storeUnavailable box held by another process"));
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("ui")));
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("register db")));
    EXPECT_FALSE(Locator::isRegistered<ScholarHolder>(SharedTags::scholar));
}

// Here the store opens but its record boxes fail, which happens only after the startup frame has
// been shown. Earlier steps have therefore left their calls in the list, so just the last three
// are compared: frame, failed read, notice. The shared values are registered after that read, so
// the student record must still be absent.
TEST_F(StartupSequenceTest, UnreadableRecordBoxesAfterTheFirstFrameShowTheNoticeAndStop)
{
    fake.failRecordBoxes = true;
    StartupSequence sequence(fake);
    EXPECT_FALSE(run(sequence));
    const QStringList expectedEnd = {QStringLiteral("startupFrame"), QStringLiteral("record boxes"),
                                     QStringLiteral("storeUnavailable record box unreadable")};
    EXPECT_EQ(fake.calls.mid(fake.calls.size() - expectedEnd.size()), expectedEnd);
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("taskList")));
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("ui")));
    EXPECT_FALSE(Locator::isRegistered<ScholarHolder>(SharedTags::scholar));
}

// The restored-account decision, with what follows from it at start.
TEST_F(StartupSequenceTest, ReloginDecisionTable)
{
    struct Case {
        const char* name;
        Scholar scholar;
        bool loggedOutByChoice;
        RememberedAccount account;
        bool relogin;
        // Expected console output from the decision, compared as a prefix because the background
        // sign-on may add lines of its own.
        QStringList lines;
        // Compared only in rows without a re-login, where the decision alone settles the flag.
        // After a re-login is chosen, the flag also depends on how the background sign-on ends.
        bool signedInAfterDecision;
    };
    // A re-login needs a signed-in record that lacks credentials, a complete remembered account
    // and no earlier logout by choice. The first row has a complete account, but the logout wins.
    // The second was not logged out by choice but has no remembered password. The third meets the
    // conditions. The last record is not signed in, so nothing is decided or printed even though
    // an account is on offer.
    const std::vector<Case> cases = {
        {"logged out by choice", signedIn(QStringLiteral("3200000001"), QString()), true,
         {QStringLiteral("3200000001"), QStringLiteral("pw")}, false,
         {QStringLiteral("[Miravet] 恢复的登录状态缺少凭据（学号=有、密码=空）"),
          QStringLiteral("[Miravet] 不自动重登（主动退登过=true）→ 按需要重新登录处理")},
         false},
        {"remembered password missing", signedIn(QString(), QString()), false,
         {QStringLiteral("3200000001"), QString()}, false,
         {QStringLiteral("[Miravet] 恢复的登录状态缺少凭据（学号=空、密码=空）"),
          QStringLiteral("[Miravet] 不自动重登（主动退登过=false）→ 按需要重新登录处理")},
         false},
        {"remembered account", signedIn(QStringLiteral("3200000001"), QStringLiteral("")), false,
         {QStringLiteral("3200000001"), QStringLiteral("pw")}, true,
         {QStringLiteral("[Miravet] 恢复的登录状态缺少凭据（学号=有、密码=空）"), QStringLiteral("[Miravet] 尝试自动重登…")},
         true},
        {"signed out: no decision", Scholar(), false, {QStringLiteral("u"), QStringLiteral("p")}, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServices services;
        services.storedScholar = c.scholar;
        services.loggedOutByChoice = c.loggedOutByChoice;
        services.account = c.account;
        // Keep the background work from running, to see the decision alone.
        services.signOnError = QStringLiteral("held");
        StartupSequence sequence(services);
        ASSERT_TRUE(run(sequence));
        EXPECT_EQ(sequence.reloginChosen(), c.relogin);
        EXPECT_EQ(services.lines.mid(0, c.lines.size()), c.lines);
        const Scholar& s = Locator::find<ScholarHolder>(SharedTags::scholar).value();
        if (c.relogin) {
            // The remembered password is already in the shared record when run() returns, although
            // the scripted sign-on is set to refuse it.
            EXPECT_EQ(s.password, QStringLiteral("pw"));
        } else {
            EXPECT_EQ(s.isLoggedIn, c.signedInAfterDecision);
            // Expired means that a session was there and has been dropped. The first two rows
            // start signed in and end expired, while the last was not signed in to begin with and
            // must not be reported as expired.
            EXPECT_EQ(s.isLoginExpired, c.scholar.isLoggedIn);
            // Step 18 sees the cleared flag: no refresh, the widget is asked at once.
            EXPECT_FALSE(services.calls.join(u' ').contains(QStringLiteral("refresh")));
            EXPECT_TRUE(spinUntil([&] { return services.calls.contains(QStringLiteral("ecardWidget")); }));
        }
        // Detached work can still use the shared record and this iteration's services, so it has
        // to be idle before either of them goes.
        spinUntil([] { return RefreshCoordinator::isIdle(); });
        Locator::reset();
    }
}

// Equality over the whole event list is what rules out overlap: a refresh that began before the
// sign-in ended would put refresh+ ahead of login-. The single sign-on shows that the refresh used
// the session the re-login had opened. Success also clears the logged-out mark and remembers the
// account again.
TEST_F(StartupSequenceTest, RememberedAccountSignsInThenRefreshesWithoutOverlap)
{
    fake.storedScholar = signedIn(QStringLiteral("3200000001"), QString());
    fake.account = {QStringLiteral("3200000001"), QStringLiteral("pw")};
    StartupSequence sequence(fake);
    ASSERT_TRUE(run(sequence));
    ASSERT_TRUE(spinUntil([&] { return fake.calls.contains(QStringLiteral("ecardWidget")); }));
    EXPECT_EQ(fake.runEvents, (QStringList{QStringLiteral("login+"), QStringLiteral("login-"), QStringLiteral("refresh+"),
                                           QStringLiteral("refresh-")}));
    EXPECT_EQ(fake.signOnAttempts, 1);
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("setUserLoggedOut 0")));
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("rememberAccount 3200000001")));
    EXPECT_TRUE(fake.lines.contains(QStringLiteral("[Miravet] 自动重登成功")));
    EXPECT_TRUE(Locator::find<ScholarHolder>(SharedTags::scholar).value().isLoggedIn);
}

// A failed background re-login clears the signed-in flag; the start-up refresh queued behind
// it must not sign on a second time with the same credentials.
TEST_F(StartupSequenceTest, FailedBackgroundReloginMakesExactlyOneSignOnAttempt)
{
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "sign-on throws" : "sign-on refused");
        FakeServices services;
        services.storedScholar = signedIn(QStringLiteral("3200000001"), QString());
        services.account = {QStringLiteral("3200000001"), QStringLiteral("wrong")};
        services.signOnError = QStringLiteral("账号或密码错误");
        services.signOnThrows = throws;
        StartupSequence sequence(services);
        ASSERT_TRUE(run(sequence));
        // The campus-card widget is asked even after a failed sign-on, so its call serves as the
        // end marker for both variants.
        ASSERT_TRUE(spinUntil([&] { return services.calls.contains(QStringLiteral("ecardWidget")); }));
        EXPECT_EQ(services.signOnAttempts, 1);
        // The queued refresh still gets its turn but finds the signed-in flag cleared and does
        // nothing, which keeps the count at one attempt.
        EXPECT_TRUE(services.runEvents.contains(QStringLiteral("refresh idle")));
        const Scholar& s = Locator::find<ScholarHolder>(SharedTags::scholar).value();
        EXPECT_FALSE(s.isLoggedIn);
        EXPECT_TRUE(s.isLoginExpired);
        // Credentials that did not work must not be written back as the remembered account.
        EXPECT_FALSE(services.calls.join(u' ').contains(QStringLiteral("rememberAccount")));
        if (throws) {
            // The failure goes through the sanitiser before it reaches the console.
            const QString line = services.lines.filter(QStringLiteral("自动重登失败：")).value(0);
            EXPECT_TRUE(line.startsWith(QStringLiteral("[Miravet] 自动重登失败：connection refused"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("abc123"))) << line.toStdString();
        }
        spinUntil([] { return RefreshCoordinator::isIdle(); });
        Locator::reset();
    }
}

// The newer of the course and grade times decides, and the refresh is skipped only when that time
// is less than five minutes old. The clock stands still, so the ages are exact.
TEST_F(StartupSequenceTest, RecentModuleUpdateSkipsTheStartupRefresh)
{
    ManualClock clock(DateTime::local(2024, 3, 4, 8, 0));
    Clock::install(&clock);
    // Ages of the course and grade times; a negative age is a time in the future (stored while
    // the clock was wrong), which is stale.
    struct Case {
        std::chrono::minutes courseAge;
        std::chrono::minutes gradeAge;
        bool skipped;
    };
    // 3 and 120 minutes give a newest age of 3, so the refresh is skipped. 5 minutes is no longer
    // under the limit, so it runs. A course time one day ahead does not count as recent, so 120
    // minutes remains and the refresh runs. In the last row the same future time must not hide the
    // grade time of 3 minutes ago, so it is skipped.
    for (const Case c : {Case{3min, 120min, true}, Case{5min, 120min, false}, Case{-24h, 120min, false},
                         Case{-24h, 3min, true}}) {
        SCOPED_TRACE(c.courseAge.count());
        SCOPED_TRACE(c.gradeAge.count());
        // Without a fresh log, the skip entry of an earlier case would still be found in a case
        // that expects none.
        DiagnosticLogService::instance().resetForTesting();
        FakeServices services;
        Scholar s = signedIn(QStringLiteral("3200000001"), QStringLiteral("pw"));
        // Subtracting a negative age moves forward: -24h turns 4 March 08:00 into 5 March 08:00.
        s.lastUpdateTimeCourse = clock.current() - c.courseAge;
        s.lastUpdateTimeGrade = clock.current() - c.gradeAge;
        services.storedScholar = s;
        StartupSequence sequence(services);
        ASSERT_TRUE(run(sequence));
        // The widget is asked after the refresh, so once its call is there, a missing refresh call
        // means skipped and not merely late.
        ASSERT_TRUE(spinUntil([&] { return services.calls.contains(QStringLiteral("ecardWidget")); }));
        EXPECT_EQ(services.calls.join(u' ').contains(QStringLiteral("refresh")), !c.skipped);
        EXPECT_EQ(logText().contains(QStringLiteral("operation=startupRefreshSkipped")), c.skipped);
        if (c.skipped) {
            EXPECT_TRUE(logText().contains(QStringLiteral(
                "message=最近一次更新在 3 分钟前（不足 5 分钟），跳过启动自动刷新， 避免和后台刷新叠在一起被教务限流")))
                << logText().toStdString();
        }
        spinUntil([] { return RefreshCoordinator::isIdle(); });
        Locator::reset();
    }
}

// A new record yields nullopt instead of some very old date, so a caller can tell "no update yet"
// from "long ago". With homework at 09:00, grades at 08:00 and a course time in 2001, the answer
// is the homework time.
TEST_F(StartupSequenceTest, LatestModuleUpdateIgnoresTheNeverValue)
{
    Scholar s;
    EXPECT_EQ(StartupSequence::latestModuleUpdate(s), std::nullopt);
    s.lastUpdateTimeHomework = DateTime::local(2024, 5, 1, 9, 0);
    s.lastUpdateTimeGrade = DateTime::local(2024, 5, 1, 8, 0);
    s.lastUpdateTimeCourse = DateTime::local(2001, 12, 31, 23, 59);
    EXPECT_EQ(StartupSequence::latestModuleUpdate(s), DateTime::local(2024, 5, 1, 9, 0));
}

// The start-up refresh holds the flag exactly while it runs, also when it fails.
TEST_F(StartupSequenceTest, StartupRefreshFlagIsClearedOnEveryPath)
{
    struct ThrowingRefresh : FakeServices {
        bool seenRunning = false;
        // This override is not a coroutine, so the exception leaves the call itself before there
        // is a task to await. The caller's handling must therefore cover the call as well as the
        // co_await. Reading the flag first shows that it was raised before the services were
        // asked.
        QCoro::Task<void> refreshScholar(Scholar&, ScholarRefreshOptions) override
        {
            seenRunning = startupRefreshRunning();
            throw std::runtime_error("provider exploded");
        }
    } services;
    ScholarHolder holder(signedIn(QStringLiteral("3200000001"), QStringLiteral("pw")));
    int notified = 0;
    QObject::connect(&holder, &HolderBase::changed, [&] { ++notified; });
    StartupSequence sequence(services);
    // The step is called directly with a local holder, so neither Locator nor the earlier start-up
    // steps play a part in the result.
    QCoro::waitFor(sequence.refreshRestoredScholar(holder));
    EXPECT_TRUE(services.seenRunning);
    EXPECT_FALSE(startupRefreshRunning());
    // Listeners are told once even though the refresh failed.
    EXPECT_EQ(notified, 1);
    // The character after the name matters: a bare "operation=startupRefresh" would also match the
    // startupRefreshSkipped entry, which is a different outcome.
    EXPECT_TRUE(logText().contains(QStringLiteral("operation=startupRefresh ")) ||
                logText().contains(QStringLiteral("operation=startupRefresh |")));
    EXPECT_TRUE(logText().contains(QStringLiteral("message=启动自动刷新异常结束")));
}

// Checks the delays after run() on a hand-driven clock. Each advance adds to the previous ones, so
// the checkpoints lie at 1.2, 3, 4, 5, 6, 9 and 12 seconds. Stopping 1 ms short of 1.2 and 4
// seconds shows that those two jobs do not fire early.
TEST_F(StartupSequenceTest, DeferredJobsAndFlagsFireOnTime)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    // Clock and timer source go in before run(), because the delayed jobs are scheduled while it
    // runs and have to land on the manual timers.
    Clock::install(&clock);
    TimerSource::install(&timers);
    StartupSequence sequence(fake);
    ASSERT_TRUE(run(sequence, {QStringLiteral("--lanx"), QStringLiteral("--open-lan-page"), QStringLiteral("--unknown")}));
    auto has = [&](const char* call) { return fake.calls.contains(QString::fromLatin1(call)); };

    timers.advance(1199ms);
    EXPECT_FALSE(has("focusResume"));
    timers.advance(1ms);
    EXPECT_TRUE(has("focusResume"));
    timers.advance(1800ms);  // 3 s; the failing job does not stop the others
    EXPECT_TRUE(has("reminderPermission"));
    EXPECT_FALSE(has("lanServer")) << "an argument that only begins with --lan";
    timers.advance(999ms);
    EXPECT_FALSE(has("openLanPage"));
    timers.advance(1ms);
    EXPECT_TRUE(has("openLanPage"));
    timers.advance(1s);
    EXPECT_TRUE(has("homeworkSync"));
    timers.advance(1s);
    EXPECT_TRUE(has("lanSync"));
    timers.advance(3s);
    EXPECT_TRUE(has("webDavSync"));
    timers.advance(3s);
    EXPECT_TRUE(has("gradePush"));
    // With 12 seconds elapsed, the arguments given above have not led to a LAN self-test.
    EXPECT_FALSE(has("lanSelfTest"));
}

// Counterpart to the --lanx argument of the previous test: the exact flag does start the server,
// at 3 seconds and not 1 ms sooner.
TEST_F(StartupSequenceTest, LanFlagStartsTheServerAfterThreeSeconds)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    TimerSource::install(&timers);
    fake.canGoBack = true;
    StartupSequence sequence(fake);
    ASSERT_TRUE(run(sequence, {QStringLiteral("--lan")}));
    timers.advance(2999ms);
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("lanServer")));
    // A page is open over the home at 1.2 s: no focus resume.
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("focusResume")));
    timers.advance(1ms);
    EXPECT_TRUE(fake.calls.contains(QStringLiteral("lanServer")));
    EXPECT_TRUE(fake.lines.contains(QStringLiteral("[lan] url=http://192.168.1.5:8686 code=123456 error=")));
}

TEST_F(StartupSequenceTest, SalvagedTasksReplaceTheList)
{
    const Task a(DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 5));
    // The same task is listed twice on purpose: the expected count of 2 shows that the salvaged
    // list is taken over as it is, without merging equal entries.
    fake.salvagedTasks = {a, a};
    StartupSequence sequence(fake);
    ASSERT_TRUE(run(sequence));
    auto& list = Locator::find<TaskList>(SharedTags::taskList);
    // The salvaged tasks can reach the list after run() has returned. The reference above points
    // at the registered list itself, so the new count becomes visible here.
    ASSERT_TRUE(spinUntil([&] { return list.count() == 2; }));
    EXPECT_TRUE(fake.lines.contains(QStringLiteral("[boot] 已把抢救到的 2 条待办推给界面")));
}

// Applies completions ticked in the widget to a task vector in place. The result is the new update
// time when something changed and nullopt otherwise, and the store is written only in the first
// case.
TEST_F(StartupSequenceTest, WidgetCompletionsAreAppliedAndStored)
{
    ManualClock clock(DateTime::local(2024, 3, 4, 8, 0));
    Clock::install(&clock);
    Task open(DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 5));
    open.uid = QStringLiteral("a");
    open.updatedAt = DateTime::local(2024, 3, 1, 12, 0);  // last changed before the completion
    open.subtasks.append(SubTask(QStringLiteral("step"), {}, {}, std::nullopt, std::nullopt));
    // Copied from the open task, so the two differ only in uid and status, and status is what
    // decides whether a completion has an effect.
    Task done = open;
    done.uid = QStringLiteral("b");
    done.status = TaskStatus::completed;
    std::vector<Task> tasks{open, done};

    TodoWidgetMessenger::setPendingSource([] { return QSet<QString>{QStringLiteral("b")}; });
    EXPECT_EQ(QCoro::waitFor(StartupSequence::applyPendingTodoWidgetCompletions(fake, tasks)), std::nullopt)
        << "an already completed task changes nothing";
    EXPECT_FALSE(fake.calls.contains(QStringLiteral("store taskList")));

    // Both tasks are reported, but only "a" is still open. Its last change on 1 March is older
    // than the clock's 4 March 08:00, so the completion applies, and that clock time becomes both
    // the returned value and the task's updatedAt.
    TodoWidgetMessenger::setPendingSource([] { return QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}; });
    EXPECT_EQ(QCoro::waitFor(StartupSequence::applyPendingTodoWidgetCompletions(fake, tasks)), clock.current());
    EXPECT_EQ(tasks[0].status, TaskStatus::completed);
    EXPECT_EQ(tasks[0].updatedAt, clock.current());
    // Completing a task from the widget also ticks off its open subtask.
    EXPECT_TRUE(tasks[0].subtasks[0].done);
    // The list is stored first and its time directly after it, so the stored time does not get
    // ahead of the tasks it describes.
    EXPECT_EQ(fake.calls.mid(fake.calls.indexOf(QStringLiteral("store taskList")), 2),
              (QStringList{QStringLiteral("store taskList"), QStringLiteral("store taskListTime")}));
}

}  // namespace
