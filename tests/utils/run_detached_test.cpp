#include "../common/test_time_scale.h"
#include "utils/clock.h"
#include "utils/run_detached.h"

#include "common/stderr_capture.h"

#include <QCoreApplication>
#include <QProcess>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <random>

using namespace std::chrono_literals;

namespace run_detached_test {

namespace {

// The coroutine frames of the operations below that are alive.
int g_liveFrames = 0;

struct FrameMark {
    FrameMark() { ++g_liveFrames; }
    ~FrameMark() { --g_liveFrames; }
    FrameMark(const FrameMark&) = delete;
    FrameMark& operator=(const FrameMark&) = delete;
};

struct Operation {
    int depth = 1;
    std::chrono::milliseconds pause{0};
    int wentOn = 0;  // levels that went on past the pause
};

// `depth` coroutines, each waiting in the next, the innermost pausing; every level notes that it
// went on once the pause is over.
QCoro::Task<void> level(int depth, Operation* op)
{
    FrameMark mark;
    if (depth > 1) {
        QCoro::Task<void> inner = level(depth - 1, op);
        co_await std::move(inner);
    } else {
        co_await pauseDetached(op->pause);
    }
    ++op->wentOn;
}

void quitTheApplication()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    QCoreApplication::exec();
}

}  // namespace

// Operations of random depth and pause, the application quitting at a random moment: those whose
// pause was over went on and ended as usual; the others end at the quit, silently, each of their
// frames freed and their timers stopped; none goes on past its pause.
TEST(RunDetached, OperationsPausedWhenTheApplicationQuitsEndThereWithEveryFrame)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    std::mt19937 random(106);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::deque<Operation> ops(1 + random() % 6);
        int frames = 0;
        StderrCapture console;
        for (Operation& op : ops) {
            op.depth = 1 + static_cast<int>(random() % 4);
            op.pause = std::chrono::milliseconds(100 * (random() % 10));
            frames += op.depth;
            runDetached([&op] { return level(op.depth, &op); }, QStringLiteral("[pause-test]"));
        }
        ASSERT_EQ(g_liveFrames, frames);

        const std::chrono::milliseconds quitAt(100 * (random() % 10) + 50);
        timers.advance(quitAt);
        int framesLeft = 0;
        for (const Operation& op : ops) {
            framesLeft += op.pause <= quitAt ? 0 : op.depth;
        }
        EXPECT_EQ(g_liveFrames, framesLeft);

        quitTheApplication();
        EXPECT_EQ(g_liveFrames, 0);
        EXPECT_EQ(timers.pendingCount(), 0);
        for (const Operation& op : ops) {
            EXPECT_EQ(op.wentOn, op.pause <= quitAt ? op.depth : 0) << op.pause.count() << " ms";
        }
        EXPECT_FALSE(console.text().contains(QStringLiteral("[pause-test]"))) << console.text().toStdString();
    }
    TimerSource::install(nullptr);
}

// A pause that outlasts a quit is not ended by the next one's: each quit ends the pauses in
// progress at that moment, and a pause begun afterwards waits its time.
TEST(RunDetached, APauseBegunAfterAQuitWaitsItsTime)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    quitTheApplication();
    Operation op{1, 300ms, 0};
    runDetached([&op] { return level(op.depth, &op); });
    timers.advance(299ms);
    EXPECT_EQ(op.wentOn, 0);
    timers.advance(1ms);
    EXPECT_EQ(op.wentOn, 1);
    EXPECT_EQ(g_liveFrames, 0);
    TimerSource::install(nullptr);
}

namespace {

QCoro::Task<void> announcedPause()
{
    struct Announce {
        ~Announce()
        {
            std::fputs("@@frame freed\n", stdout);
            std::fflush(stdout);
        }
    } announce;
    co_await pauseDetached(1h);
    std::fputs("@@went on\n", stdout);
}

}  // namespace

// The second process: an operation pausing for an hour when the test ends, after which the shared
// main destroys the application object without quitting it (as every test program does).
TEST(RunDetached, DISABLED_PausingWhenTheApplicationGoes)
{
    runDetached([] { return announcedPause(); });
}

TEST(RunDetached, AnApplicationDestroyedWithoutQuittingEndsThePauses)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RunDetached.DISABLED_PausingWhenTheApplicationGoes")});
    ASSERT_TRUE(child.waitForFinished(stateWaitMs()));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("@@frame freed"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("@@went on"))) << out.toStdString();
}

}  // namespace run_detached_test
