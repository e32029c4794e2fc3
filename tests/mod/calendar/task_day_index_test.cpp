/*
 * Checks that an index answering which activities and deadlines fall on a day agrees with a plain
 * scan of the task list. The scan serves as the reference: both are asked for the same days, and
 * their periods are compared field by field and in order. One index is kept through each test, so
 * later answers build on what earlier questions laid out, and a changed list needs `invalidate`
 * before the next question. Further tests pin down exact results for chosen days and the stopping
 * of very long repeats.
 */
#include "common/qt_print.h"
#include "mod/calendar/task_day_index.h"
#include "model/task_loop_guard.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

// Run under Asia/Shanghai and Europe/Berlin: the fixture's repeating activities cross Berlin's
// clock changes of 2026-03-29 and 2026-10-25.

namespace {

DateTime dayIndexAt(int y, int m, int d, int h = 0, int min = 0)
{
    return DateTime::local(y, m, d, h, min);
}

Task task(const QString& uid, TaskType type, DateTime start, DateTime end, TaskStatus status = TaskStatus::running,
          TaskRepeatType repeat = TaskRepeatType::norepeat, int period = 1,
          DateTime repeatEnd = Task::endlessRepeatEnd())
{
    // The constructor takes the end first and the start last. A task that does not repeat gets its
    // own end as repeat end, so the `repeatEnd` argument counts only together with a repeat rule.
    Task t(end, repeat == TaskRepeatType::norepeat ? end : repeatEnd, start);
    t.uid = uid;
    // The texts contain the uid, so a period filled from the wrong task shows up in the
    // comparison.
    t.summary = QStringLiteral("任务 ") + uid;
    t.description = QStringLiteral("说明 ") + uid;
    t.location = QStringLiteral("地点 ") + uid;
    t.type = type;
    t.status = status;
    t.repeatType = repeat;
    t.repeatPeriod = period;
    return t;
}

// Every kind of task the calendar meets, activities and deadlines across the spring of 2026.
std::vector<Task> fixture()
{
    using T = TaskType;
    using S = TaskStatus;
    using R = TaskRepeatType;
    // Other tests rely on this list: "single" must stay first, as one test changes element 0, and
    // another expects exactly four shown deadlines. The order also decides between deadlines with
    // equal ends.
    std::vector<Task> tasks{
        task("single", T::fixed, dayIndexAt(2026, 3, 10, 14), dayIndexAt(2026, 3, 10, 16)),
        task("overnight", T::fixed, dayIndexAt(2026, 3, 12, 22), dayIndexAt(2026, 3, 14, 1, 30)),
        task("long", T::fixed, dayIndexAt(2025, 11, 20, 9), dayIndexAt(2026, 5, 2, 18)),
        task("ends-at-midnight", T::fixed, dayIndexAt(2026, 3, 20, 20), dayIndexAt(2026, 3, 21, 0)),
        task("empty", T::fixed, dayIndexAt(2026, 3, 22, 9), dayIndexAt(2026, 3, 22, 9)),
        task("single-over", T::fixed, dayIndexAt(2026, 2, 3, 8), dayIndexAt(2026, 2, 3, 9), S::outdated),
        task("single-done", T::fixed, dayIndexAt(2026, 3, 10, 8), dayIndexAt(2026, 3, 10, 9), S::completed),
        task("daily", T::fixed, dayIndexAt(2026, 2, 27, 7, 30), dayIndexAt(2026, 2, 27, 8), S::running, R::days, 1),
        task("every-3-days", T::fixed, dayIndexAt(2026, 3, 1, 23), dayIndexAt(2026, 3, 2, 1), S::running, R::days, 3),
        task("weekly-ends", T::fixed, dayIndexAt(2026, 3, 2, 10), dayIndexAt(2026, 3, 2, 12), S::running, R::days, 7,
             dayIndexAt(2026, 4, 20)),
        task("monthly-31", T::fixed, dayIndexAt(2026, 1, 31, 19), dayIndexAt(2026, 1, 31, 21), S::running, R::month, 1),
        task("weekdays", T::fixed, dayIndexAt(2026, 3, 6, 12), dayIndexAt(2026, 3, 6, 13), S::suspended, R::weekday, 1),
        task("yearly", T::fixed, dayIndexAt(2025, 4, 1, 9), dayIndexAt(2025, 4, 1, 10), S::running, R::year, 1),
        task("repeat-over", T::fixed, dayIndexAt(2026, 3, 3, 9), dayIndexAt(2026, 3, 3, 10), S::outdated, R::days, 1),
        task("repeat-done", T::fixed, dayIndexAt(2026, 3, 3, 9), dayIndexAt(2026, 3, 3, 10), S::completed, R::days, 1),
        // Walked from 2020 every day: the walk stops after 2000 occurrences, in November 2025.
        task("since-2020", T::fixed, dayIndexAt(2020, 6, 1, 6), dayIndexAt(2020, 6, 1, 7), S::running, R::days, 1),
        // A past copy that still carries a repeat rule cannot move: shown once a day it covers.
        task("stuck-copy", T::fixedlegacy, dayIndexAt(2026, 3, 16, 9), dayIndexAt(2026, 3, 17, 10), S::running, R::days, 1),
        task("deadline", T::deadline, dayIndexAt(2026, 3, 10, 23, 59), dayIndexAt(2026, 3, 10, 23, 59)),
        task("deadline-early", T::deadline, dayIndexAt(2026, 3, 10, 8), dayIndexAt(2026, 3, 10, 8), S::failed),
        task("deadline-done", T::deadline, dayIndexAt(2026, 3, 10, 9), dayIndexAt(2026, 3, 10, 9), S::completed),
        task("deadline-deleted", T::deadline, dayIndexAt(2026, 3, 10, 9), dayIndexAt(2026, 3, 10, 9), S::deleted),
        task("remind", T::remind, dayIndexAt(2026, 3, 10, 9), dayIndexAt(2026, 3, 10, 9)),
        task("memo", T::memo, dayIndexAt(2026, 3, 10, 9), dayIndexAt(2026, 3, 10, 9)),
        task("deadline-same-end", T::deadline, dayIndexAt(2026, 3, 10, 23, 59), dayIndexAt(2026, 3, 10, 23, 59)),
    };
    // Has the same hours as the occurrence of "daily" on 9 March, so the two can be told apart by
    // uid but not by time.
    Task copy = task("copy", T::fixedlegacy, dayIndexAt(2026, 3, 9, 7, 30), dayIndexAt(2026, 3, 9, 8));
    copy.fromUid = QStringLiteral("daily");
    tasks.push_back(copy);
    return tasks;
}

void expectSamePeriods(const QList<Period>& got, const QList<Period>& want, QDate day)
{
    // Guards the indexing into `want` below. A failed ASSERT leaves only this helper, so the
    // caller still goes on to its next day.
    ASSERT_EQ(got.size(), want.size()) << day.toString(Qt::ISODate).toStdString();
    for (qsizetype i = 0; i < got.size(); ++i) {
        const Period& a = got[i];
        const Period& b = want[i];
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString() + " #" + std::to_string(i));
        EXPECT_EQ(a.uid, b.uid);
        EXPECT_EQ(a.sourceUid, b.sourceUid);
        EXPECT_EQ(a.fromUid, b.fromUid);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.summary, b.summary);
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.location, b.location);
        EXPECT_EQ(a.startTime, b.startTime);
        EXPECT_EQ(a.endTime, b.endTime);
        EXPECT_EQ(a.lastUpdateTime, b.lastUpdateTime);
    }
}

