// The task record: construction, copies, reset, kind changes, steps and derived values.

#include "model/sub_task.h"
#include "model/task.h"
#include "utils/clock.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds small tasks and steps in memory, changes them through their own methods and compares the
// fields that result. The fixture's at() supplies most of the tasks. Its manual clock stands
// still, so whatever depends on the current time, such as a reset draft, a step turned into a task
// or the overdue check, has an exact expected value. The clock is a member, so TearDown must
// uninstall it before the fixture is destroyed. The enum test at the end needs no clock.
class TaskRecordTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&m_clock); }
    void TearDown() override { Clock::install(nullptr); }

    // Takes start before end, the reverse of the constructor's order. The repeat end is set to
    // midnight of the end's day.
    static Task at(DateTime start, DateTime end, TaskType type = TaskType::deadline)
    {
        Task t(end, end.startOfDay(), start);
        t.type = type;
        return t;
    }

    // QUuid also parses text in braces, so the brace needs its own check. Text that can't be
    // parsed gives a null QUuid and fails the first one.
    static bool isUuidV4(const QString& text)
    {
        const QUuid u(text);
        return !u.isNull() && u.version() == QUuid::Random && !text.startsWith(QLatin1Char('{'));
    }

    // Seconds and fractions are deliberately not zero, so that cutting to the minute (10:41) can
    // be told from keeping the full time and from rounding up to 10:42.
    ManualClock m_clock{DateTime::local(2024, 3, 5, 10, 41, 59, 900, 250)};
};

TEST_F(TaskRecordTest, NewTaskHasPlaceholderUidAndDefaults)
{
    const Task t(DateTime::local(2024, 3, 5, 12), DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 5, 12));
    // The constructor makes no unique id. Until genUid() or reset() runs, new tasks share this
    // placeholder.
    EXPECT_EQ(t.uid, "114514");
    EXPECT_EQ(t.status, TaskStatus::running);
    EXPECT_EQ(t.type, TaskType::deadline);
    EXPECT_EQ(t.repeatType, TaskRepeatType::norepeat);
    EXPECT_EQ(t.repeatPeriod, 1);
    EXPECT_EQ(t.priority, TaskPriority::normal);
    EXPECT_EQ(t.timeSpent, 0us);
    EXPECT_FALSE(t.fromUid || t.reminderTime || t.createdAt || t.updatedAt || t.courseId);
    EXPECT_TRUE(t.subtasks.isEmpty() && t.attachments.isEmpty() && t.comments.isEmpty() && t.tags.isEmpty());
}

TEST_F(TaskRecordTest, ResetMakesBlankDraftAtTheMinute)
{
    // Starts from values that differ from a blank draft, so that each check below proves a field
    // was really cleared or replaced.
    Task t = at(DateTime::local(2020, 1, 1, 8), DateTime::local(2020, 1, 1, 9), TaskType::fixed);
    t.summary = QStringLiteral("旧");
    t.tags = {QStringLiteral("作业")};
    t.courseId = QStringLiteral("c1");
    t.fromUid = QStringLiteral("x");
    t.reminderEnabled = true;
    t.subtasks.append(SubTask(QStringLiteral("s"), {}, {}, std::nullopt, std::nullopt));
    t.reset();

    EXPECT_TRUE(isUuidV4(t.uid)) << t.uid.toStdString();
    // A blank draft carries the status deleted, not the running that the constructor gives.
    EXPECT_EQ(t.status, TaskStatus::deleted);
    // The seconds are dropped, not rounded: 10:41:59.900250 becomes 10:41. createdAt and updatedAt
    // keep the full time of the clock.
    EXPECT_EQ(t.endTime, DateTime::local(2024, 3, 5, 10, 41));
    EXPECT_EQ(t.startTime, t.endTime);
    EXPECT_EQ(t.repeatEndsTime, DateTime::local(2024, 3, 5));
    EXPECT_EQ(t.type, TaskType::deadline);
    EXPECT_EQ(t.repeatType, TaskRepeatType::norepeat);
    EXPECT_EQ(t.createdAt, m_clock.current());
    EXPECT_EQ(t.updatedAt, m_clock.current());
    EXPECT_TRUE(t.summary.isEmpty() && t.tags.isEmpty() && t.subtasks.isEmpty());
    EXPECT_FALSE(t.courseId || t.fromUid || t.reminderEnabled);

    const QString first = t.uid;
    t.reset();
    EXPECT_NE(t.uid, first);
}

