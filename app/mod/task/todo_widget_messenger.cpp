/*
 * Answers the widget calls without any widget behind them: completions come from a replaceable
 * callable, are applied to a task list in memory, and the refresh does nothing. The two coroutines
 * contain no suspension of their own.
 */
#include "mod/task/todo_widget_messenger.h"

#include "model/task.h"
#include "utils/change_stamp.h"

namespace {

TodoWidgetMessenger::PendingSource& pendingSource()
{
    // Created on first use and shared by the whole process; until a source is set it is an empty
    // std::function, which tests false.
    static TodoWidgetMessenger::PendingSource source;
    return source;
}

}  // namespace

QCoro::Task<QSet<QString>> TodoWidgetMessenger::pendingCompletionIds()
{
    if (const auto& source = pendingSource()) {
        co_return source();
    }
    co_return QSet<QString>{};
}

bool TodoWidgetMessenger::markCompleted(std::vector<Task>& tasks, const QSet<QString>& uids, const DateTime& now)
{
    bool changed = false;
    for (Task& task : tasks) {
        if (!uids.contains(task.uid) || task.status == TaskStatus::completed) {
            continue;
        }
        task.status = TaskStatus::completed;
        // Read before updatedAt is overwritten, since both the new stamp and the stamps of the
        // changed parts are worked out from the version being replaced.
        const DateTime before = task.sortableUpdatedAt();
        task.updatedAt = ChangeStamp::after(before, now);
        task.stampChangedParts(before, true, false);
        for (SubTask& step : task.subtasks) {
            step.done = true;
        }
        changed = true;
    }
    return changed;
}

QCoro::Task<void> TodoWidgetMessenger::update(const std::vector<Task>&)
{
    co_return;
}

void TodoWidgetMessenger::setPendingSource(PendingSource source)
{
    pendingSource() = std::move(source);
}