QStringList uids(const QList<Task>& tasks)
{
    QStringList list;
    for (const Task& t : tasks) {
        list.append(t.uid);
    }
    return list;
}

class TaskDayIndexTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    void TearDown() override { Clock::install(nullptr); }
    ManualClock clock{dayIndexAt(2026, 3, 9, 12)};
};

TEST_F(TaskDayIndexTest, AnswersEveryDayLikeTheScan)
{
    const std::vector<Task> tasks = fixture();
    // Half a year of days, asked in a shuffled order so months are laid out and repeating walks
    // extended out of order.
    std::vector<QDate> days;
    for (QDate d(2025, 11, 1); d <= QDate(2026, 5, 31); d = d.addDays(1)) {
        days.push_back(d);
    }
    // A fixed seed gives the same order on each run, so a failure can be repeated.
    std::mt19937 random(58);
    std::shuffle(days.begin(), days.end(), random);

    // Shared by all the days on purpose: a new index for each day would never reuse a month or a
    // walk made for an earlier question.
    TaskDayIndex index;
    int periods = 0;
    int deadlines = 0;
    for (const QDate& day : days) {
        // The scan's periods are sorted by start to match the index. The sort has to be stable,
        // because periods with equal starts must keep the scan's order. Deadlines are compared as
        // they come, so both sides must already agree on their order.
        QList<Period> scanned = TaskDayIndex::scanActivityPeriods(tasks, day);
        std::stable_sort(scanned.begin(), scanned.end(),
                         [](const Period& a, const Period& b) { return a.startTime < b.startTime; });
        expectSamePeriods(index.activityPeriodsOn(tasks, day), scanned, day);
        const QList<Task> due = TaskDayIndex::scanDeadlines(tasks, day);
        EXPECT_EQ(uids(index.deadlinesOn(tasks, day)), uids(due)) << day.toString(Qt::ISODate).toStdString();
        periods += static_cast<int>(scanned.size());
        deadlines += static_cast<int>(due.size());
    }
    // The comparison has something to compare.
    EXPECT_GT(periods, 400);
    // All four fall on 10 March: "deadline", "deadline-early", "remind" and "deadline-same-end".
    // The failed one counts; the completed and deleted ones and the memo do not.
    EXPECT_EQ(deadlines, 4);
}

