// Batch edit on a real store with the controller's pass, a scripted alert and a fake clock.

#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_batch_edit.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "recording_notifications.h"
#include "task_services_support.h"
#include "task_test_support.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Records every notice it is asked to show.
class NoticePrompt final : public TaskPrompt {
public:
    // The arguments are taken by value, so they stay alive in the coroutine frame however long the
    // caller's own strings last.
    QCoro::Task<std::optional<int>> ask(QString title, QString message, QList<TaskPromptAction> actions,
                                        bool dismissable) override
    {
        QStringList labels;
        for (const TaskPromptAction& a : actions) {
            // The default action is marked with * and a destructive one with !, so one string
            // comparison covers the wording, the order and the role of each button.
            labels << a.label + (a.isDefault ? QStringLiteral("*") : QString())
                    + (a.destructive ? QStringLiteral("!") : QString());
        }
        asked << title + QStringLiteral(" | ") + message + QStringLiteral(" | ") + labels.join(QLatin1Char(','));
        Q_UNUSED(dismissable);
        // With no scripted answer left, the question counts as dismissed, which is also what a
        // scripted nullopt means.
        std::optional<int> answer;
        if (!answers.isEmpty()) {
            answer = answers.takeFirst();
        }
        co_return answer;
    }
    QCoro::Task<void> inform(QString title) override
    {
        notices << title;
        co_return;
    }

    // Answers are used up from the front, one for each question; a value is the index of the
    // pressed action.
    QList<std::optional<int>> answers;
    QStringList asked;
    QStringList notices;
};

class TaskBatchEditTest : public ::testing::Test {
protected:
    // The clock and timers are replaced before the store and lists come up, so nothing created
    // here starts on real time. The selection is static and outlives a test, hence the final
    // exit().
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        TaskPrompt::install(&prompt);
        registerStore(run.start());
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        TaskBatchEdit::exit();
    }
    void TearDown() override
    {
        // Queued writes are finished first, while the store and the task list are still
        // registered; only then is the rest taken down.
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        TaskBatchEdit::exit();
        Locator::reset();
        TaskPrompt::install(nullptr);
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    // Each call registers a new controller, so a test calls this once and keeps the reference.
    TaskController& controller() { return TaskController::registerController(std::make_unique<TaskController>()); }
    // The pointer leads into the list's own items, so look a task up again after the list has
    // changed. It is null when the uid is absent.
    const Task* find(const QString& uid)
    {
        for (const Task& t : list().items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }
    // The deadline is 18:00 on the given day of March, while the clock stands at 3 March 10:00, so
    // day 1 is overdue and day 5 lies ahead. There is always one finished step, and openSteps adds
    // unfinished ones: deadline("b", 6, 2) has three steps, two of them open.
    Task deadline(const QString& uid, int day, int openSteps = 0)
    {
        const DateTime end = DateTime::local(2025, 3, day, 18);
        Task t(end, end, end);
        t.uid = uid;
        t.summary = uid;
        t.createdAt = DateTime::local(2025, 3, 1, 9);
        // A day before the clock's time, so a fresh change time can be told from the original one.
        t.updatedAt = DateTime::local(2025, 3, 2, 9);
        for (int i = 0; i < openSteps + 1; ++i) {
            SubTask s(QStringLiteral("步骤"), {}, {}, std::nullopt, std::nullopt);
            s.uid = uid + QString::number(i);
            s.done = i == 0;  // one step done, the rest open
            t.subtasks.append(s);
        }
        return t;
    }
    QStringList tombstoneUids()
    {
        QStringList out;
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*run.db)) {
            out << t.uid;
        }
        // Sorted so that the comparison does not depend on the order in which the store returns
        // the tombstones.
        out.sort();
        return out;
    }

    ManualClock clock{DateTime::local(2025, 3, 3, 10, 0)};
    // The timers run on the clock declared above, which must therefore be initialised first.
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    NoticePrompt prompt;
    DbRun run;
};

