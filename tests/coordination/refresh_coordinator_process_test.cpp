// The coordinator against a second running instance of the program (coordination_lock_holder)
// that shares the lock folder.

#include "../common/test_time_scale.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_coordinator.h"
#include "utils/clock.h"

#include "common/test_support.h"
#include "coordination_support.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace coordination_test {

namespace {

// The other instance; killed at the end of the test if it is still running.
class OtherInstance {
public:
    // Starting does not wait for the helper; a test knows that the lock or lease is in place once
    // firstLine() has returned its report.
    explicit OtherInstance(const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(MIRAVET_LOCK_HOLDER));
        m_process.setArguments(args);
        m_process.start();
    }
    // The helper waits on its standard input, so after a test that stopped early it is still
    // running here.
    ~OtherInstance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(stateWaitMs());
        }
    }
    // The first line it prints.
    QString firstLine()
    {
        // Loops until a whole line has arrived, since one read may bring only part of it. When the
        // wait fails, because of the time limit or the helper's end, what has arrived is returned,
        // possibly an empty text.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(stateWaitMs())) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Lets the helper leave in order: it deletes its lock or drops its lease, and then ends.
    void release()
    {
        m_process.write("release\n");
        m_process.waitForBytesWritten(stateWaitMs());
    }
    // Ends the helper without its clean-up, so its lock file stays behind. The assertion leaves
    // only this method, not the calling test.
    void kill()
    {
        m_process.kill();
        ASSERT_TRUE(m_process.waitForFinished(stateWaitMs()));
    }
    // waitForFinished() answers false for a process that has already ended, so the state is asked
    // first.
    bool finished(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }

private:
    QProcess m_process;
};

// Gives the coordinator a store on a folder that the helper is told to use as well; the lock and
// lease files there are how the two processes see each other.
class RefreshCoordinatorProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<RefreshCoordinationStore>(scratch.file(QStringLiteral("velkaro_refresh_locks")));
        RefreshCoordinator::useStore(store);
    }
    void TearDown() override
    {
        Clock::install(nullptr);
        RefreshCoordinator::useStore(nullptr);
    }

    QString lockFile() const { return store->lockFile(RefreshCoordinator::accountKey(kAccount)); }

    // An action that reports the lock content it runs under.
    RefreshCoordinator::Action<QString> readsLock()
    {
        // The lock is read while the action runs, so the result tells who held it and with which
        // origin; runs shows whether the action was started at all.
        return [this]() -> QCoro::Task<QString> {
            ++runs;
            co_return QString::fromUtf8(readFile(lockFile()));
        };
    }

    ScratchDir scratch;
    std::shared_ptr<RefreshCoordinationStore> store;
    CoordinationLog log;
    int runs = 0;
};

}  // namespace

TEST_F(RefreshCoordinatorProcessTest, WaitsForTheLockOfAnotherInstanceUntilItIsReleased)
{
    OtherInstance other({QStringLiteral("lock"), store->folder(), kAccount, QStringLiteral("other-instance")});
    // The helper prints this after it has taken the lock, so the run below is certain to find it
    // busy.
    ASSERT_TRUE(other.firstLine().startsWith(QStringLiteral("held ")));

    // A refresh run of this instance, as the student record starts it.
    Outcome<QString> out;
    DiagnosticLogService& diagnostics = DiagnosticLogService::instance();
    // The run goes through the log service, which gives it its refresh id. The id is asked for
    // inside the function, where the run is under way, and becomes the holder's id in the lock.
    std::function<QCoro::Task<QString>()> refresh = [&]() {
        return RefreshCoordinator::run<QString>(kAccount, readsLock(), QStringLiteral("refresh"),
                                                RefreshOrigin::foreground,
                                                diagnostics.currentRefreshId().value_or(QStringLiteral("unknown")));
    };
    collect(diagnostics.runRefresh<QString>(refresh, RefreshOrigin::foreground), out);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("lockWait")) > 0; }));
    // It keeps polling, and says so only once.
    spinFor(400ms);
    EXPECT_FALSE(out.done);
    EXPECT_EQ(runs, 0);
    // The 400 ms cover several polls of 100 ms, so a count of one shows that the message is not
    // repeated.
    EXPECT_EQ(log.count(QStringLiteral("lockWait")), 1);
    EXPECT_TRUE(log.has(QStringLiteral("lockWait"), QStringLiteral("正在等待同账号跨 isolate 刷新锁")));

    other.release();
    ASSERT_TRUE(spinUntil([&] { return out.done; }));
    EXPECT_TRUE(other.finished(stateWaitMs()));
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    EXPECT_TRUE(log.has(QStringLiteral("lockAcquired"), QStringLiteral("等待后已获取刷新锁")));
    EXPECT_EQ(log.count(QStringLiteral("staleLockRemoved")), 0);
    EXPECT_EQ(log.operations(), (QStringList{QStringLiteral("start"), QStringLiteral("lockWait"),
                                             QStringLiteral("lockAcquired"), QStringLiteral("lockReleased"),
                                             QStringLiteral("finish")}));
    // Every line of the run, also those written after the pauses, carries its refresh id; the
    // lock names it as the holder.
    const QString refreshId = log.first(QStringLiteral("start")).refreshId;
    ASSERT_NE(refreshId, QStringLiteral("-"));
    for (const LoggedLine& line : log.lines()) {
        EXPECT_EQ(line.refreshId, refreshId) << line.operation.toStdString();
        EXPECT_EQ(line.source, QStringLiteral("foreground"));
    }
    EXPECT_TRUE(out.value->contains(QStringLiteral("\"refreshId\":\"") + refreshId + QStringLiteral("\"")));
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
}

