// Status, repeats, day periods and time lines of a task. Every case runs under Asia/Shanghai and
// under Europe/Berlin with the same expectations: repeats keep their wall-clock time, also across
// Berlin's clock changes on 2024-03-31 and 2024-10-27. The suite switches the zone itself, so the
// daylight-saving cases are exercised whatever zone the test process was started in.

#include "model/task.h"
#include "model/task_loop_guard.h"
#include "utils/clock.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Builds a wall-clock time in the zone in effect at the moment of the call, so it belongs inside
// test bodies or after SetUp has created the zone. A namespace-scope constant made with it would
// be built before the suite has switched zones.
DateTime L(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return DateTime::local(y, mo, d, h, mi, s);
}

// The Task constructor takes the end first, then the repeat end, then the start. All three are
// DateTime, so a swapped pair would still compile. With the defaults the result is a one-off
// activity of type fixed; tests that need a deadline or another type change it afterwards.
Task repeatingActivity(DateTime start, DateTime end, TaskRepeatType repeat = TaskRepeatType::norepeat,
              std::int64_t period = 1, DateTime repeatEnds = Task::endlessRepeatEnd())
{
    Task t(end, repeatEnds, start);
    t.type = TaskType::fixed;
    t.repeatType = repeat;
    t.repeatPeriod = period;
    return t;
}

// The parameter is the zone name. A test runs with that zone in effect and with a manual clock
// installed at 2024-03-05 12:00 local time, so "now" is the same wall-clock moment in both zones.
class TaskRepeatTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The zone has to come first, because L() on the next line reads 12:00 in the zone in
        // effect. The clock is set before it is installed, so code under test does not see it at
        // an earlier value.
        m_zone.emplace(GetParam());
        m_clock.set(L(2024, 3, 5, 12));
        Clock::install(&m_clock);
    }
    void TearDown() override
    {
        // Clock was given the address of a fixture member, and googletest destroys the fixture
        // after the test, so the pointer must be withdrawn here.
        Clock::install(nullptr);
        // The loop guard test installs a writer that captures a local list by reference and later
        // one that throws. Clearing it here keeps either from being called during another test;
        // TearDown also runs when an ASSERT ended the test body early.
        TaskLoopGuard::setWriter(nullptr);
        m_zone.reset();
    }

    // Optional so that the zone can start in SetUp and end in TearDown, instead of lasting as long
    // as the fixture object.
    std::optional<ScopedTimeZone> m_zone;
    ManualClock m_clock;
};

INSTANTIATE_TEST_SUITE_P(Zones, TaskRepeatTest, ::testing::Values("Asia/Shanghai", "Europe/Berlin"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Googletest allows only letters, digits and underscores in these
                             // names, so the part up to the slash is dropped: "Europe/Berlin"
                             // gives "Berlin". For a name without a slash find returns npos, npos
                             // + 1 wraps to 0 and the whole string is kept.
                             return std::string(info.param).substr(std::string(info.param).find('/') + 1);
                         });

TEST_P(TaskRepeatTest, ZoneIsInEffect)
{
    // Guards the suite itself: Berlin must show its summer offset, Shanghai must not have one.
    const int winter = DateTime::local(2024, 1, 15, 12).toQDateTime().offsetFromUtc();
    const int summer = DateTime::local(2024, 7, 15, 12).toQDateTime().offsetFromUtc();
    // The other branch expects UTC+8 for whatever is not Berlin, so adding a third zone to the
    // suite means adding its offsets here too.
    if (std::string(GetParam()) == "Europe/Berlin") {
        EXPECT_EQ(winter, 3600);
        EXPECT_EQ(summer, 7200);
    } else {
        EXPECT_EQ(winter, 8 * 3600);
        EXPECT_EQ(summer, 8 * 3600);
    }
}

// ---- status ----

TEST_P(TaskRepeatTest, StatusRules)
{
    const DateTime now = m_clock.current();
    // The same starting state goes through refreshStatus and forceRefreshStatus. The two results
    // differ in one row: a failed deadline moved ahead of now stays failed on a refresh and
    // returns to running when forced. The repeat end counts by date: an activity at 10:00 on 5
    // March with a repeat end of 00:00 that day is still running, while one with a repeat end on 4
    // March is outdated.
    struct Case {
        const char* name;
        TaskType type;
        TaskStatus before;
        DateTime start;
        DateTime end;
        DateTime repeatEnds;
        TaskStatus afterRefresh;
        TaskStatus afterForce;
    } cases[] = {
        {"deadline passed", TaskType::deadline, TaskStatus::running, now - 1h, now - 1h, L(2024, 3, 4),
         TaskStatus::failed, TaskStatus::failed},
        {"failed deadline moved ahead", TaskType::deadline, TaskStatus::failed, now + 1h, now + 1h, L(2024, 3, 5),
         TaskStatus::failed, TaskStatus::running},
        {"deadline ahead", TaskType::deadline, TaskStatus::running, now + 1h, now + 1h, L(2024, 3, 5),
         TaskStatus::running, TaskStatus::running},
        {"completed stays", TaskType::deadline, TaskStatus::completed, now - 1h, now - 1h, L(2024, 3, 5),
         TaskStatus::completed, TaskStatus::completed},
        {"activity after its repeat end", TaskType::fixed, TaskStatus::running, L(2024, 3, 5, 10),
         L(2024, 3, 5, 11), L(2024, 3, 4), TaskStatus::outdated, TaskStatus::outdated},
        {"repeat end compared by date", TaskType::fixed, TaskStatus::outdated, L(2024, 3, 5, 10),
         L(2024, 3, 5, 11), L(2024, 3, 5, 0), TaskStatus::running, TaskStatus::running},
        {"deleted activity in window", TaskType::fixed, TaskStatus::deleted, now - 3h, now - 2h,
         Task::endlessRepeatEnd(), TaskStatus::running, TaskStatus::running},
        {"remind", TaskType::remind, TaskStatus::failed, now - 1h, now - 1h, L(2024, 3, 5), TaskStatus::running,
         TaskStatus::running},
        {"memo", TaskType::memo, TaskStatus::outdated, now, now, L(2024, 3, 5), TaskStatus::running,
         TaskStatus::running},
        {"past copy untouched", TaskType::fixedlegacy, TaskStatus::outdated, now - 3h, now - 2h, L(2000, 1, 1),
         TaskStatus::outdated, TaskStatus::outdated},
    };
    for (const Case& c : cases) {
        Task a(c.end, c.repeatEnds, c.start);
        a.type = c.type;
        a.status = c.before;
        // The copy is taken before either call, so the forced refresh starts from the status in
        // the table and not from what refreshStatus left behind.
        Task b = a;
        a.refreshStatus();
        b.forceRefreshStatus();
        EXPECT_EQ(a.status, c.afterRefresh) << c.name;
        EXPECT_EQ(b.status, c.afterForce) << c.name;
    }
}

