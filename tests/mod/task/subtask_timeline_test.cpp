// The detail page's step card as a function of the working copy and now: the timeline's order,
// heading and rail, the four marks, the labels, the reminder line, the plain rows' meta line and
// what "选择现有待办" offers.

#include "mod/task/subtask_timeline.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Either bound may be nullopt, so one helper makes a span, a moment with only a start or a moment
// with only an end; with both missing it equals undated().
SubTask dated(const QString& title, std::optional<DateTime> start, std::optional<DateTime> end)
{
    return SubTask(title, {}, {}, start, end);
}

SubTask undated(const QString& title)
{
    return SubTask(title, {}, {}, std::nullopt, std::nullopt);
}

// The task starts and ends at 18:00 and repeats without end. The builder tests read their expected
// results from the steps' own times, so the task's time only has to be valid.
Task withSteps(QList<SubTask> steps)
{
    Task t(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 18));
    t.subtasks = std::move(steps);
    return t;
}

// A row carries an index into the stored subtasks, not the step itself, so the rows must come from
// this same task with its list unchanged; otherwise at() would name the wrong step or run out of
// range.
QStringList titlesInOrder(const Task& task, const QList<SubtaskTimeline::Row>& rows)
{
    QStringList out;
    for (const SubtaskTimeline::Row& row : rows) {
        out << task.subtasks.at(row.index).title;
    }
    return out;
}

TEST(SubtaskTimeline, DatedStepsComeFirstByTimeThenTheUndatedOnes)
{
    // The steps are stored as 14:00, undated, 09:00, so the expected order (stored indexes 2, 0,
    // 1) cannot come from leaving the list as it is. One step has only an end and one only a
    // start, which shows that either bound can place a step in time.
    const Task task = withSteps({dated(QStringLiteral("下午"), std::nullopt, at(3, 4, 14)), undated(QStringLiteral("随时")),
                                 dated(QStringLiteral("上午"), at(3, 4, 9), std::nullopt)});
    // At 08:00 both dated steps still lie ahead, so no step is overdue or in progress here.
    const auto rows = SubtaskTimeline::_buildSubtaskTimeline(task, at(3, 4, 8), std::nullopt, 30);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(titlesInOrder(task, rows), (QStringList{QStringLiteral("上午"), QStringLiteral("下午"), QStringLiteral("随时")}));
    EXPECT_EQ(rows[0].labels.time, QStringLiteral("09:00"));
    EXPECT_EQ(rows[1].labels.time, QStringLiteral("14:00"));
    EXPECT_EQ(rows[2].labels.time, QString());
    // "行程" above 09:00 only; the rail runs from 09:00 to 14:00 and stops at the 14:00 dot.
    EXPECT_TRUE(rows[0].headingAbove);
    EXPECT_FALSE(rows[1].headingAbove);
    EXPECT_FALSE(rows[2].headingAbove);
    EXPECT_TRUE(rows[0].continues);
    EXPECT_FALSE(rows[1].continues);
    EXPECT_FALSE(rows[2].continues);
    EXPECT_TRUE(rows[0].dated);
    EXPECT_FALSE(rows[2].dated);
}

TEST(SubtaskTimeline, OnlyDatedStepsHaveNoHeading)
{
    // Stored latest first, so the sort has work to do. With no undated step to set the dated ones
    // apart from, the heading is dropped, while the rail still joins the two dots and ends at the
    // last one.
    const Task task = withSteps({dated(QStringLiteral("b"), at(3, 4, 14), std::nullopt),
                                 dated(QStringLiteral("a"), at(3, 4, 9), std::nullopt)});
    const auto rows = SubtaskTimeline::_buildSubtaskTimeline(task, at(3, 4, 8), std::nullopt, 30);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(rows[0].headingAbove);
    EXPECT_FALSE(rows[1].headingAbove);
    EXPECT_TRUE(rows[0].continues);
    EXPECT_FALSE(rows[1].continues);
}

TEST(SubtaskTimeline, ItineraryOnlyWithADatedStep)
{
    // No steps at all and only undated steps both give false. In the last line one dated step
    // among undated ones is enough, even though it has an end and no start.
    EXPECT_FALSE(SubtaskTimeline::_isItinerary(withSteps({})));
    EXPECT_FALSE(SubtaskTimeline::_isItinerary(withSteps({undated(QStringLiteral("a"))})));
    EXPECT_TRUE(SubtaskTimeline::_isItinerary(withSteps({undated(QStringLiteral("a")), dated(QStringLiteral("b"), std::nullopt, at(3, 4, 9))})));
}

