/*
 * Lets a test drive code that asks the user something: it queues replies in answers beforehand,
 * then reads asked to check the texts, buttons and order of the prompts.
 */
#pragma once

#include "mod/task/task_prompt.h"

#include <QList>
#include <QString>

#include <optional>

// An alert that records what it was asked and answers from a script (none = dismissed).
class ScriptedPrompt final : public TaskPrompt {
public:
    struct Asked {
        QString title;
        QString message;
        QStringList actions;
        int defaultAction = -1;
        bool dismissable = false;
    };

    QCoro::Task<std::optional<int>> ask(QString title, QString message, QList<TaskPromptAction> actions,
                                        bool dismissable) override
    {
        Asked a{title, message, {}, -1, dismissable};
        for (int i = 0; i < actions.size(); ++i) {
            a.actions.append(actions[i].label);
            // With several defaults the last one is recorded; with none, -1 stays.
            if (actions[i].isDefault) {
                a.defaultAction = i;
            }
        }
        asked.append(a);
        std::optional<int> answer;
        // Each call uses up one reply, so after a single queued 1 a second call returns nullopt.
        if (!answers.isEmpty()) {
            answer = answers.takeFirst();
        }
        co_return answer;
    }

    QList<std::optional<int>> answers;
    QList<Asked> asked;
};
