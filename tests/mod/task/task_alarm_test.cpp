/*
 * Checks when a due reminder becomes the in-app alarm. Each tick looks through the task list
 * against the fake clock and, if no alarm is current, raises one that came due within the last
 * minute. The occurrence is then remembered by uid and due time, so clearing the current alarm
 * lets the next task through without repeating the first. Mode, snoozes, the current alarm and the
 * fired occurrences are static state shared by all tests, which is why the fixture resets them
 * before and after each one.
 */
#include "mod/task/task_alarm_center.h"
#include "mod/task/task_alarm_coordinator.h"
#include "mod/task/task_reminder.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

class TaskAlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TaskReminder::reset();
        TaskAlarmCenter::reset();
        // Set after both resets so that neither can overwrite it; in mode 0 a tick raises no
        // alarm.
        TaskReminder::mode = 1;
    }
    void TearDown() override
    {
        TaskAlarmCenter::reset();
        TaskReminder::reset();
        Clock::install(nullptr);
    }
    // An empty string stands for no current alarm, so the tasks in these tests need a uid that is
    // not empty.
    QString currentUid() const
    {
        const auto& current = TaskAlarmCenter::current().value();
        return current ? current->uid : QString();
    }

    // This is the fixed starting moment and does not move when the clock is advanced. It has to be
    // declared before clock, which is initialised from it.
    const DateTime now = DateTime::local(2025, 3, 1, 8, 0);
    ManualClock clock{now};
};

TEST_F(TaskAlarmTest, FiresOnlyWithinTheFirstMinuteAfterItIsDue)
{
    struct Case {
        const char* name;
        std::chrono::seconds dueAgo;
        bool fires;
    };
    // The window includes the due moment and excludes its sixtieth second. A negative age puts the
    // due time into the future, as now - (-1s) is one second ahead.
    const Case cases[] = {
        {"due now", 0s, true},
        {"due 59 s ago", 59s, true},
        {"due 60 s ago", 60s, false},
        {"due an hour ago", 3600s, false},
        {"due in 1 s", -1s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An alarm left current by the previous case would block this one.
        TaskAlarmCenter::reset();
        const std::vector<Task> list{reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), now - c.dueAgo)};
        TaskAlarmCoordinator::tick(list);
        EXPECT_EQ(currentUid(), c.fires ? QStringLiteral("a") : QString());
    }
}

TEST_F(TaskAlarmTest, OneAlarmAtATimeAndEachOccurrenceOnce)
{
    // Both are due inside the minute, so only the rule of one alarm at a time can hold b back.
    const std::vector<Task> list{
        reminderTask(QStringLiteral("a"), QStringLiteral("第一"), now - 10s),
        reminderTask(QStringLiteral("b"), QStringLiteral("第二"), now - 5s),
    };
    TaskAlarmCoordinator::tick(list);
    EXPECT_EQ(currentUid(), QStringLiteral("a"));
    clock.advance(1s);
    TaskAlarmCoordinator::tick(list);
    EXPECT_EQ(currentUid(), QStringLiteral("a"));  // b waits while a is current

    // Once a is taken away, b fires on the next tick; a never fires again.
    TaskAlarmCenter::setCurrent(std::nullopt);
    TaskAlarmCoordinator::tick(list);
    EXPECT_EQ(currentUid(), QStringLiteral("b"));
    TaskAlarmCenter::setCurrent(std::nullopt);
    TaskAlarmCoordinator::tick(list);
    EXPECT_EQ(currentUid(), QString());

    // While a is current for longer than a minute after b came due, b is lost.
    TaskAlarmCenter::reset();
    // The reset also forgot the fired occurrences, so a may be raised again, now 11 s after its
    // due time.
    TaskAlarmCoordinator::tick(list);
    // The clock is now 61 s past the start. b came due 5 s before the start and is 66 s late,
    // outside its window, and a has already fired.
    clock.advance(60s);
    TaskAlarmCenter::setCurrent(std::nullopt);
    TaskAlarmCoordinator::tick(list);
    EXPECT_EQ(currentUid(), QString());
}