TEST_P(TaskRepeatTest, NeedsAutoArchive)
{
    const DateTime now = m_clock.current();
    // Starts from the one combination expected to be archived: a running, non-repeating activity
    // that ended at 11:00 with now at 12:00. The steps below change one condition at a time and
    // put it back before the next, so their order matters.
    Task t = repeatingActivity(now - 2h, now - 1h);
    EXPECT_TRUE(t.needsAutoArchive());
    t.status = TaskStatus::completed;
    EXPECT_FALSE(t.needsAutoArchive());
    t.status = TaskStatus::running;
    t.repeatType = TaskRepeatType::days;
    EXPECT_FALSE(t.needsAutoArchive()) << "repeats roll forward instead";
    t.repeatType = TaskRepeatType::norepeat;
    t.type = TaskType::fixedlegacy;
    EXPECT_FALSE(t.needsAutoArchive());
    t.type = TaskType::fixed;
    // With the type back at fixed and the repeat still off, the end at 13:00 is the only thing
    // left that can make the answer false.
    t.endTime = now + 1h;
    EXPECT_FALSE(t.needsAutoArchive());
}

TEST_P(TaskRepeatTest, EndlessRepeatEnd)
{
    // The limit is the calendar day 2099-12-31: midnight at its start already counts as endless,
    // and so do later dates, while one minute before that midnight does not.
    EXPECT_TRUE(Task::isRepeatEndless(L(2099, 12, 31)));
    EXPECT_TRUE(Task::isRepeatEndless(L(2100, 6, 1)));
    EXPECT_FALSE(Task::isRepeatEndless(L(2099, 12, 30, 23, 59)));
}

TEST_P(TaskRepeatTest, ReminderAnchor)
{
    // An activity is anchored at its start and a deadline at its end, so the two times differ here
    // to show which one was used. Without a reminder time the target falls back to the anchor
    // (10:00); an explicit one replaces it (08:00).
    Task t = repeatingActivity(L(2024, 3, 6, 9), L(2024, 3, 6, 10));
    EXPECT_EQ(t.reminderAnchor(), L(2024, 3, 6, 9));
    t.type = TaskType::deadline;
    EXPECT_EQ(t.reminderAnchor(), L(2024, 3, 6, 10));
    EXPECT_EQ(t.reminderTargetTime(), L(2024, 3, 6, 10));
    t.reminderTime = L(2024, 3, 6, 8);
    EXPECT_EQ(t.reminderTargetTime(), L(2024, 3, 6, 8));
}

// ---- advancing a repeat ----

