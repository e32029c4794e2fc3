// The rules behind the task sheets, without a screen: the repeat setting and the custom repeat
// sheet's draft, the time panel's changes to a task on a fixed "now", and the sheets' labels.

#include "mod/task/repeat_setting.h"
#include "mod/task/task_sheet_labels.h"
#include "mod/task/task_time_rules.h"
#include "task_test_support.h"
#include "utils/time_helper.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// ---- RepeatSetting ----

TEST(RepeatSetting, LabelOfEveryRule)
{
    const struct {
        TaskRepeatType type;
        std::int64_t period;
        const char* label;
    } cases[] = {
        {TaskRepeatType::norepeat, 1, "不重复"},
        {TaskRepeatType::norepeat, 9, "不重复"},
        {TaskRepeatType::days, 1, "每天重复"},
        {TaskRepeatType::days, 0, "每天重复"},
        {TaskRepeatType::days, -4, "每天重复"},
        {TaskRepeatType::days, 7, "每周重复"},
        {TaskRepeatType::days, 14, "每 2 周重复"},
        {TaskRepeatType::days, 21, "每 3 周重复"},
        {TaskRepeatType::days, 3, "每 3 天重复"},
        {TaskRepeatType::days, 400, "每 400 天重复"},
        {TaskRepeatType::month, 1, "每月重复"},
        {TaskRepeatType::month, 0, "每月重复"},
        {TaskRepeatType::month, 6, "每 6 月重复"},
        {TaskRepeatType::year, 1, "每年重复"},
        {TaskRepeatType::year, 2, "每 2 年重复"},
        {TaskRepeatType::weekday, 1, "每周工作日"},
        {TaskRepeatType::weekday, 5, "每周工作日"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RepeatSetting(c.type, c.period).label(), QString::fromUtf8(c.label))
            << taskRepeatTypeName(c.type).toStdString() << " " << c.period;
    }
}

TEST(RepeatSetting, IntervalAndUnits)
{
    // A period of 0 or less counts as 1; whole weeks above one read as weeks.
    const struct {
        TaskRepeatType type;
        std::int64_t period;
        std::int64_t interval;
    } intervals[] = {
        {TaskRepeatType::days, 0, 1},  {TaskRepeatType::days, -3, 1}, {TaskRepeatType::days, 7, 1},
        {TaskRepeatType::days, 14, 2}, {TaskRepeatType::days, 10, 10}, {TaskRepeatType::month, 0, 1},
        {TaskRepeatType::year, 3, 3},
    };
    for (const auto& c : intervals) {
        EXPECT_EQ(RepeatSetting(c.type, c.period).interval(), c.interval) << c.period;
    }
    const DateTime end = at(6, 1, 0);
    EXPECT_EQ(RepeatSetting::fromUnit(false, end, 0, RepeatUnit::day), RepeatSetting(TaskRepeatType::days, 1, false, end));
    EXPECT_EQ(RepeatSetting::fromUnit(true, end, -2, RepeatUnit::week), RepeatSetting(TaskRepeatType::days, 7, true, end));
    EXPECT_EQ(RepeatSetting::fromUnit(true, end, 3, RepeatUnit::week).period, 21);
    EXPECT_EQ(RepeatSetting::fromUnit(true, end, 5, RepeatUnit::month), RepeatSetting(TaskRepeatType::month, 5, true, end));
    EXPECT_EQ(RepeatSetting::fromUnit(true, end, 2, RepeatUnit::year).type, TaskRepeatType::year);
    // Every 7 days and every 1 week are one rule.
    EXPECT_EQ(RepeatSetting::fromUnit(true, end, 1, RepeatUnit::week).label(), QStringLiteral("每周重复"));
    EXPECT_EQ(RepeatSetting::fromUnit(true, end, 7, RepeatUnit::day), RepeatSetting::fromUnit(true, end, 1, RepeatUnit::week));
}