TEST_F(TaskBatchEditTest, SelectionIsUidsInOrderAndOutlivesTheView)
{
    TaskBatchEdit::toggle(QStringLiteral("x"));
    TaskBatchEdit::enter();  // starts empty
    EXPECT_TRUE(TaskBatchEdit::active().value());
    EXPECT_EQ(TaskBatchEdit::count(), 0);
    TaskBatchEdit::toggle(QStringLiteral("b"));
    TaskBatchEdit::toggle(QStringLiteral("a"));
    TaskBatchEdit::toggle(QStringLiteral("c"));
    TaskBatchEdit::toggle(QStringLiteral("c"));  // a second tap deselects
    // The selection keeps the order of the taps, b before a, and c is gone after its second tap.
    // resolve() below goes by the order of the list it is given instead.
    EXPECT_EQ(TaskBatchEdit::selected().value(), (QStringList{"b", "a"}));
    const std::vector<Task> tasks{deadline("a", 5), deadline("b", 6), deadline("c", 7)};
    const std::vector<Task> resolved = TaskBatchEdit::resolve(tasks);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0].uid, QStringLiteral("a"));  // in the given list's order
    // a has only its one finished step, so b, with an open one, is the single match.
    EXPECT_EQ(TaskBatchEdit::withUnfinishedSubtasks({deadline("a", 5), deadline("b", 5, 1)}).size(), 1u);
    TaskBatchEdit::exit();
    EXPECT_FALSE(TaskBatchEdit::active().value());
    EXPECT_EQ(TaskBatchEdit::count(), 0);
}

TEST_F(TaskBatchEditTest, DeletesSelectedTasksThatNoTabShowsAnyMore)
{
    list().assign({deadline("a", 5), deadline("b", 6), deadline("c", 7), deadline("keep", 8)});
    TaskController& c = controller();
    TaskBatchEdit::enter();
    for (const char* uid : {"a", "b", "c"}) {
        TaskBatchEdit::toggle(QString::fromLatin1(uid));
    }
    // The batch mode and its selection must survive a change of tab, even one that hides every
    // selected task.
    c.setCurrentTab(2);  // none of them is completed: nothing selected is visible
    EXPECT_TRUE(c.visibleTaskList().empty());
    EXPECT_TRUE(TaskBatchEdit::active().value());

    prompt.answers = {std::nullopt};  // dismissed: nothing happens
    // The candidates are the controller's whole list and not the visible one, which is empty at
    // this point; otherwise the selection would resolve to nothing.
    runTask(TaskBatchEdit::deleteSelected(&c, TaskBatchEdit::_allTasks()));
    // A dismissed question keeps the tasks, the selection and the mode, so the user can try again.
    EXPECT_EQ(list().count(), 4);
    EXPECT_EQ(TaskBatchEdit::count(), 3);

    prompt.answers = {1};
    runTask(TaskBatchEdit::deleteSelected(&c, TaskBatchEdit::_allTasks()));
    EXPECT_EQ(prompt.asked.last(),
              QStringLiteral("删除 3 条待办 | 这些待办连同它们的子待办、附件都会被删除，且无法恢复。 | 取消,删除!"));
    // The deletion is written in the background, so the writes have to be finished before the
    // tombstones are read from the store.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_EQ(list().count(), 1);
    EXPECT_EQ(list().at(0).uid, QStringLiteral("keep"));
    EXPECT_EQ(tombstoneUids(), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(TaskBatchEdit::active().value());
    EXPECT_EQ(TaskBatchEdit::count(), 0);

    // Nothing selected: no question at all.
    TaskBatchEdit::enter();
    // The count is taken before the call, because the earlier questions are still recorded in the
    // prompt.
    const int asked = prompt.asked.size();
    runTask(TaskBatchEdit::deleteSelected(&c, TaskBatchEdit::_allTasks()));
    EXPECT_EQ(prompt.asked.size(), asked);
}

TEST_F(TaskBatchEditTest, CompletingAsksOnceForOpenStepsAndKeepsThem)
{
    // a has one open step and b has two, so the question below speaks of 2 tasks: it counts tasks
    // with open steps and not the steps, and leaves out c, whose only step is done.
    list().assign({deadline("a", 5, 1), deadline("b", 6, 2), deadline("c", 7)});
    TaskController& c = controller();
    TaskBatchEdit::enter();
    for (const char* uid : {"a", "b", "c"}) {
        TaskBatchEdit::toggle(QString::fromLatin1(uid));
    }

    prompt.answers = {0};  // "取消"
    runTask(TaskBatchEdit::setCompleted(&c, TaskBatchEdit::_allTasks(), true));
    ASSERT_EQ(prompt.asked.size(), 1);
    EXPECT_EQ(prompt.asked[0],
              QStringLiteral("还有子待办没完成 | 其中 2 条还有子待办未完成，确定要一起完成吗？ | 取消,一起完成*"));
    // Cancelling holds back the whole batch, including c, which had no open steps to ask about.
    for (const Task& t : list().items()) {
        EXPECT_EQ(t.status, TaskStatus::running);
    }
    EXPECT_TRUE(TaskBatchEdit::active().value());
    EXPECT_EQ(TaskBatchEdit::count(), 3);

    prompt.answers = {1};  // "一起完成"
    runTask(TaskBatchEdit::setCompleted(&c, TaskBatchEdit::_allTasks(), true));
    EXPECT_EQ(prompt.asked.size(), 2);
    for (const char* uid : {"a", "b", "c"}) {
        const Task* t = find(QString::fromLatin1(uid));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->status, TaskStatus::completed);
        // The clock still stands at 3 March 10:00, a day after the updatedAt the tasks were made
        // with.
        EXPECT_EQ(t->updatedAt, clock.current()) << "the change time travels with the status";
        // Each task began with one finished step. Completing it must not tick the open ones, so
        // the count stays 1 for a and b too.
        EXPECT_EQ(t->subtaskDoneCount(), 1);  // the steps keep their marks
    }
    EXPECT_FALSE(TaskBatchEdit::active().value());
}