TEST_F(TaskRecordTest, ApplyKindMovesStartAndReminder)
{
    const DateTime three = DateTime::local(2024, 3, 5, 15);
    // Start and end are equal, so turning this into an activity has to invent a span. The start
    // moves back one hour, to 14:00, and the end stays.
    Task t = at(three, three);
    t.applyKind(TaskType::fixed);
    EXPECT_EQ(t.startTime, DateTime::local(2024, 3, 5, 14));
    EXPECT_EQ(t.endTime, three);
    EXPECT_EQ(t.type, TaskType::fixed);
    t.applyKind(TaskType::fixed);  // already spans time: unchanged
    EXPECT_EQ(t.startTime, DateTime::local(2024, 3, 5, 14));
    // Going back to a deadline collapses the span onto the end, so the earlier start is lost.
    t.applyKind(TaskType::deadline);
    EXPECT_EQ(t.startTime, three);

    t.reminderTime = DateTime::local(2024, 3, 5, 14, 30);
    // Choosing this kind turns the reminder on and drops the separate reminder time set just
    // before.
    t.applyKind(TaskType::remind);
    EXPECT_TRUE(t.reminderEnabled);
    EXPECT_FALSE(t.reminderTime);
    t.applyKind(TaskType::deadline);
    EXPECT_TRUE(t.reminderEnabled) << "other kinds leave the reminder alone";
    t.reminderTime = three;
    // A memo ends with no reminder at all: both the flag and the time set above are cleared.
    t.applyKind(TaskType::memo);
    EXPECT_FALSE(t.reminderEnabled);
    EXPECT_FALSE(t.reminderTime);
    EXPECT_EQ(t.startTime, t.endTime);
}

TEST_F(TaskRecordTest, NormalizeTypeOnlyTouchesDeadlinesAndActivities)
{
    const DateTime a = DateTime::local(2024, 3, 5, 9);
    const DateTime b = DateTime::local(2024, 3, 5, 10);
    // The end is 10:00 in every case. A deadline starting at 9:00 has a span and becomes an
    // activity, while an activity starting at 10:00 has none and becomes a deadline. The other
    // three kinds stay, whether or not they span time.
    struct Case {
        TaskType before;
        DateTime start;
        TaskType after;
    } cases[] = {
        {TaskType::deadline, a, TaskType::fixed},       {TaskType::fixed, b, TaskType::deadline},
        {TaskType::remind, a, TaskType::remind},        {TaskType::memo, a, TaskType::memo},
        {TaskType::fixedlegacy, b, TaskType::fixedlegacy},
    };
    for (const Case& c : cases) {
        Task t = at(c.start, b, c.before);
        t.normalizeType();
        EXPECT_EQ(t.type, c.after) << taskTypeName(c.before).toStdString();
    }
}

TEST_F(TaskRecordTest, CopyWithCopiesStepsButSharesAttachmentRecords)
{
    Task src = at(DateTime::local(2024, 3, 5, 9), DateTime::local(2024, 3, 5, 10), TaskType::fixed);
    src.genUid();
    src.courseId = QStringLiteral("course-1");
    src.tags = {QStringLiteral("a")};
    src.attachments.append(TaskAttachment::make(QStringLiteral("report.pdf"), QStringLiteral("/x/1_report.pdf"), 10));
    src.subtasks.append(SubTask(QStringLiteral("one"), {}, {}, std::nullopt, std::nullopt));
    src.subtasks.append(SubTask(QStringLiteral("two"), {}, {}, std::nullopt, std::nullopt));

    // The first and third arguments replace the title and the repeat type, and the nullopt between
    // them leaves its field alone. The uid is kept, so the result is a working copy of the same
    // task, not a new one.
    Task copy = src.copyWith(QStringLiteral("新标题"), std::nullopt, TaskRepeatType::days);
    EXPECT_EQ(copy.uid, src.uid);
    EXPECT_EQ(copy.summary, "新标题");
    EXPECT_EQ(copy.repeatType, TaskRepeatType::days);
    EXPECT_EQ(copy.courseId, src.courseId);
    ASSERT_EQ(copy.subtasks.size(), 2);
    EXPECT_EQ(copy.subtasks[0].uid, src.subtasks[0].uid);

    // Steps, tags and the attachment list are separate in the copy, so ticking a step or adding an
    // entry must not reach the source.
    copy.subtasks[0].done = true;
    copy.tags.append(QStringLiteral("b"));
    copy.attachments.append(TaskAttachment::make(QStringLiteral("n"), QStringLiteral("/p"), 1));
    EXPECT_FALSE(src.subtasks[0].done);
    EXPECT_EQ(src.tags.size(), 1);
    EXPECT_EQ(src.attachments.size(), 1);

    // A rename on the working copy is the same record the live task holds.
    copy.attachments[0]->name = QStringLiteral("notes.pdf");
    EXPECT_EQ(src.attachments[0]->name, "notes.pdf");
    // The lists are separate but their entries point to the same record, so changing an attachment
    // through one task changes it for the other as well.
    EXPECT_EQ(copy.attachments[0].get(), src.attachments[0].get());
}