TEST_F(TaskDayIndexTest, RepeatsThroughClockChangesLikeTheScan)
{
    // Occurrences whose start or end falls where Berlin's clocks skip (29 March, 02:00–03:00) or
    // repeat (25 October, 02:00–03:00) an hour, walked on over both; one held in UTC; and repeat
    // ends that fall on those days.
    using T = TaskType;
    using S = TaskStatus;
    using R = TaskRepeatType;
    // The starting days are chosen so the repeats land on the changes: "weekly-gap" goes from 22
    // to 29 March, and "monthly-gap" has a 29 March but no 29 February. "ends-on-repeat" runs
    // every second day from 18 October, so its end on the 25th falls between the occurrences of
    // the 24th and 26th.
    std::vector<Task> tasks{
        task("start-in-gap", T::fixed, dayIndexAt(2026, 3, 26, 2, 30), dayIndexAt(2026, 3, 26, 4), S::running, R::days, 1),
        task("end-in-gap", T::fixed, dayIndexAt(2026, 3, 27, 1, 15), dayIndexAt(2026, 3, 27, 2, 45), S::running, R::days, 1),
        task("weekly-gap", T::fixed, dayIndexAt(2026, 3, 22, 2, 10), dayIndexAt(2026, 3, 22, 2, 50), S::running, R::days, 7),
        task("monthly-gap", T::fixed, dayIndexAt(2026, 1, 29, 2, 30), dayIndexAt(2026, 1, 29, 3, 30), S::running, R::month, 1),
        task("in-the-repeat", T::fixed, dayIndexAt(2026, 10, 20, 2, 30), dayIndexAt(2026, 10, 20, 3, 30), S::running, R::days, 1),
        task("weekdays-gap", T::fixed, dayIndexAt(2026, 3, 24, 2, 0), dayIndexAt(2026, 3, 24, 2, 59), S::running, R::weekday, 1),
        task("ends-on-change", T::fixed, dayIndexAt(2026, 3, 20, 2, 30), dayIndexAt(2026, 3, 20, 3), S::running, R::days, 1,
             dayIndexAt(2026, 3, 29, 2, 30)),
        task("ends-on-repeat", T::fixed, dayIndexAt(2026, 10, 18, 2, 30), dayIndexAt(2026, 10, 18, 5), S::running, R::days, 2,
             dayIndexAt(2026, 10, 25, 2, 30)),
    };
    // Starts at 00:30 on 26 March in Berlin, but from 29 March the same UTC time reads 01:30
    // there. Its local hours therefore shift, unlike those of the tasks above.
    Task utc = task("utc", T::fixed, DateTime::utc(2026, 3, 25, 23, 30), DateTime::utc(2026, 3, 26, 1), S::running,
                    R::days, 1);
    tasks.push_back(utc);

    TaskDayIndex index;
    int periods = 0;
    for (QDate day(2026, 1, 1); day <= QDate(2026, 12, 31); day = day.addDays(1)) {
        QList<Period> scanned = TaskDayIndex::scanActivityPeriods(tasks, day);
        std::stable_sort(scanned.begin(), scanned.end(),
                         [](const Period& a, const Period& b) { return a.startTime < b.startTime; });
        expectSamePeriods(index.activityPeriodsOn(tasks, day), scanned, day);
        periods += static_cast<int>(scanned.size());
    }
    EXPECT_GT(periods, 1000);
}

