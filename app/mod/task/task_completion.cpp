/*
 * Decides whether a task may be completed: one without open subtasks passes at once, and otherwise
 * a yes to the question ticks them all through the caller's reference.
 */
#include "mod/task/task_completion.h"

#include "mod/task/task_prompt.h"
#include "model/task.h"

QCoro::Task<bool> confirmCompleteTask(QPointer<QObject> context, Task& task)
{
    const bool hadContext = !context.isNull();
    const int open = static_cast<int>(task.subtasks.size()) - task.subtaskDoneCount();
    if (task.subtasks.isEmpty() || open <= 0) {
        co_return true;
    }
    const QString title = QStringLiteral("还有子待办没完成");
    const QString message = QStringLiteral("这个待办还有 %1 个子待办未完成，确定要一起完成吗？").arg(open);
    const QList<TaskPromptAction> actions{{QStringLiteral("取消"), false}, {QStringLiteral("全部完成"), true}};
    const std::optional<int> answer = co_await TaskPrompt::instance().ask(title, message, actions, true);
    // A context that was null from the start does not block a yes.
    if (answer != 1 || (hadContext && context.isNull())) {
        co_return false;
    }
    for (SubTask& step : task.subtasks) {
        step.done = true;
    }
    co_return true;
}