TEST_P(TaskRepeatTest, AdvanceRepeatPeriod)
{
    // periodAfter shows what happens to an out-of-range period. For days the limited value is
    // written back to the task (0 becomes 1, 1000 becomes 400); for months and years the limit
    // applies to the step alone and the stored number stays. 4294967297 is 2^32 + 1, which cut to
    // 32 bits would be 1, so the limit must be applied before any narrowing. A target date that
    // does not exist is passed over: 31 January plus one month lands on 31 March, and 29 February
    // 2024 plus one year on 29 February 2028.
    struct Case {
        const char* name;
        TaskRepeatType repeat;
        std::int64_t period;
        DateTime start;
        DateTime end;
        DateTime nextStart;
        DateTime nextEnd;
        std::int64_t periodAfter;
    } cases[] = {
        {"days 0 counts as 1", TaskRepeatType::days, 0, L(2024, 3, 5, 9), L(2024, 3, 5, 10), L(2024, 3, 6, 9),
         L(2024, 3, 6, 10), 1},
        {"days 1000 counts as 400", TaskRepeatType::days, 1000, L(2024, 3, 5, 9), L(2024, 3, 5, 10),
         L(2025, 4, 9, 9), L(2025, 4, 9, 10), 400},
        {"daily onto the spring change", TaskRepeatType::days, 1, L(2024, 3, 30, 9), L(2024, 3, 30, 10),
         L(2024, 3, 31, 9), L(2024, 3, 31, 10), 1},
        {"daily after the spring change", TaskRepeatType::days, 1, L(2024, 3, 31, 9), L(2024, 3, 31, 10),
         L(2024, 4, 1, 9), L(2024, 4, 1, 10), 1},
        {"daily onto the autumn change", TaskRepeatType::days, 1, L(2024, 10, 26, 9), L(2024, 10, 26, 10),
         L(2024, 10, 27, 9), L(2024, 10, 27, 10), 1},
        {"daily after the autumn change", TaskRepeatType::days, 1, L(2024, 10, 27, 9), L(2024, 10, 27, 10),
         L(2024, 10, 28, 9), L(2024, 10, 28, 10), 1},
        {"overnight daily across the change", TaskRepeatType::days, 1, L(2024, 3, 30, 22), L(2024, 3, 31, 1, 30),
         L(2024, 3, 31, 22), L(2024, 4, 1, 1, 30), 1},
        {"weekly across the change", TaskRepeatType::days, 7, L(2024, 3, 25, 9), L(2024, 3, 25, 10),
         L(2024, 4, 1, 9), L(2024, 4, 1, 10), 7},
        {"weekday from Friday", TaskRepeatType::weekday, 1, L(2024, 3, 29, 9), L(2024, 3, 29, 10),
         L(2024, 4, 1, 9), L(2024, 4, 1, 10), 1},
        {"weekday from Saturday", TaskRepeatType::weekday, 1, L(2024, 3, 30, 9), L(2024, 3, 30, 10),
         L(2024, 4, 1, 9), L(2024, 4, 1, 10), 1},
        {"weekday from Monday", TaskRepeatType::weekday, 1, L(2024, 3, 4, 9), L(2024, 3, 4, 10), L(2024, 3, 5, 9),
         L(2024, 3, 5, 10), 1},
        {"month on the 31st skips February", TaskRepeatType::month, 1, L(2024, 1, 31, 9), L(2024, 1, 31, 10),
         L(2024, 3, 31, 9), L(2024, 3, 31, 10), 1},
        {"month on the 31st skips April", TaskRepeatType::month, 1, L(2024, 3, 31, 9), L(2024, 3, 31, 10),
         L(2024, 5, 31, 9), L(2024, 5, 31, 10), 1},
        {"month across the autumn change", TaskRepeatType::month, 1, L(2024, 10, 15, 9), L(2024, 10, 15, 10),
         L(2024, 11, 15, 9), L(2024, 11, 15, 10), 1},
        {"month into the next year", TaskRepeatType::month, 1, L(2024, 12, 15, 9), L(2024, 12, 16, 10),
         L(2025, 1, 15, 9), L(2025, 1, 16, 10), 1},
        {"month period 0 counts as 1, kept", TaskRepeatType::month, 0, L(2024, 2, 10, 9), L(2024, 2, 10, 10),
         L(2024, 3, 10, 9), L(2024, 3, 10, 10), 0},
        {"month period 500 counts as 120, kept", TaskRepeatType::month, 500, L(2024, 2, 10, 9),
         L(2024, 2, 10, 10), L(2034, 2, 10, 9), L(2034, 2, 10, 10), 500},
        {"month period 2^32 + 1 counts as 120, not as 1", TaskRepeatType::month, 4294967297, L(2024, 2, 10, 9),
         L(2024, 2, 10, 10), L(2034, 2, 10, 9), L(2034, 2, 10, 10), 4294967297},
        {"year period 2^32 + 1 counts as 50, not as 1", TaskRepeatType::year, 4294967297, L(2024, 3, 1, 9),
         L(2024, 3, 1, 10), L(2074, 3, 1, 9), L(2074, 3, 1, 10), 4294967297},
        {"year on 29 February", TaskRepeatType::year, 1, L(2024, 2, 29, 9), L(2024, 2, 29, 10), L(2028, 2, 29, 9),
         L(2028, 2, 29, 10), 1},
        {"every two years on 29 February", TaskRepeatType::year, 2, L(2024, 2, 29, 9), L(2024, 2, 29, 10),
         L(2028, 2, 29, 9), L(2028, 2, 29, 10), 2},
        {"year across the spring change", TaskRepeatType::year, 1, L(2024, 3, 15, 9), L(2024, 3, 15, 10),
         L(2025, 3, 15, 9), L(2025, 3, 15, 10), 1},
        {"year period 100 counts as 50", TaskRepeatType::year, 100, L(2024, 3, 1, 9), L(2024, 3, 1, 10),
         L(2074, 3, 1, 9), L(2074, 3, 1, 10), 100},
    };
    for (const Case& c : cases) {
        Task t = repeatingActivity(c.start, c.end, c.repeat, c.period);
        // True means that the task moved to its next occurrence. The repeat is endless in these
        // rows, so the status is expected to remain running even for an occurrence fifty years
        // ahead.
        EXPECT_TRUE(t.advanceRepeatPeriod()) << c.name;
        EXPECT_EQ(t.startTime, c.nextStart) << c.name;
        EXPECT_EQ(t.endTime, c.nextEnd) << c.name;
        EXPECT_EQ(t.repeatPeriod, c.periodAfter) << c.name;
        EXPECT_EQ(t.status, TaskStatus::running) << c.name;
    }
}

TEST_P(TaskRepeatTest, DailyActivityKeepsNineOClockThroughBothChanges)
{
    Task t = repeatingActivity(L(2024, 3, 25, 9), L(2024, 3, 25, 10), TaskRepeatType::days, 1);
    // From 25 March to 5 November this takes 225 steps, through both Berlin changes. Starting from
    // the previous result each time shows that an hour lost or gained at a change is not carried
    // into later days.
    while (t.startTime < L(2024, 11, 5)) {
        // ASSERT rather than EXPECT: if a step stopped moving the task, the loop condition would
        // stay true and the loop would not end.
        ASSERT_TRUE(t.advanceRepeatPeriod());
        ASSERT_EQ(t.startTime.hour(), 9) << t.startTime.toIso8601String().toStdString();
        ASSERT_EQ(t.endTime.hour(), 10) << t.endTime.toIso8601String().toStdString();
        ASSERT_EQ(t.startTime.minute(), 0);
    }
    EXPECT_EQ(t.startTime, L(2024, 11, 5, 9));
}

