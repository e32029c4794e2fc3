/*
 * Drives AppLifecycle through start, pause, resume and dispose on a manual clock, so minutes of
 * foreground and away time pass without waiting. The fixture installs the clock and timer source
 * globally and supplies hooks that only record their calls in its members. Each test moves time
 * with timers.advance, reports a state change and then reads those records. The last test checks
 * separately how window states map to lifecycle states.
 */
#include "boot/app_lifecycle.h"
#include "boot/velkaro_app_state.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class AppLifecycleTest : public ::testing::Test {
protected:
    AppLifecycleTest() : timers(clock)
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
    }
    ~AppLifecycleTest() override
    {
        // Uninstalled here because the members die right after this body, and the global pointers
        // would otherwise dangle into the next test.
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // The hooks capture this, so a lifecycle built from them must not outlive the fixture; a local
    // in the test body meets that.
    AppLifecycle::Hooks hooks()
    {
        AppLifecycle::Hooks h;
        // No hook suspends, and a QCoro task starts at once, so its record is complete when the
        // call returns and no event loop is needed.
        h.setForegroundActive = [this](bool active) -> QCoro::Task<void> {
            leaseCalls.push_back(active);
            co_return;
        };
        h.autoResumeInterruptedFocus = [this]() -> QCoro::Task<void> {
            ++focusResumes;
            co_return;
        };
        h.consumeTodoWidgetCompletions = [this]() -> QCoro::Task<void> {
            ++takeOvers;
            co_return;
        };
        h.webDavReady = [this] { return webDav; };
        h.scheduleWebDavSync = [this](std::chrono::milliseconds d) { webDavDelays.push_back(d); };
        h.refreshWidgets = [this]() -> QCoro::Task<void> {
            ++widgetRefreshes;
            co_return;
        };
        return h;
    }

    // Declared before timers, whose constructor takes it.
    ManualClock clock;
    ManualTimerSource timers;
    std::vector<bool> leaseCalls;
    int focusResumes = 0;
    int takeOvers = 0;
    int widgetRefreshes = 0;
    bool webDav = false;
    std::vector<std::chrono::milliseconds> webDavDelays;
};

TEST_F(AppLifecycleTest, LeaseIsRenewedEveryTenSecondsWhileInTheForeground)
{
    AppLifecycle lifecycle(hooks());
    lifecycle.initState();
    EXPECT_EQ(leaseCalls, std::vector<bool>{true});
    timers.advance(9999ms);
    EXPECT_EQ(leaseCalls.size(), 1u);
    timers.advance(1ms);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(leaseCalls, (std::vector<bool>{true, true}));

    lifecycle.didChangeAppLifecycleState(AppLifecycleState::inactive);
    EXPECT_TRUE(lifecycle.leaseRunning()) << "losing the focus changes nothing";

    lifecycle.didChangeAppLifecycleState(AppLifecycleState::paused);
    EXPECT_FALSE(lifecycle.leaseRunning());
    EXPECT_EQ(leaseCalls.back(), false);
    EXPECT_EQ(lifecycle.awaySince(), clock.current());
    EXPECT_EQ(widgetRefreshes, 1);
    const size_t afterPause = leaseCalls.size();
    // Three lease periods, so a timer left running would show up.
    timers.advance(30s);
    EXPECT_EQ(leaseCalls.size(), afterPause) << "no renewal while paused";

    lifecycle.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_TRUE(lifecycle.leaseRunning());
    EXPECT_EQ(leaseCalls.back(), true);
    timers.advance(10s);
    // One call from the resume itself, one from the 10 s tick.
    EXPECT_EQ(leaseCalls.size(), afterPause + 2);
    EXPECT_EQ(takeOvers, 1);

    lifecycle.dispose();
    EXPECT_FALSE(lifecycle.leaseRunning());
    EXPECT_EQ(leaseCalls.back(), false);
}

TEST_F(AppLifecycleTest, FocusResumesOnlyAfterSixtySecondsAway)
{
    struct Case {
        std::chrono::seconds away;
        int resumes;
    };
    // 60 s itself already counts as long enough.
    for (const Case c : {Case{59s, 0}, Case{60s, 1}, Case{61s, 1}}) {
        SCOPED_TRACE(c.away.count());
        // The counter belongs to the fixture and would carry over between rounds.
        focusResumes = 0;
        AppLifecycle lifecycle(hooks());
        lifecycle.initState();
        lifecycle.didChangeAppLifecycleState(AppLifecycleState::paused);
        timers.advance(c.away);
        lifecycle.didChangeAppLifecycleState(AppLifecycleState::resumed);
        EXPECT_EQ(focusResumes, c.resumes);
        EXPECT_EQ(lifecycle.awaySince(), std::nullopt);
        lifecycle.dispose();
    }
}

TEST_F(AppLifecycleTest, AwayTimeCountsFromTheFirstPauseAndWebDavIsNudged)
{
    webDav = true;
    AppLifecycle lifecycle(hooks());
    lifecycle.initState();
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::paused);
    timers.advance(40s);
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::hidden);
    // 40 + 21 = 61 s since the pause, enough to resume focus; counted from hidden it would be only
    // 21 s.
    timers.advance(21s);
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(focusResumes, 1);
    EXPECT_EQ(widgetRefreshes, 1) << "only the pause refreshes the widgets";
    EXPECT_EQ(webDavDelays, std::vector<std::chrono::milliseconds>{2000ms});
}

// How the one window's look maps onto the lifecycle on the desktop.
TEST(VelkaroAppStateTest, WindowLookMapsToLifecycleStates)
{
    EXPECT_EQ(VelkaroAppState::stateForWindow(true, QWindow::Windowed, true), AppLifecycleState::resumed);
    EXPECT_EQ(VelkaroAppState::stateForWindow(true, QWindow::Maximized, false), AppLifecycleState::inactive);
    // Paused although the first flag is still true, so minimizing ends the lease just as hiding
    // does.
    EXPECT_EQ(VelkaroAppState::stateForWindow(true, QWindow::Minimized, false), AppLifecycleState::paused);
    EXPECT_EQ(VelkaroAppState::stateForWindow(false, QWindow::Hidden, false), AppLifecycleState::paused);
}

}  // namespace
