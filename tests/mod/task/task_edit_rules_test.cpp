// The task detail page's rules on its working copy, on fixed clocks: opening fixes, the reminder
// sync, the save checks, and how a result is written into the live task.

#include "mod/task/task_create_rules.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_time_rules.h"
#include "task_test_support.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <functional>

using namespace std::chrono_literals;

namespace {

TEST(TaskEditRules, ClockTimesReadAsTwoDigits)
{
    EXPECT_EQ(TaskEditRules::_hm(at(3, 4, 7, 5)), QStringLiteral("07:05"));
    EXPECT_EQ(TaskEditRules::_hm(at(3, 4, 23, 59)), QStringLiteral("23:59"));
    EXPECT_EQ(TaskEditRules::_hm(at(3, 4, 0, 0)), QStringLiteral("00:00"));
}

TEST(TaskEditRules, SaveChecks)
{
    const DateTime start = at(3, 4, 9);
    const struct {
        const char* name;
        Task task;
        const char* refusal;  // null: accepted
    } cases[] = {
        {"1441 minutes daily", activity(start, start + 1441min, TaskRepeatType::days), "这个重复日程的持续时间太长"},
        {"1440 minutes daily", activity(start, start + 1440min, TaskRepeatType::days), nullptr},
        {"1440 minutes 59 seconds daily", activity(start, start + 1440min + 59s, TaskRepeatType::days), nullptr},
        {"1441 minutes every 2 days", activity(start, start + 1441min, TaskRepeatType::days, 2), nullptr},
        {"2881 minutes every 2 days", activity(start, start + 2881min, TaskRepeatType::days, 2),
         "这个重复日程的持续时间太长"},
        {"40320 minutes monthly", activity(start, start + 40320min, TaskRepeatType::month), nullptr},
        {"40321 minutes monthly", activity(start, start + 40321min, TaskRepeatType::month), "这个重复日程的持续时间太长"},
        {"525600 minutes yearly", activity(start, start + 525600min, TaskRepeatType::year), nullptr},
        {"525601 minutes yearly", activity(start, start + 525601min, TaskRepeatType::year), "这个重复日程的持续时间太长"},
        {"a year on weekdays", activity(start, start + 600000min, TaskRepeatType::weekday), nullptr},
        {"any length without a repeat", activity(start, start + 600000min), nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> refusal = TaskEditRules::saveRefusal(c.task);
        if (c.refusal) {
            EXPECT_EQ(refusal, QString::fromUtf8(c.refusal)) << c.name;
        } else {
            EXPECT_FALSE(refusal) << c.name << ": " << refusal.value_or(QString()).toStdString();
        }
    }

    // A start day after the repeat end is refused; the day of the repeat end itself is fine.
    Task late = activity(at(3, 10, 9), at(3, 10, 10), TaskRepeatType::days);
    late.repeatEndsTime = at(3, 9, 0);
    EXPECT_EQ(TaskEditRules::saveRefusal(late), QStringLiteral("开始时间不能晚于重复截止日期"));
    late.repeatEndsTime = at(3, 10, 0);
    EXPECT_FALSE(TaskEditRules::saveRefusal(late));
    // A repeating deadline moved past its repeat end saves: both checks need a time range.
    Task d = deadline(at(3, 20, 18));
    d.repeatType = TaskRepeatType::days;
    d.repeatEndsTime = at(3, 9, 0);
    EXPECT_FALSE(TaskEditRules::saveRefusal(d));
}

TEST(TaskEditRules, SyncReminder)
{
    const DateTime now = at(3, 4, 9);
    const struct {
        const char* name;
        Task task;
        std::optional<DateTime> reminderTime;
        std::optional<DateTime> expected;
    } cases[] = {
        {"a target before the anchor and ahead stays", deadline(at(3, 4, 18)), at(3, 4, 17), at(3, 4, 17)},
        {"the anchor itself stays", deadline(at(3, 4, 18)), at(3, 4, 18), at(3, 4, 18)},
        {"after the anchor: the lead before it", deadline(at(3, 4, 18)), at(3, 4, 19), at(3, 4, 17, 30)},
        {"passed: the lead before the anchor", deadline(at(3, 4, 18)), at(3, 4, 8), at(3, 4, 17, 30)},
        {"passed, and the lead has passed too: the anchor", deadline(at(3, 4, 9, 20)), at(3, 4, 8), at(3, 4, 9, 20)},
        {"an activity's anchor is its start", activity(at(3, 4, 14), at(3, 4, 16)), at(3, 4, 15), at(3, 4, 13, 30)},
        {"remind: cleared to fire at the moment", Task(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 18)),
         at(3, 4, 19), std::nullopt},
    };
    for (const auto& c : cases) {
        Task task = c.task;
        if (QString::fromUtf8(c.name).startsWith(QStringLiteral("remind"))) {
            task.type = TaskType::remind;
        }
        task.reminderEnabled = true;
        task.reminderTime = c.reminderTime;
        TaskEditRules::_syncReminder(task, now, task.type == TaskType::remind ? 0min : 30min);
        EXPECT_EQ(task.reminderTime, c.expected) << c.name;
        EXPECT_TRUE(task.reminderEnabled) << c.name;
    }
    // Off, or a memo: nothing.
    Task off = deadline(at(3, 4, 18));
    off.reminderTime = at(3, 4, 19);
    TaskEditRules::_syncReminder(off, now, 30min);
    EXPECT_EQ(off.reminderTime, at(3, 4, 19));
    Task memo = deadline(at(3, 4, 18));
    memo.type = TaskType::memo;
    memo.reminderEnabled = true;
    memo.reminderTime = at(3, 4, 19);
    TaskEditRules::_syncReminder(memo, now, 30min);
    EXPECT_EQ(memo.reminderTime, at(3, 4, 19));
}

TEST(TaskEditRules, OpeningFixes)
{
    Task backwards = activity(at(3, 4, 16), at(3, 4, 14));
    TaskEditRules::openingFixes(backwards);
    EXPECT_EQ(backwards.startTime, at(3, 4, 14));

    Task early = activity(at(3, 10, 9), at(3, 10, 10), TaskRepeatType::days);
    early.repeatEndsTime = at(3, 8, 0);
    TaskEditRules::openingFixes(early);
    EXPECT_EQ(early.repeatEndsTime, at(3, 10, 0));

    Task sameDay = activity(at(3, 10, 9), at(3, 10, 10), TaskRepeatType::days);
    sameDay.repeatEndsTime = at(3, 10, 0);
    TaskEditRules::openingFixes(sameDay);
    EXPECT_EQ(sameDay.repeatEndsTime, at(3, 10, 0));

    // The endless date is left alone, even for a start after it.
    Task far = activity(DateTime::local(2100, 1, 5, 9), DateTime::local(2100, 1, 5, 10), TaskRepeatType::days);
    TaskEditRules::openingFixes(far);
    EXPECT_EQ(far.repeatEndsTime, Task::endlessRepeatEnd());
}

TEST(TaskEditRules, TimeControls)
{
    const DateTime now = at(3, 4, 9);
    // Moving an activity's start past its end, then saving: a deadline at the new start.
    Task a = activity(at(3, 4, 14), at(3, 4, 16));
    a.createdAt = at(3, 1, 8);
    TaskEditRules::pickStartTime(a, at(3, 4, 17), now, 30min);
    EXPECT_EQ(a.endTime, at(3, 4, 17));
    TaskEditRules::finishSave(a, now, 30min);
    EXPECT_EQ(a.type, TaskType::deadline);
    EXPECT_EQ(a.startTime, at(3, 4, 17));
    EXPECT_EQ(a.updatedAt, now);
    // The version saved over was stamped later than this clock says (by a device whose clock
    // runs ahead): the save comes just after it, so it wins wherever the two meet.
    a.updatedAt = at(3, 4, 10);
    TaskEditRules::finishSave(a, now, 30min);
    EXPECT_EQ(a.updatedAt, at(3, 4, 10).addMilliseconds(1));

    // A deadline's end moved later stays a deadline.
    Task d = deadline(at(3, 4, 18));
    TaskEditRules::pickEndTime(d, at(3, 5, 18), now, 30min);
    TaskEditRules::finishSave(d, now, 30min);
    EXPECT_EQ(d.type, TaskType::deadline);
    EXPECT_EQ(d.startTime, at(3, 5, 18));

    // "添加提醒" and the moment of a reminder task.
    Task r = deadline(at(3, 4, 18));
    TaskEditRules::changeKind(r, TaskType::remind, now, 0min);
    EXPECT_TRUE(r.reminderEnabled);
    EXPECT_FALSE(r.reminderTime);
    TaskEditRules::pickRemindMoment(r, at(3, 6, 8));
    EXPECT_EQ(r.startTime, at(3, 6, 8));
    EXPECT_EQ(r.endTime, at(3, 6, 8));
    Task on = deadline(at(3, 4, 18));
    TaskEditRules::toggleReminder(on, now, 30min);
    EXPECT_EQ(on.reminderTime, at(3, 4, 17, 30));
}

TEST(TaskEditRules, WritingAResultIntoTheLiveTask)
{
    const DateTime now = at(3, 4, 10, 1);
    Task opened = activity(at(3, 4, 9), at(3, 4, 10), TaskRepeatType::days);
    opened.uid = QStringLiteral("a");
    opened.summary = QStringLiteral("晨读");
    opened.tags = {QStringLiteral("学习")};
    opened.createdAt = at(3, 1, 8);

    // Meanwhile the upkeep rolled the live task to the next day.
    Task live = opened;
    live.startTime = at(3, 5, 9);
    live.endTime = at(3, 5, 10);

    // ✕ hands back the opening values: nothing to write.
    EXPECT_FALSE(TaskEditRules::writeEditResult(live, opened, opened, now, 30min));
    EXPECT_EQ(live.startTime, at(3, 5, 9));

    // A new title and a new tag go in; the rolled times stay.
    Task result = opened;
    result.summary = QStringLiteral("晨读英语");
    result.tags.append(QStringLiteral("英语"));
    result.updatedAt = now;
    result.status = TaskStatus::outdated;  // whatever the page's stale times gave
    EXPECT_TRUE(TaskEditRules::writeEditResult(live, opened, result, now, 30min));
    EXPECT_EQ(live.summary, QStringLiteral("晨读英语"));
    EXPECT_EQ(live.tags, (QStringList{"学习", "英语"}));
    EXPECT_EQ(live.startTime, at(3, 5, 9));
    EXPECT_EQ(live.endTime, at(3, 5, 10));
    EXPECT_EQ(live.updatedAt, now);
    EXPECT_EQ(live.status, TaskStatus::running) << "the status follows the live times";

    // A merge took in another device's later version while the page was open: the edit comes
    // after that version, not only after the one the page opened on.
    Task merged = live;
    merged.location = QStringLiteral("图书馆");
    merged.updatedAt = now.addSeconds(3600);
    Task retitled = opened;
    retitled.summary = QStringLiteral("晨读法语");
    retitled.updatedAt = now;
    EXPECT_TRUE(TaskEditRules::writeEditResult(merged, opened, retitled, now, 30min));
    EXPECT_EQ(merged.updatedAt, now.addSeconds(3600).addMilliseconds(1));
    EXPECT_EQ(merged.location, QStringLiteral("图书馆"));

    // Completing goes in; a deleted result only marks the live task.
    Task done = opened;
    done.status = TaskStatus::completed;
    TaskEditRules::writeEditResult(live, opened, done, now, 30min);
    EXPECT_EQ(live.status, TaskStatus::completed);
    Task gone = opened;
    gone.summary = QStringLiteral("别的");
    gone.status = TaskStatus::deleted;
    EXPECT_TRUE(TaskEditRules::writeEditResult(live, opened, gone, now, 30min));
    EXPECT_EQ(live.status, TaskStatus::deleted);
    EXPECT_EQ(live.summary, QStringLiteral("晨读英语"));

    // Into the list: the first task with the uid; a task no longer there takes nothing.
    TaskList list;
    list.add(opened);
    Task renamed = opened;
    renamed.summary = QStringLiteral("新");
    EXPECT_TRUE(TaskEditRules::writeEditResultToList(list, opened, renamed, now));
    EXPECT_EQ(list.at(0).summary, QStringLiteral("新"));
    renamed.uid = QStringLiteral("gone");
    EXPECT_FALSE(TaskEditRules::writeEditResultToList(list, opened, renamed, now));
}

}  // namespace