TEST(SubtaskTimeline, EqualTimesKeepStoredOrder)
{
    const QList<SubTask> steps{undated(QStringLiteral("u")), dated(QStringLiteral("x"), at(3, 4, 9), std::nullopt),
                               dated(QStringLiteral("y"), std::nullopt, at(3, 4, 9)), dated(QStringLiteral("z"), at(3, 4, 8), std::nullopt)};
    // z at 08:00 leads. x and y share 09:00, one through its start and the other through its end,
    // and keep their stored order 1, 2; u is undated and goes last although it is stored first. An
    // unstable sort could swap the two equal steps.
    EXPECT_EQ(SubtaskTimeline::_timelineOrder(steps), (QList<int>{3, 1, 2, 0}));
}

// A span 09:00–11:00 read at several moments of its day: in progress from its start until just
// before its end, overdue after it, neither once ticked.
TEST(SubtaskTimeline, MarksOfASpanThroughItsDay)
{
    struct Case {
        const char* name;
        DateTime now;
        bool done;
        bool inProgress;
        bool overdue;
    };
    // The end itself belongs to neither state: at 11:00 the span is no longer in progress, and it
    // becomes overdue only once now is strictly later, as at 11:01. The start does count as in
    // progress. A tick clears both marks at whatever moment the span is read.
    const Case cases[] = {
        {"before it", at(3, 4, 8, 59), false, false, false},
        {"at its start", at(3, 4, 9), false, true, false},
        {"at 10:00", at(3, 4, 10), false, true, false},
        {"at its end", at(3, 4, 11), false, false, false},
        {"just after 11:00", at(3, 4, 11, 1), false, false, true},
        {"at 10:00, ticked", at(3, 4, 10), true, false, false},
        {"after 11:00, ticked", at(3, 4, 12), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step is rebuilt for each case, so a tick from one case cannot carry over into the
        // next.
        SubTask span = dated(QStringLiteral("上课"), at(3, 4, 9), at(3, 4, 11));
        span.done = c.done;
        // The task is a temporary that is gone before the rows are read, so the labels and flags
        // have to stand on their own without referring back into it.
        const auto rows = SubtaskTimeline::_buildSubtaskTimeline(withSteps({span}), c.now, std::nullopt, 30);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].labels.time, QStringLiteral("09:00-11:00"));
        // The date label is empty because the span falls on the same day as now; the day is named
        // only when it differs.
        EXPECT_EQ(rows[0].labels.date, QString());
        EXPECT_EQ(rows[0].inProgress, c.inProgress);
        EXPECT_EQ(rows[0].overdue, c.overdue);
    }
}

TEST(SubtaskTimeline, AMomentIsOverdueOnceItsTimeHasPassed)
{
    // A step with only a start and one with only an end are both a single moment and must follow
    // the same overdue rule.
    const SubTask start = dated(QStringLiteral("开始"), at(3, 4, 9), std::nullopt);
    const SubTask end = dated(QStringLiteral("截止"), std::nullopt, at(3, 4, 9));
    for (const SubTask& step : {start, end}) {
        // Now equals the step's time exactly, and that is not yet late; the second build, one
        // minute on, is.
        const auto before = SubtaskTimeline::_buildSubtaskTimeline(withSteps({step}), at(3, 4, 9), std::nullopt, 30);
        const auto after = SubtaskTimeline::_buildSubtaskTimeline(withSteps({step}), at(3, 4, 9, 1), std::nullopt, 30);
        EXPECT_FALSE(before[0].overdue);
        EXPECT_FALSE(before[0].inProgress) << "a moment is never in progress";
        EXPECT_TRUE(after[0].overdue);
    }
}

