/*
 * Holds a multi-select flag and a list of chosen uids in function-local statics, and writes bulk
 * status changes into the controller's live list. A bulk action first resolves the selection to a
 * set of uids, then may wait for an answer, and only afterwards looks those uids up in the live
 * list, so it keeps no task pointer across the wait. After the write it persists the list and
 * leaves the mode.
 */
#include "mod/task/task_batch_edit.h"

#include "mod/task/task_controller.h"
#include "mod/task/task_prompt.h"
#include "utils/locator.h"

#include <QSet>

#include <functional>

namespace {

// A set keeps the lookup in applyToLive cheap, since that walk tests every task of the live list.
QSet<QString> uidsOf(const std::vector<Task>& tasks)
{
    QSet<QString> uids;
    for (const Task& t : tasks) {
        uids.insert(t.uid);
    }
    return uids;
}

// Runs `change` on every task of the live list whose uid was resolved.
void applyToLive(TaskController& controller, const QSet<QString>& uids, const std::function<void(Task&)>& change)
{
    for (Task& t : controller.list().items()) {
        if (uids.contains(t.uid)) {
            change(t);
        }
    }
}

}  // namespace

Holder<bool>& TaskBatchEdit::active()
{
    static Holder<bool> holder(false);
    return holder;
}

Holder<QStringList>& TaskBatchEdit::selected()
{
    static Holder<QStringList> holder;
    return holder;
}

void TaskBatchEdit::enter()
{
    // Emptied before the flag goes up, so an observer of the flag finds nothing left from an
    // earlier round.
    selected().set({});
    active().set(true);
}

void TaskBatchEdit::exit()
{
    // The flag goes first here, so an observer of the selection sees the mode already off when the
    // uids vanish.
    active().set(false);
    selected().set({});
}

void TaskBatchEdit::toggle(const Task& task)
{
    toggle(task.uid);
}

void TaskBatchEdit::toggle(const QString& uid)
{
    QStringList uids = selected().value();
    // removeOne tells whether the uid was there, so one call both tests and removes: toggling a in
    // [a, b] gives [b], and toggling it again gives [b, a].
    if (!uids.removeOne(uid)) {
        uids.append(uid);
    }
    selected().set(uids);
}

bool TaskBatchEdit::isSelected(const Task& task)
{
    return isSelected(task.uid);
}

bool TaskBatchEdit::isSelected(const QString& uid)
{
    return selected().value().contains(uid);
}

int TaskBatchEdit::count()
{
    return int(selected().value().size());
}

std::vector<Task> TaskBatchEdit::resolve(const std::vector<Task>& tasks)
{
    const QStringList& uids = selected().value();
    std::vector<Task> out;
    for (const Task& t : tasks) {
        if (uids.contains(t.uid)) {
            out.push_back(t);
        }
    }
    return out;
}

std::vector<Task> TaskBatchEdit::withUnfinishedSubtasks(const std::vector<Task>& tasks)
{
    std::vector<Task> out;
    for (const Task& t : tasks) {
        // A task without subtasks does not count as unfinished; one with 2 of 3 done does.
        if (!t.subtasks.isEmpty() && t.subtaskDoneCount() < t.subtasks.size()) {
            out.push_back(t);
        }
    }
    return out;
}

QCoro::Task<void> TaskBatchEdit::setCompleted(TaskController* controller, std::vector<Task> tasks, bool completed)
{
    const std::vector<Task> resolved = resolve(tasks);
    if (resolved.empty()) {
        const QString title = completed ? QStringLiteral("没有可完成的待办") : QStringLiteral("没有可恢复的待办");
        co_await TaskPrompt::instance().inform(title);
        co_return;
    }
    const QSet<QString> uids = uidsOf(resolved);
    if (completed) {
        const std::vector<Task> open = withUnfinishedSubtasks(resolved);
        if (!open.empty()) {
            const QString title = QStringLiteral("还有子待办没完成");
            const QString message = QStringLiteral("其中 %1 条还有子待办未完成，确定要一起完成吗？").arg(open.size());
            const QList<TaskPromptAction> actions{{QStringLiteral("取消"), false, false},
                                                  {QStringLiteral("一起完成"), true, false}};
            const std::optional<int> answer = co_await TaskPrompt::instance().ask(title, message, actions, true);
            // The answer is compared with the position of an action in the list, where 1 is the
            // second one. An empty optional also differs from 1, so it ends here like a cancel,
            // with the mode still on.
            if (answer != 1) {
                co_return;
            }
        }
    }
    // Checked only after the prompts, so a null controller still lets them appear. It is a plain
    // pointer, so the controller must outlive the wait.
    if (!controller) {
        co_return;
    }
    const TaskStatus status = completed ? TaskStatus::completed : TaskStatus::running;
    // The change time travels with the status: a merge on another device takes only a strictly
    // newer change, as it does for a card's completion.
    applyToLive(*controller, uids, [status](Task& t) {
        t.status = status;
        t.markTicked();
    });
    _persist(*controller);
    exit();
}

QCoro::Task<void> TaskBatchEdit::deleteSelected(TaskController* controller, std::vector<Task> tasks)
{
    const std::vector<Task> resolved = resolve(tasks);
    if (resolved.empty()) {
        co_return;
    }
    const QSet<QString> uids = uidsOf(resolved);
    const QString title = QStringLiteral("删除 %1 条待办").arg(resolved.size());
    const QString message = QStringLiteral("这些待办连同它们的子待办、附件都会被删除，且无法恢复。");
    const QList<TaskPromptAction> actions{{QStringLiteral("取消"), false, false}, {QStringLiteral("删除"), false, true}};
    const std::optional<int> answer = co_await TaskPrompt::instance().ask(title, message, actions, true);
    if (answer != 1 || !controller) {
        co_return;
    }
    // Only the status is written, because removing items here would upset the walk over the same
    // vector; updateDeadlineList purges them afterwards.
    applyToLive(*controller, uids, [](Task& t) { t.status = TaskStatus::deleted; });
    _persist(*controller);
    exit();
}

std::vector<Task> TaskBatchEdit::_allTasks()
{
    try {
        if (TaskController* controller = Locator::tryFind<TaskController>()) {
            return controller->list().items();
        }
    } catch (...) {
    }
    return {};
}

void TaskBatchEdit::_persist(TaskController& controller)
{
    // The pass saves only when it finds a change of its own, and a status written just before it
    // need not count as one. updateDeadlineListTime starts a save in any case, so the edit is
    // stored, and the refresh comes last so that observers see the purged and sorted list.
    controller.updateDeadlineList();
    controller.updateDeadlineListTime();
    controller.list().refresh();
}
