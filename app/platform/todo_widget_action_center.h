#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What a to-do link or widget asks for: a new task, the task list, or one task (a click on its
// reminder: the task list, then the task's page).
enum class TodoWidgetAction { create, openList, openTask };

// The task an openTask action opens: its uid, and the step to point out (empty for none).
struct TodoTaskToOpen {
    QString uid;
    QString stepUid;
};

// The process-wide notifier of the pending to-do action. Deep links put an action here; the
// home hooks take it (set it back to nothing) and carry it out on the task tab.
//
// An action that arrives before the home hooks listen (a link the program was started with)
// waits here: the hooks take it after the window's first frame.
class TodoWidgetActionCenter : public QObject {
    Q_OBJECT

public:
    static TodoWidgetActionCenter& instance();

    std::optional<TodoWidgetAction> current() const { return m_current; }
    void setCurrent(std::optional<TodoWidgetAction> action);
    void dispatch(TodoWidgetAction action) { setCurrent(action); }
    // Asks for one task's page.
    void dispatchOpenTask(TodoTaskToOpen task);
    // The task of the latest openTask action, handed out once.
    std::optional<TodoTaskToOpen> takeTaskToOpen();

    // The home hooks call this when they start listening to currentChanged (and again with
    // false when they stop).
    void setListening(bool listening);
    bool isListening() const { return m_listening; }

signals:
    void currentChanged();

private:
    TodoWidgetActionCenter() = default;
    std::optional<TodoWidgetAction> m_current;
    std::optional<TodoTaskToOpen> m_taskToOpen;
    bool m_listening = false;
};