TEST_F(TaskAlarmTest, WhatNeverFires)
{
    // Each task here came due one second ago and would fire as it stands, so the single change
    // made to it is what keeps it silent.
    Task memo = reminderTask(QStringLiteral("memo"), QStringLiteral("备忘"), now - 1s);
    memo.type = TaskType::memo;
    Task done = reminderTask(QStringLiteral("done"), QStringLiteral("已完成"), now - 1s);
    done.status = TaskStatus::completed;
    Task off = reminderTask(QStringLiteral("off"), QStringLiteral("没开提醒"), now - 1s);
    off.reminderEnabled = false;
    Task snoozed = reminderTask(QStringLiteral("snoozed"), QStringLiteral("延后"), now - 1s);
    // Snoozes are kept by uid, apart from the task, whose own reminder time stays as it was.
    TaskReminder::_snoozed.insert(QStringLiteral("snoozed"), now + 5min);
    TaskAlarmCoordinator::tick({memo, done, off, snoozed});
    EXPECT_EQ(currentUid(), QString());

    // The snooze time stands for the due time once it has come.
    clock.advance(5min + 10s);
    TaskAlarmCoordinator::tick({snoozed});
    EXPECT_EQ(currentUid(), QStringLiteral("snoozed"));
    EXPECT_TRUE(TaskAlarmCenter::_firedOccurrences().contains(TaskAlarmCenter::occurrenceKey(snoozed, now + 5min)));
}

TEST_F(TaskAlarmTest, ActivityWithoutReminderTimeFiresAtItsStart)
{
    // The activity started 30 s ago and ends in two hours. It has a reminder switched on but no
    // reminder time, so its start is taken as the due time, also in the key, which is the uid, an
    // @ and the epoch milliseconds.
    Task activity(now + 2h, now + 2h, now - 30s);
    activity.uid = QStringLiteral("act");
    activity.type = TaskType::fixed;
    activity.reminderEnabled = true;
    TaskAlarmCoordinator::tick({activity});
    EXPECT_EQ(currentUid(), QStringLiteral("act"));
    EXPECT_EQ(TaskAlarmCenter::occurrenceKey(activity, now - 30s),
              QStringLiteral("act@%1").arg((now - 30s).millisecondsSinceEpoch()));
}

TEST_F(TaskAlarmTest, NotificationModeRaisesNothing)
{
    TaskReminder::mode = 0;
    TaskAlarmCoordinator::tick({reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), now - 1s)});
    EXPECT_EQ(currentUid(), QString());
    // The occurrence is not recorded either, so a tick in this mode does not use it up.
    EXPECT_TRUE(TaskAlarmCenter::_firedOccurrences().isEmpty());
}

TEST_F(TaskAlarmTest, TheTwoHundredthEntryPrunesThoseOlderThan48Hours)
{
    // A reference to the center's own table: the entries inserted here count toward its limit, and
    // the sizes read later are live.
    auto& fired = TaskAlarmCenter::_firedOccurrences();
    for (int i = 0; i < 100; ++i) {
        fired.insert(QStringLiteral("old%1@0").arg(i), now - 49h);
    }
    for (int i = 0; i < 98; ++i) {
        fired.insert(QStringLiteral("recent%1@0").arg(i), now - 47h);
    }
    // 100 old entries and 98 recent ones make 198, and this alarm is the 199th.
    TaskAlarmCoordinator::tick({reminderTask(QStringLiteral("a"), QStringLiteral("一"), now)});
    EXPECT_EQ(fired.size(), 199);  // below 200: nothing pruned

    TaskAlarmCenter::setCurrent(std::nullopt);
    // b is the 200th entry and sets off the pruning: the 100 entries aged 49 h go, and 98 recent
    // ones plus a and b leave 100.
    TaskAlarmCoordinator::tick({reminderTask(QStringLiteral("b"), QStringLiteral("二"), now)});
    EXPECT_EQ(currentUid(), QStringLiteral("b"));
    EXPECT_EQ(fired.size(), 100);
    EXPECT_FALSE(fired.contains(QStringLiteral("old0@0")));
    EXPECT_TRUE(fired.contains(QStringLiteral("recent0@0")));
}

TEST_F(TaskAlarmTest, ObserversAreToldOfChangesOnly)
{
    int told = 0;
    // The lambda counts into a local variable, so the connection is cut before the test returns.
    const auto connection = QObject::connect(&TaskAlarmCenter::current(), &HolderBase::changed, [&told] { ++told; });
    // There is no current alarm yet, so setting none changes nothing and must not notify.
    TaskAlarmCenter::setCurrent(std::nullopt);
    EXPECT_EQ(told, 0);
    TaskAlarmCenter::fire(reminderTask(QStringLiteral("a"), QStringLiteral("一"), now), now);
    EXPECT_EQ(told, 1);
    TaskAlarmCenter::setCurrent(std::nullopt);
    EXPECT_EQ(told, 2);
    QObject::disconnect(connection);
}

}  // namespace
