#include "common/qt_print.h"
#include "common/test_support.h"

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
    // Written with the offset of the zone they are read in here.
    ScopedTimeZone zone("Asia/Shanghai");
    const DateTime ten = DateTime::local(2024, 5, 6, 10, 0);
    FocusAnchor a = anchor(FocusPhaseName::resting, ten, 25, 5);
    a.phaseSince = ten + 25min;
    a.workedBefore = 25min + 1500us;
    EXPECT_EQ(a.toJson().dump(),
              R"({"uid":"f-1","startedAt":"2024-05-06T10:00:00.000+08:00","phase":"resting",)"
              R"("phaseSince":"2024-05-06T10:25:00.000+08:00","workedMs":1500001,"restedMs":0,)"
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
    EXPECT_EQ(lenient->phaseSince, ten);
    EXPECT_EQ(lenient->workedBefore, 12ms);
    EXPECT_EQ(lenient->restedBefore, 0ms);
    EXPECT_EQ(lenient->restMinutes, 15);
    EXPECT_GT(lenient->workMinutes, 0);  // clamped, never overflowing a duration
    EXPECT_GT(lenient->currentSegmentRemaining(ten), 0min);
}

// The copy a running page writes: where in its segment the run stood, and the rounds so far.
TEST(FocusAnchor, ReplayEndsTheSegmentWhereTheRunLeftIt)
{
    // Written 24 minutes into a 25/5 work segment; the program is away 10 minutes.
    FocusAnchor a = anchor(FocusPhaseName::working, kTen + 24min, 25, 5);
    a.startedAt = kTen;
    a.workedBefore = 24min;
    a.segmentLeft = 1min;
    a.rounds = 0;
    std::int64_t ended = -1;
    const FocusAnchor back = advanceFocusAnchor(a, kTen + 34min, &ended);
    EXPECT_EQ(back.phase, FocusPhaseName::working);
    EXPECT_EQ(back.phaseSince, kTen + 30min);
    EXPECT_EQ(back.worked(kTen + 34min), 29min);
    EXPECT_EQ(back.rested(kTen + 34min), 5min);
    EXPECT_EQ(back.currentSegmentRemaining(kTen + 34min), 21min);
    EXPECT_EQ(back.rounds, 1);
    EXPECT_EQ(ended, 1);

    // Without rest: the next work segment starts where the written one ran out.
    FocusAnchor noRest = a;
    noRest.restMinutes = 0;
    const FocusAnchor on = advanceFocusAnchor(noRest, kTen + 34min, &ended);
    EXPECT_EQ(on.phaseSince, kTen + 25min);
    EXPECT_EQ(on.worked(kTen + 34min), 34min);
    EXPECT_EQ(on.currentSegmentRemaining(kTen + 34min), 16min);
    EXPECT_EQ(ended, 1);
}

TEST(FocusAnchor, AClockSetBackCountsNothingAndLosesNothing)
{
    // 40 minutes recorded in a 60-minute segment; the next start finds the clock two hours back.
    FocusAnchor a = anchor(FocusPhaseName::working, kTen + 40min, 60, 15);
    a.startedAt = kTen;
    a.workedBefore = 40min;
    a.segmentLeft = 20min;
    const DateTime early = kTen + 40min - 2h;
    const FocusAnchor back = advanceFocusAnchor(a, early);
    EXPECT_EQ(back, a);
    EXPECT_EQ(back.worked(early), 40min);
    EXPECT_EQ(back.currentSegmentRemaining(early), 20min);

    // A copy of an older program (no place in the segment) is capped at the segment's length.
    FocusAnchor old = a;
    old.segmentLeft.reset();
    EXPECT_EQ(old.worked(early), 40min);
    EXPECT_EQ(old.currentSegmentRemaining(early), 60min);
    // Never beyond the segment without a replay, and a damaged place is held to the segment.
    EXPECT_EQ(a.worked(kTen + 5h), 60min);
    old.segmentLeft = 9h;
    EXPECT_EQ(old.currentSegmentRemaining(kTen + 40min), 60min);
}

TEST(FocusAnchor, ThePlaceInTheSegmentIsAddedSoOlderCopiesReadTheRestAsEver)
{
    ScopedTimeZone zone("Asia/Shanghai");
    const DateTime ten = DateTime::local(2024, 5, 6, 10, 0);
    FocusAnchor a = anchor(FocusPhaseName::working, ten + 24min, 25, 5);
    a.workedBefore = 24min;
    a.segmentLeft = 1min + 500ms;
    a.rounds = 3;
    EXPECT_EQ(a.toJson().dump(),
              R"({"uid":"f-1","startedAt":"2024-05-06T10:24:00.000+08:00","phase":"working",)"
              R"("phaseSince":"2024-05-06T10:24:00.000+08:00","workedMs":1440000,"restedMs":0,)"
              R"("workMinutes":25,"restMinutes":5,"segmentLeftMs":60500,"rounds":3})");
    EXPECT_EQ(FocusAnchor::fromJson(a.toJson()), a);
    // Damaged additions are read as not known; the anchor itself stays readable.
    const auto read = FocusAnchor::fromJson(Json::parse(
        R"({"uid":"f-1","startedAt":"2024-05-06T10:00:00.000","segmentLeftMs":"x","rounds":-2})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->segmentLeft, std::nullopt);
    EXPECT_EQ(read->rounds, std::nullopt);
}

// A copy written in the hour the clock goes back reads back as the instant it was written, in
// either showing of that hour; so does one written just before and after, and a copy from before
// the times carried their offset reads as local.
TEST(FocusAnchor, TimesInTheHourTheClockGoesBackReadBackAsWritten)
{
    ScopedTimeZone zone("Europe/Berlin");
    // 2024-10-27: 03:00 summer time becomes 02:00 winter time at 01:00 UTC.
    const DateTime change = DateTime::utc(2024, 10, 27, 1, 0).toLocal();
    for (const minutes from : {-90min, -35min, 0min, 35min, 59min, 90min}) {
        SCOPED_TRACE(from.count());
        FocusAnchor a = anchor(FocusPhaseName::working, change + from - 20min, 25, 5);
        a.phaseSince = change + from;
        a.workedBefore = 20min;
        const std::optional<FocusAnchor> back = FocusAnchor::fromJson(Json::parse(a.toJson().dump()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->startedAt, a.startedAt);
        EXPECT_EQ(back->phaseSince, a.phaseSince);
    }
    const auto older = FocusAnchor::fromJson(Json::parse(R"({"uid":"f-1","startedAt":"2024-10-27T04:10:00.000"})"));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->startedAt, DateTime::local(2024, 10, 27, 4, 10));
}
