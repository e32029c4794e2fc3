#include "mod/task/flow_controller.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The periods clock of the to-do tab: `now` keeps the time of construction until the first tick,
// one second after onInit, then follows the clock every second until onClose.
TEST(FlowControllerClock, KeepsTheConstructionTimeUntilTheFirstTick)
{
    ManualClock clock(DateTime::local(2026, 3, 9, 8));
    ManualTimerSource timers(clock);
    Clock::install(&clock);
    TimerSource::install(&timers);

    FlowController flow;
    int notices = 0;
    QObject::connect(&flow, &FlowController::nowChanged, [&notices] { ++notices; });
    clock.advance(5s);  // the page registers it a little later
    flow.onInit();
    EXPECT_EQ(flow.now(), DateTime::local(2026, 3, 9, 8));
    timers.advance(999ms);
    EXPECT_EQ(flow.now(), DateTime::local(2026, 3, 9, 8));
    EXPECT_EQ(notices, 0);
    timers.advance(1ms);
    EXPECT_EQ(flow.now(), DateTime::local(2026, 3, 9, 8, 0, 6));
    timers.advance(2s);
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(flow.now(), DateTime::local(2026, 3, 9, 8, 0, 8));

    flow.onClose();
    EXPECT_FALSE(flow.isTicking());
    timers.advance(10s);
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(flow.now(), DateTime::local(2026, 3, 9, 8, 0, 8));

    TimerSource::install(nullptr);
    Clock::install(nullptr);
}

}  // namespace
