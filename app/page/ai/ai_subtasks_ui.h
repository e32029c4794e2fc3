#pragma once

#include "mod/ai/ai_step_draft.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Task;

// The subtasks flow of the task detail page's "AI 拆成子待办": makes sure the AI helper is set
// up, shows a progress dialog while the service proposes steps, lets the user look at them and
// appends them to the task's subtasks (or replaces those) when the user agrees. It works on the
// caller's task in memory and reports through `onChanged`; storing is the caller's business.
//
// The progress dialog is closed through its own handle: a dialog opened over it in the meantime
// (an alarm notice) stays up, and the page under it is never touched.
class AiSubtasksUi {
public:
    // The flow; never fails toward its caller. `task` is touched only while `context` is shown.
    static QCoro::Task<void> runAiSubtasks(QPointer<QObject> context, Task* task, std::function<void()> onChanged);

    // Whether the helper can be used; otherwise says why in "还没配置 AI" (whose "去配置" opens
    // the AI settings page) and answers false once that dialog has closed.
    static QCoro::Task<bool> _ensureAiReady(QPointer<QObject> context);
    // "AI 拆出了这些": true to replace the existing subtasks, false to append, none for nothing.
    static QCoro::Task<std::optional<bool>> _preview(QPointer<QObject> context, QList<AiStepDraft> steps,
                                                     bool hadSubtasks);
    // A dialog with the title, the message and "好".
    static QCoro::Task<void> _simple(QPointer<QObject> context, QString title, QString message);

    // The preview's lines of one step: "· " + time label + two blanks + title (or "· " + title),
    // and the place and note joined by " · " (empty when it has neither).
    static QString firstLine(const AiStepDraft& step);
    static QString secondLine(const AiStepDraft& step);
    // The preview's actions with and without existing subtasks.
    static QStringList previewActions(bool hadSubtasks);
    // Replaces or extends the task's subtasks with one new step per draft, in order, and marks
    // the task updated now.
    static void applySteps(Task& task, const QList<AiStepDraft>& steps, bool replace);

    // Whether the calling page is still shown.
    static bool isShown(const QPointer<QObject>& context);
};
