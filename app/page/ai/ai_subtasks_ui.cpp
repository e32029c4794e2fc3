/*
 * Turns one task into proposed subtasks through a chain of coroutines started by runAiSubtasks. It
 * checks the AI configuration, shows a progress dialog while a copy of the task is sent off,
 * closes that dialog, and then shows either a message or a preview. Only an accepted preview
 * reaches applySteps, which changes the caller's task in memory. The page can vanish at each
 * await, so isShown is asked again before another dialog opens or the task is touched.
 */
#include "page/ai/ai_subtasks_ui.h"

#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/ai_exception.h"
#include "mod/ai/ai_task_draft.h"
#include "mod/friendly_error.h"
#include "model/task.h"
#include "page/ai/ai_settings_page_state.h"

#include <QQuickItem>

#include <exception>

namespace {

// Opens the progress dialog and hands back its handle (null when it could not be shown).
QPointer<QObject> openProgress()
{
    QPointer<QObject> popup;
    // The request is not awaited: the dialog stays open while the flow goes on, and `popup` is the
    // handle for closing it later.
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../page/ai/AiProgressDialog.qml"), {}, true, {}, &popup);
    Q_UNUSED(request);
    return popup;
}

// Closes exactly that dialog, whatever else was opened over it.
void closeProgress(const QPointer<QObject>& popup)
{
    // The pointer is null when the dialog never opened or has already been destroyed; then there
    // is nothing to close.
    if (popup) {
        QMetaObject::invokeMethod(popup.data(), "dismiss");
    }
}

}  // namespace

bool AiSubtasksUi::isShown(const QPointer<QObject>& context)
{
    if (!context) {
        return false;
    }
    // An item counts as shown only while it sits in a window. A context that is no QQuickItem
    // counts as shown for as long as it lives.
    const auto* item = qobject_cast<const QQuickItem*>(context.data());
    return !item || item->window() != nullptr;
}

QString AiSubtasksUi::firstLine(const AiStepDraft& step)
{
    const QString time = step.timeLabel();
    if (time.isEmpty()) {
        return QStringLiteral("· ") + step.title;
    }
    return QStringLiteral("· ") + time + QStringLiteral("  ") + step.title;
}

QString AiSubtasksUi::secondLine(const AiStepDraft& step)
{
    // Empty parts are left out before joining, so no stray separator appears: place "A101" and
    // note "bring notes" give "A101 · bring notes", the note alone gives "bring notes".
    QStringList parts;
    if (!step.location.isEmpty()) {
        parts.append(step.location);
    }
    if (!step.note.isEmpty()) {
        parts.append(step.note);
    }
    return parts.join(QStringLiteral(" · "));
}

// The order is a contract with _preview, which reads the answer as an index: 0 cancels, 1 replaces
// when there were subtasks, and the last one appends.
QStringList AiSubtasksUi::previewActions(bool hadSubtasks)
{
    if (hadSubtasks) {
        return {QStringLiteral("取消"), QStringLiteral("替换现有"), QStringLiteral("追加")};
    }
    return {QStringLiteral("取消"), QStringLiteral("就用这些")};
}

void AiSubtasksUi::applySteps(Task& task, const QList<AiStepDraft>& steps, bool replace)
{
    // With two subtasks and three drafts, replacing leaves three and appending leaves five.
    if (replace) {
        task.subtasks.clear();
    }
    for (const AiStepDraft& step : steps) {
        // A new step: fresh uid, not done, normal priority, no tags and no attachments.
        task.subtasks.append(SubTask(step.title, step.note, step.location, step.startTime, step.endTime));
    }
    task.markEdited();
}

QCoro::Task<bool> AiSubtasksUi::_ensureAiReady(QPointer<QObject> context)
{
    AiConfig& config = AiConfig::instance();
    QCoro::Task<> loading = config.load();
    co_await std::move(loading);
    // Read only after the load has finished, since both the switch and the key come from the
    // loaded settings.
    if (config.enabled() && !config.apiKey().isEmpty()) {
        co_return true;
    }
    if (!isShown(context)) {
        co_return false;
    }
    const QString title = QStringLiteral("还没配置 AI");
    // A missing key is reported first, even when the switch is off too; the second text is for a
    // stored key with the switch off.
    const QString message = config.apiKey().isEmpty()
                                ? QStringLiteral("去设置 → 智能 → AI 智能助手填自己的 DeepSeek key 后使用。")
                                : QStringLiteral("AI 功能还没打开，去设置里打开开关即可。");
    const QStringList actions{QStringLiteral("好"), QStringLiteral("去配置")};
    QCoro::Task<std::optional<int>> asking = showKitAlert(title, message, actions, 1, true);
    const std::optional<int> answer = co_await std::move(asking);
    // Index 1 is "去配置"; a dialog closed without an answer holds no value and so never equals 1.
    if (answer == 1 && isShown(context)) {
        AiSettingsPageState::open();
    }
    co_return false;
}

