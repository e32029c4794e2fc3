#pragma once

#include "design/brisel_sheet_option.h"
#include "mod/ai/ai_task_draft.h"
#include "model/task.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

// What the home hooks show and open, in one place so that a screen test can answer in the
// user's stead. The default goes through the modal kit over the root navigator; the new-task
// page and the AI compose sheet are pages of their own that may be installed later
// (setTaskCreatePage, setAiComposeSheet); until then the new-task page gives nothing back and
// the compose sheet gives no draft.
class HomeModUi {
public:
    virtual ~HomeModUi() = default;

    // The navigation context the dialogues run in: the root navigator, or null when there is none.
    virtual QPointer<QObject> context();
    // Whether the context is still mounted.
    virtual bool isMounted(const QPointer<QObject>& context);

    // An alert with one default button; completes when it is closed.
    virtual QCoro::Task<void> alert(QString title, QString message, QString button);
    // The option sheet; the chosen option's value, or an invalid QVariant when dismissed.
    virtual QCoro::Task<QVariant> sheet(QList<BriselSheetOption> options, QString title, QString subtitle);
    // The pop-up menu with these item labels; the chosen index, or none when dismissed.
    virtual QCoro::Task<std::optional<int>> menu(QStringList labels, QString title, QString message);
    // The info panel: body rows as the modal kit takes them, an optional primary button.
    virtual QCoro::Task<void> panel(QString title, QString subtitle, QVariantList body, QString primaryLabel);
    // The new-task page as a modal pop-up: the saved task, or none when closed without saving.
    virtual QCoro::Task<std::optional<Task>> createTask(Task draft, QString title, QString actionLabel);
    // The AI compose sheet: a draft, or none when closed without one.
    virtual QCoro::Task<std::optional<AiTaskDraft>> aiCompose(QPointer<QObject> context, QString text,
                                                              QStringList imagePaths);

    // The pages the default opens, installed by their own screens.
    using TaskCreatePageHook = std::function<QCoro::Task<std::optional<Task>>(Task, QString, QString)>;
    using AiComposeSheetHook =
        std::function<QCoro::Task<std::optional<AiTaskDraft>>(QPointer<QObject>, QString, QStringList)>;
    static void setTaskCreatePage(TaskCreatePageHook hook);
    // The same sheet the new-task page opens (showAiComposeSheet).
    static void setAiComposeSheet(AiComposeSheetHook hook);

    static HomeModUi& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void install(HomeModUi* ui);
};