namespace {

// A task of the kind for today, as a page opens on it: no repeat, its repeat end today.
Task todayOf(TaskType kind)
{
    const DateTime start = at(3, 4, kind == TaskType::fixed ? 14 : 18);
    Task t(kind == TaskType::fixed ? start + 1h : start, at(3, 4, 0), start);
    t.type = kind;
    return t;
}

}  // namespace

// Every picker of both task pages moves a task that does not repeat as the quick dates do: its
// repeat end follows the day it now ends, so the page's save judges it by the day chosen (an
// activity moved to tomorrow is running, not over). A repeating task keeps its repeat end.
TEST(TaskEditRules, ADayPickedByAnyPickerIsTheDayTheTaskIsSavedOn)
{
    const DateTime now = at(3, 4, 10);
    ManualClock clock(now);
    Clock::install(&clock);
    const auto restore = qScopeGuard([] { Clock::install(nullptr); });
    const DateTime tomorrow = at(3, 5, 14);
    using Pick = std::function<void(Task&)>;
    const Pick newPageSave = [now](Task& t) { TaskCreateRules::finishSave(t, QStringLiteral("t"), QString(), now); };
    const Pick detailSave = [now](Task& t) { TaskEditRules::finishSave(t, now, 30min); };
    const struct {
        const char* name;
        TaskType kind;
        Pick pick;
        Pick save;
    } cases[] = {
        {"time panel, an activity's start", TaskType::fixed, [&](Task& t) { TaskTimeRules::pickStartTime(t, tomorrow); }, newPageSave},
        {"time panel, an activity's end", TaskType::fixed,
         [&](Task& t) { TaskTimeRules::pickStartTime(t, tomorrow - 1h); TaskTimeRules::pickEndTime(t, tomorrow, now, 30min); }, newPageSave},
        {"time panel, a deadline's end", TaskType::deadline, [&](Task& t) { TaskTimeRules::pickEndTime(t, tomorrow, now, 30min); }, newPageSave},
        {"quick date 明天", TaskType::fixed, [&](Task& t) { TaskCreateRules::_applyQuickDate(t, tomorrow.date()); }, newPageSave},
        {"detail page, an activity's start", TaskType::fixed, [&](Task& t) { TaskEditRules::pickStartTime(t, tomorrow, now, 30min); }, detailSave},
        {"detail page, an activity's end then start", TaskType::fixed,
         [&](Task& t) { TaskEditRules::pickEndTime(t, tomorrow + 1h, now, 30min); TaskEditRules::pickStartTime(t, tomorrow, now, 30min); }, detailSave},
        {"detail page, a deadline's end", TaskType::deadline, [&](Task& t) { TaskEditRules::pickEndTime(t, tomorrow, now, 30min); }, detailSave},
        {"detail page, a reminder's moment", TaskType::remind, [&](Task& t) { TaskEditRules::pickRemindMoment(t, tomorrow); }, detailSave},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task t = todayOf(c.kind);
        c.pick(t);
        c.save(t);
        EXPECT_EQ(t.status, TaskStatus::running);
        EXPECT_EQ(t.repeatEndsTime, t.endTime.startOfDay());
        EXPECT_EQ(t.endTime.date(), tomorrow.date());

        // Repeating, the task keeps the repeat end its rule gave it.
        Task weekly = todayOf(c.kind);
        weekly.repeatType = TaskRepeatType::days;
        weekly.repeatPeriod = 7;
        weekly.repeatEndsTime = at(3, 31, 0);
        c.pick(weekly);
        EXPECT_EQ(weekly.repeatEndsTime, at(3, 31, 0));
    }
}