TEST_F(TaskRecordTest, CopyOverwritesEverythingIncludingUidAndStatus)
{
    Task live = at(DateTime::local(2024, 3, 5, 9), DateTime::local(2024, 3, 5, 9));
    live.genUid();
    Task edited = live.copyWith();
    edited.uid = QStringLiteral("other");
    edited.status = TaskStatus::completed;
    edited.summary = QStringLiteral("改");
    edited.subtasks.append(SubTask(QStringLiteral("s"), {}, {}, std::nullopt, std::nullopt));
    // copy() takes over uid and status too, so a caller that copies from a task with another uid
    // changes the identity of the target.
    live.copy(edited);
    EXPECT_EQ(live.uid, "other");
    EXPECT_EQ(live.status, TaskStatus::completed);
    EXPECT_EQ(live.summary, "改");
    // The steps were copied by value, so ticking one in the target leaves the edited task as it
    // was.
    live.subtasks[0].done = true;
    EXPECT_FALSE(edited.subtasks[0].done);
    live.copy(live);  // self-copy is harmless
    EXPECT_EQ(live.summary, "改");
}

TEST_F(TaskRecordTest, SubTaskFromAndToTask)
{
    Task t = at(DateTime::local(2024, 3, 6, 9), DateTime::local(2024, 3, 6, 11), TaskType::fixed);
    t.summary = QStringLiteral("实验");
    t.description = QStringLiteral("d");
    t.location = QStringLiteral("A101");
    t.priority = TaskPriority::high;
    t.tags = {QStringLiteral("x")};
    t.attachments.append(TaskAttachment::make(QStringLiteral("a"), QStringLiteral("/a"), 3));

    SubTask s = SubTask::fromTask(t);
    EXPECT_FALSE(s.uid.isEmpty());
    EXPECT_FALSE(s.done);
    EXPECT_EQ(s.title, "实验");
    EXPECT_EQ(s.startTime, t.startTime);
    EXPECT_EQ(s.endTime, t.endTime);
    EXPECT_EQ(s.location, "A101");
    EXPECT_EQ(s.priority, TaskPriority::high);
    // The step points to the task's own attachment record and not to a duplicate.
    EXPECT_EQ(s.attachments[0].get(), t.attachments[0].get());

    // applyFromTask keeps identity, done and the own lead; a start not before the end is dropped.
    s.done = true;
    s.reminderMinutes = 5;
    const QString uid = s.uid;
    // Start and end are the same here, so the step must take only the end and lose the start it
    // had.
    Task d = at(DateTime::local(2024, 3, 7, 9), DateTime::local(2024, 3, 7, 9));
    d.summary = QStringLiteral("交");
    s.applyFromTask(d);
    EXPECT_EQ(s.uid, uid);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.reminderMinutes, 5);
    EXPECT_EQ(s.title, "交");
    EXPECT_FALSE(s.startTime);
    EXPECT_EQ(s.endTime, d.endTime);

    // Back to a task: a span makes an activity.
    SubTask span(QStringLiteral("步"), QStringLiteral("说明"), QStringLiteral("B2"), DateTime::local(2024, 3, 8, 14),
                 DateTime::local(2024, 3, 8, 16));
    // The result is a draft with the status deleted and a freshly made uid. Its repeat end is
    // midnight of the step's day.
    Task back = span.toTask();
    EXPECT_EQ(back.status, TaskStatus::deleted);
    EXPECT_NE(back.uid, "114514");
    EXPECT_EQ(back.type, TaskType::fixed);
    EXPECT_EQ(back.startTime, DateTime::local(2024, 3, 8, 14));
    EXPECT_EQ(back.endTime, DateTime::local(2024, 3, 8, 16));
    EXPECT_EQ(back.repeatEndsTime, DateTime::local(2024, 3, 8));
    EXPECT_EQ(back.summary, "步");
    EXPECT_EQ(back.location, "B2");

    // Without times: a deadline draft due 24 hours from now.
    const Task due = SubTask(QStringLiteral("t"), {}, {}, std::nullopt, std::nullopt).toTask();
    EXPECT_EQ(due.type, TaskType::deadline);
    // The current time is kept in full, so the draft is due on 6 March at 10:41:59.900250, not cut
    // to the minute as in reset().
    EXPECT_EQ(due.endTime, m_clock.current() + 24h);
    EXPECT_EQ(due.startTime, due.endTime);
}

