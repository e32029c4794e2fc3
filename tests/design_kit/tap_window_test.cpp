#include "design/tap_window.h"

#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The tap window on a stepped clock: what happens when, in milliseconds after the first press.
class TapWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        QObject::connect(&window, &TapWindow::scaleDownRequested, [this] { log << QStringLiteral("down@%1").arg(now); });
        QObject::connect(&window, &TapWindow::scaleBackRequested, [this] { log << QStringLiteral("back@%1").arg(now); });
        QObject::connect(&window, &TapWindow::confirmed, [this] { log << QStringLiteral("tap@%1").arg(now); });
    }
    void TearDown() override
    {
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    void advanceTo(int ms)
    {
        // Steps one millisecond at a time so every event is stamped with its own time.
        while (now < ms) {
            ++now;
            timers.advance(std::chrono::milliseconds(1));
        }
    }

    ManualClock clock;
    ManualTimerSource timers{clock};
    TapWindow window;
    QStringList log;
    int now = 0;
};

TEST_F(TapWindowTest, QuickTapCountsAtTheEndOfTheWindow)
{
    window.tapDown();
    advanceTo(60);
    window.tapUp();
    advanceTo(400);
    EXPECT_EQ(log, (QStringList{"down@0", "tap@125", "back@125"}));
    EXPECT_FALSE(window.pressing());
    EXPECT_FALSE(window.released());
}

TEST_F(TapWindowTest, LongPressSpringsBackAtReleaseAndCountsNothing)
{
    window.tapDown();
    advanceTo(200);
    window.tapUp();
    advanceTo(400);
    EXPECT_EQ(log, (QStringList{"down@0", "back@200"}));
}

TEST_F(TapWindowTest, CancelledPressCountsNothing)
{
    window.tapDown();
    advanceTo(50);
    window.tapCancel();
    advanceTo(400);
    EXPECT_EQ(log, (QStringList{"down@0", "back@50"}));
}

TEST_F(TapWindowTest, ReleaseExactlyAtTheWindowEndStillCounts)
{
    window.tapDown();
    advanceTo(124);
    window.tapUp();
    advanceTo(400);
    EXPECT_EQ(log, (QStringList{"down@0", "tap@125", "back@125"}));
}

// A second press inside the first one's window sets the same flags: the first window decides
// for both, and the second finds nothing left to do.
TEST_F(TapWindowTest, SecondPressInsideTheWindowIsDecidedByTheFirst)
{
    window.tapDown();
    advanceTo(30);
    window.tapUp();
    advanceTo(60);
    window.tapDown();
    advanceTo(100);
    window.tapUp();
    advanceTo(500);
    EXPECT_EQ(log, (QStringList{"down@0", "down@60", "tap@125", "back@125"}));
}

TEST_F(TapWindowTest, ElementRemovedByItsActionStopsCleanly)
{
    auto* owned = new TapWindow;
    int taps = 0;
    QObject::connect(owned, &TapWindow::confirmed, [&] {
        ++taps;
        delete owned;
    });
    owned->tapDown();
    advanceTo(10);
    owned->tapUp();
    advanceTo(300);
    EXPECT_EQ(taps, 1);
}

}  // namespace
