/*
 * Checks how runs in one process share, queue or give way, using real lock files and actions that
 * the test can hold at a gate. A typical test starts runs with collect(), waits until an action
 * stands at its gate, looks at the files and the log in that state, then opens the gate and
 * compares the outcomes. Other windows or processes are played by a second store on the same
 * folder. The coordinator is reached through static calls, so a store is installed before the
 * first run and no run may be left when a test ends.
 */
#include "services/refresh_coordinator.h"
#include "utils/clock.h"
#include "utils/path_util.h"

#include "common/test_support.h"
#include "coordination_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace coordination_test {

namespace {

class RefreshCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<RefreshCoordinationStore>(scratch.file(QStringLiteral("locks")));
        RefreshCoordinator::useStore(store);
    }
    void TearDown() override
    {
        // A run left unfinished would stay in the coordinator and could be joined or waited for by
        // the next test.
        EXPECT_TRUE(RefreshCoordinator::isIdle());
        RefreshCoordinator::useStore(nullptr);
    }

    QString lockFile(const QString& account = kAccount) const
    {
        return store->lockFile(RefreshCoordinator::accountKey(account));
    }

    ScratchDir scratch;
    std::shared_ptr<RefreshCoordinationStore> store;
    CoordinationLog log;
};

// An action that waits at a gate, counts its runs and gives a value or fails.
struct GatedAction {
    // Opening it before the run lets the action pass without stopping; otherwise the run stays
    // here, holding any lock it took, until the test opens it.
    Gate gate;
    int runs = 0;
    // When not empty, the action throws this text instead of giving its value.
    QString failure;
    bool lockHeldWhileRunning = false;
    // Must be set before the run, or lockHeldWhileRunning stays false.
    QString lockFile;

    // The coroutine refers to this object, which must therefore outlive the run. The value tells
    // the tests whose action a result came from.
    RefreshCoordinator::Action<int> action(int value)
    {
        return [this, value]() -> QCoro::Task<int> {
            // The count and the lock check come before the gate, so a test can read them while the
            // action still waits.
            ++runs;
            lockHeldWhileRunning = !lockFile.isEmpty() && QFileInfo::exists(lockFile);
            co_await gate.passed();
            if (!failure.isEmpty()) {
                // Thrown after the gate, so that callers can join the run before it fails.
                throw std::runtime_error(failure.toStdString());
            }
            co_return value;
        };
    }
};

// The result of giving way: the tests use negative values here, so it cannot be mistaken for an
// action's own.
RefreshCoordinator::Action<int> yieldWith(int value)
{
    return [value]() -> QCoro::Task<int> { co_return value; };
}

}  // namespace

TEST_F(RefreshCoordinatorTest, IdenticalRunsShareOneRunAndItsResult)
{
    GatedAction first;
    GatedAction second;
    first.lockFile = lockFile();
    Outcome<int> a, b;
    collect(RefreshCoordinator::run<int>(kAccount, first.action(1), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("first-id")), a);
    // Same account and operation while the first run is at its gate: this call joins it, and its
    // own action must not run.
    collect(RefreshCoordinator::run<int>(kAccount, second.action(2), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("second-id")), b);
    ASSERT_TRUE(spinUntil([&] { return first.gate.hasWaiters(); }));
    EXPECT_TRUE(first.lockHeldWhileRunning);
    first.gate.open();
    ASSERT_TRUE(spinUntil([&] { return a.done && b.done; }));

    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(second.runs, 0);
    EXPECT_EQ(a.value, 1);
    // The joined caller gets 1, the first action's value, not the 2 of its own.
    EXPECT_EQ(b.value, 1);
    const LoggedLine shared = log.first(QStringLiteral("shareFlight"));
    EXPECT_EQ(shared.relatedRefreshId, QStringLiteral("first-id"));
    EXPECT_EQ(shared.message, QStringLiteral("同账号同操作已共享正在执行的 Future"));
    // The lock is taken within the first call, before the second call joins, and there is one
    // acquire and one release for both callers.
    EXPECT_EQ(log.operations(), (QStringList{QStringLiteral("lockAcquired"), QStringLiteral("shareFlight"),
                                             QStringLiteral("lockReleased")}));
    EXPECT_TRUE(log.has(QStringLiteral("lockAcquired"), QStringLiteral("已获取刷新锁")));
    EXPECT_TRUE(log.has(QStringLiteral("lockReleased"), QStringLiteral("已释放刷新锁")));
    EXPECT_FALSE(QFileInfo::exists(lockFile()));

    // The run is over: the next call starts afresh.
    GatedAction third;
    third.gate.open();
    EXPECT_EQ(QCoro::waitFor(RefreshCoordinator::run<int>(kAccount, third.action(3), QStringLiteral("refresh"),
                                                          RefreshOrigin::foreground, QStringLiteral("third-id"))),
              3);
    EXPECT_EQ(third.runs, 1);
}

