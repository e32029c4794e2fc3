#pragma once

#include <QObject>

#include <optional>

// What a to-do link or widget asks for: a new task, or the task list.
enum class TodoWidgetAction { create, openList };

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

    // The home hooks call this when they start listening to currentChanged (and again with
    // false when they stop).
    void setListening(bool listening);
    bool isListening() const { return m_listening; }

signals:
    void currentChanged();

private:
    TodoWidgetActionCenter() = default;
    std::optional<TodoWidgetAction> m_current;
    bool m_listening = false;
};
