// The new-task page's rules on a fixed clock: the opening default time, the quick dates and
// their chips (also on the days the clocks change, under the matrix's European zone), the time
// summary, the course and step labels, the AI helper's source text, saving, and the attachment
// rename.

#include "mod/task/attachment_rename.h"
#include "mod/task/task_create_rules.h"
#include "mod/task/task_time_rules.h"
#include "utils/clock.h"
#include "utils/time_helper.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace std::chrono_literals;
using TaskCreateRules::QuickDate;

namespace {

// Hour and minute default to zero, so the three-argument form means midnight, which is the form
// the repeat end times below are compared with.
DateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return DateTime::local(year, month, day, hour, minute);
}

// Runs each test against a manual clock instead of the system one, so code that asks Clock::now()
// and code handed clock.current() see the same instant. Tests outside this fixture use fixed dates
// and need no installed clock.
class TaskCreateRulesTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    // The installed pointer refers to a member of this fixture, so it has to be withdrawn before
    // the fixture is destroyed, or Clock would keep a dangling pointer.
    void TearDown() override { Clock::install(nullptr); }

    // A blank draft as the openers make it, at the clock's minute.
    Task blank() const
    {
        Task task{DateTime(), DateTime(), DateTime()};
        task.reset();
        return task;
    }
    // A draft with the page's opening defaults applied.
    Task opened(Task task) const
    {
        // The rule edits the task in place. Since the parameter is taken by value, the caller's
        // draft stays as it was and the changed copy is returned.
        TaskCreateRules::openingDefaultTime(task, Clock::now());
        return task;
    }

    // Tuesday 4 March 2025, 10:00, is "now" unless a test moves it. GoogleTest builds a new
    // fixture for every test, so set() and advance() do not carry over.
    ManualClock clock{local(2025, 3, 4, 10, 0)};
};

// Gates the one expectation that is true only in a zone where 26 October 2025 lasts 25 hours.
bool inBerlin()
{
    return QTimeZone::systemTimeZoneId() == "Europe/Berlin";
}

TEST_F(TaskCreateRulesTest, BlankDraftAtTenIsADeadlineTodayAt2359)
{
    const Task task = opened(blank());
    // The default is 23:59 on the clock's day. A deadline has no length, so start and end share
    // this mark, while the repeat end is that day's midnight.
    const DateTime mark = local(2025, 3, 4, 23, 59);
    EXPECT_EQ(task.type, TaskType::deadline);
    EXPECT_EQ(task.endTime, mark);
    EXPECT_EQ(task.startTime, mark);
    EXPECT_EQ(task.repeatEndsTime, local(2025, 3, 4));
    EXPECT_EQ(TaskCreateRules::selectedQuickDate(task, clock.current()), QuickDate::today);
    // Checked once through the shared formatter and once as literal text: the first ties the
    // summary to TimeHelper, the second also catches a change in the formatter itself.
    EXPECT_EQ(TaskCreateRules::_timeSummary(task), QStringLiteral("截止 ") + TimeHelper::chineseDateTime(mark));
    EXPECT_EQ(TaskCreateRules::_timeSummary(task), QStringLiteral("截止 2025 年 3 月 4 日 23:59"));
}