TEST_F(RefreshCoordinatorTest, JoinedCallersReceiveTheSameFailureAndTheQueueGoesOn)
{
    GatedAction refresh;
    refresh.failure = QStringLiteral("教务系统维护中");
    GatedAction login;
    login.lockFile = lockFile();
    login.gate.open();
    Outcome<int> a, b, c;
    collect(RefreshCoordinator::run<int>(kAccount, refresh.action(1), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("r1")), a);
    // The same object serves both refresh calls, so its count of one further down proves that the
    // second call joined.
    collect(RefreshCoordinator::run<int>(kAccount, refresh.action(1), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("r2")), b);
    // Another operation of the same account is queued behind the refresh rather than joined.
    collect(RefreshCoordinator::run<int>(kAccount, login.action(7), QStringLiteral("login"),
                                         RefreshOrigin::foreground, QStringLiteral("l1")), c);
    ASSERT_TRUE(spinUntil([&] { return refresh.gate.hasWaiters(); }));
    spinFor(50ms);
    EXPECT_EQ(login.runs, 0) << "the login must wait for the refresh";
    EXPECT_EQ(log.count(QStringLiteral("queueOperation")), 1);
    EXPECT_TRUE(log.has(QStringLiteral("queueOperation"), QStringLiteral("同账号不同操作已按顺序等待")));

    refresh.gate.open();
    ASSERT_TRUE(spinUntil([&] { return a.done && b.done && c.done; }));
    EXPECT_EQ(refresh.runs, 1);
    EXPECT_EQ(a.error, QStringLiteral("教务系统维护中"));
    EXPECT_EQ(b.error, QStringLiteral("教务系统维护中"));
    EXPECT_FALSE(a.value.has_value());
    EXPECT_EQ(login.runs, 1);
    EXPECT_EQ(c.value, 7);
    EXPECT_TRUE(login.lockHeldWhileRunning) << "the failed run released the lock and the login took it";
    EXPECT_EQ(log.count(QStringLiteral("lockReleased")), 2);
}

TEST_F(RefreshCoordinatorTest, AccountsDoNotWaitForEachOther)
{
    GatedAction one;
    GatedAction two;
    Outcome<int> a, b;
    collect(RefreshCoordinator::run<int>(QStringLiteral("account-one"), one.action(1), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("a")), a);
    collect(RefreshCoordinator::run<int>(QStringLiteral("account-two"), two.action(2), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("b")), b);
    // Both actions stand at their gates at the same time, each under the lock file of its own
    // account.
    ASSERT_TRUE(spinUntil([&] { return one.gate.hasWaiters() && two.gate.hasWaiters(); }));
    EXPECT_TRUE(QFileInfo::exists(lockFile(QStringLiteral("account-one"))));
    EXPECT_TRUE(QFileInfo::exists(lockFile(QStringLiteral("account-two"))));
    EXPECT_EQ(log.count(QStringLiteral("queueOperation")), 0);
    // Opened in the reverse order of the start: the second account finishes while the first still
    // waits.
    two.gate.open();
    ASSERT_TRUE(spinUntil([&] { return b.done; }));
    EXPECT_FALSE(a.done);
    one.gate.open();
    ASSERT_TRUE(spinUntil([&] { return a.done; }));
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
}

