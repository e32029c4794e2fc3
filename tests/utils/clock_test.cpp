#include "utils/clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

TEST(ClockTest, ManualTimersFireInDueOrderWithTheClockAtTheirDueTime)
{
    ManualClock clock(DateTime::local(2024, 3, 4, 8, 0));
    ManualTimerSource timers(clock);
    std::vector<std::pair<int, DateTime>> fired;
    auto a = timers.singleShot(300ms, [&] { fired.push_back({1, clock.current()}); });
    auto b = timers.repeating(100ms, [&] { fired.push_back({2, clock.current()}); });
    auto c = timers.singleShot(50ms, [&] { fired.push_back({3, clock.current()}); });
    c->stop();
    timers.advance(250ms);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].second, DateTime::local(2024, 3, 4, 8, 0, 0, 100));
    timers.advance(60ms);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[2].first, 1);  // both fall due at 300 ms: the older timer goes first
    EXPECT_EQ(fired[3].first, 2);
    EXPECT_EQ(clock.current(), DateTime::local(2024, 3, 4, 8, 0, 0, 310));
}

TEST(ClockTest, DelayResumesThroughTheInstalledTimerSource)
{
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    bool done = false;
    auto task = [&]() -> QCoro::Task<> {
        co_await delay(5s);
        done = true;
    }();
    EXPECT_FALSE(done);
    timers.advance(4999ms);
    EXPECT_FALSE(done);
    timers.advance(1ms);
    EXPECT_TRUE(done);
    TimerSource::install(nullptr);
}