// An explicit reminder time follows its occurrence through every step, both clock changes
// included, at the same length of time before it; a task without one gets none.
TEST_P(TaskRepeatTest, ReminderMovesWithTheOccurrenceAndKeepsItsLead)
{
    struct Case {
        const char* name;
        TaskType type;
        TaskRepeatType repeat;
        DateTime start;
        DateTime end;
        // Length of time from the reminder to the anchor. A negative value puts the reminder after
        // the anchor, and an empty one means that the task has no reminder time and must not gain
        // one by advancing.
        std::optional<std::chrono::minutes> lead;
    } cases[] = {
        {"daily class at 09:00, half an hour ahead", TaskType::fixed, TaskRepeatType::days, L(2024, 3, 25, 9),
         L(2024, 3, 25, 10), 30min},
        {"daily night shift at 03:00, 90 minutes ahead", TaskType::fixed, TaskRepeatType::days, L(2024, 3, 25, 3),
         L(2024, 3, 25, 4), 90min},
        {"daily deadline at 02:30 (in the skipped hour)", TaskType::deadline, TaskRepeatType::days,
         L(2024, 3, 25, 2, 30), L(2024, 3, 25, 2, 30), 45min},
        {"weekday activity, reminder after its start", TaskType::fixed, TaskRepeatType::weekday, L(2024, 3, 25, 8),
         L(2024, 3, 25, 12), -15min},
        {"monthly deadline, a day ahead", TaskType::deadline, TaskRepeatType::month, L(2024, 3, 25, 23, 59),
         L(2024, 3, 25, 23, 59), 1440min},
        {"daily reminder at its moment", TaskType::remind, TaskRepeatType::days, L(2024, 3, 25, 7),
         L(2024, 3, 25, 7), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task t = repeatingActivity(c.start, c.end, c.repeat);
        // The type is set before the reminder time is worked out, because reminderAnchor() picks
        // the start or the end according to it.
        t.type = c.type;
        t.reminderEnabled = true;
        if (c.lead) {
            t.reminderTime = t.reminderAnchor() - *c.lead;
        }
        while (t.startTime < L(2024, 11, 5)) {
            ASSERT_TRUE(t.advanceRepeatPeriod());
            const std::string at = t.startTime.toIso8601String().toStdString();
            if (!c.lead) {
                ASSERT_FALSE(t.reminderTime) << at;
                // Without a lead there is nothing to compare, and the checks below would
                // dereference an empty optional.
                continue;
            }
            ASSERT_TRUE(t.reminderTime) << at;
            // Compares elapsed time, not clock readings. On 31 March in Berlin a 03:00 start with
            // a 90 minute lead has its reminder at 00:30 on the clock, because the hour from 02:00
            // to 03:00 does not exist that night; subtracting on the wall clock would give 01:30.
            ASSERT_EQ(t.reminderAnchor() - *t.reminderTime, std::chrono::microseconds(*c.lead)) << at;
        }
    }
}

TEST_P(TaskRepeatTest, AdvanceKeepsMicrosecondsAndEndsTheRepeat)
{
    // The start carries 123 ms and 456 µs, which a step that rebuilds the time from hours and
    // minutes would lose. April has no 31st, so one monthly step goes to 31 May, past the repeat
    // end of 20 April.
    Task t = repeatingActivity(DateTime::local(2024, 3, 31, 9, 0, 0, 123, 456), L(2024, 3, 31, 10), TaskRepeatType::month, 1,
                      L(2024, 4, 20));
    // The step that leaves the repeat range still moves the task and returns true. The end of the
    // repeat shows in the status, so a caller that walks occurrences cannot rely on the return
    // value alone to stop.
    EXPECT_TRUE(t.advanceRepeatPeriod());
    EXPECT_EQ(t.startTime, DateTime::local(2024, 5, 31, 9, 0, 0, 123, 456));
    EXPECT_EQ(t.status, TaskStatus::outdated) << "next start lies after the repeat end";

    Task once = repeatingActivity(L(2024, 3, 5, 9), L(2024, 3, 5, 10));
    // False goes with an untouched task: without a repeat there is no next occurrence and the
    // start stays where it was.
    EXPECT_FALSE(once.advanceRepeatPeriod());
    EXPECT_EQ(once.startTime, L(2024, 3, 5, 9));
}

// ---- periods of a day ----

TEST_P(TaskRepeatTest, ChopDatePeriod)
{
    const DateTime s = L(2024, 3, 5, 22);
    const DateTime e = L(2024, 3, 6, 2);
    // Only the date of the third argument counts; 15:00 selects the whole of 5 March. The first
    // piece runs from 22:00 to the midnight that begins the next day, and the call below gives the
    // rest, so the two pieces meet without gap or overlap.
    EXPECT_EQ(Task::chopDatePeriod(s, e, L(2024, 3, 5, 15)), (DateTimePair{s, L(2024, 3, 6)}));
    EXPECT_EQ(Task::chopDatePeriod(s, e, L(2024, 3, 6)), (DateTimePair{L(2024, 3, 6), e}));
    EXPECT_FALSE(Task::chopDatePeriod(s, e, L(2024, 3, 4)));
    EXPECT_FALSE(Task::chopDatePeriod(s, e, L(2024, 3, 7)));
    // The end is exclusive: an activity that stops at 00:00 on 6 March has no piece on that day,
    // not even one of zero length.
    EXPECT_FALSE(Task::chopDatePeriod(s, L(2024, 3, 6), L(2024, 3, 6))) << "ends exactly at midnight";
    // Both ends are cut down to the whole minute, so 09:00:30 to 10:00:45 becomes 09:00 to 10:00.
    EXPECT_EQ(Task::chopDatePeriod(L(2024, 3, 5, 9, 0, 30), L(2024, 3, 5, 10, 0, 45), L(2024, 3, 5)),
              (DateTimePair{L(2024, 3, 5, 9), L(2024, 3, 5, 10)}));
    // A whole middle day ends at the next midnight, also on the short day of the spring change.
    EXPECT_EQ(Task::chopDatePeriod(L(2024, 3, 30, 20), L(2024, 4, 1, 8), L(2024, 3, 31)),
              (DateTimePair{L(2024, 3, 31), L(2024, 4, 1)}));
}

TEST_P(TaskRepeatTest, OccurrencePiecesOfDay)
{
    Task weekly = repeatingActivity(L(2024, 3, 4, 9), L(2024, 3, 4, 10), TaskRepeatType::days, 7);
    EXPECT_EQ(weekly.occurrencePiecesOfDay(L(2024, 3, 25, 18)),
              (QList<DateTimePair>{{L(2024, 3, 25, 9), L(2024, 3, 25, 10)}}));
    // The occurrences fall on 4, 11, 18 and 25 March. These six days lie between two of them, so
    // an answer here would mean a wrong step or a piece given to the wrong day.
    for (int d = 19; d <= 24; ++d) {
        EXPECT_TRUE(weekly.occurrencePiecesOfDay(L(2024, 3, d)).isEmpty()) << d;
    }
    EXPECT_TRUE(weekly.occurrencePiecesOfDay(L(2024, 3, 3)).isEmpty()) << "before the first occurrence";
    // The walk to a later day must not write back into the task: drawing a calendar page would
    // otherwise move the stored first occurrence.
    EXPECT_EQ(weekly.startTime, L(2024, 3, 4, 9)) << "the task itself does not move";

    // Daily 09:00 asked for a day after the spring change and one after the autumn change.
    Task daily = repeatingActivity(L(2024, 3, 28, 9), L(2024, 3, 28, 10), TaskRepeatType::days, 1);
    EXPECT_EQ(daily.occurrencePiecesOfDay(L(2024, 4, 2)), (QList<DateTimePair>{{L(2024, 4, 2, 9), L(2024, 4, 2, 10)}}));
    daily.startTime = L(2024, 10, 20, 9);
    daily.endTime = L(2024, 10, 20, 10);
    EXPECT_EQ(daily.occurrencePiecesOfDay(L(2024, 10, 29)),
              (QList<DateTimePair>{{L(2024, 10, 29, 9), L(2024, 10, 29, 10)}}));

    // An overnight daily activity shows its tail and its next start on one day, in order.
    Task night = repeatingActivity(L(2024, 3, 5, 22), L(2024, 3, 6, 2), TaskRepeatType::days, 1);
    // The occurrence of 6 March leaves 00:00 to 02:00 on this day and that of 7 March gives 22:00
    // to midnight. The walk therefore cannot stop at the first occurrence that touches the day.
    EXPECT_EQ(night.occurrencePiecesOfDay(L(2024, 3, 7)),
              (QList<DateTimePair>{{L(2024, 3, 7), L(2024, 3, 7, 2)}, {L(2024, 3, 7, 22), L(2024, 3, 8)}}));

    // The repeat end stops the occurrences.
    Task ending = repeatingActivity(L(2024, 3, 4, 9), L(2024, 3, 4, 10), TaskRepeatType::days, 1, L(2024, 3, 6));
    // The repeat end is midnight at the start of 6 March, yet the 09:00 occurrence that day still
    // counts, since the limit is compared by date. The following day is the first one without an
    // occurrence.
    EXPECT_EQ(ending.occurrencePiecesOfDay(L(2024, 3, 6)).size(), 1);
    EXPECT_TRUE(ending.occurrencePiecesOfDay(L(2024, 3, 7)).isEmpty());

    // Monthly on the 31st appears on 31 March, not on 29 February.
    Task monthly = repeatingActivity(L(2024, 1, 31, 9), L(2024, 1, 31, 10), TaskRepeatType::month, 1);
    EXPECT_TRUE(monthly.occurrencePiecesOfDay(L(2024, 2, 29)).isEmpty());
    EXPECT_EQ(monthly.occurrencePiecesOfDay(L(2024, 3, 31)).size(), 1);

    // Differs from the single activity below in its type alone: a deadline yields no pieces even
    // on its own day, while a non-repeating activity yields exactly one.
    Task deadline = repeatingActivity(L(2024, 3, 5, 9), L(2024, 3, 5, 10));
    deadline.type = TaskType::deadline;
    EXPECT_TRUE(deadline.occurrencePiecesOfDay(L(2024, 3, 5)).isEmpty());
    Task single = repeatingActivity(L(2024, 3, 5, 9), L(2024, 3, 5, 10));
    EXPECT_EQ(single.occurrencePiecesOfDay(L(2024, 3, 5)).size(), 1);
}

TEST_P(TaskRepeatTest, PeriodsCarryTheTaskAndItsOrigin)
{
    Task t = repeatingActivity(L(2024, 3, 5, 22), L(2024, 3, 6, 2));
    t.uid = QStringLiteral("task-1");
    t.summary = QStringLiteral("夜跑");
    t.description = QStringLiteral("d");
    t.location = QStringLiteral("操场");
    t.fromUid = QStringLiteral("origin");
    // The activity runs over midnight, so the period for 6 March holds the 00:00 to 02:00 piece
    // and not the task's own start.
    const QList<Period> periods = t.getPeriodOfDay(L(2024, 3, 6));
    ASSERT_EQ(periods.size(), 1);
    const Period& p = periods[0];
    // The period's uid is a fixed text, not the task's uid. The way back to the task is sourceUid,
    // checked next.
    EXPECT_EQ(p.uid, "1919810");
    EXPECT_EQ(p.sourceUid, "task-1");
    EXPECT_EQ(p.type, PeriodType::user);
    EXPECT_EQ(p.startTime, L(2024, 3, 6));
    EXPECT_EQ(p.endTime, L(2024, 3, 6, 2));
    EXPECT_EQ(p.summary, "夜跑");
    EXPECT_EQ(p.description, "d");
    EXPECT_EQ(p.location, "操场");
    // Exact equality works because the manual clock stands still between the call and this check.
    EXPECT_EQ(p.lastUpdateTime, m_clock.current());
    EXPECT_FALSE(p.fromUid) << "only a past copy names its origin";

    t.type = TaskType::fixedlegacy;
    // value(0) returns a default Period when the list is empty, so a missing period shows up as a
    // failed expectation and not as an index out of range.
    EXPECT_EQ(t.getPeriodOfDay(L(2024, 3, 6)).value(0).fromUid, "origin");
    t.type = TaskType::remind;
    EXPECT_TRUE(t.getPeriodOfDay(L(2024, 3, 6)).isEmpty());
}

TEST_P(TaskRepeatTest, LoopGuardStopsMalformedRepeats)
{
    QStringList lines;
    // The writer joins module, operation and message with bars, so one string comparison further
    // down checks all three. It holds a reference to the local list, so it must not be called
    // after this test; TearDown removes it.
    TaskLoopGuard::setWriter([&](const QString& module, const QString& operation, const QString& message) {
        lines.append(module + QLatin1Char('|') + operation + QLatin1Char('|') + message);
    });
    // The count is read first and compared as a difference, so stops counted before this point do
    // not affect the result.
    const int before = TaskLoopGuard::stoppedCount();

    // A repeating past copy never moves: the guard stops it and the day shows it once.
    Task copy = repeatingActivity(L(2024, 3, 1, 9), L(2024, 3, 20, 10), TaskRepeatType::days, 1);
    copy.type = TaskType::fixedlegacy;
    EXPECT_EQ(copy.occurrencePiecesOfDay(L(2024, 3, 10)),
              (QList<DateTimePair>{{L(2024, 3, 10), L(2024, 3, 11)}}));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("可靠性|按日拆解日程|") + TaskLoopGuard::message());

    // A daily activity whose first occurrence is more than 2000 days back: stopped, nothing found.
    Task old = repeatingActivity(L(2010, 1, 1, 9), L(2010, 1, 1, 10), TaskRepeatType::days, 1);
    EXPECT_TRUE(old.occurrencePiecesOfDay(L(2024, 3, 5)).isEmpty());
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(TaskLoopGuard::stoppedCount(), before + 2);

    // A writer that throws does not break the walk.
    TaskLoopGuard::setWriter([](const QString&, const QString&, const QString&) { throw std::runtime_error("x"); });
    EXPECT_TRUE(old.occurrencePiecesOfDay(L(2024, 3, 5)).isEmpty());
}