TEST_F(TaskDayIndexTest, ADayOfEveryKind)
{
    const std::vector<Task> tasks = fixture();
    TaskDayIndex index;

    // 10 March 2026: the single activity, the long one, the daily and weekday ones, the 3-day one
    // that started the night before, and the deadlines by end (equal ends in list order); no
    // completed activity, completed or deleted deadline, or memo.
    const QList<Period> periods = index.activityPeriodsOn(tasks, QDate(2026, 3, 10));
    QStringList sources;
    for (const Period& p : periods) {
        // A missing source becomes an empty string, which then fails the comparison instead of
        // going unnoticed.
        sources.append(p.sourceUid.value_or(QString()));
    }
    // Ordered by start within the day: "long" is cut to begin at midnight, then come 07:30, 12:00
    // and 14:00. "every-3-days" falls on 1, 4, 7 and 10 March and begins at 23:00, so it is last.
    EXPECT_EQ(sources, (QStringList{"long", "daily", "weekdays", "single", "every-3-days"}));
    EXPECT_EQ(uids(index.deadlinesOn(tasks, QDate(2026, 3, 10))),
              (QStringList{"deadline-early", "remind", "deadline", "deadline-same-end"}));

    // The night that passes midnight shows on both days, cut at midnight.
    const QList<Period> night = index.activityPeriodsOn(tasks, QDate(2026, 3, 13));
    const auto overnight = std::find_if(night.begin(), night.end(),
                                        [](const Period& p) { return p.sourceUid == QStringLiteral("overnight"); });
    ASSERT_NE(overnight, night.end());
    // The activity runs from 22:00 on the 12th to 01:30 on the 14th, so the 13th is covered whole
    // and both ends are cut. A day's end is the next day's midnight.
    EXPECT_EQ(overnight->startTime, dayIndexAt(2026, 3, 13));
    EXPECT_EQ(overnight->endTime, dayIndexAt(2026, 3, 14));

    // A past copy's period carries the repeating task it came from.
    const QList<Period> ninth = index.activityPeriodsOn(tasks, QDate(2026, 3, 9));
    const auto copy = std::find_if(ninth.begin(), ninth.end(),
                                   [](const Period& p) { return p.sourceUid == QStringLiteral("copy"); });
    ASSERT_NE(copy, ninth.end());
    EXPECT_EQ(copy->fromUid, QStringLiteral("daily"));
    EXPECT_EQ(copy->type, PeriodType::user);

    // A change of the list is seen once the index is told.
    std::vector<Task> changed = tasks;
    // Element 0 is "single", shown on 10 March until it is completed. The index has already
    // answered for that day from the old list, so it has to be invalidated before being asked with
    // the new one.
    changed[0].status = TaskStatus::completed;
    index.invalidate();
    EXPECT_EQ(index.activityPeriodsOn(changed, QDate(2026, 3, 10)).size(), periods.size() - 1);
}

TEST_F(TaskDayIndexTest, StoppedWalksAreReportedOnce)
{
    const std::vector<Task> tasks{
        task("since-2020", TaskType::fixed, dayIndexAt(2020, 6, 1, 6), dayIndexAt(2020, 6, 1, 7), TaskStatus::running,
             TaskRepeatType::days, 1)};
    TaskDayIndex index;
    // The count is static and other tests walk "since-2020" too, so only the difference from here
    // on is checked.
    const int before = TaskLoopGuard::stoppedCount();
    // 10 January 2025 is occurrence 1685, within the limit of 2000, so nothing may be reported
    // yet.
    EXPECT_EQ(index.activityPeriodsOn(tasks, QDate(2025, 1, 10)).size(), 1);
    EXPECT_EQ(TaskLoopGuard::stoppedCount(), before);
    // Occurrence 2001 starts on 2025-11-22: from there on the walk stops and the day stays empty.
    EXPECT_TRUE(index.activityPeriodsOn(tasks, QDate(2026, 3, 10)).isEmpty());
    // Occurrence 2000, the last one walked. It is asked for after the walk has stopped, so
    // stopping must not lose the days already reached.
    EXPECT_EQ(index.activityPeriodsOn(tasks, QDate(2025, 11, 21)).size(), 1);
    EXPECT_TRUE(index.activityPeriodsOn(tasks, QDate(2025, 11, 22)).isEmpty());
    // Two of the days asked for lie past the limit, yet the stopped walk adds only one to the
    // count.
    EXPECT_EQ(TaskLoopGuard::stoppedCount(), before + 1);
}

}  // namespace
