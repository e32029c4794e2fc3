#include "mod/task/desktop_scheduled_notifications.h"
#include "mod/task/task_reminder.h"
#include "recording_notifications.h"
#include "task_test_support.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {

class TaskReminderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&fake);
    }
    void TearDown() override
    {
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        Locator::reset();
        Clock::install(nullptr);
    }
    DatabaseHelper& store()
    {
        if (!run.db) {
            registerStore(run.start());
        }
        return *run.db;
    }
    void pass(const std::vector<Task>& list) { runTask(TaskReminder::syncAll(list)); }

    const DateTime now = DateTime::local(2025, 3, 1, 8, 0);
    ManualClock clock{now};
    RecordingNotifications fake;
    DbRun run;
};

// 交报告 at 10:00 with a step at 09:00 in the library and a step without a time.
std::vector<Task> baseList()
{
    Task a = reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), DateTime::local(2025, 3, 1, 10, 0));
    a.subtasks = {step(QStringLiteral("s1"), QStringLiteral("查资料"), DateTime::local(2025, 3, 1, 9, 0),
                       QStringLiteral("图书馆")),
                  step(QStringLiteral("s2"), QStringLiteral("写结论"), std::nullopt)};
    return {a};
}

const QStringList kKeys{QStringLiteral("a"), QStringLiteral("sub:a:s1"), QStringLiteral("sub:a:s2")};

TEST(TaskReminderId, OneAtATimeHashOfTheKey)
{
    EXPECT_EQ(TaskReminder::_idOf(QStringLiteral("abc")), 756227931);
    EXPECT_EQ(TaskReminder::_idOf(QString()), 1);  // a hash of 0 becomes 1
    for (const QString& key : {QStringLiteral("sub:a:s1"), QStringLiteral("作业-任务")}) {
        const int id = TaskReminder::_idOf(key);
        EXPECT_GT(id, 0);
        EXPECT_LT(id, 1 << 30);
    }
}

// A first pass schedules every task and step; a second one after a change touches only what
// the change reaches.
TEST_F(TaskReminderTest, SecondPassTouchesOnlyWhatChanged)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<Task>&, DatabaseHelper&)> change;
        QStringList secondPass;
        bool anyOrder = false;
    };
    const DateTime past = DateTime::local(2025, 3, 1, 7, 0);
    const Case cases[] = {
        {"nothing changed", [](std::vector<Task>&, DatabaseHelper&) {}, {}},
        {"renamed task", [](std::vector<Task>& l, DatabaseHelper&) { l[0].summary = QStringLiteral("交终稿"); },
         {"cancel a", "exact a"}},
        {"new default lead",
         [](std::vector<Task>&, DatabaseHelper& db) { db.setReminderLeadMinutes(10); },
         {"cancel sub:a:s1", "exact sub:a:s1", "cancel sub:a:s2"}},
        {"reminder moved into the past", [past](std::vector<Task>& l, DatabaseHelper&) { l[0].reminderTime = past; },
         {"cancel a"}},
        {"completed", [](std::vector<Task>& l, DatabaseHelper&) { l[0].status = TaskStatus::completed; },
         {"cancel a", "cancel sub:a:s1", "cancel sub:a:s2"}},
        {"turned into a memo", [](std::vector<Task>& l, DatabaseHelper&) { l[0].applyKind(TaskType::memo); },
         {"cancel a"}},
        {"end moved",
         [](std::vector<Task>& l, DatabaseHelper&) { l[0].endTime = DateTime::local(2025, 3, 2, 10, 0); },
         {"cancel a", "exact a"}},
        {"step renamed", [](std::vector<Task>& l, DatabaseHelper&) { l[0].subtasks[0].title = QStringLiteral("借书"); },
         {"cancel sub:a:s1", "exact sub:a:s1"}},
        {"steps swapped",
         [](std::vector<Task>& l, DatabaseHelper&) { std::swap(l[0].subtasks[0], l[0].subtasks[1]); }, {}},
        {"step removed", [](std::vector<Task>& l, DatabaseHelper&) { l[0].subtasks.removeFirst(); },
         {"cancel sub:a:s1"}},
        {"task left the list", [](std::vector<Task>& l, DatabaseHelper&) { l.clear(); },
         {"cancel a", "cancel sub:a:s1", "cancel sub:a:s2"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskReminder::reset();
        fake.calls.clear();
        store().setReminderLeadMinutes(30);
        std::vector<Task> list = baseList();
        pass(list);
        EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a", "cancel sub:a:s1", "exact sub:a:s1",
                                                  "cancel sub:a:s2"}));
        fake.calls.clear();
        c.change(list, store());
        pass(list);
        QStringList got = fake.lines(kKeys);
        QStringList expected = c.secondPass;
        if (c.anyOrder) {
            got.sort();
            expected.sort();
        }
        EXPECT_EQ(got, expected);
        // A third pass has nothing left to do.
        fake.calls.clear();
        pass(list);
        EXPECT_TRUE(fake.calls.empty());
    }
}