// ---- time lines ----

TEST_P(TaskRepeatTest, TimeStatus)
{
    const DateTime now = m_clock.current();
    // Exactly at its time a deadline still has "less than a minute" left and is not overdue,
    // whereas an activity whose end equals now has already ended. The overdue flag is expected for
    // a passed deadline, not for a passed reminder or a finished activity. The past copy has its
    // end before its start on purpose of the check: 50 hours since the end read as 2 days 2 hours.
    struct Case {
        TaskType type;
        DateTime start;
        DateTime end;
        const char* text;
        bool overdue;
    } cases[] = {
        {TaskType::deadline, now + 25h, now + 25h, "剩 1 天 1 小时", false},
        {TaskType::deadline, now + 59s, now + 59s, "剩 不到 1 分钟", false},
        {TaskType::deadline, now, now, "剩 不到 1 分钟", false},
        {TaskType::deadline, now - 90min, now - 90min, "已超时 1 小时 30 分钟", true},
        {TaskType::remind, now + 2h, now + 2h, "距提醒 2 小时 0 分钟", false},
        {TaskType::remind, now - 5min, now - 5min, "提醒已过 5 分钟", false},
        {TaskType::fixed, now + 3min, now + 1h, "距开始 3 分钟", false},
        {TaskType::fixed, now, now + 1h, "进行中", false},
        {TaskType::fixedlegacy, now - 2h, now - 50h, "已结束 2 天 2 小时", false},
        {TaskType::fixed, now - 1h, now, "已结束 不到 1 分钟", false},
    };
    for (const Case& c : cases) {
        Task t(c.end, c.end, c.start);
        t.type = c.type;
        t.status = TaskStatus::completed;  // the line never looks at the status
        const auto line = t.timeStatus();
        ASSERT_TRUE(line) << c.text;
        // The expected text is held as UTF-8 bytes, so it is converted explicitly before the
        // comparison of text and flag together.
        EXPECT_EQ(*line, (TaskTimeStatus{QString::fromUtf8(c.text), c.overdue}));
    }
    Task memo(now, now, now);
    memo.type = TaskType::memo;
    EXPECT_FALSE(memo.timeStatus());
}

