#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The alerts the task services put to the user (the completion question, the system-alarm
// dialogues). The services know only this seam; the screens install the design kit's alert, and
// tests install a scripted one. Until something is installed every alert is dismissed at once.
struct TaskPromptAction {
    QString label;
    bool isDefault = false;
    // Drawn in red: the action destroys something.
    bool destructive = false;
};

class TaskPrompt {
public:
    virtual ~TaskPrompt() = default;
    // Shows an alert with its actions; completes with the index of the chosen action, or none
    // when the alert was dismissed. `dismissable`: whether a tap outside closes it.
    virtual QCoro::Task<std::optional<int>> ask(QString title, QString message, QList<TaskPromptAction> actions,
                                                bool dismissable) = 0;
    // Shows a notice with only a title and the button "好"; completes when it is closed. The
    // default shows nothing and completes at once.
    virtual QCoro::Task<void> inform(QString title);

    static TaskPrompt& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void install(TaskPrompt* prompt);
};

// The default: no place to show an alert; every alert counts as dismissed.
class NoTaskPrompt final : public TaskPrompt {
public:
    QCoro::Task<std::optional<int>> ask(QString title, QString message, QList<TaskPromptAction> actions,
                                        bool dismissable) override;
};