TEST_F(RefreshCoordinatorTest, BackgroundRunsGiveWayToAnActiveForegroundLease)
{
    // Another window of the program holds the lease.
    RefreshCoordinationStore window(store->folder());
    // The coordinator finds the lease through the shared folder, since this store is not the one
    // it was given.
    window.setForegroundActive(true);

    GatedAction background;
    background.gate.open();
    const int got = QCoro::waitFor(RefreshCoordinator::run<int>(kAccount, background.action(1), QStringLiteral("login"),
                                                                RefreshOrigin::background, QStringLiteral("bg"),
                                                                yieldWith(-1)));
    EXPECT_EQ(got, -1);
    EXPECT_EQ(background.runs, 0);
    EXPECT_EQ(log.operations(), QStringList{QStringLiteral("backgroundYield")});
    EXPECT_EQ(log.first(QStringLiteral("backgroundYield")).source, QStringLiteral("background"));
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
    EXPECT_TRUE(QCoro::waitFor(RefreshCoordinator::shouldYieldBackground()));

    // Without a yield result a background run never gives way.
    EXPECT_EQ(QCoro::waitFor(RefreshCoordinator::run<int>(kAccount, background.action(5), QStringLiteral("refresh"),
                                                          RefreshOrigin::background, QStringLiteral("bg2"))),
              5);
    EXPECT_EQ(background.runs, 1);

    // Without a lease it runs, as a "refresh" whatever it asked for.
    window.setForegroundActive(false);
    EXPECT_FALSE(QCoro::waitFor(RefreshCoordinator::shouldYieldBackground()));
    GatedAction foreground;
    GatedAction late;
    late.gate.open();
    Outcome<int> f, l;
    collect(RefreshCoordinator::run<int>(kAccount, foreground.action(10), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("fg")), f);
    // It asks for a login but is treated as a refresh, so it meets the foreground refresh instead
    // of queuing behind it.
    collect(RefreshCoordinator::run<int>(kAccount, late.action(11), QStringLiteral("login"),
                                         RefreshOrigin::background, QStringLiteral("bg3"), yieldWith(-3)), l);
    // ... and a background run that meets a foreground run of the same kind gives way at once.
    ASSERT_TRUE(spinUntil([&] { return l.done; }));
    // The foreground action is still at its gate, so -3 can only have come without waiting for it.
    EXPECT_EQ(l.value, -3);
    EXPECT_EQ(late.runs, 0);
    foreground.gate.open();
    ASSERT_TRUE(spinUntil([&] { return f.done; }));
    EXPECT_EQ(f.value, 10);
}

TEST_F(RefreshCoordinatorTest, ABackgroundRunThatFindsTheLockBusyGivesWay)
{
    RefreshCoordinationStore otherProcess(store->folder());
    ASSERT_TRUE(otherProcess.tryAcquire(RefreshCoordinator::accountKey(kAccount), RefreshOrigin::foreground,
                                        QStringLiteral("elsewhere")));
    GatedAction background;
    background.gate.open();
    EXPECT_EQ(QCoro::waitFor(RefreshCoordinator::run<int>(kAccount, background.action(1), QStringLiteral("refresh"),
                                                          RefreshOrigin::background, QStringLiteral("bg"),
                                                          yieldWith(-1))),
              -1);
    EXPECT_EQ(background.runs, 0);
    // Here the lock was tried and found taken, hence lockWait first; a foreground run would go on
    // polling instead.
    EXPECT_EQ(log.operations(), (QStringList{QStringLiteral("lockWait"), QStringLiteral("backgroundYield")}));
    EXPECT_TRUE(readFile(lockFile()).contains("elsewhere"));
}

TEST_F(RefreshCoordinatorTest, RunsWithoutTheLockWhenLockFilesCannotBeUsed)
{
    // A regular file where the lock folder should be.
    writeFile(scratch.file(QStringLiteral("blocked")), "x");
    RefreshCoordinator::useStore(std::make_shared<RefreshCoordinationStore>(
        PathUtil::join(scratch.file(QStringLiteral("blocked")), QStringLiteral("locks"))));
    GatedAction foreground;
    foreground.gate.open();
    EXPECT_EQ(QCoro::waitFor(RefreshCoordinator::run<int>(kAccount, foreground.action(4), QStringLiteral("refresh"),
                                                          RefreshOrigin::foreground, QStringLiteral("fg"))),
              4);
    EXPECT_EQ(foreground.runs, 1);
    const LoggedLine single = log.first(QStringLiteral("singleFlight"));
    EXPECT_EQ(single.level, QStringLiteral("warning"));
    EXPECT_EQ(single.message, QStringLiteral("跨 isolate 刷新锁不可用，已退化为进程内单飞"));
    EXPECT_EQ(single.exceptionType, QStringLiteral("RefreshLockFileError"));

    // A background run with a yield result gives way instead.
    GatedAction background;
    // The gate stays closed: if the action were started, this wait would not end.
    EXPECT_EQ(QCoro::waitFor(RefreshCoordinator::run<int>(kAccount, background.action(5), QStringLiteral("refresh"),
                                                          RefreshOrigin::background, QStringLiteral("bg"),
                                                          yieldWith(-5))),
              -5);
    EXPECT_EQ(background.runs, 0);

    // A failure of the action still reaches the caller.
    GatedAction failing;
    failing.failure = QStringLiteral("boom");
    failing.gate.open();
    // (QCoro::waitFor never returns from a task that fails, hence collect.)
    Outcome<int> out;
    collect(RefreshCoordinator::run<int>(kAccount, failing.action(0), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("f")), out);
    ASSERT_TRUE(spinUntil([&] { return out.done; }));
    EXPECT_EQ(out.error, QStringLiteral("boom"));
    // One run: the action's own failure is not taken for a lock failure and tried again.
    EXPECT_EQ(failing.runs, 1);
}