TEST_P(TaskRepeatTest, HumanDuration)
{
    // Two units at most, and the remainder is cut, not rounded: 59 min 59 s stays 59 minutes, and
    // 2 days 3 h 59 min loses its minutes. From one hour up the smaller unit is shown even when it
    // is 0. The sign is ignored, so −90 minutes reads like 90.
    struct Case {
        std::chrono::microseconds d;
        const char* text;
    } cases[] = {
        {0s, "不到 1 分钟"},
        {59s, "不到 1 分钟"},
        {60s, "1 分钟"},
        {59min + 59s, "59 分钟"},
        {1h, "1 小时 0 分钟"},
        {23h + 59min, "23 小时 59 分钟"},
        {24h, "1 天 0 小时"},
        {2 * 24h + 3h + 59min, "2 天 3 小时"},
        {-(90min), "1 小时 30 分钟"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Task::humanDuration(c.d), QString::fromUtf8(c.text)) << c.text;
    }
    // The smallest 64-bit value has no positive counterpart, so a plain negation would overflow.
    // The check asks for some text and leaves its wording open.
    EXPECT_FALSE(Task::humanDuration(std::chrono::microseconds(std::numeric_limits<std::int64_t>::min())).isEmpty());
}

}  // namespace

namespace {

// A repeating activity or deadline meant for one wall-clock time, stepped over a day on which
// the clocks change, in a zone of its own.
struct ClockChangeCase {
    const char* zone;
    const char* name;
    TaskType type;
    TaskRepeatType repeat;
    std::int64_t period;
    QDateTime first;  // wall clock of the first occurrence's start (fields as in the zone)
    int minutes;      // the meant length
    QDate changeDay;
};

}  // namespace

