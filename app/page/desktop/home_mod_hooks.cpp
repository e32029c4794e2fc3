#include "page/desktop/home_mod_hooks.h"

#include "database/database_helper.h"
#include "engine/engine.h"
#include "mod/focus/focus_runtime.h"
#include "mod/task/task_alarm_center.h"
#include "platform/desktop_notify.h"
#include "platform/navigator.h"
#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_router.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

namespace {

// The alarm as a desktop alert (toast, and the alert voice when chosen); its answer is not needed.
QCoro::Task<void> ringAlarm(ChannelRegistry* channels, QString title, QString body)
{
    const bool shown = co_await DesktopNotify::ding(body, title, channels);
    Q_UNUSED(shown);
}

}  // namespace

HomeModHooks::HomeModHooks(std::function<void()> goToTasks, TabSwitcher switchTab, QObject* parent)
    : QObject(parent)
    , m_goToTasks(std::move(goToTasks))
    , m_switchTab(std::move(switchTab))
{
}

void HomeModHooks::start()
{
    m_started = true;
    disconnect(m_alarmConnection);
    m_alarmConnection = connect(&TaskAlarmCenter::current(), &HolderBase::changed, this, &HomeModHooks::_onAlarm);
    m_alarmAfterFirstFrame = TaskAlarmCenter::current().value().has_value();
    _wireTutorialRouter();
}

void HomeModHooks::afterFirstFrame()
{
    if (m_alarmAfterFirstFrame) {
        m_alarmAfterFirstFrame = false;
        _onAlarm();
    }
    _promptTutorialIntro();
}

void HomeModHooks::_wireTutorialRouter()
{
    // Copies, not this: the router keeps its handler for the life of the process.
    const std::function<void()> goToTasks = m_goToTasks;
    const TabSwitcher switchTab = m_switchTab;
    TutorialRouter::instance().setHandler([goToTasks, switchTab](TutorialTarget target) {
        const int index = int(target);
        if (index == 0) {
            if (goToTasks) {
                goToTasks();
            }
        } else if (switchTab) {
            switchTab(index == 1 ? 0 : index == 2 ? 2 : 4);
        }
    });
}

void HomeModHooks::_promptTutorialIntro()
{
    // Only with the store the answer is kept in: without it the invitation could never be
    // marked as handled and would come back at every start.
    QQuickItem* stack = Navigator::instance()->stackView();
    if (!stack || !Locator::isRegistered<DatabaseHelper>(QStringLiteral("db"))) {
        return;
    }
    QPointer<QObject> context(stack);
    runDetached([context] { return promptTutorialIntroOnce(context); }, QStringLiteral("[tutorial]"));
}

void HomeModHooks::dispose()
{
    m_started = false;
    disconnect(m_alarmConnection);
    m_alarmAfterFirstFrame = false;
}

ChannelRegistry* HomeModHooks::notificationChannels() const
{
    if (m_notificationChannels) {
        return m_notificationChannels;
    }
    Engine* engine = Engine::current();
    return engine ? &engine->channels() : nullptr;
}

void HomeModHooks::_onAlarm()
{
    const std::optional<Task>& alarm = TaskAlarmCenter::current().value();
    if (!alarm || !Navigator::instance()->hasStack()) {
        return;
    }
    QString title = alarm->summary.trimmed();
    if (title.isEmpty()) {
        title = QStringLiteral("待办提醒");
    }
    QString body = alarm->description.trimmed();
    if (body.isEmpty()) {
        body = QStringLiteral("Miravet 提醒你处理这条待办");
    }
    if (ChannelRegistry* channels = notificationChannels()) {
        runDetached([channels, title, body]() { return ringAlarm(channels, title, body); },
                    QStringLiteral("[Miravet]"));
    }
    // The notice is handed on: the centre is free for the next alarm.
    TaskAlarmCenter::setCurrent(std::nullopt);
}

bool HomeModHooks::_isFocusRunning()
{
    return FocusRuntime::isRunning();
}

void HomeModHooks::handleShared(const QList<SharedItem>& items)
{
    if (!items.isEmpty() && _isFocusRunning()) {
        m_pendingShares.append(items);
        if (!m_pendingSharesTimer) {
            m_pendingSharesTimer =
                TimerSource::instance().repeating(std::chrono::seconds(3), [this] { _onPendingSharesTick(); });
        }
        return;
    }
    emit sharedReceived(items);
}

void HomeModHooks::_onPendingSharesTick()
{
    if (_isFocusRunning()) {
        return;
    }
    m_pendingSharesTimer.reset();
    const QList<SharedItem> pending = std::exchange(m_pendingShares, {});
    if (!pending.isEmpty()) {
        handleShared(pending);
    }
}