QCoro::Task<std::optional<bool>> AiSubtasksUi::_preview(QPointer<QObject> context, QList<AiStepDraft> steps,
                                                        bool hadSubtasks)
{
    if (!isShown(context)) {
        co_return std::nullopt;
    }
    QVariantList lines;
    for (const AiStepDraft& step : steps) {
        lines.append(QVariantMap{{QStringLiteral("first"), firstLine(step)}, {QStringLiteral("second"), secondLine(step)}});
    }
    const QStringList actions = previewActions(hadSubtasks);
    QVariantList destructive;
    if (hadSubtasks) {
        // Marks index 1, "替换现有", the one action that discards existing subtasks.
        destructive.append(1);
    }
    const QVariantMap properties{{QStringLiteral("steps"), lines},
                                 {QStringLiteral("actions"), actions},
                                 {QStringLiteral("defaultAction"), int(actions.size()) - 1},
                                 {QStringLiteral("destructiveActions"), destructive}};
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../page/ai/AiStepsPreviewPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    bool ok = false;
    const int index = answer.toInt(&ok);
    // Dismissal, a non-numeric answer, "取消" at 0 and an index outside the list all mean that
    // nothing is applied. With three actions, 1 and 2 pass.
    if (ModalRequest::isNothing(answer) || !ok || index <= 0 || index >= actions.size()) {
        co_return std::nullopt;
    }
    // "替换现有" replaces; the last action ("追加" or "就用这些") appends.
    co_return hadSubtasks && index == 1;
}

QCoro::Task<void> AiSubtasksUi::_simple(QPointer<QObject> context, QString title, QString message)
{
    if (!isShown(context)) {
        co_return;
    }
    const QStringList actions{QStringLiteral("好")};
    QCoro::Task<std::optional<int>> asking = showKitAlert(title, message, actions, 0, true);
    const std::optional<int> answer = co_await std::move(asking);
    Q_UNUSED(answer);
}

// `context` is a weak pointer held by value in the coroutine's frame, so it turns null if the page
// is destroyed during an await.
QCoro::Task<void> AiSubtasksUi::runAiSubtasks(QPointer<QObject> context, Task* task, std::function<void()> onChanged)
{
    try {
        QCoro::Task<bool> checking = _ensureAiReady(context);
        const bool ready = co_await std::move(checking);
        if (!ready || !isShown(context) || !task) {
            co_return;
        }
        const bool hadSubtasks = !task->subtasks.isEmpty();
        // The request works on this copy, so it doesn't depend on `task` while the flow is
        // suspended.
        const Task copy = *task;
        const QPointer<QObject> progress = openProgress();

        QList<AiStepDraft> steps;
        std::optional<QString> failure;
        // Failures are only recorded here, because C++ allows no co_await inside a catch handler;
        // the message is shown further down.
        try {
            QCoro::Task<QList<AiStepDraft>> asking = AiTaskDraft::subtasksFor(copy);
            steps = co_await std::move(asking);
        } catch (const AiException& e) {
            failure = e.message();
        } catch (...) {
            failure = FriendlyError::shortText(std::current_exception(), QStringLiteral("AI 没能拆出子待办，请稍后重试"));
        }
        if (failure) {
            steps.clear();
        }

        // Comes before the isShown check, so that the progress dialog goes away even when the page
        // has gone.
        closeProgress(progress);
        if (!isShown(context)) {
            co_return;
        }
        if (failure) {
            const QString title = QStringLiteral("没能拆出来");
            QCoro::Task<void> telling = _simple(context, title, *failure);
            co_await std::move(telling);
            co_return;
        }
        if (steps.isEmpty()) {
            const QString title = QStringLiteral("没拆出来");
            const QString message = QStringLiteral("AI 没给出可用的子待办。把待办的标题或描述写具体一点再试一次。");
            QCoro::Task<void> telling = _simple(context, title, message);
            co_await std::move(telling);
            co_return;
        }
        QCoro::Task<std::optional<bool>> previewing = _preview(context, steps, hadSubtasks);
        const std::optional<bool> replace = co_await std::move(previewing);
        // `!replace` tests for a missing answer; a contained false means append and goes on.
        if (!replace || !isShown(context)) {
            co_return;
        }
        applySteps(*task, steps, *replace);
        // Calling an empty std::function would throw, so a caller may pass none.
        if (onChanged) {
            onChanged();
        }
    } catch (...) {
        // The flow never fails toward the page; whatever went wrong has been shown or is moot.
    }
}