TEST_F(TaskReminderTest, WhatIsScheduledForATaskAndAStep)
{
    store();
    pass(baseList());
    ASSERT_EQ(fake.calls.size(), 5u);
    const auto& task = fake.calls[1];
    EXPECT_EQ(task.title, QStringLiteral("交报告"));
    EXPECT_EQ(task.body, QStringLiteral("截止于 2025 年 3 月 1 日 10:00"));
    EXPECT_EQ(task.moment, DateTime::local(2025, 3, 1, 10, 0));
    EXPECT_EQ(task.channel, QStringLiteral("task_reminder_v3"));
    EXPECT_EQ(task.payload, QStringLiteral("a"));
    const auto& sub = fake.calls[3];
    EXPECT_EQ(sub.title, QStringLiteral("查资料"));
    EXPECT_EQ(sub.body, QStringLiteral("交报告 · 2025 年 3 月 1 日 9:00 · 图书馆"));
    EXPECT_EQ(sub.moment, DateTime::local(2025, 3, 1, 8, 30));  // 30 minutes of default lead
    EXPECT_EQ(sub.payload, QStringLiteral("sub:a:s1"));
    EXPECT_TRUE(TaskReminder::exactAlarmRequested());
    EXPECT_EQ(fake.initCount, 1);
}

TEST_F(TaskReminderTest, FallbackTitlesAndBodies)
{
    Task blank = reminderTask(QStringLiteral("b"), QString(), DateTime::local(2025, 3, 1, 12, 0));
    // A step with its own negative lead reminds at its own time, and does so with the task's
    // reminder off.
    blank.reminderEnabled = false;
    SubTask bare = step(QStringLiteral("t"), QString(), DateTime::local(2025, 3, 1, 11, 0));
    bare.reminderMinutes = -5;
    blank.subtasks = {bare};
    pass({blank});
    ASSERT_EQ(fake.lines({QStringLiteral("b"), QStringLiteral("sub:b:t")}),
              (QStringList{"cancel b", "cancel sub:b:t", "exact sub:b:t"}));
    EXPECT_EQ(fake.calls[2].title, QStringLiteral("下一步"));
    EXPECT_EQ(fake.calls[2].body, QStringLiteral("2025 年 3 月 1 日 11:00"));
    EXPECT_EQ(fake.calls[2].moment, DateTime::local(2025, 3, 1, 11, 0));

    TaskReminder::reset();
    fake.calls.clear();
    Task untitled = reminderTask(QStringLiteral("c"), QString(), DateTime::local(2025, 3, 1, 12, 0));
    untitled.subtasks = {step(QStringLiteral("u"), QString(), std::nullopt)};
    untitled.subtasks[0].endTime = DateTime::local(2025, 3, 2, 9, 0);
    untitled.subtasks[0].location = QString();
    pass({untitled});
    ASSERT_EQ(fake.calls.size(), 4u);
    EXPECT_EQ(fake.calls[1].title, QStringLiteral("待办提醒"));
    EXPECT_EQ(fake.calls[3].body, QStringLiteral("2025 年 3 月 2 日 9:00"));
}

