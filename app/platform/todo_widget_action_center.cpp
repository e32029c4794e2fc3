#include "platform/todo_widget_action_center.h"

#include "page/desktop/desktop_nav.h"
#include "utils/dev_log.h"

TodoWidgetActionCenter& TodoWidgetActionCenter::instance()
{
    static TodoWidgetActionCenter center;
    return center;
}

void TodoWidgetActionCenter::setCurrent(std::optional<TodoWidgetAction> action)
{
    m_current = action;
    emit currentChanged();
    if (m_current && !m_listening) {
        m_current.reset();
        DesktopNav::goAndPop(1);
        devLog(QStringLiteral("[Miravet]"), QStringLiteral("已切到待办页"));
        emit currentChanged();
    }
}

void TodoWidgetActionCenter::setListening(bool listening)
{
    m_listening = listening;
}
