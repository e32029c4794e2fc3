#pragma once

#include "mod/task/task_prompt.h"

#include <QStringList>

// The design kit's alert, and the task services' prompts shown through it (installed with the
// UI set-up; a question asked before the root navigator exists counts as dismissed).
// Completes with the chosen action's index, or none when dismissed or not shown. Actions whose
// index is in `destructive` are drawn in red.
QCoro::Task<std::optional<int>> showKitAlert(QString title, QString message, QStringList actions,
                                             int defaultAction, bool dismissable, QList<int> destructive = {});

// A notice of work without a screen of its own (UserNotice): its text and the one button "好".
QCoro::Task<void> showKitNotice(QString text);

class KitTaskPrompt final : public TaskPrompt {
public:
    static KitTaskPrompt& instance();
    QCoro::Task<std::optional<int>> ask(QString title, QString message, QList<TaskPromptAction> actions,
                                        bool dismissable) override;
    // The info panel with the title and "好".
    QCoro::Task<void> inform(QString title) override;
};