TEST_F(TaskReminderTest, PastMomentIsRecordedNotScheduled)
{
    const std::vector<Task> list{reminderTask(QStringLiteral("a"), QStringLiteral("过期"), DateTime::local(2025, 3, 1, 7, 59))};
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a"}));
    EXPECT_TRUE(TaskReminder::_synced.contains(QStringLiteral("a")));
    fake.calls.clear();
    pass(list);
    EXPECT_TRUE(fake.calls.empty());
}

// A machine that starts with its clock 7 hours ahead: the task's and the step's moments are
// judged past and only cancelled. Once network time sets the clock back, the next pass
// schedules both, though nothing about them changed; after that the passes are quiet again,
// and a moment that passes after it was scheduled is left to the service (no cancel that would
// take the shown notification away).
TEST_F(TaskReminderTest, MomentJudgedPastComesBackWhenTheClockIsSetBack)
{
    std::vector<Task> list = baseList();
    clock.set(DateTime::local(2025, 3, 1, 15, 0));
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "cancel sub:a:s1", "cancel sub:a:s2"}));
    fake.calls.clear();
    pass(list);
    EXPECT_TRUE(fake.calls.empty());

    clock.set(DateTime::local(2025, 3, 1, 8, 0, 5));
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a", "cancel sub:a:s1", "exact sub:a:s1"}));
    EXPECT_EQ(fake.calls[1].moment, DateTime::local(2025, 3, 1, 10, 0));
    EXPECT_EQ(fake.calls[3].moment, DateTime::local(2025, 3, 1, 8, 30));
    fake.calls.clear();
    pass(list);
    EXPECT_TRUE(fake.calls.empty());

    clock.set(DateTime::local(2025, 3, 1, 11, 0));
    pass(list);
    clock.set(DateTime::local(2025, 3, 1, 8, 0));
    pass(list);
    EXPECT_TRUE(fake.calls.empty()) << "scheduled items stay as they were, passed or not";
}

// The moment stays where the explicit reminder time puts it, while the text follows the end it
// names: a notification never says a due time the task no longer has.
TEST_F(TaskReminderTest, AMovedEndKeepsAnExplicitMomentAndRenewsTheText)
{
    std::vector<Task> list{reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), DateTime::local(2025, 3, 1, 10, 0))};
    list[0].reminderTime = DateTime::local(2025, 3, 1, 9, 45);
    pass(list);
    EXPECT_EQ(fake.calls.back().moment, DateTime::local(2025, 3, 1, 9, 45));
    fake.calls.clear();
    list[0].endTime = DateTime::local(2025, 3, 1, 11, 0);
    pass(list);
    EXPECT_EQ(fake.lines({QStringLiteral("a")}), (QStringList{QStringLiteral("cancel a"), QStringLiteral("exact a")}));
    EXPECT_EQ(fake.calls.back().moment, DateTime::local(2025, 3, 1, 9, 45));
    EXPECT_EQ(fake.calls.back().body, QStringLiteral("截止于 2025 年 3 月 1 日 11:00"));
}

// A past copy is an occurrence that is over: with its reminder switch on, a reminder time and a
// step ahead (a clock set back a day brings them ahead), it is only cancelled, and stays so
// when the clock is set back again.
TEST_F(TaskReminderTest, APastCopyRemindsNothing)
{
    Task copy = baseList()[0];
    copy.uid = QStringLiteral("c");
    copy.type = TaskType::fixedlegacy;
    copy.fromUid = QStringLiteral("a");
    copy.summary = QStringLiteral("交报告（过去日程）");
    copy.startTime = DateTime::local(2025, 3, 1, 9, 30);
    copy.reminderTime = DateTime::local(2025, 3, 1, 9, 0);
    copy.subtasks[0].uid = QStringLiteral("s1");
    const std::vector<Task> list{copy};
    const QStringList keys{QStringLiteral("c"), QStringLiteral("sub:c:s1"), QStringLiteral("sub:c:s2")};
    pass(list);
    EXPECT_EQ(fake.lines(keys), (QStringList{"cancel c", "cancel sub:c:s1", "cancel sub:c:s2"}));
    clock.set(DateTime::local(2025, 3, 1, 12, 0));
    pass(list);
    fake.calls.clear();
    clock.set(now);
    pass(list);
    EXPECT_TRUE(fake.calls.empty());
}

