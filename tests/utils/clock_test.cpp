#include "utils/clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <cstddef>
#include <ctime>
#include <new>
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
    // The coroutine reads `done` through the lambda's captures: the lambda must outlive it.
    auto waitThenMark = [&]() -> QCoro::Task<> {
        co_await delay(5s);
        done = true;
    };
    auto task = waitThenMark();
    EXPECT_FALSE(done);
    timers.advance(4999ms);
    EXPECT_FALSE(done);
    timers.advance(1ms);
    EXPECT_TRUE(done);
    TimerSource::install(nullptr);
}

// Work the program still has running when a test ends keeps its timer handles past the test's
// source; the next test's source is then often built at the same address. Whatever that handle
// does afterwards (ask, stop, go) touches neither the freed source nor the new one's timers.
TEST(ClockTest, AHandleThatOutlivesItsSourceStopsNothing)
{
    ManualClock clock;
    alignas(ManualTimerSource) std::byte place[sizeof(ManualTimerSource)];
    auto* first = new (place) ManualTimerSource(clock);
    std::unique_ptr<TimerHandle> left = first->singleShot(1s, [] { ADD_FAILURE() << "a timer of a gone source fired"; });
    std::unique_ptr<TimerHandle> leftRepeating = first->repeating(1s, [] { ADD_FAILURE() << "a timer of a gone source fired"; });
    first->~ManualTimerSource();

    auto* second = new (place) ManualTimerSource(clock);
    int fired = 0;
    // The same numbers as the gone source's timers.
    std::unique_ptr<TimerHandle> once = second->singleShot(1s, [&] { ++fired; });
    std::unique_ptr<TimerHandle> again = second->repeating(1s, [&] { ++fired; });
    EXPECT_FALSE(left->isActive());
    EXPECT_FALSE(leftRepeating->isActive());
    left->stop();
    leftRepeating.reset();
    EXPECT_TRUE(once->isActive());
    EXPECT_TRUE(again->isActive());
    EXPECT_EQ(second->pendingCount(), 2);
    second->advance(1s);
    EXPECT_EQ(fired, 2);
    left.reset();
    once.reset();
    again.reset();
    second->~ManualTimerSource();
}

// Setting the wall clock is not time passing: the time since boot stays, and timers (which count
// that time, as real ones do) neither fire early nor wait for the wall clock to come back.
TEST(ClockTest, SettingTheWallClockMovesNoTimerAndNoElapsedTime)
{
    ManualClock clock(DateTime::local(2024, 3, 4, 8, 0));
    ManualTimerSource timers(clock);
    int fired = 0;
    auto tick = timers.repeating(1s, [&] { ++fired; });
    const auto boot = clock.sinceBoot();
    clock.set(DateTime::local(2024, 3, 4, 11, 0));
    timers.advance(1s);
    EXPECT_EQ(fired, 1);
    clock.set(DateTime::local(2024, 3, 4, 6, 0));
    timers.advance(1s);
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(clock.sinceBoot() - boot, 2s);
    EXPECT_EQ(clock.current(), DateTime::local(2024, 3, 4, 6, 0, 1));
    // Time passing (also asleep) moves both.
    clock.advance(3h);
    EXPECT_EQ(clock.sinceBoot() - boot, 3h + 2s);
}

// The program's clock since boot is the kernel's boot-time clock, which keeps counting while the
// machine sleeps (the monotonic clock stops then).
TEST(ClockTest, TheSystemsTimeSinceBootCountsSleepToo)
{
    const auto read = [] {
        timespec ts{};
        EXPECT_EQ(clock_gettime(CLOCK_BOOTTIME, &ts), 0);
        return std::chrono::microseconds(std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
    };
    const auto before = read();
    const auto ours = SystemClock().sinceBoot();
    const auto after = read();
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);
}
