/*
 * Tests of the focus timer's engine and of the two functions that turn durations into text. The
 * engine is given each time as an argument, so hours pass here without waiting: start() sets the
 * first instant, and each tick() accounts for the time since the previous one, passing through as
 * many work and rest segments as fit. The tests then read phase, remaining time, totals and
 * rounds.
 */
#include "common/qt_print.h"

#include "mod/focus/focus_engine.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

const DateTime kStart = DateTime::local(2024, 5, 6, 10, 0);

struct Expect {
    FocusPhase phase;
    minutes remaining;
    minutes focused;
    minutes rested;
    std::int64_t rounds;
};

}  // namespace

TEST(FocusEngine, TickCatchesUpOverWholeCycles)
{
    struct Row {
        std::int64_t work;
        std::int64_t rest;
        minutes gap;
        Expect expect;
    };
    // A segment that ends exactly on the tick has already given way to the next. 180 minutes of
    // 25/5 are six cycles of 30: 150 focused, 30 rested, and a fresh work segment with 25 left. 61
    // minutes of 30/0 are two rounds and one minute of the third, which leaves 29.
    const Row rows[] = {
        {25, 5, 25min, {FocusPhase::resting, 5min, 25min, 0min, 1}},
        {25, 5, 180min, {FocusPhase::working, 25min, 150min, 30min, 6}},
        {30, 0, 61min, {FocusPhase::working, 29min, 61min, 0min, 2}},
        // Only 1000 segment steps are taken; the rest of the gap is dropped.
        {1, 0, 2000min, {FocusPhase::working, 1min, 1000min, 0min, 1000}},
        {25, 5, 10min, {FocusPhase::working, 15min, 10min, 0min, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.work << "/" << row.rest << " +" << row.gap.count());
        FocusEngine engine(row.work, row.rest);
        engine.start(kStart);
        engine.tick(kStart + row.gap);
        EXPECT_EQ(engine.phase(), row.expect.phase);
        EXPECT_EQ(engine.remaining(), row.expect.remaining);
        EXPECT_EQ(engine.focused(), row.expect.focused);
        EXPECT_EQ(engine.rested(), row.expect.rested);
        EXPECT_EQ(engine.rounds(), row.expect.rounds);
        // Holds for the capped row too: the last tick moves over the whole gap, so dropped time is
        // not made up later.
        EXPECT_EQ(engine.lastTick(), kStart + row.gap);
    }
}

TEST(FocusEngine, PausedTicksCountNothingAndResumeCountsFromItsTime)
{
    FocusEngine engine(25, 5);
    engine.start(kStart);
    engine.tick(kStart + 5min);
    engine.pause();
    EXPECT_EQ(engine.phase(), FocusPhase::paused);
    engine.tick(kStart + 15min);
    EXPECT_EQ(engine.focused(), 5min);
    EXPECT_EQ(engine.lastTick(), kStart + 15min);
    // Counting restarts at minute 40, not at the paused tick of minute 15: 5 + 2 = 7 focused, 25 -
    // 7 = 18 left.
    engine.resume(kStart + 40min);
    engine.tick(kStart + 42min);
    EXPECT_EQ(engine.phase(), FocusPhase::working);
    EXPECT_EQ(engine.focused(), 7min);
    EXPECT_EQ(engine.remaining(), 18min);
}

TEST(FocusEngine, EarlierTimeOnlyMovesLastTick)
{
    FocusEngine engine(25, 5);
    engine.start(kStart);
    engine.tick(kStart + 10min);
    engine.tick(kStart + 2min);
    EXPECT_EQ(engine.focused(), 10min);
    EXPECT_EQ(engine.lastTick(), kStart + 2min);
    // Measured from the earlier time of the last tick, minute 2, so one minute is added to the
    // ten.
    engine.tick(kStart + 3min);
    EXPECT_EQ(engine.focused(), 11min);
}

TEST(FocusEngine, OperationsOutsideTheirPhaseChangeNothing)
{
    FocusEngine engine(25, 5);
    engine.start(kStart);
    engine.tick(kStart + 3min);
    // Outside a rest there is nothing to skip, so the work segment keeps its 22 minutes.
    engine.skipRest();
    EXPECT_EQ(engine.phase(), FocusPhase::working);
    EXPECT_EQ(engine.remaining(), 22min);

    engine.tick(kStart + 27min);  // two minutes into the rest
    engine.pause();
    // The second call must not record "paused" as the phase to return to.
    engine.pause();
    EXPECT_EQ(engine.phase(), FocusPhase::paused);
    EXPECT_EQ(engine.pausedPhase(), FocusPhase::resting);
    engine.resume(kStart + 27min);
    // Starts a full work segment but keeps the two minutes already rested. The round was counted
    // when the work ended, so skipping adds none.
    engine.skipRest();
    EXPECT_EQ(engine.phase(), FocusPhase::working);
    EXPECT_EQ(engine.remaining(), 25min);
    EXPECT_EQ(engine.rested(), 2min);
    EXPECT_EQ(engine.rounds(), 1);

    // Clears the remaining time but keeps the totals for reading afterwards.
    engine.stop();
    EXPECT_EQ(engine.phase(), FocusPhase::idle);
    EXPECT_EQ(engine.remaining(), 0min);
    EXPECT_EQ(engine.focused(), 25min);
}

TEST(FocusEngine, RestoreClampsAndStaysPaused)
{
    FocusEngine engine(25, 5);
    // Negative totals and rounds become 0, while the three minutes left are kept. The final true
    // makes the rest the paused segment.
    engine.restore(-1s, kStart, 3min, -2s, -4, true);
    EXPECT_EQ(engine.phase(), FocusPhase::paused);
    EXPECT_EQ(engine.pausedPhase(), FocusPhase::resting);
    EXPECT_EQ(engine.focused(), 0s);
    EXPECT_EQ(engine.rested(), 0s);
    EXPECT_EQ(engine.rounds(), 0);
    EXPECT_EQ(engine.remaining(), 3min);
    engine.tick(kStart + 1min);
    EXPECT_EQ(engine.remaining(), 3min);
}

TEST(FocusEngine, Progress)
{
    FocusEngine engine(25, 5);
    EXPECT_DOUBLE_EQ(engine.progress(), 1.0);  // idle: the work length against nothing left
    engine.start(kStart);
    EXPECT_DOUBLE_EQ(engine.progress(), 0.0);
    engine.tick(kStart + 26min);  // one minute into a five-minute rest
    engine.pause();
    // While paused, progress is measured against the paused segment: one of five rest minutes is
    // 0.2, where the work length would give 0.04.
    EXPECT_DOUBLE_EQ(engine.progress(), 0.2);
    engine.restore(0s, kStart, 0s, 0s, 0, false);
    EXPECT_DOUBLE_EQ(engine.progress(), 1.0);

    FocusEngine noRest(30, 0);
    noRest.restore(0s, kStart, 0s, 0s, 0, true);
    EXPECT_DOUBLE_EQ(noRest.progress(), 0.0);  // a resting segment of no length
}

TEST(FocusText, HumanAndClock)
{
    // Seconds are dropped from one minute upwards, so 3659s is still one hour, and the sign is
    // ignored: -90s reads as one minute.
    const std::pair<seconds, const char*> human[] = {
        {0s, "0 秒"}, {59s, "59 秒"}, {60s, "1 分"}, {3600s, "1 小时"},
        {3659s, "1 小时"}, {3660s, "1 小时 1 分"}, {-90s, "1 分"},
    };
    for (const auto& [d, text] : human) {
        EXPECT_EQ(focusHuman(d), QString::fromUtf8(text)) << d.count();
    }
    // Rounded up to the next whole second: 59.2 s shows as 01:00 and 1001 ms as 00:02. Less than a
    // millisecond counts as nothing, and negative times show zero.
    EXPECT_EQ(focusClock(59200ms), QStringLiteral("01:00"));
    EXPECT_EQ(focusClock(400us), QStringLiteral("00:00"));
    EXPECT_EQ(focusClock(-5s), QStringLiteral("00:00"));
    EXPECT_EQ(focusClock(1001ms), QStringLiteral("00:02"));
    EXPECT_EQ(focusClock(3600s), QStringLiteral("1:00:00"));
    // The second argument shows the hours even when they are zero; otherwise they appear from 3600
    // s on.
    EXPECT_EQ(focusClock(600s, true), QStringLiteral("0:10:00"));
    EXPECT_EQ(focusClock(36000s + 61s), QStringLiteral("10:01:01"));
}