TEST(RepeatSetting, FromTaskAndApplyTo)
{
    Task task(at(3, 4, 18), at(5, 20, 15, 30), at(3, 4, 17));
    task.repeatType = TaskRepeatType::days;
    task.repeatPeriod = 14;
    const RepeatSetting read = RepeatSetting::fromTask(task);
    EXPECT_EQ(read, RepeatSetting(TaskRepeatType::days, 14, false, at(5, 20, 15, 30)));

    // The end is stored as the midnight starting its day; nothing else of the task moves.
    RepeatSetting(TaskRepeatType::month, 2, false, at(8, 9, 21, 45)).applyTo(task);
    EXPECT_EQ(task.repeatType, TaskRepeatType::month);
    EXPECT_EQ(task.repeatPeriod, 2);
    EXPECT_EQ(task.repeatEndsTime, at(8, 9, 0));
    EXPECT_EQ(task.endTime, at(3, 4, 18));
    EXPECT_EQ(task.startTime, at(3, 4, 17));

    RepeatSetting(TaskRepeatType::days, 1, true, at(8, 9, 21, 45)).applyTo(task);
    EXPECT_EQ(task.repeatEndsTime, Task::endlessRepeatEnd());
    EXPECT_TRUE(RepeatSetting::fromTask(task).endless);

    // Any date from the endless one on reads as endless.
    task.repeatEndsTime = DateTime::local(2101, 1, 5);
    EXPECT_TRUE(RepeatSetting::fromTask(task).endless);
    task.repeatEndsTime = DateTime::local(2099, 12, 30, 23, 59);
    EXPECT_FALSE(RepeatSetting::fromTask(task).endless);
}

TEST(RepeatSheet, RowsAndMarks)
{
    const QList<RepeatSheetRow> rows = repeatSheetRows();
    QStringList texts;
    for (const RepeatSheetRow& row : rows) {
        texts << row.text;
    }
    EXPECT_EQ(texts, (QStringList{"不重复", "每天重复", "每周重复", "每月重复", "每年重复", "每周工作日（跳过双休日）",
                                  "自定义重复"}));
    ASSERT_FALSE(rows.last().setting);

    const DateTime end = at(9, 1, 0);
    // Which row is marked for a current rule (-1: none).
    const struct {
        RepeatSetting current;
        int marked;
    } cases[] = {
        {RepeatSetting(TaskRepeatType::norepeat, 5), 0},
        {RepeatSetting(TaskRepeatType::days, 1, false, end), 1},
        {RepeatSetting(TaskRepeatType::days, 7), 2},
        {RepeatSetting(TaskRepeatType::days, 3), -1},
        {RepeatSetting(TaskRepeatType::days, 14), -1},
        {RepeatSetting(TaskRepeatType::month, 1), 3},
        {RepeatSetting(TaskRepeatType::month, 2), -1},
        {RepeatSetting(TaskRepeatType::year, 1), 4},
        {RepeatSetting(TaskRepeatType::weekday, 9), 5},
    };
    for (const auto& c : cases) {
        int marked = -1;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].setting && repeatRowSelected(*rows[i].setting, c.current)) {
                EXPECT_EQ(marked, -1) << "two rows marked for " << c.current.label().toStdString();
                marked = i;
            }
        }
        EXPECT_EQ(marked, c.marked) << c.current.label().toStdString();
    }

    // A ready row is an endless rule: applied to a task with an end date, it drops that date.
    for (int i = 0; i + 1 < rows.size(); ++i) {
        Task task(at(3, 4, 18), at(5, 20, 0), at(3, 4, 18));
        task.repeatType = TaskRepeatType::days;
        task.repeatPeriod = 3;
        rows[i].setting->applyTo(task);
        EXPECT_EQ(task.repeatEndsTime, Task::endlessRepeatEnd()) << rows[i].text.toStdString();
    }
}

