/*
 * Routes alerts to the installed prompt through a bare pointer, which its owner must replace or
 * clear with install(nullptr) before destroying that prompt.
 */
#include "mod/task/task_prompt.h"

namespace {

NoTaskPrompt g_noPrompt;
TaskPrompt* g_prompt = nullptr;

}  // namespace

TaskPrompt& TaskPrompt::instance()
{
    return g_prompt ? *g_prompt : g_noPrompt;
}

void TaskPrompt::install(TaskPrompt* prompt)
{
    g_prompt = prompt;
}

QCoro::Task<void> TaskPrompt::inform(QString)
{
    co_return;
}

QCoro::Task<std::optional<int>> NoTaskPrompt::ask(QString, QString, QList<TaskPromptAction>, bool)
{
    co_return std::nullopt;
}
