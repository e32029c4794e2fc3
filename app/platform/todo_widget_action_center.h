#pragma once

#include <QObject>

#include <optional>

// What a to-do link or widget asks for: a new task, or the task list.
enum class TodoWidgetAction { create, openList };

// The process-wide notifier of the pending to-do action. Deep links put an action here; the
// home hooks take it (set it back to nothing) and carry it out on the task tab.
//
// Until the home hooks listen, the center carries out the part every action shares itself:
// the task tab is opened (DesktopNav) and the action is cleared.
class TodoWidgetActionCenter : public QObject {
    Q_OBJECT

public:
    static TodoWidgetActionCenter& instance();

    std::optional<TodoWidgetAction> current() const { return m_current; }
    void setCurrent(std::optional<TodoWidgetAction> action);
    void dispatch(TodoWidgetAction action) { setCurrent(action); }

    // The home hooks call this when they start listening to currentChanged (and again with
    // false when they stop); while nobody listens, dispatch() opens the task tab itself.
    void setListening(bool listening);
    bool isListening() const { return m_listening; }

signals:
    void currentChanged();

private:
    TodoWidgetActionCenter() = default;
    std::optional<TodoWidgetAction> m_current;
    bool m_listening = false;
};
