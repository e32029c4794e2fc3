// The task card's texts as a pure function of the task and the time, its delete question, and
// the clock that drives its status label (core, no display).

#include "mod/task/flow_controller.h"
#include "mod/task/task_card.h"
#include "task_services_support.h"
#include "task_test_support.h"

#include <gtest/gtest.h>


using namespace std::chrono_literals;

namespace {

// The uid is fixed at "u", which the tests that act through the shared list use to look the task
// up. The Task constructor takes the end first and the start last, the reverse of this helper's
// parameters, so keep the swap when changing either. The end is passed twice because the
// constructor's second time is the repeat's end.
Task cardTask(TaskType kind, TaskStatus status, DateTime start, DateTime end)
{
    Task t(end, end, start);
    t.uid = QStringLiteral("u");
    t.summary = QStringLiteral("周报");
    t.type = kind;
    t.status = status;
    return t;
}

// Joins icon and text into one string, so a single list comparison checks the icons, the texts,
// their order and their number. The card's texts begin with a space, which is why expected values
// read "clock| 截止于".
QStringList lineTexts(const TaskCard::Model& m)
{
    QStringList out;
    for (const TaskCard::Line& l : m.timeLines) {
        out << l.icon + QLatin1Char('|') + l.text;
    }
    return out;
}

// The fixed present for the pure text tests. They pass it in as an argument, so no clock has to be
// installed for them.
const DateTime kCardNow = at(3, 7, 8, 0);

TEST(TaskCardTest, StatusLabelByKindStatusAndTime)
{
    struct Case {
        TaskType kind;
        TaskStatus status;
        DateTime start;
        DateTime end;
        const char* label;
    };
    // One hour before, one hour after and two hours after kCardNow, enough to place a task in the
    // past, around the present or ahead of it.
    const DateTime before = at(3, 7, 7), after = at(3, 7, 9), later = at(3, 7, 10);
    // What decides the label differs by kind. A remind goes by its time alone: completed but due
    // at 09:00, it still reads 待提醒 at 08:00. An activity is placed by both its start and its end,
    // unless it is completed.
    const Case cases[] = {
        {TaskType::deadline, TaskStatus::running, after, after, "进行中"},
        {TaskType::deadline, TaskStatus::suspended, after, after, "已暂停"},
        {TaskType::deadline, TaskStatus::completed, before, before, "完成"},
        {TaskType::deadline, TaskStatus::failed, before, before, "已过期"},
        {TaskType::deadline, TaskStatus::deleted, after, after, "已删除"},
        {TaskType::deadline, TaskStatus::outdated, before, before, "已过期"},
        {TaskType::remind, TaskStatus::running, after, after, "待提醒"},
        {TaskType::remind, TaskStatus::running, before, before, "已提醒"},
        {TaskType::remind, TaskStatus::completed, after, after, "待提醒"},
        {TaskType::memo, TaskStatus::running, before, before, "备忘"},
        {TaskType::memo, TaskStatus::completed, before, before, "完成"},
        {TaskType::fixed, TaskStatus::running, after, later, "未开始"},
        {TaskType::fixed, TaskStatus::running, before, after, "进行中"},
        {TaskType::fixed, TaskStatus::outdated, before, before, "已结束"},
        {TaskType::fixedlegacy, TaskStatus::running, before, before, "已结束"},
        {TaskType::fixed, TaskStatus::completed, after, later, "完成"},
        // The start itself counts as running.
        {TaskType::fixed, TaskStatus::running, kCardNow, after, "进行中"},
    };
    for (const Case& c : cases) {
        // Several rows expect the same label, so the trace adds kind and status to tell a failing
        // row from its neighbours.
        SCOPED_TRACE(std::string(c.label) + " " + taskTypeName(c.kind).toStdString() + " " +
                     taskStatusName(c.status).toStdString());
        EXPECT_EQ(TaskCard::cardModel(cardTask(c.kind, c.status, c.start, c.end), kCardNow).statusLabel,
                  QString::fromUtf8(c.label));
    }
}

TEST(TaskCardTest, TimeLinesByKind)
{
    Task deadlinePassedDone = cardTask(TaskType::deadline, TaskStatus::completed, at(3, 5, 14, 30), at(3, 5, 14, 30));
    Task deadlineAhead = cardTask(TaskType::deadline, TaskStatus::running, at(3, 8, 9), at(3, 8, 9));
    // This reminder has a time of its own, 08:45, a quarter of an hour before the deadline, so the
    // bell line must differ from the clock line. The activity below sets no reminder time and its
    // bell line is expected at its start, 09:00.
    deadlineAhead.reminderEnabled = true;
    deadlineAhead.reminderTime = at(3, 8, 8, 45);
    Task remind = cardTask(TaskType::remind, TaskStatus::running, at(3, 8, 9), at(3, 8, 9));
    remind.reminderEnabled = true;
    Task activity = cardTask(TaskType::fixed, TaskStatus::running, at(3, 8, 9), at(3, 8, 10, 30));
    activity.reminderEnabled = true;
    Task memo = cardTask(TaskType::memo, TaskStatus::running, at(3, 8, 9), at(3, 8, 9));
    // Turned on deliberately: a memo shows no time line even with its reminder enabled.
    memo.reminderEnabled = true;

    struct Case {
        const char* name;
        // The table holds pointers, so the tasks above must stay alive and unmoved until the loop
        // has run.
        const Task* task;
        QStringList lines;
    };
    const Case cases[] = {
        {"a completed passed deadline still says it passed", &deadlinePassedDone,
         {QStringLiteral("clock| 截止于：2025-03-05 14:30 - 已过期")}},
        {"a deadline with a reminder", &deadlineAhead,
         {QStringLiteral("clock| 截止于：2025-03-08 09:00"), QStringLiteral("bell| 提醒：2025-03-08 08:45")}},
        {"a reminder has one line", &remind, {QStringLiteral("bell| 提醒于：2025-03-08 09:00")}},
        {"an activity with a reminder has three", &activity,
         {QStringLiteral("clock| 开始于：2025-03-08 09:00"), QStringLiteral("clock| 结束于：2025-03-08 10:30"),
          QStringLiteral("bell| 提醒：2025-03-08 09:00")}},
        {"a memo has none", &memo, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaskCard::Model m = TaskCard::cardModel(*c.task, kCardNow);
        EXPECT_EQ(lineTexts(m), c.lines);
    }
    // Status and time are judged separately: the same task reads 完成 in its label while its time
    // line still says 已过期.
    EXPECT_EQ(TaskCard::cardModel(deadlinePassedDone, kCardNow).statusLabel, QStringLiteral("完成"));

    // Works on a copy, so that deadlineAhead keeps its empty location for the check that no place
    // line appears then.
    Task placed = deadlineAhead;
    placed.location = QStringLiteral("图书馆 301");
    EXPECT_EQ(TaskCard::cardModel(placed, kCardNow).placeLine, QStringLiteral(" 地点：图书馆 301"));
    EXPECT_TRUE(TaskCard::cardModel(deadlineAhead, kCardNow).placeLine.isEmpty());
}

TEST(TaskCardTest, PriorityAndStepsRow)
{
    // Builds `total` steps with the first `done` of them ticked: steps(2, 5) ticks s0 and s1 and
    // leaves s2 to s4 open. None is given a time, so the row shows the count instead of a next
    // step.
    const auto steps = [](int done, int total) {
        QList<SubTask> out;
        for (int i = 0; i < total; ++i) {
            SubTask s = step(QStringLiteral("s%1").arg(i), QStringLiteral("第%1步").arg(i), std::nullopt);
            s.done = i < done;
            out << s;
        }
        return out;
    };
    struct Case {
        const char* name;
        TaskType kind;
        TaskPriority priority;
        QList<SubTask> subtasks;
        DateTime end;
        // The row is expected when the priority is not normal or the task has steps; either one
        // alone is enough.
        bool row;
        const char* priorityText;
        const char* tone;
        const char* stepsText;
        // Red needs three things together: an activity, an end already passed and steps still
        // open. With 2 of 5 done, an end on 6 March is red at kCardNow, while one on 8 March is
        // not, and a deadline with the same steps and the earlier end is not either.
        bool red;
    };
    const Case cases[] = {
        {"normal and no steps: no row", TaskType::deadline, TaskPriority::normal, {}, at(3, 8, 9), false, "", "", "",
         false},
        {"low alone: the grey flag", TaskType::deadline, TaskPriority::low, {}, at(3, 8, 9), true, " 低", "grey", "",
         false},
        {"high", TaskType::deadline, TaskPriority::high, {}, at(3, 8, 9), true, " 高", "orange", "", false},
        {"urgent with steps", TaskType::deadline, TaskPriority::urgent, steps(1, 3), at(3, 8, 9), true, " 紧急", "red",
         " 子待办 1/3", false},
        {"an activity that is over with 2 of 5 done", TaskType::fixed, TaskPriority::normal, steps(2, 5), at(3, 6, 9),
         true, "", "", " 子待办 2/5 没做完", true},
        {"the same activity still running", TaskType::fixed, TaskPriority::normal, steps(2, 5), at(3, 8, 9), true, "",
         "", " 子待办 2/5", false},
        {"a deadline's steps are never red", TaskType::deadline, TaskPriority::normal, steps(2, 5), at(3, 6, 9), true,
         "", "", " 子待办 2/5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start is derived from the end, so each row only has to say on which side of kCardNow
        // the end lies.
        Task t = cardTask(c.kind, TaskStatus::running, c.end - 1h, c.end);
        t.priority = c.priority;
        t.subtasks = c.subtasks;
        const TaskCard::Model m = TaskCard::cardModel(t, kCardNow);
        EXPECT_EQ(m.hasMetaRow(), c.row);
        EXPECT_EQ(m.priorityText, QString::fromUtf8(c.priorityText));
        EXPECT_EQ(m.priorityTone, QString::fromUtf8(c.tone));
        EXPECT_EQ(m.stepsText, QString::fromUtf8(c.stepsText));
        EXPECT_EQ(m.stepsRed, c.red);
    }
}

TEST(TaskCardTest, NextTimedStepReplacesTheCount)
{
    // Ended on 6 March at 09:00, almost a day before kCardNow, so its open steps must turn the
    // text red.
    Task t = cardTask(TaskType::fixed, TaskStatus::running, at(3, 6, 8), at(3, 6, 9));
    for (int i = 0; i < 5; ++i) {
        SubTask s = step(QStringLiteral("s%1").arg(i), QStringLiteral("第%1步").arg(i), std::nullopt);
        // Ticks s0 and s1, leaving s2 to s4 open. Of the open ones s2 never gets a time and so is
        // never named as the next step.
        s.done = i < 2;
        t.subtasks << s;
    }
    // An undone step with only an end, another day: month-day and the time.
    t.subtasks[3].title = QStringLiteral("取快递");
    t.subtasks[3].endTime = at(3, 9, 9, 5);
    // A done step earlier is skipped.
    t.subtasks[0].startTime = at(3, 7, 7);
    // Month and day are written without leading zeros, the time with them: 9 March 09:05 becomes
    // "3-9 09:05".
    EXPECT_EQ(TaskCard::cardModel(t, kCardNow).stepsText, QStringLiteral(" 下一步 3-9 09:05 取快递"));
    EXPECT_TRUE(TaskCard::cardModel(t, kCardNow).stepsRed) << "the activity is over with steps open";

    // Today: the time of day alone; a start wins over the end; an empty title.
    t.subtasks[4].title.clear();
    // This step stands after the one due on 9 March in the list but is earlier in time, so the
    // nearest moment decides, not the list order.
    t.subtasks[4].startTime = at(3, 7, 21, 40);
    EXPECT_EQ(TaskCard::_subtaskSummary(t, kCardNow), QStringLiteral(" 下一步 21:40 (未命名)"));
}

TEST(TaskCardTest, DeleteQuestionText)
{
    Task t = cardTask(TaskType::deadline, TaskStatus::running, at(3, 8, 9), at(3, 8, 9));
    t.summary = QStringLiteral("  周报 ");
    // The summary is trimmed, and with nothing attached to the task the bracketed part is left out
    // altogether.
    EXPECT_EQ(TaskCard::_confirmDeleteText(t), QStringLiteral("周报\n删除后无法撤销。"));
    t.subtasks << step(QStringLiteral("a"), QStringLiteral("一"), std::nullopt)
               << step(QStringLiteral("b"), QStringLiteral("二"), std::nullopt);
    t.attachments << TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/x/a.pdf"), 3);
    // Only kinds that are present are counted, in the order steps, comments, attachments. There is
    // no comment yet, so none is mentioned; the one added below lands between the other two.
    EXPECT_EQ(TaskCard::_confirmDeleteText(t), QStringLiteral("周报（含 2 个子待办、1 个附件）\n删除后无法撤销。"));
    t.summary = QStringLiteral("   ");
    t.comments << TaskComment(QStringLiteral("好"), kCardNow);
    EXPECT_EQ(TaskCard::_confirmDeleteText(t),
              QStringLiteral("(未命名待办)（含 2 个子待办、1 条评论、1 个附件）\n删除后无法撤销。"));
}

TEST(TaskCardTest, DeleteAsksAndOnlyDeleteConfirms)
{
    ScriptedPrompt prompt;
    TaskPrompt::install(&prompt);
    // One answer per question, as an index into the actions: 0 is 取消, no value is a dialog
    // dismissed without a choice, and 1 is 删除.
    prompt.answers = {0, std::nullopt, 1};
    const Task t = cardTask(TaskType::deadline, TaskStatus::running, at(3, 8, 9), at(3, 8, 9));
    EXPECT_FALSE(runTask(TaskCard::_confirmDelete({}, t)));
    EXPECT_FALSE(runTask(TaskCard::_confirmDelete({}, t)));
    EXPECT_TRUE(runTask(TaskCard::_confirmDelete({}, t)));
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(prompt.asked.size(), 3);
    EXPECT_EQ(prompt.asked[0].title, QStringLiteral("删除这条待办？"));
    EXPECT_EQ(prompt.asked[0].actions, (QStringList{QStringLiteral("取消"), QStringLiteral("删除")}));
    // The installed prompt is a local object, so the global pointer must be cleared before it goes
    // out of scope.
    TaskPrompt::install(nullptr);
}

// Completing, reopening and deleting from the card stamp the edit time, so that sync (which
// keeps the newer copy of a task) carries the change to the other devices.
TEST(TaskCardTest, EveryChangeFromTheCardSetsTheEditTime)
{
    ManualClock clock{at(3, 7, 8, 0)};
    Clock::install(&clock);
    Locator::reset();
    auto* list = Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    Task t = cardTask(TaskType::deadline, TaskStatus::running, at(3, 8, 9), at(3, 8, 9));
    t.updatedAt = at(3, 1, 12);
    list->items().push_back(t);
    ScriptedPrompt prompt;
    TaskPrompt::install(&prompt);
    // A single answer, meant for the delete question. The task has no steps, so completing it has
    // nothing to ask about.
    prompt.answers = {1};

    // The clock moves before each action, so a stamp left over from the previous one cannot pass
    // the check.
    clock.set(at(3, 7, 9, 30));
    EXPECT_TRUE(runTask(TaskCard::_toggleDone({}, QStringLiteral("u"))));
    EXPECT_EQ(list->items()[0].status, TaskStatus::completed);
    EXPECT_EQ(list->items()[0].updatedAt, at(3, 7, 9, 30));

    clock.set(at(3, 7, 10, 0));
    EXPECT_TRUE(runTask(TaskCard::_toggleDone({}, QStringLiteral("u"))));
    EXPECT_EQ(list->items()[0].status, TaskStatus::running);
    EXPECT_EQ(list->items()[0].updatedAt, at(3, 7, 10, 0));

    clock.set(at(3, 7, 10, 30));
    EXPECT_TRUE(runTask(TaskCard::deleteWithConfirm({}, QStringLiteral("u"))));
    // Deleting only marks the task, which stays in the list; that is why items()[0] can still be
    // read here.
    EXPECT_EQ(list->items()[0].status, TaskStatus::deleted);
    EXPECT_EQ(list->items()[0].updatedAt, at(3, 7, 10, 30));

    TaskPrompt::install(nullptr);
    Locator::reset();
    Clock::install(nullptr);
}

class FlowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
    }
    void TearDown() override
    {
        // The locator is emptied first, so a controller it holds is destroyed while the manual
        // timers and clock are still installed.
        Locator::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    ManualClock clock{at(3, 7, 8, 0)};
    // Holds on to the clock above, so it must be declared after it. Advancing the timers moves
    // that clock too, which the test relies on when it reads now().
    ManualTimerSource timers{clock};
};

TEST_F(FlowControllerTest, TicksOnceASecondAndTheFirstRegistrationWins)
{
    // Keep the returned reference, not the object passed in: a later registration gets the
    // existing controller back and its own candidate is not used.
    FlowController& flow = FlowController::registerController(std::make_unique<FlowController>());
    EXPECT_TRUE(flow.isTicking());
    EXPECT_EQ(flow.now(), at(3, 7, 8, 0));
    int ticks = 0;
    QObject::connect(&flow, &FlowController::nowChanged, [&ticks] { ++ticks; });
    timers.advance(999ms);
    EXPECT_EQ(ticks, 0) << "the first tick comes one second after the start";
    timers.advance(1ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(flow.now(), at(3, 7, 8, 0) + 1s);
    // Three seconds in one advance must give three ticks, not one merged tick: 1 + 3 = 4.
    timers.advance(3s);
    EXPECT_EQ(ticks, 4);

    FlowController& again = FlowController::registerController(std::make_unique<FlowController>());
    EXPECT_EQ(&again, &flow);
    EXPECT_EQ(&FlowController::ensureRegistered(), &flow);

    // Closing stops the ticking for good; five more seconds leave the count at 4.
    flow.onClose();
    timers.advance(5s);
    EXPECT_EQ(ticks, 4);
}

}  // namespace