TEST(CustomRepeatDraft, WhereTheSheetStartsAndHowUnitsChange)
{
    const DateTime now = at(3, 4, 15, 30);
    const DateTime end = at(7, 1, 0);

    // 14 days opens on 2 weeks.
    CustomRepeatDraft d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 14, false, end), now);
    EXPECT_EQ(d.unit, RepeatUnit::week);
    EXPECT_EQ(d.interval, 2);
    EXPECT_FALSE(d.endless);
    EXPECT_EQ(d.endsDate, end);
    EXPECT_EQ(d.setting().label(), QStringLiteral("每 2 周重复"));

    // 21 days, switched to days: every 3 days.
    d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 21), now);
    d.setUnit(RepeatUnit::day);
    EXPECT_EQ(d.interval, 3);
    EXPECT_EQ(d.setting(), RepeatSetting(TaskRepeatType::days, 3));
    EXPECT_EQ(d.setting().label(), QStringLiteral("每 3 天重复"));

    // 30 days switched to months caps at 12; back to weeks keeps 12.
    d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 30), now);
    EXPECT_EQ(d.unit, RepeatUnit::day);
    EXPECT_EQ(d.interval, 30);
    d.setUnit(RepeatUnit::month);
    EXPECT_EQ(d.interval, 12);
    EXPECT_EQ(d.setting(), RepeatSetting(TaskRepeatType::month, 12));
    d.setUnit(RepeatUnit::week);
    EXPECT_EQ(d.setting(), RepeatSetting(TaskRepeatType::days, 84));

    // "不重复" proposes every 2 days, endless.
    d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::norepeat), now);
    EXPECT_EQ(d.unit, RepeatUnit::day);
    EXPECT_EQ(d.interval, 2);
    EXPECT_TRUE(d.endless);
    EXPECT_EQ(d.setting().label(), QStringLiteral("每 2 天重复"));

    // "终止于某一天" with no date picked keeps the proposed one (a month on, for a task today);
    // applyTo stores the start of its day.
    d.setEndless(false);
    EXPECT_EQ(d.endsDateText(), QStringLiteral("2025 年 4 月 4 日"));
    Task task(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 18));
    d.setting().applyTo(task);
    EXPECT_EQ(task.repeatType, TaskRepeatType::days);
    EXPECT_EQ(task.repeatPeriod, 2);
    EXPECT_EQ(task.repeatEndsTime, at(4, 4, 0));

    // Weekdays start on every 2 days but keep their end; months and years keep their unit.
    d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::weekday, 1, false, end), now);
    EXPECT_EQ(d.setting(), RepeatSetting(TaskRepeatType::days, 2, false, end));
    EXPECT_EQ(CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::month, 3), now).unit, RepeatUnit::month);
    EXPECT_EQ(CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::year, 0), now).interval, 1);
    // Every 7 days is a week, every 1 day stays days.
    EXPECT_EQ(CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 7), now).unit, RepeatUnit::week);
    EXPECT_EQ(CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 1), now).unit, RepeatUnit::day);
}

// "Never" (the end stored for an endless rule, 2099-12-31) is never offered as a date: choosing
// "终止于某一天" proposes an end a month after the task's day (after today for a task in the
// past or without a day), or one repeat after it for a rule that repeats less often; the chip
// shows it, the date sheet opens on it and "确定" keeps it. A rule's own end stays as it is.
TEST(CustomRepeatDraft, EndingAnEndlessRuleProposesAnEndNearTheTask)
{
    const DateTime now = at(3, 4, 15, 30);
    auto repeating = [](Task task, TaskRepeatType type, std::int64_t period) {
        task.repeatType = type;
        task.repeatPeriod = period;
        return task;
    };
    Task memo = deadline(at(5, 20, 9));
    memo.type = TaskType::memo;
    Task ending = repeating(deadline(at(3, 10, 18)), TaskRepeatType::days, 7);
    ending.repeatEndsTime = at(6, 30, 0);
    const struct {
        const char* name;
        Task task;
        QDate end;
    } cases[] = {
        {"weekly deadline next week", repeating(deadline(at(3, 10, 23, 59)), TaskRepeatType::days, 7), {2025, 4, 10}},
        {"daily activity today", repeating(activity(at(3, 4, 8), at(3, 4, 9)), TaskRepeatType::days, 1), {2025, 4, 4}},
        {"every 3 weeks", repeating(deadline(at(3, 10, 12)), TaskRepeatType::days, 21), {2025, 4, 10}},
        {"every 6 weeks: one repeat", repeating(deadline(at(3, 10, 12)), TaskRepeatType::days, 42), {2025, 4, 21}},
        {"monthly on the 31st", repeating(deadline(at(1, 31, 12)), TaskRepeatType::month, 1), {2025, 4, 4}},
        {"monthly, in May", repeating(deadline(at(5, 31, 12)), TaskRepeatType::month, 1), {2025, 6, 30}},
        {"every 3 months: one repeat", repeating(deadline(at(4, 15, 12)), TaskRepeatType::month, 3), {2025, 7, 15}},
        {"yearly: one repeat", repeating(deadline(at(9, 1, 8)), TaskRepeatType::year, 1), {2026, 9, 1}},
        {"workdays, over two days", repeating(activity(at(3, 20, 22), at(3, 22, 2)), TaskRepeatType::weekday, 1),
         {2025, 4, 22}},
        {"weekly, a month in the past", repeating(deadline(at(2, 1, 12)), TaskRepeatType::days, 7), {2025, 4, 4}},
        {"not repeating yet, in June", deadline(at(6, 9, 10)), {2025, 7, 9}},
        {"a memo has no day", repeating(memo, TaskRepeatType::days, 7), {2025, 4, 4}},
        {"a rule's own end", ending, {2025, 6, 30}},
    };
    for (const auto& c : cases) {
        const RepeatSetting current = RepeatSetting::fromTask(c.task);
        CustomRepeatDraft d = CustomRepeatDraft::start(current, now, repeatProposalDay(c.task));
        d.setEndless(false);
        const DateTime end = DateTime::fromDateAndTime(c.end, QTime(0, 0));
        EXPECT_EQ(d.endsDateText(), TimeHelper::chineseDate(end)) << c.name;
        EXPECT_EQ(d.endsDateSheetStart(now), end) << c.name;
        EXPECT_FALSE(d.setting().endless) << c.name;
        Task saved = c.task;
        d.setting().applyTo(saved);
        EXPECT_EQ(saved.repeatEndsTime, end) << c.name;
        // Back to "无限重复" stores "never" again; ending it again offers the same day.
        d.setEndless(true);
        saved = c.task;
        d.setting().applyTo(saved);
        EXPECT_TRUE(Task::isRepeatEndless(saved.repeatEndsTime)) << c.name;
        d.setEndless(false);
        EXPECT_EQ(d.endsDateSheetStart(now), end) << c.name;
    }

    // Without a task's day at all, the sheet alone: a month after today.
    CustomRepeatDraft alone = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 7), now);
    alone.endless = false;
    EXPECT_EQ(alone.endsDateText(), QStringLiteral("2025 年 4 月 4 日"));
    EXPECT_EQ(alone.setting().endsDate, at(4, 4, 0));
}

