/*
 * Holds one process-wide sheet function and forwards each opening to it, or completes with no
 * draft while none is set.
 */
#include "page/task/ai_compose_hook.h"

#include "utils/dev_log.h"

namespace {

AiComposeSheet& installedComposeSheet()
{
    static AiComposeSheet sheet;
    return sheet;
}

}  // namespace

void setAiComposeSheet(AiComposeSheet sheet)
{
    installedComposeSheet() = std::move(sheet);
}

QCoro::Task<std::optional<AiTaskDraft>> showAiComposeSheet(QPointer<QObject> context, QString text,
                                                           QStringList imagePaths)
{
    if (!installedComposeSheet()) {
        const QString tag = QStringLiteral("[Miravet]");
        const QString note = QStringLiteral("AI 整理页还没有接上");
        devLog(tag, note);
        co_return std::nullopt;
    }
    // The local copy keeps the callable alive across the await, even if setAiComposeSheet replaces
    // the installed one while the sheet is open.
    const AiComposeSheet sheet = installedComposeSheet();
    const std::optional<AiTaskDraft> draft = co_await sheet(context, text, imagePaths);
    co_return draft;
}
