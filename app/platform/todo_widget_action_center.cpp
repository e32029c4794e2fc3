/*
 * Holds one pending to-do action and announces each setCurrent() call, even when the value stays
 * the same.
 */
#include "platform/todo_widget_action_center.h"

#include <utility>

TodoWidgetActionCenter& TodoWidgetActionCenter::instance()
{
    static TodoWidgetActionCenter center;
    return center;
}

void TodoWidgetActionCenter::setCurrent(std::optional<TodoWidgetAction> action)
{
    m_current = action;
    emit currentChanged();
}

void TodoWidgetActionCenter::setListening(bool listening)
{
    m_listening = listening;
}

void TodoWidgetActionCenter::dispatchOpenTask(TodoTaskToOpen task)
{
    // The task is stored before the signal goes out, since a directly connected receiver may call
    // takeTaskToOpen() at once.
    m_taskToOpen = std::move(task);
    setCurrent(TodoWidgetAction::openTask);
}

std::optional<TodoTaskToOpen> TodoWidgetActionCenter::takeTaskToOpen()
{
    return std::exchange(m_taskToOpen, std::nullopt);
}