TEST(CustomRepeatDraft, EndDateChipAndWheel)
{
    const DateTime now = at(3, 4, 15, 30);
    CustomRepeatDraft d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 3, false, DateTime::local(1999, 12, 31)), now);
    EXPECT_EQ(d.endsDateText(), QStringLiteral("请选择日期"));
    EXPECT_EQ(d.endsDateSheetStart(now), now);
    d.endsDate = DateTime::local(2000, 1, 1);
    EXPECT_EQ(d.endsDateText(), QStringLiteral("2000 年 1 月 1 日"));
    EXPECT_EQ(d.endsDateSheetStart(now), DateTime::local(2000, 1, 1));

    // A stored period beyond the wheel shows as it is; the wheel starts on its largest value.
    d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 400), now);
    EXPECT_EQ(d.interval, 400);
    EXPECT_EQ(d.wheelStart(), 99);
    EXPECT_EQ(d.setting().period, 400);
    d = CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::month, 120), now);
    EXPECT_EQ(d.wheelStart(), 12);
    EXPECT_EQ(d.setting(), RepeatSetting(TaskRepeatType::month, 120));
    EXPECT_EQ(CustomRepeatDraft::start(RepeatSetting(TaskRepeatType::days, 35), now).wheelStart(), 5);
}

// ---- the time panel's rules ----

