#include "page/desktop/home_mod_hooks.h"

#include "database/database_helper.h"
#include "engine/engine.h"
#include "mod/task/task_alarm_center.h"
#include "platform/navigator.h"
#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_router.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QUuid>
#include <QVariantMap>

namespace {

const QString kNotificationsChannel = QStringLiteral("miravet/desktop_notifications");

// A desktop toast through the notifications plug-in; its answer is not needed.
QCoro::Task<void> showDesktopNotice(ChannelRegistry* channels, QString title, QString body)
{
    const QVariantMap arguments{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("silent"), false},
    };
    const QString method = QStringLiteral("show");
    QCoro::Task<ChannelResult> call = channels->invoke(kNotificationsChannel, method, arguments);
    const ChannelResult result = co_await std::move(call);
    Q_UNUSED(result);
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
        runDetached([channels, title, body]() { return showDesktopNotice(channels, title, body); },
                    QStringLiteral("[Miravet]"));
    }
    // The notice is handed on: the centre is free for the next alarm.
    TaskAlarmCenter::setCurrent(std::nullopt);
}

void HomeModHooks::handleShared(const QList<SharedItem>& items)
{
    emit sharedReceived(items);
}
