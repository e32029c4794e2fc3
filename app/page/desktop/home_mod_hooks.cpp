#include "page/desktop/home_mod_hooks.h"

HomeModHooks::HomeModHooks(std::function<void()> goToTasks, TabSwitcher switchTab, QObject* parent)
    : QObject(parent)
    , m_goToTasks(std::move(goToTasks))
    , m_switchTab(std::move(switchTab))
{
}

void HomeModHooks::start()
{
    m_started = true;
}

void HomeModHooks::dispose()
{
    m_started = false;
}

void HomeModHooks::handleShared(const QList<SharedItem>& items)
{
    emit sharedReceived(items);
}