// A batch completion on this device, then a second store (another device holding the same tasks
// as they were) merges this store's bundle: it ends with the tasks completed.
TEST_F(TaskBatchEditTest, ABatchCompletionReachesAnotherStoreThroughAMerge)
{
    const std::vector<Task> before{deadline("a", 5), deadline("b", 6), deadline("c", 7)};
    list().assign(before);
    DbRun other;
    // The second store receives the same tasks with the same uids and change times, so before the
    // batch there is no difference for a merge to find.
    runTask(other.start().setTaskList(QList<Task>(before.cbegin(), before.cend())));

    TaskController& c = controller();
    TaskBatchEdit::enter();
    TaskBatchEdit::toggle(QStringLiteral("a"));
    TaskBatchEdit::toggle(QStringLiteral("c"));
    // The completions are stamped 11:00, later than the change time held by the other store, and
    // that is what lets them win the merge.
    clock.advance(1h);
    runTask(TaskBatchEdit::setCompleted(&c, TaskBatchEdit::_allTasks(), true));
    // The bundle is built from the store and not from the list in memory, so the completions have
    // to be written first.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));

    // The bundle travels as its text, as a file or a transfer carries it.
    const DataBundle sent = runTask(DataBackup::currentBundle(*run.db, run.db->getTaskList()));
    const std::optional<DataBundle> received = DataBundle::decode(sent.encode());
    ASSERT_TRUE(received);
    const DataBundle& bundle = *received;
    TaskList otherList;
    const QList<Task> otherTasks = other.db->getTaskList();
    otherList.assign(std::vector<Task>(otherTasks.cbegin(), otherTasks.cend()));
    MergeResult merged = DataMerge::merge(bundle, otherTasks, other.db->getFocusSessions(),
                                          DatabaseModExt::getTombstones(*other.db));
    // Only a and c differ. b is the same on both sides and is not counted. The number is read here
    // because merged is moved away in the next step.
    EXPECT_EQ(merged.updated, 2);
    ASSERT_TRUE(runTask(DataBackup::applyMerge(*other.db, otherList, std::move(merged), bundle)));

    QMap<QString, TaskStatus> statuses;
    // Read back from the other store rather than from otherList, to prove that the merge was
    // written and not just applied in memory.
    for (const Task& t : other.db->getTaskList()) {
        statuses.insert(t.uid, t.status);
    }
    EXPECT_EQ(statuses.value(QStringLiteral("a")), TaskStatus::completed);
    EXPECT_EQ(statuses.value(QStringLiteral("b")), TaskStatus::running);
    EXPECT_EQ(statuses.value(QStringLiteral("c")), TaskStatus::completed);
}