// Repeats across both clock changes of Europe/Berlin and America/New_York, with times inside the
// skipped hour and inside the repeated one, daily, weekly and monthly, activities and deadlines:
// no occurrence starts after it ends, one the clocks skip keeps its length, and every other
// occurrence shows the meant time of day (the step after the change included). Asia/Shanghai,
// without clock changes, keeps every time as it is.
TEST(TaskRepeatClockChange, RepeatsKeepTheirTimeOfDayThroughBothChanges)
{
    using T = TaskType;
    using R = TaskRepeatType;
    // UTC has no clock changes, so fields such as 02:30 are stored unchanged whatever zone is in
    // effect. Only the date and the time are read back later; the value is not used as a moment in
    // time.
    const auto wall = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    const ClockChangeCase cases[] = {
        // Berlin: clocks skip 02:00–03:00 on 30 March 2025 and repeat 02:00–03:00 on 26 October.
        {"Europe/Berlin", "daily activity in the gap", T::fixed, R::days, 1, wall(2025, 3, 27, 2, 30), 30, QDate(2025, 3, 30)},
        {"Europe/Berlin", "daily activity ending in the gap", T::fixed, R::days, 1, wall(2025, 3, 28, 1, 30), 60, QDate(2025, 3, 30)},
        {"Europe/Berlin", "weekly activity in the gap", T::fixed, R::days, 7, wall(2025, 3, 16, 2, 15), 40, QDate(2025, 3, 30)},
        {"Europe/Berlin", "monthly activity in the gap", T::fixed, R::month, 1, wall(2025, 1, 30, 2, 30), 30, QDate(2025, 3, 30)},
        {"Europe/Berlin", "daily deadline in the gap", T::deadline, R::days, 1, wall(2025, 3, 28, 2, 30), 0, QDate(2025, 3, 30)},
        {"Europe/Berlin", "monthly deadline in the gap", T::deadline, R::month, 1, wall(2025, 1, 30, 2, 0), 0, QDate(2025, 3, 30)},
        {"Europe/Berlin", "daily activity in the repeated hour", T::fixed, R::days, 1, wall(2025, 10, 24, 2, 30), 20, QDate(2025, 10, 26)},
        {"Europe/Berlin", "weekly activity across the repeated hour", T::fixed, R::days, 7, wall(2025, 10, 12, 2, 30), 60, QDate(2025, 10, 26)},
        {"Europe/Berlin", "monthly deadline in the repeated hour", T::deadline, R::month, 1, wall(2025, 8, 26, 2, 30), 0, QDate(2025, 10, 26)},
        // New York: clocks skip 02:00–03:00 on 9 March 2025 and repeat 01:00–02:00 on 2 November.
        {"America/New_York", "daily activity in the gap", T::fixed, R::days, 1, wall(2025, 3, 7, 2, 30), 30, QDate(2025, 3, 9)},
        {"America/New_York", "weekly activity in the gap", T::fixed, R::days, 7, wall(2025, 2, 23, 2, 0), 90, QDate(2025, 3, 9)},
        {"America/New_York", "monthly activity in the gap", T::fixed, R::month, 1, wall(2025, 2, 9, 2, 45), 15, QDate(2025, 3, 9)},
        {"America/New_York", "daily deadline in the gap", T::deadline, R::days, 1, wall(2025, 3, 8, 2, 10), 0, QDate(2025, 3, 9)},
        {"America/New_York", "weekly deadline in the gap", T::deadline, R::days, 7, wall(2025, 2, 23, 2, 59), 0, QDate(2025, 3, 9)},
        {"America/New_York", "daily activity in the repeated hour", T::fixed, R::days, 1, wall(2025, 10, 31, 1, 30), 20, QDate(2025, 11, 2)},
        {"America/New_York", "monthly activity in the repeated hour", T::fixed, R::month, 1, wall(2025, 9, 2, 1, 10), 100, QDate(2025, 11, 2)},
        {"America/New_York", "daily deadline in the repeated hour", T::deadline, R::days, 1, wall(2025, 11, 1, 1, 30), 0, QDate(2025, 11, 2)},
        // Shanghai: nothing changes.
        {"Asia/Shanghai", "daily activity at 02:30", T::fixed, R::days, 1, wall(2025, 3, 28, 2, 30), 30, QDate(2025, 3, 30)},
        {"Asia/Shanghai", "monthly deadline at 02:30", T::deadline, R::month, 1, wall(2025, 1, 30, 2, 30), 0, QDate(2025, 3, 30)},
    };
    for (const ClockChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
        // Created before any DateTime of the row, since the clock, the start and the end below are
        // all built from local fields.
        ScopedTimeZone zone(c.zone);
        ManualClock clock(DateTime::local(2025, 1, 1));
        Clock::install(&clock);
        const DateTime start = DateTime::fromDateAndTime(c.first.date(), c.first.time());
        // QTime::addSecs wraps at midnight and the date is not advanced, so a row's start plus its
        // length must stay within the same day. The latest end in the table is 03:30.
        const DateTime end = DateTime::fromDateAndTime(c.first.date(), c.first.time().addSecs(c.minutes * 60));
        Task t(end, Task::endlessRepeatEnd(), start);
        t.type = c.type;
        t.repeatType = c.repeat;
        t.repeatPeriod = c.period;
        bool metTheChange = false;
        // The rows reach their change day within three steps, so further steps follow it. Those
        // show that a time shifted by the gap returns to the meant one: a 02:30 start moved on 30
        // March must read 02:30 again on 31 March.
        for (int step = 0; step < 6; ++step) {
            ASSERT_TRUE(t.advanceRepeatPeriod());
            const std::string at = t.startTime.toIso8601String().toStdString();
            ASSERT_LE(t.startTime, t.endTime) << at;
            const QTime meantStart = c.first.time();
            const QTime meantEnd = meantStart.addSecs(c.minutes * 60);
            const QDate day = t.startTime.date();
            // Turns the reading into a moment and back. A time inside the skipped hour cannot
            // survive that: 02:30 on 30 March in Berlin comes back as another reading, which marks
            // it as skipped.
            const auto shows = [day](QTime time) { return DateTime::fromDateAndTime(day, time).time() == time; };
            // One skipped end is enough. The activity from 01:30 to 02:30 starts at a time that
            // exists, but its end does not, so it is checked by its length and not by its
            // readings.
            const bool skipped = !shows(meantStart) || !shows(meantEnd);
            metTheChange = metTheChange || day == c.changeDay;
            if (skipped) {
                EXPECT_EQ(day, c.changeDay) << at;
                EXPECT_EQ(t.endTime - t.startTime, std::chrono::minutes(c.minutes)) << at << ": the length is kept";
            } else {
                EXPECT_EQ(t.startTime.time(), meantStart) << at;
                EXPECT_EQ(t.endTime.time(), meantEnd) << at;
                // On the change day itself the clock readings win over the length. From 02:30 to
                // 03:30 on 26 October in Berlin can last two hours when the start falls in the
                // first pass of the repeated hour, so the length is compared on other days only.
                if (day != c.changeDay) {
                    EXPECT_EQ(t.endTime - t.startTime, std::chrono::minutes(c.minutes)) << at;
                }
            }
            EXPECT_EQ(t.status, TaskStatus::running);
        }
        // Guards the table: a row whose first date and period never land on its change day would
        // otherwise pass without testing the change.
        EXPECT_TRUE(metTheChange);
        // The clock is a local of this loop pass, so it is withdrawn before it goes out of scope.
        Clock::install(nullptr);
    }
}

namespace {

// A time that belongs to an occurrence (the reminder, a step's start or end), as the case
// expects it to follow: a whole number of days from the anchor on the wall clock, or a length of
// time from it.
struct OccurrenceTimeCase {
    const char* zone;
    const char* name;
    TaskRepeatType repeat;
    std::int64_t period;
    QDateTime first;  // wall clock of the first occurrence's start
    int days;         // whole days before the anchor (0: `minutes` as a length)
    int minutes;      // a length before the anchor (negative: after it)
    // The first date that counts as past the change. The weekday row names Monday 27 October,
    // because its occurrences skip Sunday the 26th, when the clocks change.
    QDate changeDay;
};

}  // namespace