TEST_F(TaskRecordTest, SubTaskReminderAt)
{
    const DateTime six = DateTime::local(2024, 3, 5, 18);
    SubTask s(QStringLiteral("s"), {}, {}, std::nullopt, six);
    // The argument is the default lead in minutes, used because the step has none of its own:
    // 18:00 less 30 minutes is 17:30.
    EXPECT_EQ(s.reminderAt(30), DateTime::local(2024, 3, 5, 17, 30));
    // A negative lead counts as zero. The reminder falls on 18:00 itself, neither later nor at the
    // default lead.
    s.reminderMinutes = -5;
    EXPECT_EQ(s.reminderAt(30), six);
    // The step's own lead beats the default, and once there is a start it replaces the end as the
    // anchor: 16:00 less 10 minutes is 15:50.
    s.reminderMinutes = 10;
    s.startTime = DateTime::local(2024, 3, 5, 16);
    EXPECT_EQ(s.reminderAt(30), DateTime::local(2024, 3, 5, 15, 50)) << "the start is the anchor";
    // So many minutes can't be expressed in microseconds in 64 bits. The test asks only that some
    // time comes back, not which one.
    s.reminderMinutes = std::numeric_limits<std::int64_t>::max();
    EXPECT_TRUE(s.reminderAt(30)) << "a damaged lead must not overflow";
    s.done = true;
    // A finished step never reminds, and neither does one without any time.
    EXPECT_FALSE(s.reminderAt(30));
    EXPECT_FALSE(SubTask(QStringLiteral("s"), {}, {}, std::nullopt, std::nullopt).reminderAt(30));

    EXPECT_TRUE(SubTask({}, {}, {}, DateTime::local(2024, 3, 5, 9), six).isSpan());
    // A span needs both times, with the start strictly before the end.
    EXPECT_FALSE(SubTask({}, {}, {}, six, six).isSpan());
    EXPECT_FALSE(SubTask({}, {}, {}, std::nullopt, six).isSpan());
}

