#include "common/qt_print.h"

#include "mod/focus/focus_anchor.h"
#include "utils/json.h"

#include <gtest/gtest.h>

using namespace std::chrono;

namespace {

FocusAnchor anchor(FocusPhaseName phase, const DateTime& since, std::int64_t work, std::int64_t rest)
{
    FocusAnchor a;
    a.uid = QStringLiteral("f-1");
    a.startedAt = since;
    a.phase = phase;
    a.phaseSince = since;
    a.workMinutes = work;
    a.restMinutes = rest;
    return a;
}

const DateTime kTen = DateTime::local(2024, 5, 6, 10, 0);

}  // namespace

TEST(FocusAnchor, AdvanceReplaysWholeSegments)
{
    const FocusAnchor cycles = advanceFocusAnchor(anchor(FocusPhaseName::working, kTen, 25, 5), kTen + 67min);
    EXPECT_EQ(cycles.phase, FocusPhaseName::working);
    EXPECT_EQ(cycles.phaseSince, kTen + 60min);
    EXPECT_EQ(cycles.workedBefore, 50min);
    EXPECT_EQ(cycles.restedBefore, 10min);
    EXPECT_EQ(cycles.currentSegmentRemaining(kTen + 67min), 18min);

    const FocusAnchor noRest = advanceFocusAnchor(anchor(FocusPhaseName::working, kTen, 25, 0), kTen + 55min);
    EXPECT_EQ(noRest.phase, FocusPhaseName::working);
    EXPECT_EQ(noRest.phaseSince, kTen + 50min);
    EXPECT_EQ(noRest.workedBefore, 50min);
    EXPECT_EQ(noRest.restedBefore, 0min);

    const FocusAnchor idleRest = anchor(FocusPhaseName::resting, kTen, 25, 0);
    EXPECT_EQ(advanceFocusAnchor(idleRest, kTen + 600min), idleRest);
    const FocusAnchor paused = anchor(FocusPhaseName::paused, kTen, 25, 5);
    EXPECT_EQ(advanceFocusAnchor(paused, kTen + 600min), paused);

    // 2000 segment steps at most: one-minute work without rest, 5000 minutes behind.
    const FocusAnchor capped = advanceFocusAnchor(anchor(FocusPhaseName::working, kTen, 1, 0), kTen + 5000min);
    EXPECT_EQ(capped.phaseSince, kTen + 2000min);
    EXPECT_EQ(capped.workedBefore, 2000min);
}

TEST(FocusAnchor, SwitchingCarriesTheFigures)
{
    const FocusAnchor a = anchor(FocusPhaseName::working, kTen, 25, 5);
    EXPECT_EQ(a.switchingTo(FocusPhaseName::working, kTen + 3min), a);
    const FocusAnchor p = a.switchingTo(FocusPhaseName::paused, kTen + 3min);
    EXPECT_EQ(p.workedBefore, 3min);
    EXPECT_EQ(p.worked(kTen + 50min), 3min);
    EXPECT_EQ(p.currentSegmentRemaining(kTen + 50min), 25min);
    EXPECT_EQ(a.currentSegmentRemaining(kTen + 30min), 0min);
}

TEST(FocusAnchor, JsonInKeyOrderAndTolerantReading)
{
    FocusAnchor a = anchor(FocusPhaseName::resting, kTen, 25, 5);
    a.phaseSince = kTen + 25min;
    a.workedBefore = 25min + 1500us;
    EXPECT_EQ(a.toJson().dump(),
              R"({"uid":"f-1","startedAt":"2024-05-06T10:00:00.000","phase":"resting",)"
              R"("phaseSince":"2024-05-06T10:25:00.000","workedMs":1500001,"restedMs":0,)"
              R"("workMinutes":25,"restMinutes":5})");
    FocusAnchor back = a;
    back.workedBefore = 25min + 1ms;
    EXPECT_EQ(FocusAnchor::fromJson(a.toJson()), back);

    const auto read = [](const char* text) { return FocusAnchor::fromJson(Json::parse(text)); };
    EXPECT_FALSE(read(R"({"uid":"f-1","startedAt":"2024-05-06T10:00:00.000","workedMs":"5"})"));
    EXPECT_FALSE(read(R"({"uid":"","startedAt":"2024-05-06T10:00:00.000"})"));
    EXPECT_FALSE(read(R"({"startedAt":"2024-05-06T10:00:00.000"})"));
    EXPECT_FALSE(read(R"({"uid":"f-1","startedAt":"bald"})"));
    EXPECT_FALSE(read(R"({"uid":"f-1","startedAt":"2024-05-06T10:00:00.000","restMinutes":true})"));
    const auto lenient = read(R"({"uid":7,"startedAt":"2024-05-06T10:00:00.000","phase":"sleeping",)"
                              R"("phaseSince":"nie","workedMs":12.9,"restedMs":null,"workMinutes":1e300})");
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->uid, QStringLiteral("7"));
    EXPECT_EQ(lenient->phase, FocusPhaseName::working);
    EXPECT_EQ(lenient->phaseSince, kTen);
    EXPECT_EQ(lenient->workedBefore, 12ms);
    EXPECT_EQ(lenient->restedBefore, 0ms);
    EXPECT_EQ(lenient->restMinutes, 15);
    EXPECT_GT(lenient->workMinutes, 0);  // clamped, never overflowing a duration
    EXPECT_GT(lenient->currentSegmentRemaining(kTen), 0min);
}