TEST_F(TaskBatchEditTest, RestoringAnOverdueDeadlineLeavesItFailed)
{
    // This deadline passed on 1 March at 18:00, before the clock's 3 March, while the second lies
    // ahead on the 9th. Restoring therefore has to work out the status from the time: failed for
    // one, running for the other.
    Task overdue = deadline("late", 1);
    overdue.status = TaskStatus::completed;
    Task ahead = deadline("ahead", 9);
    ahead.status = TaskStatus::completed;
    list().assign({overdue, ahead});
    TaskController& c = controller();
    TaskBatchEdit::enter();
    TaskBatchEdit::toggle(QStringLiteral("late"));
    TaskBatchEdit::toggle(QStringLiteral("ahead"));
    runTask(TaskBatchEdit::setCompleted(&c, TaskBatchEdit::_allTasks(), false));
    // Restoring needs no confirmation, unlike completing tasks that have open steps.
    EXPECT_TRUE(prompt.asked.isEmpty());
    EXPECT_EQ(find(QStringLiteral("late"))->status, TaskStatus::failed);
    EXPECT_EQ(find(QStringLiteral("ahead"))->status, TaskStatus::running);
}

TEST_F(TaskBatchEditTest, GoneSelectionShowsTheEmptyNotice)
{
    list().assign({deadline("a", 5)});
    TaskController& c = controller();
    TaskBatchEdit::enter();
    // The uid belongs to no task in the list, as when a selected task has disappeared in the
    // meantime. The selection still counts one but resolves to nothing.
    TaskBatchEdit::toggle(QStringLiteral("gone"));
    runTask(TaskBatchEdit::setCompleted(&c, TaskBatchEdit::_allTasks(), true));
    runTask(TaskBatchEdit::setCompleted(&c, TaskBatchEdit::_allTasks(), false));
    // Each direction has its own wording, and it is a notice, not a question.
    EXPECT_EQ(prompt.notices, (QStringList{"没有可完成的待办", "没有可恢复的待办"}));
    EXPECT_TRUE(prompt.asked.isEmpty());
    // With nothing done, the mode and the selection stay as they were; a batch that goes through
    // ends the mode.
    EXPECT_TRUE(TaskBatchEdit::active().value());
    EXPECT_EQ(TaskBatchEdit::count(), 1);
    EXPECT_EQ(list().at(0).status, TaskStatus::running);
}

TEST_F(TaskBatchEditTest, WithoutAControllerThereIsNothingToActOn)
{
    list().assign({deadline("a", 5)});
    TaskBatchEdit::enter();
    TaskBatchEdit::toggle(QStringLiteral("a"));
    // The store's list holds a task, but the candidates are taken through the controller, and none
    // is registered in this test.
    EXPECT_TRUE(TaskBatchEdit::_allTasks().empty());
    runTask(TaskBatchEdit::setCompleted(nullptr, TaskBatchEdit::_allTasks(), true));
    // Deleting with nothing to act on ends silently: the only notice comes from the completion
    // above, and no question is asked. The null controller must not be used on either path.
    runTask(TaskBatchEdit::deleteSelected(nullptr, TaskBatchEdit::_allTasks()));
    EXPECT_EQ(prompt.notices, QStringList{"没有可完成的待办"});
    EXPECT_TRUE(prompt.asked.isEmpty());
}

}  // namespace
