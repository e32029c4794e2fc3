#include "page/task/ai_subtasks_hook.h"

#include "utils/dev_log.h"

namespace {

AiSubtasksFlow& installed()
{
    static AiSubtasksFlow flow;
    return flow;
}

}  // namespace

void setAiSubtasksFlow(AiSubtasksFlow flow)
{
    installed() = std::move(flow);
}

QCoro::Task<void> runAiSubtasks(QPointer<QObject> context, Task* task, std::function<void()> onChanged)
{
    if (!installed()) {
        // Stand-in until the AI screens are installed.
        const QString tag = QStringLiteral("[Miravet]");
        const QString note = QStringLiteral("AI 拆解还没有接上");
        devLog(tag, note);
        co_return;
    }
    const AiSubtasksFlow flow = installed();
    co_await flow(context, task, std::move(onChanged));
}
