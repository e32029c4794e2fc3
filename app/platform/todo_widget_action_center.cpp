#include "platform/todo_widget_action_center.h"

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