// A reminder the service has shown is not scheduled again at that moment, whatever brings it
// back (a clock set back, a change that renews the item); another moment of it is.
TEST_F(TaskReminderTest, AShownReminderIsNotScheduledAgainForItsMoment)
{
    std::vector<Task> list = baseList();
    pass(list);
    TaskReminder::noteShown(QStringLiteral("a"), DateTime::local(2025, 3, 1, 10, 0));
    TaskReminder::noteShown(QStringLiteral("sub:a:s1"), DateTime::local(2025, 3, 1, 8, 30));
    fake.calls.clear();
    list[0].summary = QStringLiteral("交终稿");
    list[0].subtasks[0].title = QStringLiteral("借书");
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "cancel sub:a:s1"}));
    fake.calls.clear();
    list[0].reminderTime = DateTime::local(2025, 3, 1, 9, 45);
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a"}));
}

// A repeating activity whose reminders come before the upkeep rolls it on to their occurrence (a
// weekly meeting reminded 8 days ahead, its step the day before): each such reminder of a later
// occurrence is scheduled under a key of its own, the task's or step's key and "@" and the
// occurrence's start, with the task's or step's payload and the texts of that occurrence. A
// lead within the repeat's step needs none.
TEST_F(TaskReminderTest, RemindersOfLaterOccurrencesThatComeBeforeTheRoll)
{
    const DateTime start = DateTime::local(2025, 3, 3, 19, 0);
    Task meeting(start + 2h, Task::endlessRepeatEnd(), start);
    meeting.uid = QStringLiteral("m");
    meeting.summary = QStringLiteral("例会");
    meeting.type = TaskType::fixed;
    meeting.repeatType = TaskRepeatType::days;
    meeting.repeatPeriod = 7;
    meeting.reminderEnabled = true;
    meeting.reminderTime = start - 8 * 24h;
    SubTask agenda = step(QStringLiteral("s"), QStringLiteral("发议程"), start - 24h);
    agenda.reminderMinutes = 0;
    meeting.subtasks = {agenda};
    const std::vector<Task> list{meeting};
    const QString next = QString::number(start.addDays(7).millisecondsSinceEpoch());
    const QStringList keys{QStringLiteral("m"), QStringLiteral("sub:m:s"), QStringLiteral("m@") + next};
    pass(list);
    // Now is March 1, 08:00. The present occurrence's reminder (February 23) has passed, its
    // step (March 2, 19:00) is ahead; the next occurrence's reminder (March 2, 19:00) comes
    // before the present one is over (March 3, 21:00), its step (March 9) after.
    EXPECT_EQ(fake.lines(keys), (QStringList{"cancel m", "cancel sub:m:s", "exact sub:m:s", "cancel m@" + next, "exact m@" + next}));
    const auto& upcoming = fake.calls.back();
    EXPECT_EQ(upcoming.moment, DateTime::local(2025, 3, 2, 19, 0));
    EXPECT_EQ(upcoming.payload, QStringLiteral("m"));
    EXPECT_EQ(upcoming.body, QStringLiteral("截止于 2025 年 3 月 10 日 21:00"));
    fake.calls.clear();
    pass(list);
    EXPECT_TRUE(fake.calls.empty());

    Task shortLead = meeting;
    shortLead.reminderTime = start - 30min;
    shortLead.subtasks.clear();
    pass({shortLead});
    QStringList stale = fake.lines(keys).mid(2);
    stale.sort();
    EXPECT_EQ(fake.lines(keys).mid(0, 2), (QStringList{"cancel m", "exact m"}));
    EXPECT_EQ(stale, (QStringList{"cancel m@" + next, "cancel sub:m:s"})) << "the keys gone are cancelled";
}