TEST(TaskTimeRules, PickedStartAndEnd)
{
    const DateTime now = at(3, 4, 9);
    const struct {
        const char* name;
        Task task;
        bool pickEnd;
        DateTime picked;
        TaskType type;
        DateTime start;
        DateTime end;
    } cases[] = {
        {"activity, end picked before its start", activity(at(3, 4, 14), at(3, 4, 16)), true, at(3, 4, 13),
         TaskType::deadline, at(3, 4, 13), at(3, 4, 13)},
        {"activity, end picked at its start", activity(at(3, 4, 14), at(3, 4, 16)), true, at(3, 4, 14),
         TaskType::deadline, at(3, 4, 14), at(3, 4, 14)},
        {"activity, end picked later", activity(at(3, 4, 14), at(3, 4, 16)), true, at(3, 4, 19), TaskType::fixed,
         at(3, 4, 14), at(3, 4, 19)},
        {"activity, start picked after its end", activity(at(3, 4, 14), at(3, 4, 16)), false, at(3, 4, 17),
         TaskType::fixed, at(3, 4, 17), at(3, 4, 18)},
        {"activity, start picked earlier", activity(at(3, 4, 14), at(3, 4, 16)), false, at(3, 4, 10),
         TaskType::fixed, at(3, 4, 10), at(3, 4, 16)},
        {"deadline, end picked tomorrow", deadline(at(3, 4, 23, 59)), true, at(3, 5, 18), TaskType::deadline,
         at(3, 5, 18), at(3, 5, 18)},
        {"deadline, start picked before its end", deadline(at(3, 4, 18)), false, at(3, 4, 15), TaskType::fixed,
         at(3, 4, 15), at(3, 4, 18)},
    };
    for (const auto& c : cases) {
        Task task = c.task;
        if (c.pickEnd) {
            TaskTimeRules::pickEndTime(task, c.picked, now, 30min);
        } else {
            TaskTimeRules::pickStartTime(task, c.picked);
        }
        EXPECT_EQ(task.type, c.type) << c.name;
        EXPECT_EQ(task.startTime, c.start) << c.name;
        EXPECT_EQ(task.endTime, c.end) << c.name;
    }
    EXPECT_EQ(TaskTimeRules::startSheetStart(activity(at(3, 4, 14), at(3, 4, 16))), at(3, 4, 14));
    EXPECT_EQ(TaskTimeRules::startSheetStart(deadline(at(3, 4, 18))), at(3, 4, 18));
}

TEST(TaskTimeRules, ReminderFollowsAMovedEnd)
{
    const struct {
        const char* name;
        DateTime now;
        DateTime remindAt;
        DateTime newEnd;
        DateTime expected;
    } cases[] = {
        {"moved before the reminder, the lead still ahead", at(3, 4, 9), at(3, 4, 17, 30), at(3, 4, 12), at(3, 4, 11, 30)},
        {"moved before the reminder, the lead passed", at(3, 4, 11, 45), at(3, 4, 17, 30), at(3, 4, 12), at(3, 4, 12)},
        {"moved later: the reminder still fits", at(3, 4, 9), at(3, 4, 17, 30), at(3, 4, 20), at(3, 4, 17, 30)},
        {"a reminder already past is renewed", at(3, 4, 9), at(3, 4, 8), at(3, 4, 20), at(3, 4, 19, 30)},
    };
    for (const auto& c : cases) {
        Task task = deadline(at(3, 4, 18));
        task.reminderEnabled = true;
        task.reminderTime = c.remindAt;
        TaskTimeRules::pickEndTime(task, c.newEnd, c.now, 30min);
        EXPECT_TRUE(task.reminderEnabled) << c.name;
        EXPECT_EQ(task.reminderTargetTime(), c.expected) << c.name;
    }
    // A reminder that is off stays off.
    Task off = deadline(at(3, 4, 18));
    TaskTimeRules::pickEndTime(off, at(3, 4, 12), at(3, 4, 9), 30min);
    EXPECT_FALSE(off.reminderEnabled);
    EXPECT_FALSE(off.reminderTime);
}

TEST(TaskTimeRules, TurningTheReminderOnAndPickingIt)
{
    // An activity starting in ten minutes with a 30-minute lead reminds at its start.
    const DateTime now = at(3, 4, 13, 50);
    Task soon = activity(at(3, 4, 14), at(3, 4, 16));
    EXPECT_TRUE(TaskTimeRules::prepareReminderPick(soon, now, 30min));
    EXPECT_TRUE(soon.reminderEnabled);
    EXPECT_EQ(soon.reminderTime, at(3, 4, 14));
    // Already on: the sheet opens at its time and nothing changes before.
    EXPECT_FALSE(TaskTimeRules::prepareReminderPick(soon, now, 30min));

    Task later = activity(at(3, 4, 18), at(3, 4, 20));
    TaskTimeRules::prepareReminderPick(later, now, 30min);
    EXPECT_EQ(later.reminderTime, at(3, 4, 17, 30));

    // "提醒" on a task due 23:59 today: picking 09:00 tomorrow leaves the end where it was.
    Task blank = deadline(at(3, 4, 23, 59));
    EXPECT_TRUE(TaskTimeRules::pickKind(blank, TaskType::remind));
    EXPECT_TRUE(blank.reminderEnabled);
    EXPECT_FALSE(blank.reminderTime);
    EXPECT_EQ(TaskTimeRules::_defaultLead(blank), 0min);
    EXPECT_FALSE(TaskTimeRules::prepareReminderPick(blank, now, 0min));
    TaskTimeRules::pickReminderTime(blank, at(3, 5, 9));
    EXPECT_EQ(blank.reminderTargetTime(), at(3, 5, 9));
    EXPECT_EQ(blank.endTime, at(3, 4, 23, 59));
    EXPECT_EQ(blank.startTime, at(3, 4, 23, 59));
    EXPECT_EQ(blank.type, TaskType::remind);

    // A picked time in the past or after the anchor is taken as it is.
    Task d = deadline(at(3, 4, 18));
    TaskTimeRules::pickReminderTime(d, at(3, 4, 19));
    EXPECT_EQ(d.reminderTargetTime(), at(3, 4, 19));
    TaskTimeRules::clearReminder(d);
    EXPECT_FALSE(d.reminderEnabled);
    EXPECT_FALSE(d.reminderTime);
}