TEST(SubtaskTimeline, Labels)
{
    struct Case {
        const char* name;
        std::optional<DateTime> start;
        std::optional<DateTime> end;
        const char* date;
        const char* time;
    };
    // The date appears only when the step's day is not today, written as month-day without padding
    // (12-5), while hours and minutes are padded to two digits (07:05). A span shows both bounds,
    // but when the end lies before the start, as with 11:00 and 09:00, only the start is shown.
    const Case cases[] = {
        {"today, a moment", std::nullopt, at(3, 4, 7, 5), "", "07:05"},
        {"today, a span", at(3, 4, 9), at(3, 4, 11), "", "09:00-11:00"},
        {"another day", at(12, 5, 14), std::nullopt, "12-5", "14:00"},
        {"another day, a span", at(3, 7, 9), at(3, 7, 10, 30), "3-7", "09:00-10:30"},
        {"an end before its start", at(3, 5, 11), at(3, 5, 9), "3-5", "11:00"},
        {"undated", std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Now is the last minute of 4 March, so the cases from 07:05 and 09:00 that day check that
        // "today" means the same calendar day and not nearness in time.
        const SubtaskTimeline::Labels labels = SubtaskTimeline::_timelineLabels(dated(QStringLiteral("x"), c.start, c.end), at(3, 4, 23, 59));
        EXPECT_EQ(labels.date, QString::fromUtf8(c.date));
        EXPECT_EQ(labels.time, QString::fromUtf8(c.time));
    }
}

TEST(SubtaskTimeline, ReminderHints)
{
    struct Case {
        const char* name;
        std::optional<DateTime> start;
        std::optional<DateTime> end;
        std::optional<std::int64_t> ownLead;
        bool done;
        const char* text;
        bool ahead;
    };
    const DateTime now = at(3, 4, 10);
    // The reminder moment is the anchor minus the lead, where the anchor is the start or, without
    // one, the end. So 14:00 with the default 30 gives 13:30, and with its own 5 gives 13:55. A
    // negative lead counts as 0. A moment equal to now is already past: 10:30 minus 30 is 10:00,
    // which is now, so ahead is false. Ticked and undated steps give no text.
    const Case cases[] = {
        {"the default lead, ahead", at(3, 4, 14), std::nullopt, std::nullopt, false, "会在 13:30 提醒", true},
        {"its own lead, ahead", std::nullopt, at(3, 4, 14), 5, false, "会在 13:55 提醒", true},
        {"a lead of 0 reminds at the anchor", at(3, 4, 14), std::nullopt, 0, false, "会在 14:00 提醒", true},
        {"a negative lead too", at(3, 4, 14), std::nullopt, -20, false, "会在 14:00 提醒", true},
        {"the start is the anchor of a span", at(3, 4, 11), at(3, 4, 12), std::nullopt, false, "会在 10:30 提醒", true},
        {"passed, its end passed too", std::nullopt, at(3, 4, 9), std::nullopt, false, "08:30 已提醒过", false},
        {"the moment is now", at(3, 4, 10, 30), std::nullopt, std::nullopt, false, "10:00 已提醒过", false},
        {"ticked", std::nullopt, at(3, 4, 9), std::nullopt, true, "", false},
        {"undated", std::nullopt, std::nullopt, std::nullopt, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubTask step = dated(QStringLiteral("x"), c.start, c.end);
        // nullopt leaves the default lead passed to the hint in force; a value, 0 included,
        // replaces it.
        step.reminderMinutes = c.ownLead;
        step.done = c.done;
        const SubtaskTimeline::ReminderHint hint = SubtaskTimeline::_timelineReminderHint(step, now, 30);
        EXPECT_EQ(hint.text, QString::fromUtf8(c.text));
        EXPECT_EQ(hint.ahead, c.ahead);
    }
    // A `remind` task's default lead is 0: its steps remind at their anchors.
    EXPECT_EQ(SubtaskTimeline::_timelineReminderHint(dated(QStringLiteral("x"), at(3, 4, 14), std::nullopt), now, 0).text,
              QStringLiteral("会在 14:00 提醒"));
}

TEST(SubtaskTimeline, TheHighlightTintsOneRowAndAnUnknownUidNone)
{
    Task task = withSteps({dated(QStringLiteral("a"), at(3, 4, 9), std::nullopt), dated(QStringLiteral("b"), at(3, 4, 10), std::nullopt),
                           undated(QStringLiteral("c"))});
    // The highlight is matched by uid and not by position, so expecting a single tint relies on
    // the three steps having different uids.
    const QString uid = task.subtasks[1].uid;
    const auto marked = SubtaskTimeline::_buildSubtaskTimeline(task, at(3, 4, 8), uid, 30);
    QList<bool> tints;
    for (const auto& row : marked) {
        tints << row.highlighted;
    }
    EXPECT_EQ(tints, (QList<bool>{false, true, false}));
    // An unknown uid and no uid at all must act alike: the timeline is still built, with no row
    // tinted.
    for (const std::optional<QString>& none : {std::optional<QString>(QStringLiteral("no-such-step")), std::optional<QString>()}) {
        for (const auto& row : SubtaskTimeline::_buildSubtaskTimeline(task, at(3, 4, 8), none, 30)) {
            EXPECT_FALSE(row.highlighted);
        }
    }
}

TEST(SubtaskTimeline, PlainRowMeta)
{
    SubTask step = undated(QStringLiteral("x"));
    // A fresh step has nothing to report, so its default priority must add no word to the line.
    EXPECT_EQ(SubtaskTimeline::_subtaskMeta(step), QString());
    step.priority = TaskPriority::urgent;
    step.tags = {QStringLiteral("作业"), QStringLiteral("线代")};
    step.attachments = {TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/x/a.pdf"), 3),
                        TaskAttachment::make(QStringLiteral("b.pdf"), QStringLiteral("/x/b.pdf"), 3)};
    step.location = QStringLiteral("图书馆");
    // The parts come in a fixed order: priority, tags joined by a slash, the number of
    // attachments, then the location. After the clearing below, the line holds just two parts, so
    // an empty part leaves no separator behind.
    EXPECT_EQ(SubtaskTimeline::_subtaskMeta(step), QStringLiteral("紧急 · 作业/线代 · 附件 2 · 图书馆"));
    step.priority = TaskPriority::low;
    step.tags.clear();
    step.attachments.clear();
    EXPECT_EQ(SubtaskTimeline::_subtaskMeta(step), QStringLiteral("低 · 图书馆"));
}

TEST(SubtaskTimeline, HeaderCountAndTheWarningOfAnActivityThatIsOver)
{
    ManualClock clock(at(3, 4, 17));
    // Unlike the builder, these two functions take no now, so the time they judge by comes from
    // the installed clock. It has to be uninstalled before this local object goes out of scope.
    Clock::install(&clock);
    Task task(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 16));
    task.type = TaskType::fixed;
    // A task without steps gives an empty text and not "0/0".
    EXPECT_EQ(SubtaskTimeline::countText(task), QString());
    task.subtasks = {undated(QStringLiteral("a")), undated(QStringLiteral("b")), undated(QStringLiteral("c"))};
    task.subtasks[0].done = true;
    EXPECT_EQ(SubtaskTimeline::countText(task), QStringLiteral("1/3"));
    EXPECT_EQ(SubtaskTimeline::unfinishedWarning(task), QString()) << "not over yet";
    // One minute past the activity's end at 18:00. Of three steps one is ticked, so the warning
    // counts 3 - 1 = 2.
    clock.set(at(3, 4, 18, 1));
    EXPECT_EQ(SubtaskTimeline::unfinishedWarning(task), QStringLiteral("活动已结束，还有 2 个子待办没做完"));
    // The clock stays at 18:01 and the steps stay open, so the type is what silences the warning.
    // The start is moved to the end to give the task the shape of a deadline.
    task.type = TaskType::deadline;
    task.startTime = task.endTime;
    EXPECT_EQ(SubtaskTimeline::unfinishedWarning(task), QString()) << "only activities";
    Clock::install(nullptr);
}

TEST(SubtaskTimeline, ExistingTaskCandidates)
{
    // Start and end are equal, so each task has one time to be sorted by, and the fixed uid lets
    // the result be compared by name.
    auto task = [](const char* uid, const DateTime& end) {
        Task t(end, Task::endlessRepeatEnd(), end);
        t.uid = QString::fromLatin1(uid);
        return t;
    };
    // Six tasks go in and three come out: "self" is the task being edited, "gone" is deleted below
    // and "copy" gets the type fixedlegacy. The rest are sorted by time, so "early" on 2 March
    // moves ahead of "late", and "late" and "same", both on 9 March, keep their given order.
    std::vector<Task> tasks{task("self", at(3, 1, 9)), task("late", at(3, 9, 9)), task("early", at(3, 2, 9)),
                            task("gone", at(3, 3, 9)), task("copy", at(3, 3, 9)), task("same", at(3, 9, 9))};
    tasks[3].status = TaskStatus::deleted;
    tasks[4].type = TaskType::fixedlegacy;
    QStringList uids;
    for (const Task& t : SubtaskTimeline::existingTaskCandidates(tasks, QStringLiteral("self"))) {
        uids << t.uid;
    }
    EXPECT_EQ(uids, (QStringList{QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("same")}));
    // Only the task itself and deleted tasks: nothing to offer.
    const std::vector<Task> none{tasks[0], tasks[3]};
    EXPECT_TRUE(SubtaskTimeline::existingTaskCandidates(none, QStringLiteral("self")).empty());
}

}  // namespace