TEST_F(TaskReminderTest, FailedExactScheduleIsRetriedOnceInexact)
{
    const std::vector<Task> list{reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), DateTime::local(2025, 3, 1, 10, 0))};
    fake.failExact = true;
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a", "inexact a"}));
    EXPECT_TRUE(TaskReminder::_synced.contains(QStringLiteral("a")));

    // Both failing: nothing is recorded, and the next pass tries the whole item again.
    TaskReminder::reset();
    fake.calls.clear();
    fake.failInexact = true;
    pass(list);
    pass(list);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a", "inexact a", "cancel a", "exact a", "inexact a"}));
    EXPECT_TRUE(TaskReminder::_synced.isEmpty());
}

TEST_F(TaskReminderTest, StaleKeysAreCancelledAndForgottenEvenWhenCancelFails)
{
    std::vector<Task> list = baseList();
    pass(list);
    TaskReminder::_snoozed.insert(QStringLiteral("a"), DateTime::local(2025, 3, 1, 9, 0));
    list.clear();
    fake.calls.clear();
    fake.failCancel = true;
    pass(list);
    QStringList got = fake.lines(kKeys);
    got.sort();
    EXPECT_EQ(got, (QStringList{"cancel a", "cancel sub:a:s1", "cancel sub:a:s2"}));
    EXPECT_TRUE(TaskReminder::_synced.isEmpty());
    EXPECT_TRUE(TaskReminder::_snoozed.isEmpty());
}

TEST_F(TaskReminderTest, EmptyListWithNothingRecordedNeverInitialisesTheService)
{
    pass({});
    EXPECT_EQ(fake.initCount, 0);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(TaskReminder::isInitialized());
}

TEST_F(TaskReminderTest, SnoozeAndModeAreTakenIntoTheSignature)
{
    std::vector<Task> list{reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), DateTime::local(2025, 3, 1, 10, 0))};
    const std::int64_t ten = DateTime::local(2025, 3, 1, 10, 0).millisecondsSinceEpoch();
    EXPECT_EQ(TaskReminder::_signatureOf(list[0]), QStringLiteral("true|%1|0|交报告|0|%1").arg(ten));
    pass(list);
    fake.calls.clear();
    TaskReminder::mode = 1;
    TaskReminder::_snoozed.insert(QStringLiteral("a"), DateTime::local(2025, 3, 1, 11, 0));
    pass(list);
    ASSERT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a"}));
    EXPECT_EQ(fake.calls[1].channel, QStringLiteral("task_reminder_alarm_v2"));
    EXPECT_EQ(fake.calls[1].moment, DateTime::local(2025, 3, 1, 11, 0));
}

TEST_F(TaskReminderTest, FailedInitialisationEndsThePassAndIsTriedAgain)
{
    const std::vector<Task> list = baseList();
    fake.failInit = true;
    pass(list);
    EXPECT_TRUE(fake.calls.empty());
    fake.failInit = false;
    pass(list);
    EXPECT_EQ(fake.initCount, 2);
    EXPECT_EQ(fake.calls.size(), 5u);
    pass(list);
    EXPECT_EQ(fake.initCount, 2);
}

// A service that answers a little later, as a real one does.
class SlowNotifications final : public ScheduledNotifications {
public:
    QStringList titles;
    QCoro::Task<NotifyResult> initialize() override { co_return NotifyResult::done(); }
    QCoro::Task<NotifyResult> cancel(int) override
    {
        co_await QCoro::sleepFor(1ms);
        co_return NotifyResult::done();
    }
    QCoro::Task<NotifyResult> schedule(int, QString title, QString, DateTime, const NotificationChannel&, ScheduleMode,
                                       std::optional<QString>) override
    {
        co_await QCoro::sleepFor(1ms);
        titles.append(title);
        co_return NotifyResult::done();
    }
    QCoro::Task<NotifyResult> show(int, QString, QString, const NotificationChannel&) override
    {
        co_return NotifyResult::done();
    }
};