// A day picked and then left again for 今天 gives the task 今天 alone gives: a reminder set on the
// day left behind does not stay after the moment it reminds of (a deadline reminded the day after
// it had passed, a 提醒 task the next morning while its page showed today).
TEST(TaskEditRules, ADayLeftForTodayTakesItsReminderAlong)
{
    const DateTime now = at(3, 4, 10);
    ManualClock clock(now);
    Clock::install(&clock);
    const auto restore = qScopeGuard([] { Clock::install(nullptr); });
    const QDate today = now.date();
    const QDate tomorrow = today.addDays(1);
    auto draft = [&](TaskType kind) {
        Task t(now, now, now);
        t.reset();
        TaskCreateRules::openingDefaultTime(t, now);
        TaskTimeRules::pickKind(t, kind);
        return t;
    };
    auto reminderOn = [&](Task& t) { TaskTimeRules::prepareReminderPick(t, now, TaskTimeRules::_defaultLead(t)); };
    const struct {
        const char* name;
        TaskType kind;
        std::function<void(Task&)> detour;
    } cases[] = {
        {"a deadline: 明天, its reminder, 今天", TaskType::deadline,
         [&](Task& t) { TaskCreateRules::_applyQuickDate(t, tomorrow); reminderOn(t); }},
        {"an activity: 明天, its reminder, 今天", TaskType::fixed,
         [&](Task& t) { TaskCreateRules::_applyQuickDate(t, tomorrow); reminderOn(t); }},
        {"an activity: its start tomorrow, its reminder, 今天", TaskType::fixed,
         [&](Task& t) { TaskTimeRules::pickStartTime(t, at(3, 5, 14)); reminderOn(t); }},
        {"a deadline: its end tomorrow by the panel, 今天", TaskType::deadline,
         [&](Task& t) { reminderOn(t); TaskTimeRules::pickEndTime(t, at(3, 5, 18), now, 30min); }},
        {"a 提醒 task: 提醒我 tomorrow, 今天", TaskType::remind,
         [&](Task& t) { TaskTimeRules::pickReminderTime(t, at(3, 5, 9)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task direct = draft(c.kind);
        TaskCreateRules::_applyQuickDate(direct, today);
        if (c.kind != TaskType::remind) {
            reminderOn(direct);
        }
        TaskCreateRules::finishSave(direct, QStringLiteral("t"), QString(), now);

        Task detoured = draft(c.kind);
        c.detour(detoured);
        TaskCreateRules::_applyQuickDate(detoured, today);
        TaskCreateRules::finishSave(detoured, QStringLiteral("t"), QString(), now);

        EXPECT_EQ(detoured.endTime, direct.endTime);
        EXPECT_TRUE(detoured.reminderEnabled);
        EXPECT_EQ(detoured.reminderTargetTime(), direct.reminderTargetTime());
        EXPECT_LE(detoured.reminderTargetTime(), detoured.reminderAnchor()) << "not after the moment it reminds of";
    }
}