TEST_F(TaskRecordTest, DerivedValues)
{
    const DateTime now = m_clock.current();
    Task t = at(now - 3h, now - 1h, TaskType::fixed);
    // With no steps the progress is 0.0, so the division by the number of steps must be avoided.
    EXPECT_EQ(t.subtaskProgress(), 0.0);
    EXPECT_FALSE(t.hasUnfinishedSubtasks());
    EXPECT_EQ(t.nextItineraryStep(), nullptr);

    // Each step tests one rule for the next one. late has only an end and counts at now + 5h.
    // early counts by its start at now + 1h, although it ends last. The third would come first but
    // is done, and the fourth has no time to sort by.
    SubTask late(QStringLiteral("late"), {}, {}, std::nullopt, now + 5h);
    SubTask early(QStringLiteral("early"), {}, {}, now + 1h, now + 9h);
    SubTask doneFirst(QStringLiteral("done"), {}, {}, now - 9h, std::nullopt);
    doneFirst.done = true;
    SubTask noTime(QStringLiteral("none"), {}, {}, std::nullopt, std::nullopt);
    t.subtasks = {late, early, doneFirst, noTime};
    EXPECT_EQ(t.subtaskDoneCount(), 1);
    // One step of four is done. The step without times still counts in the total.
    EXPECT_DOUBLE_EQ(t.subtaskProgress(), 0.25);
    EXPECT_TRUE(t.hasUnfinishedSubtasks());
    ASSERT_NE(t.nextItineraryStep(), nullptr);
    EXPECT_EQ(t.nextItineraryStep()->title, "early");

    t.type = TaskType::deadline;
    EXPECT_FALSE(t.hasUnfinishedSubtasks()) << "only activities";
    EXPECT_TRUE(t.isOverdue());
    t.endTime = now + 1h;
    EXPECT_FALSE(t.isOverdue());

    // The sort time falls back in order: updatedAt, then createdAt, then the end. The next lines
    // set the two in turn, and each wins although it is earlier than the end.
    EXPECT_EQ(t.sortableUpdatedAt(), t.endTime);
    t.createdAt = now - 10h;
    EXPECT_EQ(t.sortableUpdatedAt(), now - 10h);
    t.updatedAt = now - 2h;
    EXPECT_EQ(t.sortableUpdatedAt(), now - 2h);

    struct Label {
        TaskType type;
        const char* label;
        bool calendar;
    } labels[] = {{TaskType::memo, "时间", false},
                  {TaskType::remind, "提醒时刻", true},
                  {TaskType::fixed, "结束时间", true},
                  {TaskType::fixedlegacy, "结束时间", true},
                  {TaskType::deadline, "截止时间", true}};
    for (const Label& l : labels) {
        t.type = l.type;
        EXPECT_EQ(t.endTimeLabel(), QString::fromUtf8(l.label));
        EXPECT_EQ(t.showsInCalendar(), l.calendar);
        // The flag is on for every kind, so a false result can come only from the kind, and only a
        // memo gives one.
        t.reminderEnabled = true;
        EXPECT_EQ(t.schedulesReminder(), l.type != TaskType::memo);
    }
}

// The names are what the JSON stores, so each must lead back to its value, and any other spelling
// must give no value instead of a near match.
TEST(TaskEnumTest, NamesRoundTripAndRejectOtherCase)
{
    for (TaskType t : {TaskType::deadline, TaskType::fixed, TaskType::fixedlegacy, TaskType::remind, TaskType::memo}) {
        EXPECT_EQ(taskTypeFromName(taskTypeName(t)), t);
    }
    for (TaskStatus s : {TaskStatus::running, TaskStatus::suspended, TaskStatus::completed, TaskStatus::failed,
                         TaskStatus::deleted, TaskStatus::outdated}) {
        EXPECT_EQ(taskStatusFromName(taskStatusName(s)), s);
    }
    for (TaskRepeatType r : {TaskRepeatType::norepeat, TaskRepeatType::days, TaskRepeatType::month,
                             TaskRepeatType::year, TaskRepeatType::weekday}) {
        EXPECT_EQ(taskRepeatTypeFromName(taskRepeatTypeName(r)), r);
    }
    for (TaskPriority p : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent}) {
        EXPECT_EQ(taskPriorityFromName(taskPriorityName(p)), p);
    }
    EXPECT_FALSE(taskTypeFromName(u"fixedLegacy"));
    EXPECT_FALSE(taskStatusFromName(u"Completed"));
    EXPECT_FALSE(taskPriorityFromName(u""));
    // These pin the numeric values of the last entry in each list. Reordering the entries, or
    // inserting one before them, would shift the numbers and fail here.
    EXPECT_EQ(static_cast<int>(TaskType::memo), 4);
    EXPECT_EQ(static_cast<int>(TaskStatus::outdated), 5);
    // Display names are texts for the user, separate from the stored names above.
    EXPECT_EQ(taskTypeDisplayName(TaskType::fixedlegacy), "活动");
    EXPECT_EQ(taskPriorityDisplayName(TaskPriority::urgent), "紧急");
}

}  // namespace