// The list may lose its tasks while a pass waits on the service: the pass goes on from what it
// took at its start.
TEST_F(TaskReminderTest, PassOutlivesTheListItWasGiven)
{
    SlowNotifications slow;
    TaskReminder::setService(&slow);
    QCoro::Task<void> running = [] {
        std::vector<Task> list = baseList();
        list.push_back(reminderTask(QStringLiteral("b"), QStringLiteral("第二件"), DateTime::local(2025, 3, 1, 11, 0)));
        return TaskReminder::syncAll(list);
    }();
    EXPECT_FALSE(running.isReady());
    runTask(std::move(running));
    EXPECT_EQ(slow.titles, (QStringList{QStringLiteral("交报告"), QStringLiteral("查资料"), QStringLiteral("第二件")}));
    EXPECT_EQ(TaskReminder::_synced.size(), 4);
}

// Counts the calls that reach the desktop side.
class CountingDesktop final : public ScheduledNotifications {
public:
    int cancels = 0;
    int schedules = 0;
    QCoro::Task<NotifyResult> initialize() override { return inner.initialize(); }
    QCoro::Task<NotifyResult> cancel(int id) override
    {
        ++cancels;
        return inner.cancel(id);
    }
    QCoro::Task<NotifyResult> schedule(int id, QString title, QString body, DateTime moment,
                                       const NotificationChannel& channel, ScheduleMode mode,
                                       std::optional<QString> payload) override
    {
        ++schedules;
        return inner.schedule(id, title, body, moment, channel, mode, payload);
    }
    QCoro::Task<NotifyResult> show(int id, QString title, QString body, const NotificationChannel& channel) override
    {
        return inner.show(id, title, body, channel);
    }
    bool canSchedule() const override { return saysItCanSchedule; }
    DesktopScheduledNotifications inner;
    bool saysItCanSchedule = true;
};

TEST_F(TaskReminderTest, DesktopSideFailsEveryAttemptWithoutSuspending)
{
    CountingDesktop desktop;
    TaskReminder::setService(&desktop);
    std::vector<Task> list = baseList();
    list.push_back(reminderTask(QStringLiteral("b"), QStringLiteral("第二件"), DateTime::local(2025, 3, 1, 11, 0)));
    list.push_back(reminderTask(QStringLiteral("c"), QStringLiteral("已过"), DateTime::local(2025, 3, 1, 7, 0)));
    for (int i = 0; i < 3; ++i) {
        QCoro::Task<void> p = TaskReminder::syncAll(list);
        EXPECT_TRUE(p.isReady());  // answered at once: the pass never waits
    }
    EXPECT_EQ(desktop.cancels, 3 * (3 + 2));
    EXPECT_EQ(desktop.schedules, 0);
    EXPECT_TRUE(TaskReminder::_synced.isEmpty());
}

// The desktop side says it cannot schedule: a pass then prepares the service and asks it
// nothing per item, and a service that can schedule afterwards gets every item.
TEST_F(TaskReminderTest, ServiceThatCannotScheduleIsAskedNothingPerItem)
{
    EXPECT_FALSE(DesktopScheduledNotifications().canSchedule());
    CountingDesktop desktop;
    desktop.saysItCanSchedule = false;
    TaskReminder::setService(&desktop);
    for (int i = 0; i < 3; ++i) {
        QCoro::Task<void> p = TaskReminder::syncAll(baseList());
        EXPECT_TRUE(p.isReady());
    }
    EXPECT_EQ(desktop.cancels, 0);
    EXPECT_EQ(desktop.schedules, 0);
    EXPECT_TRUE(TaskReminder::isInitialized());
    EXPECT_TRUE(TaskReminder::_synced.isEmpty());

    TaskReminder::setService(&fake);
    pass(baseList());
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a", "cancel sub:a:s1", "exact sub:a:s1",
                                             "cancel sub:a:s2"}));
    EXPECT_EQ(TaskReminder::_synced.size(), 3);
}

