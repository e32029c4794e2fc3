#include "page/task/ai_subtasks_hook.h"

#include "design/kit_alert.h"
#include "mod/ai/ai_config.h"

namespace {

AiSubtasksFlow& installedSubtasksFlow()
{
    static AiSubtasksFlow flow;
    return flow;
}

// Until the AI screens are installed: the dialog the flow shows while the helper is not set up,
// with "好" only (there is no settings page to go to yet). The task is left alone.
QCoro::Task<void> standIn(QPointer<QObject> context)
{
    const bool hadContext = !context.isNull();
    AiConfig& config = AiConfig::instance();
    co_await config.load();
    if (hadContext && context.isNull()) {
        co_return;
    }
    const QString title = QStringLiteral("还没配置 AI");
    const QString message = config.apiKey().isEmpty()
                                ? QStringLiteral("去设置 → 智能 → AI 智能助手填自己的 DeepSeek key 后使用。")
                                : QStringLiteral("AI 功能还没打开，去设置里打开开关即可。");
    const QStringList actions{QStringLiteral("好")};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

}  // namespace

void setAiSubtasksFlow(AiSubtasksFlow flow)
{
    installedSubtasksFlow() = std::move(flow);
}

QCoro::Task<void> runAiSubtasks(QPointer<QObject> context, Task* task, std::function<void()> onChanged)
{
    if (!installedSubtasksFlow()) {
        co_await standIn(context);
        co_return;
    }
    const AiSubtasksFlow flow = installedSubtasksFlow();
    co_await flow(context, task, std::move(onChanged));
}