TEST_F(RefreshCoordinatorProcessTest, TakesOverTheLockOfAKilledInstanceAfterThirtySeconds)
{
    OtherInstance other({QStringLiteral("lock"), store->folder(), kAccount, QStringLiteral("killed-instance")});
    ASSERT_TRUE(other.firstLine().startsWith(QStringLiteral("held ")));
    other.kill();
    ASSERT_TRUE(QFileInfo::exists(lockFile()));

    // Time moves only when the test says so; the 100 ms polls run on real timers.
    ManualClock clock(Clock::now());
    Clock::install(&clock);

    Outcome<QString> out;
    collect(RefreshCoordinator::run<QString>(kAccount, readsLock(), QStringLiteral("refresh"), RefreshOrigin::foreground,
                                             QStringLiteral("this-instance")), out);
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("lockWait")) > 0; }));

    // The age is now just over 29 s, and 300 ms leaves room for a few polls that must all keep the
    // lock.
    clock.advance(29s);
    spinFor(300ms);
    EXPECT_FALSE(out.done) << "a lock unchanged for 29 s is still alive";
    EXPECT_TRUE(readFile(lockFile()).contains("killed-instance"));

    // 29 + 2 = 31 s passes the limit of 30. One attempt removes the old lock and a later one takes
    // it, so the run needs a further poll to finish.
    clock.advance(2s);
    ASSERT_TRUE(spinUntil([&] { return out.done; }));
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    EXPECT_TRUE(out.value->contains(QStringLiteral("\"refreshId\":\"this-instance\"")));
    EXPECT_EQ(log.count(QStringLiteral("staleLockRemoved")), 1);
    EXPECT_EQ(log.count(QStringLiteral("lockWait")), 1);
    EXPECT_TRUE(log.has(QStringLiteral("lockAcquired"), QStringLiteral("等待后已获取刷新锁")));
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
}

TEST_F(RefreshCoordinatorProcessTest, ABackgroundRunGivesWayToTheLeaseOfAnotherInstance)
{
    OtherInstance window({QStringLiteral("lease"), store->folder()});
    ASSERT_EQ(window.firstLine(), QStringLiteral("leased"));

    RefreshCoordinator::Action<QString> yieldResult = []() -> QCoro::Task<QString> { co_return QStringLiteral("yielded"); };
    const QString got = QCoro::waitFor(RefreshCoordinator::run<QString>(
        kAccount, readsLock(), QStringLiteral("refresh"), RefreshOrigin::background, QStringLiteral("bg"), yieldResult));
    EXPECT_EQ(got, QStringLiteral("yielded"));
    EXPECT_EQ(runs, 0);
    // No lockWait line: the lease was checked before the lock was tried.
    EXPECT_EQ(log.operations(), QStringList{QStringLiteral("backgroundYield")});
    EXPECT_FALSE(QFileInfo::exists(lockFile())) << "the lock was never touched";

    // Once the window leaves the foreground, the background run goes ahead.
    window.release();
    // The helper drops its lease before it ends, so waiting for its end makes sure that the lease
    // is gone.
    ASSERT_TRUE(window.finished(stateWaitMs()));
    const QString ran = QCoro::waitFor(RefreshCoordinator::run<QString>(
        kAccount, readsLock(), QStringLiteral("refresh"), RefreshOrigin::background, QStringLiteral("bg2"), yieldResult));
    EXPECT_TRUE(ran.contains(QStringLiteral("\"origin\":\"background\"")));
    EXPECT_EQ(runs, 1);
}

}  // namespace coordination_test