TEST_F(TaskReminderTest, SyncTaskRemindersNeedsTheStoreAndResetsTheMode)
{
    TaskList list;
    list.add(reminderTask(QStringLiteral("a"), QStringLiteral("交报告"), DateTime::local(2025, 3, 1, 10, 0)));
    EXPECT_THROW(syncTaskReminders(list), Locator::NotFound);
    store();
    TaskReminder::mode = 1;
    syncTaskReminders(list);
    EXPECT_EQ(TaskReminder::mode, 0);
    EXPECT_EQ(fake.lines(kKeys), (QStringList{"cancel a", "exact a"}));
    EXPECT_EQ(fake.calls[1].channel, QStringLiteral("task_reminder_v3"));
}

TEST_F(TaskReminderTest, FocusRestNotice)
{
    struct Case {
        const char* name;
        std::optional<int> workMinutes;  // none: no store registered
        QString label;
        DateTime moment;
        bool failCancel;
        bool failExact;
        QStringList ops;
        QString body;
    };
    const DateTime later = DateTime::local(2025, 3, 1, 8, 25);
    const DateTime earlier = DateTime::local(2025, 3, 1, 8, 0);
    const Case cases[] = {
        {"label, ahead", 25, QStringLiteral("  高数复习 "), later, false, false, {"cancel", "exact"},
         QStringLiteral("高数复习这一轮结束了，起来走走、喝口水。")},
        {"blank label, 25 minutes", 25, QStringLiteral("   "), later, false, false, {"cancel", "exact"},
         QStringLiteral("这一轮工作了 25 分钟，起来走走、喝口水。")},
        {"120 minutes", 120, QString(), later, false, false, {"cancel", "exact"},
         QStringLiteral("这一轮工作了 2 小时，起来走走、喝口水。")},
        {"0 minutes", 0, QString(), later, false, false, {"cancel", "exact"},
         QStringLiteral("这一轮工作了 0 小时，起来走走、喝口水。")},
        {"no store", std::nullopt, QString(), later, false, false, {"cancel", "exact"},
         QStringLiteral("这一轮工作了 一段时间，起来走走、喝口水。")},
        {"moment now: shown at once", 60, QString(), earlier, false, false, {"cancel", "show"},
         QStringLiteral("这一轮工作了 1 小时，起来走走、喝口水。")},
        {"exact fails", 60, QString(), later, false, true, {"cancel", "exact", "inexact"},
         QStringLiteral("这一轮工作了 1 小时，起来走走、喝口水。")},
        {"cancel fails", 60, QString(), later, true, false, {"cancel"}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locator::reset();
        if (c.workMinutes) {
            registerStore(store());
            store().setFocusWorkMinutes(*c.workMinutes);
        }
        fake.calls.clear();
        fake.failCancel = c.failCancel;
        fake.failExact = c.failExact;
        runTask(TaskReminder::scheduleFocusRestNotice(c.moment, c.label));
        QStringList ops;
        for (const auto& call : fake.calls) {
            ops.append(call.op);
            EXPECT_EQ(call.id, TaskReminder::kFocusRestId);
        }
        EXPECT_EQ(ops, c.ops);
        ASSERT_FALSE(fake.calls.empty());
        const auto& last = fake.calls.back();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(last.title, QStringLiteral("该休息了"));
            EXPECT_EQ(last.body, c.body);
            EXPECT_EQ(last.channel, QStringLiteral("focus_rest_v1"));
            EXPECT_EQ(last.payload, std::nullopt);
        }
    }
    fake.failCancel = false;
    fake.calls.clear();
    runTask(TaskReminder::cancelFocusRestNotice());
    EXPECT_EQ(fake.lines({}), (QStringList{QStringLiteral("cancel %1").arg(TaskReminder::kFocusRestId)}));
}

TEST_F(TaskReminderTest, EnsureReminderPermissionPreparesOnceAndSwallowsFailures)
{
    fake.failInit = true;
    runTask(TaskReminder::ensureReminderPermission());
    EXPECT_EQ(fake.initCount, 1);
    fake.failInit = false;
    runTask(TaskReminder::ensureReminderPermission());
    runTask(TaskReminder::ensureReminderPermission());
    EXPECT_EQ(fake.initCount, 2);
    EXPECT_TRUE(TaskReminder::isInitialized());
    EXPECT_TRUE(TaskReminder::exactAlarmRequested());
}

}  // namespace