// The reminder and the steps' times of a repeating activity follow each occurrence through the
// clock changes of Berlin and Lord Howe (whose changes are 30 minutes): "the day before at
// 20:00" or "8 days before at 19:00" stay at that time of day, half an hour before or 15
// minutes after the start stay that long; and moving the occurrence back by as many days as it
// went on gives back every time exactly.
TEST(TaskOccurrenceTimes, TheReminderAndTheStepsMoveWithTheOccurrence)
{
    using R = TaskRepeatType;
    const auto wall = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    // The two-days-before row at 01:45 meets the repeated half hour twice: as the occurrence of 6
    // April and as the reminder for 8 April. In the 02:40 row on 5 October the reminder half an
    // hour earlier reads 01:40, because 02:00 to 02:30 is skipped that morning.
    const OccurrenceTimeCase cases[] = {
        {"Europe/Berlin", "the day before at 20:00, daily", R::days, 1, wall(2025, 3, 27, 20, 0), 1, 0, QDate(2025, 3, 30)},
        {"Europe/Berlin", "half an hour before 09:00, daily", R::days, 1, wall(2025, 3, 27, 9, 0), 0, 30, QDate(2025, 3, 30)},
        {"Europe/Berlin", "90 minutes before 03:00, daily", R::days, 1, wall(2025, 3, 27, 3, 0), 0, 90, QDate(2025, 3, 30)},
        {"Europe/Berlin", "8 days before at 19:00, weekly", R::days, 7, wall(2025, 10, 8, 19, 0), 8, 0, QDate(2025, 10, 26)},
        {"Europe/Berlin", "15 minutes after the start, weekdays", R::weekday, 1, wall(2025, 10, 22, 8, 0), 0, -15, QDate(2025, 10, 27)},
        {"Australia/Lord_Howe", "the day before at 20:00, daily", R::days, 1, wall(2025, 4, 3, 20, 0), 1, 0, QDate(2025, 4, 6)},
        {"Australia/Lord_Howe", "2 days before at 01:45, daily", R::days, 1, wall(2025, 4, 3, 1, 45), 2, 0, QDate(2025, 4, 6)},
        {"Australia/Lord_Howe", "half an hour before 02:40, daily", R::days, 1, wall(2025, 10, 2, 2, 40), 0, 30, QDate(2025, 10, 5)},
        {"Australia/Lord_Howe", "8 days before at 19:00, weekly", R::days, 7, wall(2025, 9, 23, 19, 0), 8, 0, QDate(2025, 10, 5)},
        {"Asia/Shanghai", "the day before at 20:00, daily", R::days, 1, wall(2025, 3, 27, 20, 0), 1, 0, QDate(2025, 3, 30)},
    };
    for (const OccurrenceTimeCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.name);
        ScopedTimeZone zone(c.zone);
        ManualClock clock(DateTime::local(2025, 1, 1));
        Clock::install(&clock);
        const DateTime start = DateTime::fromDateAndTime(c.first.date(), c.first.time());
        // Before the anchor: the lead; the step the same way, and one more 15 minutes into the
        // occurrence, one with an end only a whole day after the start, one without a time.
        const auto before = [&c](const DateTime& anchor) {
            return c.days > 0 ? DateTime::fromDateAndTime(anchor.date().addDays(-c.days), anchor.time())
                              : anchor - std::chrono::minutes(c.minutes);
        };
        Task t = repeatingActivity(start, start + 1h, c.repeat, c.period);
        t.reminderEnabled = true;
        t.reminderTime = before(start);
        // The four steps cover a start that follows the row's rule, a start inside the occurrence,
        // an end on the next day, and no time at all. The last two constructor arguments are the
        // step's start and end.
        t.subtasks = {SubTask(QStringLiteral("准备"), {}, {}, before(start), std::nullopt),
                      SubTask(QStringLiteral("签到"), {}, {}, start + 15min, std::nullopt),
                      SubTask(QStringLiteral("交表"), {}, {}, std::nullopt, DateTime::fromDateAndTime(start.date().addDays(1), start.time())),
                      SubTask(QStringLiteral("想想"), {}, {}, std::nullopt, std::nullopt)};
        // Copied after the reminder and the steps are filled in, because it is the state that the
        // move back at the end must restore.
        const Task first = t;
        bool metTheChange = false;
        int days = 0;
        for (int step = 0; step < 8; ++step) {
            // The days are counted from the meant date and not taken from the period, since a
            // weekday step may cover a weekend: eight steps from Wednesday 22 October lead to
            // Monday 3 November, 12 days and not 8.
            const QDate was = t.meantWallClock().start.date;
            ASSERT_TRUE(t.advanceRepeatPeriod());
            days += int(was.daysTo(t.meantWallClock().start.date));
            const DateTime anchor = t.startTime;
            const std::string at = anchor.toIso8601String().toStdString();
            // Asks whether the change was crossed, not whether an occurrence fell on that day, as
            // the weekday and weekly rows may step over it. Once true it stays true.
            metTheChange = metTheChange || (start.date() < c.changeDay && !(anchor.date() < c.changeDay));
            EXPECT_EQ(t.reminderTime, before(anchor)) << at;
            EXPECT_EQ(t.subtasks[0].startTime, before(anchor)) << at;
            EXPECT_EQ(t.subtasks[1].startTime, anchor + 15min) << at;
            // A whole day is meant on the clock: for the 09:00 occurrence of 29 March in Berlin
            // this end is 09:00 on 30 March, 23 hours later.
            EXPECT_EQ(t.subtasks[2].endTime, DateTime::fromDateAndTime(anchor.date().addDays(1), anchor.time())) << at;
            // A step without times must not gain any from the shift.
            EXPECT_FALSE(t.subtasks[3].startTime || t.subtasks[3].endTime) << at;
        }
        EXPECT_TRUE(metTheChange);
        // One move over the summed days replaces eight steps back. Exact equality below shows that
        // the adjustments made around the change left no trace in the start, the end, the reminder
        // or the steps.
        t.moveOccurrenceByDays(-days);
        EXPECT_EQ(t.startTime, first.startTime);
        EXPECT_EQ(t.endTime, first.endTime);
        EXPECT_EQ(t.reminderTime, first.reminderTime);
        for (qsizetype i = 0; i < t.subtasks.size(); ++i) {
            EXPECT_EQ(t.subtasks[i].startTime, first.subtasks[i].startTime) << i;
            EXPECT_EQ(t.subtasks[i].endTime, first.subtasks[i].endTime) << i;
        }
        Clock::install(nullptr);
    }
}