TEST(TaskTimeRules, KindChoices)
{
    // A past copy shows as an activity: choosing "活动" changes nothing.
    Task legacy = activity(at(3, 3, 9), at(3, 3, 10));
    legacy.type = TaskType::fixedlegacy;
    EXPECT_FALSE(TaskTimeRules::pickKind(legacy, TaskType::fixed));
    EXPECT_EQ(legacy.type, TaskType::fixedlegacy);

    Task d = deadline(at(3, 4, 18));
    EXPECT_FALSE(TaskTimeRules::pickKind(d, TaskType::deadline));
    EXPECT_TRUE(TaskTimeRules::pickKind(d, TaskType::fixed));
    EXPECT_EQ(d.startTime, at(3, 4, 17));
    EXPECT_TRUE(TaskTimeRules::pickKind(d, TaskType::memo));
    EXPECT_EQ(d.startTime, d.endTime);
    EXPECT_FALSE(d.reminderEnabled);
}

TEST(TaskTimeRules, DefaultLeadAndReminderTime)
{
    Locator::reset();
    Task d = deadline(at(3, 4, 18));
    EXPECT_EQ(TaskTimeRules::_defaultLead(d), 30min) << "no store";
    {
        DbRun run;
        DatabaseHelper& db = run.start();
        registerStore(db);
        db.setReminderLeadMinutes(45);
        EXPECT_EQ(TaskTimeRules::_defaultLead(d), 45min);
        Task r = d;
        r.type = TaskType::remind;
        EXPECT_EQ(TaskTimeRules::_defaultLead(r), 0min);
        Locator::reset();
    }
    EXPECT_EQ(TaskTimeRules::_defaultReminderTime(d, at(3, 4, 9), 45min), at(3, 4, 17, 15));
    EXPECT_EQ(TaskTimeRules::_defaultReminderTime(d, at(3, 4, 17, 15), 45min), at(3, 4, 18)) << "not after now";
    // An activity reminds ahead of its start.
    EXPECT_EQ(TaskTimeRules::_defaultReminderTime(activity(at(3, 4, 14), at(3, 4, 16)), at(3, 4, 9), 30min),
              at(3, 4, 13, 30));
}

// ---- labels ----

TEST(TaskSheetLabels, SortAndDueLabels)
{
    const std::pair<const char*, const char*> sorts[] = {
        {"endTime", "截止时间"}, {"createdAt", "创建时间"}, {"updatedAt", "更新时间"},
        {"priority", "优先级"},  {"title", "创建时间"},     {"", "创建时间"},
    };
    for (const auto& [field, label] : sorts) {
        EXPECT_EQ(taskSortLabel(QString::fromUtf8(field)), QString::fromUtf8(label)) << field;
    }
    QStringList dues;
    for (const QString& due : TaskSheetLabels::dueOrder()) {
        dues << TaskSheetLabels::dueLabel(due);
    }
    EXPECT_EQ(dues, (QStringList{"已逾期", "今天", "明天", "未来七天", "未安排"}));
    EXPECT_EQ(TaskSheetLabels::kindHint(TaskType::fixedlegacy), TaskSheetLabels::kindHint(TaskType::fixed));
    EXPECT_EQ(TaskSheetLabels::kindHint(TaskType::memo), QStringLiteral("随手记下，不设时间、不提醒、永不逾期、不进日历"));
}

}  // namespace