TEST_F(TaskCreateRulesTest, ChoosingAKindOnABlankDraft)
{
    struct Case {
        TaskType kind;
        DateTime start;
        bool reminder;
        const char* summary;
    };
    const DateTime mark = local(2025, 3, 4, 23, 59);
    // Picking a kind leaves the end at 23:59. An activity needs a length, so its start goes back
    // one hour, 23:59 to 22:59; the other two keep start equal to end. A remind task switches the
    // reminder on, and a memo has no time summary at all.
    const Case cases[] = {
        {TaskType::fixed, local(2025, 3, 4, 22, 59), false,
         "2025 年 3 月 4 日 22:59 开始 · 2025 年 3 月 4 日 23:59 结束"},
        {TaskType::remind, mark, true, "2025 年 3 月 4 日 23:59 提醒"},
        {TaskType::memo, mark, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Task task = opened(blank());
        // A refused kind ends the whole test here, since the expectations below would only
        // describe an unchanged draft.
        ASSERT_TRUE(TaskTimeRules::pickKind(task, c.kind));
        EXPECT_EQ(task.startTime, c.start);
        EXPECT_EQ(task.endTime, mark);
        EXPECT_EQ(task.reminderEnabled, c.reminder);
        EXPECT_EQ(TaskCreateRules::_timeSummary(task), QString::fromUtf8(c.summary));
    }
    // A reminder turned on by "提醒" stays on as an activity, and the summary shows it.
    Task task = opened(blank());
    // The order matters: the first pick turns the reminder on, the second moves the start to
    // 22:59. The reminder in the summary then reads 22:59, so it follows the new start and not the
    // 23:59 end it was switched on with.
    TaskTimeRules::pickKind(task, TaskType::remind);
    TaskTimeRules::pickKind(task, TaskType::fixed);
    EXPECT_TRUE(task.reminderEnabled);
    EXPECT_EQ(TaskCreateRules::_timeSummary(task),
              QStringLiteral("2025 年 3 月 4 日 22:59 开始 · 2025 年 3 月 4 日 23:59 结束 · 提醒 2025 年 3 月 4 日 22:59"));
}

TEST_F(TaskCreateRulesTest, OpeningMovesOnlyUntitledDraftsEndingBeforeTonight)
{
    struct Case {
        const char* name;
        DateTime end;
        // The draft's title, unlike the field of the same name in the table above, which holds the
        // expected time summary.
        const char* summary;
        DateTime expectedEnd;
    };
    const DateTime mark = local(2025, 3, 4, 23, 59);
    // A draft moves to tonight 23:59 when its title is empty and its end lies before that mark,
    // even if the end is earlier on the same day (08:00). A title protects a past end, and an end
    // on a later day is left alone.
    const Case cases[] = {
        {"past day, no title", local(2025, 3, 1, 23, 59), "", mark},
        {"earlier today, no title", local(2025, 3, 4, 8, 0), "", mark},
        {"past day with a title", local(2025, 3, 1, 9, 0), "交材料", local(2025, 3, 1, 9, 0)},
        {"tonight 23:59", mark, "", mark},
        {"a later day", local(2025, 3, 9, 8, 30), "", local(2025, 3, 9, 8, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task draft = blank();
        draft.endTime = c.end;
        draft.startTime = c.end;
        // Keeps the draft consistent, with the repeat end at midnight of the end's day, so the
        // same expectation fits both the moved and the unmoved rows.
        draft.repeatEndsTime = c.end.startOfDay();
        draft.summary = QString::fromUtf8(c.summary);
        const Task task = opened(draft);
        EXPECT_EQ(task.endTime, c.expectedEnd);
        EXPECT_EQ(task.startTime, c.expectedEnd);
        EXPECT_EQ(task.repeatEndsTime, c.expectedEnd.startOfDay());
    }
}

TEST_F(TaskCreateRulesTest, QuickDatesKeepALengthAndTheRepeatEndRule)
{
    struct Case {
        const char* name;
        TaskType kind;
        bool repeating;
        bool tomorrow;
        DateTime start;
        DateTime end;
        DateTime repeatEnd;
        QuickDate chip;
    };
    const DateTime keptEnd = local(2025, 6, 30);
    // A quick date puts the end at 23:59 of the chosen day and shifts the start by the task's
    // length: 14:00 to 16:00 is two hours, so the start becomes 21:59. The repeat end follows to
    // that day's midnight unless the task repeats, in which case 30 June stays.
    const Case cases[] = {
        {"activity, tomorrow", TaskType::fixed, false, true, local(2025, 3, 5, 21, 59), local(2025, 3, 5, 23, 59),
         local(2025, 3, 5), QuickDate::tomorrow},
        {"deadline, tomorrow", TaskType::deadline, false, true, local(2025, 3, 5, 23, 59), local(2025, 3, 5, 23, 59),
         local(2025, 3, 5), QuickDate::tomorrow},
        {"repeating activity, tomorrow", TaskType::fixed, true, true, local(2025, 3, 5, 21, 59),
         local(2025, 3, 5, 23, 59), keptEnd, QuickDate::tomorrow},
        {"activity, today", TaskType::fixed, false, false, local(2025, 3, 4, 21, 59), local(2025, 3, 4, 23, 59),
         local(2025, 3, 4), QuickDate::today},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes end, repeat end, start, in that order. Only the activity rows get
        // a two-hour length; the deadline starts and ends at 16:00. All rows begin with the 30
        // June repeat end, so the non-repeating ones show that it is replaced.
        Task task(local(2025, 3, 8, 16), keptEnd, local(2025, 3, 8, c.kind == TaskType::fixed ? 14 : 16));
        task.type = c.kind;
        if (c.repeating) {
            task.repeatType = TaskRepeatType::days;
            task.repeatPeriod = 7;
        }
        // 8 March is neither today nor tomorrow seen from 4 March, so no quick chip matches before
        // the date is applied.
        EXPECT_EQ(TaskCreateRules::selectedQuickDate(task, clock.current()), QuickDate::other);
        const QDate day =
            c.tomorrow ? TaskCreateRules::tomorrow(clock.current()) : TaskCreateRules::today(clock.current());
        TaskCreateRules::_applyQuickDate(task, day);
        EXPECT_EQ(task.startTime, c.start);
        EXPECT_EQ(task.endTime, c.end);
        EXPECT_EQ(task.repeatEndsTime, c.repeatEnd);
        EXPECT_EQ(TaskCreateRules::selectedQuickDate(task, clock.current()), c.chip);
    }
}

// "明天" is the next calendar day, also on the days the clocks change: on the day they go back
// (Europe/Berlin, 26 October 2025, 25 hours) today's midnight plus 24 hours is 23:00 of that
// same day. Both sides of each change are checked; under Shanghai these are ordinary days.
TEST_F(TaskCreateRulesTest, TomorrowAroundDaylightSavingChanges)
{
    struct Case {
        const char* name;
        DateTime now;
        QDate tomorrow;
    };
    const Case cases[] = {
        {"day before the clocks go back", local(2025, 10, 25, 10), QDate(2025, 10, 26)},
        {"day the clocks go back", local(2025, 10, 26, 10), QDate(2025, 10, 27)},
        {"day the clocks go back, late", local(2025, 10, 26, 23, 30), QDate(2025, 10, 27)},
        {"day before the clocks go forward", local(2025, 3, 29, 10), QDate(2025, 3, 30)},
        {"day the clocks go forward", local(2025, 3, 30, 10), QDate(2025, 3, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rules below are given c.now directly, but opened() reads the installed clock, so it
        // has to stand at the same instant for the deadline part.
        clock.set(c.now);
        // Both rows dated 26 October reach this check; the zone test is needed because elsewhere
        // midnight plus 24 hours is normally the next day.
        if (inBerlin() && c.now.date() == QDate(2025, 10, 26)) {
            // The fault this guards against.
            EXPECT_EQ((c.now.startOfDay() + 24h).date(), c.now.date());
        }
        EXPECT_EQ(TaskCreateRules::tomorrow(c.now), c.tomorrow);

        // Starts three days out, past the clock change and matching no chip, with a length of two
        // hours. For 25 October 10:00 that is 28 October 08:00 to 10:00, which becomes 26 October
        // 21:59 to 23:59.
        Task activity(c.now.addDays(3), c.now.addDays(3).startOfDay(), c.now.addDays(3) - 2h);
        activity.type = TaskType::fixed;
        TaskCreateRules::_applyQuickDate(activity, TaskCreateRules::tomorrow(c.now));
        EXPECT_EQ(activity.endTime, DateTime::fromDateAndTime(c.tomorrow, QTime(23, 59)));
        EXPECT_EQ(activity.startTime, DateTime::fromDateAndTime(c.tomorrow, QTime(21, 59)));
        EXPECT_EQ(activity.repeatEndsTime.date(), c.tomorrow);
        // The date alone would also match a repeat end at some other hour, so this pins it to the
        // start of its day.
        EXPECT_EQ(activity.repeatEndsTime, activity.repeatEndsTime.startOfDay());
        EXPECT_EQ(TaskCreateRules::selectedQuickDate(activity, c.now), QuickDate::tomorrow);

        // Even at 23:30 the 23:59 mark is still ahead, so a fresh draft belongs to today.
        Task deadline = opened(blank());
        EXPECT_EQ(TaskCreateRules::selectedQuickDate(deadline, c.now), QuickDate::today);
        TaskCreateRules::_applyQuickDate(deadline, TaskCreateRules::tomorrow(c.now));
        EXPECT_EQ(deadline.endTime, DateTime::fromDateAndTime(c.tomorrow, QTime(23, 59)));
        EXPECT_EQ(deadline.startTime, deadline.endTime);
        EXPECT_EQ(TaskCreateRules::selectedQuickDate(deadline, c.now), QuickDate::tomorrow);
    }
}

TEST_F(TaskCreateRulesTest, TimeSummaries)
{
    // The summary joins start, end, repeat and reminder in that order. A repeat of 7 days reads as
    // weekly, and the endless repeat end adds no text.
    Task weekly(local(2025, 3, 4, 16), Task::endlessRepeatEnd(), local(2025, 3, 4, 14));
    weekly.type = TaskType::fixed;
    weekly.repeatType = TaskRepeatType::days;
    weekly.repeatPeriod = 7;
    weekly.reminderEnabled = true;
    weekly.reminderTime = local(2025, 3, 4, 13, 30);
    EXPECT_EQ(TaskCreateRules::_timeSummary(weekly),
              QStringLiteral("2025 年 3 月 4 日 14:00 开始 · 2025 年 3 月 4 日 16:00 结束 · 每周重复 · 提醒 2025 年 3 月 4 日 13:30"));

    // An activity without a range starts at its end; a past copy reads like an activity.
    Task moment = weekly;
    // With equal start and end the two time parts collapse into a single "开始" part.
    moment.startTime = moment.endTime;
    moment.repeatType = TaskRepeatType::norepeat;
    moment.reminderEnabled = false;
    EXPECT_EQ(TaskCreateRules::_timeSummary(moment), QStringLiteral("2025 年 3 月 4 日 16:00 开始"));
    moment.type = TaskType::fixedlegacy;
    EXPECT_EQ(TaskCreateRules::_timeSummary(moment), QStringLiteral("2025 年 3 月 4 日 16:00 开始"));

    // A remind task shows its end, even after an explicit reminder time was picked, and no
    // reminder part.
    Task remind(local(2025, 3, 4, 16), local(2025, 3, 4), local(2025, 3, 4, 16));
    remind.type = TaskType::remind;
    remind.reminderEnabled = true;
    remind.reminderTime = local(2025, 3, 4, 15);
    // Repeating on weekdays is a repeat type of its own with its own wording, whereas the weekly
    // case above is a day repeat with period 7.
    remind.repeatType = TaskRepeatType::weekday;
    EXPECT_EQ(TaskCreateRules::_timeSummary(remind), QStringLiteral("2025 年 3 月 4 日 16:00 提醒 · 每周工作日"));
}

TEST(TaskCreateLabelsTest, CourseLabel)
{
    // The key k1 appears twice on purpose: the first entry gives the label, so "重名" must not show.
    // A missing or empty key reads as unspecified, while a key that is not in the list reads as
    // gone from the timetable, also when the list is empty.
    const QList<CourseChoice> choices{{QStringLiteral("k1"), QStringLiteral("线性代数")},
                                      {QStringLiteral("k2"), QStringLiteral("大学物理")},
                                      {QStringLiteral("k1"), QStringLiteral("重名")}};
    EXPECT_EQ(TaskCreateRules::_courseLabel(std::nullopt, choices), QStringLiteral("未指定"));
    EXPECT_EQ(TaskCreateRules::_courseLabel(QString(), choices), QStringLiteral("未指定"));
    EXPECT_EQ(TaskCreateRules::_courseLabel(QStringLiteral("k1"), choices), QStringLiteral("线性代数"));
    EXPECT_EQ(TaskCreateRules::_courseLabel(QStringLiteral("k9"), choices), QStringLiteral("已不在课表里"));
    EXPECT_EQ(TaskCreateRules::_courseLabel(QStringLiteral("k9"), {}), QStringLiteral("已不在课表里"));
}

TEST(TaskCreateLabelsTest, StepTimesAndMoves)
{
    struct Case {
        const char* name;
        std::optional<DateTime> start;
        std::optional<DateTime> end;
        const char* label;
        std::optional<DateTime> movedStart;
        DateTime movedEnd;
    };
    const DateTime picked = DateTime::local(2025, 3, 4, 14, 0);
    // A proper span keeps its length when moved: 09:00 to 10:30 is 90 minutes, so picking 14:00
    // gives 14:00 to 15:30. The other rows end up with no start and the picked time as end,
    // including a start-only step and one whose start lies after its end. The latter is labelled
    // by its start alone.
    const Case cases[] = {
        {"span", DateTime::local(2025, 3, 4, 9), DateTime::local(2025, 3, 4, 10, 30), "09:00-10:30", picked,
         DateTime::local(2025, 3, 4, 15, 30)},
        {"end only", std::nullopt, DateTime::local(2025, 3, 4, 9, 5), "09:05", std::nullopt, picked},
        {"start only", DateTime::local(2025, 3, 4, 7, 5), std::nullopt, "07:05", std::nullopt, picked},
        {"start after end", DateTime::local(2025, 3, 4, 11), DateTime::local(2025, 3, 4, 10), "11:00", std::nullopt,
         picked},
        {"no time", std::nullopt, std::nullopt, "", std::nullopt, picked},
    };
    // Its end, 6 March 18:00, is the last fallback for the sheet when a step has no time of its
    // own.
    Task task(DateTime::local(2025, 3, 6, 18), DateTime::local(2025, 3, 6), DateTime::local(2025, 3, 6, 18));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubTask step(QStringLiteral("取快递"), {}, {}, c.start, c.end);
        EXPECT_EQ(TaskCreateRules::_subtaskTimeLabel(step), QString::fromUtf8(c.label));
        // The sheet opens at the step's start, else its end, else the task's end. This has to be
        // checked before the move below, which rewrites the step's times.
        EXPECT_EQ(TaskCreateRules::subtaskSheetStart(step, task), c.start.value_or(c.end.value_or(task.endTime)));
        TaskCreateRules::moveSubtaskTime(step, picked);
        EXPECT_EQ(step.startTime, c.movedStart);
        EXPECT_EQ(step.endTime, c.movedEnd);
    }
    // The note is passed before the location, but the detail line shows the location first.
    // Clearing one part also drops the separator.
    SubTask step(QString(), QStringLiteral("带学生证"), QStringLiteral("东门"), std::nullopt, std::nullopt);
    EXPECT_EQ(TaskCreateRules::subtaskDetail(step), QStringLiteral("东门 · 带学生证"));
    step.location.clear();
    EXPECT_EQ(TaskCreateRules::subtaskDetail(step), QStringLiteral("带学生证"));
}

TEST(TaskCreateLabelsTest, AiSourceTextByTitleLength)
{
    const QString description = QStringLiteral("  下周三前交实验报告  ");
    const QString twentyFive = QString(25, QChar(u'写'));
    const QString twentySix = QString(26, QChar(u'写'));
    // The limit lies between 25 and 26: up to 25 units the description is the source, from 26 the
    // title is. The description comes back with its outer blanks intact.
    EXPECT_EQ(TaskCreateRules::aiSourceText(twentyFive, description), description);
    EXPECT_EQ(TaskCreateRules::aiSourceText(twentySix, description), twentySix);
    // Blanks around the title do not count; the title goes trimmed.
    EXPECT_EQ(TaskCreateRules::aiSourceText(QStringLiteral("  ") + twentyFive + QStringLiteral("  "), description),
              description);
    EXPECT_EQ(TaskCreateRules::aiSourceText(QStringLiteral(" ") + twentySix, QString()), twentySix);
    // Counted in UTF-16 units: 13 characters outside the basic plane are 26 units.
    QString astral;
    // Each of these characters is a surrogate pair, so 13 of them reach 26 and the title wins.
    // Cutting to 24 units leaves 12 whole characters, below the limit, and no split pair.
    for (int i = 0; i < 13; ++i) {
        astral += QString::fromUcs4(U"\U0001F4DA", 1);
    }
    EXPECT_EQ(TaskCreateRules::aiSourceText(astral, description), astral);
    EXPECT_EQ(TaskCreateRules::aiSourceText(astral.left(24), description), description);

    // No notes give an empty text without the heading; otherwise the heading and a blank line come
    // first, then one note per line.
    EXPECT_EQ(TaskCreateRules::aiNotesText({}), QString());
    EXPECT_EQ(TaskCreateRules::aiNotesText({QStringLiteral("时间改成了明天"), QStringLiteral("标签换成了已有的")}),
              QStringLiteral("已填入，但有几处我替你改了：\n\n时间改成了明天\n标签换成了已有的"));
}

TEST_F(TaskCreateRulesTest, SavingTrimsTheTitleAndSetsTheStatus)
{
    EXPECT_FALSE(TaskCreateRules::_canCreate(QString()));
    // U+3000 is the ideographic space, which Chinese input methods produce; it counts as blank
    // just like tabs and newlines.
    EXPECT_FALSE(TaskCreateRules::_canCreate(QStringLiteral(" \t\n\u3000")));
    EXPECT_TRUE(TaskCreateRules::_canCreate(QStringLiteral(" a ")));

    Task task = opened(blank());
    // A draft carries the deleted status until it is saved, so the running status below must come
    // from finishSave.
    ASSERT_EQ(task.status, TaskStatus::deleted);
    // Trims the title only; the description keeps its blanks and line break.
    TaskCreateRules::finishSave(task, QStringLiteral("  交报告 "), QStringLiteral("  第三章 \n"), clock.current());
    EXPECT_EQ(task.summary, QStringLiteral("交报告"));
    EXPECT_EQ(task.description, QStringLiteral("  第三章 \n"));
    EXPECT_EQ(task.status, TaskStatus::running);
    EXPECT_EQ(task.createdAt, clock.current());
    EXPECT_EQ(task.updatedAt, clock.current());

    // A deadline already passed saves as failed; a kept creation time stays.
    Task passed = blank();
    passed.summary = QStringLiteral("补交");
    passed.endTime = passed.startTime = local(2025, 3, 1, 12);
    passed.createdAt = local(2025, 2, 1);
    // Moves the clock to 10:05 so that the update time can be told apart from the fixture's
    // starting time.
    clock.advance(5min);
    TaskCreateRules::finishSave(passed, passed.summary, QString(), clock.current());
    EXPECT_EQ(passed.status, TaskStatus::failed);
    EXPECT_EQ(passed.createdAt, local(2025, 2, 1));
    EXPECT_EQ(passed.updatedAt, local(2025, 3, 4, 10, 5));

    // A deadline with a range becomes an activity; an activity without one a deadline.
    Task ranged = opened(blank());
    // Gives the draft a length, 22:59 to 23:59, while its type still says deadline; saving settles
    // the type by whether start and end differ.
    ranged.startTime = ranged.endTime - 1h;
    TaskCreateRules::finishSave(ranged, QStringLiteral("x"), QString(), clock.current());
    EXPECT_EQ(ranged.type, TaskType::fixed);
    Task flat = opened(blank());
    flat.type = TaskType::fixed;
    TaskCreateRules::finishSave(flat, QStringLiteral("x"), QString(), clock.current());
    EXPECT_EQ(flat.type, TaskType::deadline);
}

TEST(TaskCreateLabelsTest, RemoveFirstTag)
{
    Task task{DateTime(), DateTime(), DateTime()};
    // The repeated tag shows that one call removes a single occurrence, the first, and keeps the
    // order of the rest. The return value tells whether the tag was found.
    task.tags = {QStringLiteral("作业"), QStringLiteral("线代"), QStringLiteral("作业")};
    EXPECT_TRUE(TaskCreateRules::removeFirstTag(task, QStringLiteral("作业")));
    EXPECT_EQ(task.tags, (QStringList{QStringLiteral("线代"), QStringLiteral("作业")}));
    EXPECT_FALSE(TaskCreateRules::removeFirstTag(task, QStringLiteral("考试")));
}

TEST(AttachmentRenameTest, KeepsTheSuffix)
{
    struct Case {
        const char* name;
        const char* base;
        const char* suffix;
        const char* typed;
        // Empty means there is nothing to rename: the typed name is blank, or equals the current
        // base once trimmed.
        std::optional<const char*> renamed;
    };
    // The suffix starts at the last dot, dot included, and keeps its case. A dot at the very
    // beginning does not start one, so ".bashrc" is all base and "profile" replaces it whole,
    // while "a." has the suffix "." and becomes "b.".
    const Case cases[] = {
        {"report.final.pdf", "report.final", ".pdf", "notes", "notes.pdf"},
        {"report.final.pdf", "report.final", ".pdf", "  notes  ", "notes.pdf"},
        {"report.final.pdf", "report.final", ".pdf", "   ", std::nullopt},
        {"report.final.pdf", "report.final", ".pdf", "", std::nullopt},
        {"report.final.pdf", "report.final", ".pdf", "report.final", std::nullopt},
        {"report.final.pdf", "report.final", ".pdf", " report.final ", std::nullopt},
        {".bashrc", ".bashrc", "", "profile", "profile"},
        {"README", "README", "", "读我", "读我"},
        {"a.", "a", ".", "b", "b."},
        {"照片.JPG", "照片", ".JPG", "宿舍", "宿舍.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ← '" + c.typed + "'");
        const QString name = QString::fromUtf8(c.name);
        const AttachmentNameParts parts = splitAttachmentName(name);
        EXPECT_EQ(parts.base, QString::fromUtf8(c.base));
        EXPECT_EQ(parts.suffix, QString::fromUtf8(c.suffix));
        const std::optional<QString> renamed = renamedAttachmentName(name, QString::fromUtf8(c.typed));
        // Stops on a mismatch, because the dereference of c.renamed below relies on both optionals
        // being filled together.
        ASSERT_EQ(renamed.has_value(), c.renamed.has_value());
        if (renamed) {
            EXPECT_EQ(*renamed, QString::fromUtf8(*c.renamed));
        }
    }
}

}  // namespace