TEST_F(RefreshCoordinatorTest, TheHeartbeatKeepsALongRunAlive)
{
    ManualClock clock(DateTime::utc(2026, 3, 2, 1, 0));
    // The timers share the manual clock, so advancing them moves the clock as well, and with it
    // the time a renewal writes.
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    TimerSource::install(&timers);

    GatedAction longRun;
    Outcome<int> out;
    collect(RefreshCoordinator::run<int>(kAccount, longRun.action(1), QStringLiteral("refresh"),
                                         RefreshOrigin::foreground, QStringLiteral("long")), out);
    // No event loop is needed to get here: with the lock free, the run reaches the gate within the
    // call.
    ASSERT_TRUE(longRun.gate.hasWaiters());
    // Eight steps of 5 s make 40 s, beyond the 30 s limit, so the lock lives only if it was
    // renewed on the way.
    for (int i = 0; i < 8; ++i) {
        timers.advance(5s);
    }
    // The last renewal falls on the last step, so the file time equals the clock.
    EXPECT_EQ(fileTime(lockFile()).millisecondsSinceEpoch(), clock.current().millisecondsSinceEpoch());
    // Forty seconds after it was taken, another process still finds the lock alive.
    RefreshCoordinationStore otherProcess(store->folder());
    EXPECT_FALSE(otherProcess.tryAcquire(RefreshCoordinator::accountKey(kAccount), RefreshOrigin::foreground,
                                         QStringLiteral("other")));
    // The refused attempt proves little alone, because an attempt that removes a stale lock also
    // gets none. The content and the absent staleLockRemoved line settle it.
    EXPECT_TRUE(readFile(lockFile()).contains("\"long\""));
    EXPECT_EQ(log.count(QStringLiteral("staleLockRemoved")), 0);

    longRun.gate.open();
    // Opening the gate resumes the run directly, so the outcome is there without spinning.
    EXPECT_TRUE(out.done);
    EXPECT_EQ(timers.pendingCount(), 0) << "the heartbeat stops with the run";
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
    // The timers and the clock are locals of this test, so they are taken out before they go out
    // of scope.
    TimerSource::install(nullptr);
    Clock::install(nullptr);
}

TEST_F(RefreshCoordinatorTest, ReportsForegroundChangesOnceAndKeepsTheLeaseFresh)
{
    const QString lease = store->foregroundLeaseFile();
    QCoro::waitFor(RefreshCoordinator::setForegroundActive(true));
    EXPECT_TRUE(QFileInfo::exists(lease));
    // The state is already active, so these repeated calls log no further line.
    QCoro::waitFor(RefreshCoordinator::setForegroundActive(true));
    QCoro::waitFor(RefreshCoordinator::setForegroundActive(true));
    QCoro::waitFor(RefreshCoordinator::setForegroundActive(false));
    EXPECT_FALSE(QFileInfo::exists(lease));
    // Four calls, two changes, two lines.
    EXPECT_EQ(log.operations(), (QStringList{QStringLiteral("foregroundActive"), QStringLiteral("foregroundInactive")}));
    EXPECT_TRUE(log.has(QStringLiteral("foregroundActive"), QStringLiteral("App 已进入前台")));
    EXPECT_TRUE(log.has(QStringLiteral("foregroundInactive"), QStringLiteral("App 已离开前台")));

    // A lease that cannot be written is logged, and the call still completes.
    writeFile(scratch.file(QStringLiteral("blocked")), "x");
    RefreshCoordinator::useStore(std::make_shared<RefreshCoordinationStore>(
        PathUtil::join(scratch.file(QStringLiteral("blocked")), QStringLiteral("locks"))));
    // The last call left the foreground, so this one is a real change and does try to write the
    // lease.
    QCoro::waitFor(RefreshCoordinator::setForegroundActive(true));
    EXPECT_TRUE(log.has(QStringLiteral("foregroundLease"), QStringLiteral("无法建立前台刷新租约")));
    // The count stays at the one from the first activation: a lease that fails is logged in its
    // place.
    EXPECT_EQ(log.count(QStringLiteral("foregroundActive")), 1);
}

}  // namespace coordination_test
