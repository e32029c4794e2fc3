/*
 * Gives the start-up steps their default behaviour, so that an implementation overrides just the
 * ones it supports. Many defaults complete at once with an empty or neutral result, which lets
 * StartupSequence::run pass through them; others forward to the refresh coordinator, the focus
 * entry, the widget messengers or the log. Separately, one process-wide pointer makes the services
 * in use reachable through current().
 */
#include "boot/startup_services.h"

#include "page/focus/focus_entry.h"

#include "mod/ecard_widget_messenger.h"
#include "mod/task/todo_widget_messenger.h"
#include "services/refresh_coordinator.h"
#include "utils/dev_log.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// Not owning: setCurrent neither takes over nor destroys what it points to.
StartupServices* g_current = nullptr;
}

StartupServices::~StartupServices()
{
    // Clears the pointer only if it still names this object. If A was set, then B, destroying A
    // leaves B current.
    if (g_current == this) {
        g_current = nullptr;
    }
}

StartupServices* StartupServices::current()
{
    return g_current;
}

void StartupServices::setCurrent(StartupServices* services)
{
    g_current = services;
}

QCoro::Task<InstanceRole> StartupServices::claimSingleInstance(const QStringList&)
{
    co_return InstanceRole::primary;
}

void StartupServices::quit(int code)
{
    // A zero timer fires from the event loop. Calling exit() directly before the loop has started
    // would have no effect, so a quit requested that early would be lost.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

QCoro::Task<void> StartupServices::setForegroundActive(bool active)
{
    co_await RefreshCoordinator::setForegroundActive(active);
}

QCoro::Task<void> StartupServices::startBoxStore()
{
    co_return;
}

QCoro::Task<void> StartupServices::initDatabase()
{
    co_return;
}

QCoro::Task<void> StartupServices::showStartupFrame()
{
    co_return;
}

QCoro::Task<void> StartupServices::openRecordBoxes()
{
    co_return;
}

void StartupServices::showStoreUnavailable(const QString& reason)
{
    console(QStringLiteral("[boot]"), QStringLiteral("数据无法打开：") + reason);
}

// `failure` must not be null. An exception of another type falls through the empty handler to the
// fixed text.
QString StartupServices::storeUnavailableText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

QCoro::Task<void> StartupServices::storeTaskList(const std::vector<Task>&)
{
    co_return;
}

QCoro::Task<void> StartupServices::storeTaskListUpdateTime(DateTime)
{
    co_return;
}

QCoro::Task<void> StartupServices::followMovedAttachments(std::vector<Task>&)
{
    co_return;
}

QCoro::Task<Scholar> StartupServices::restoreScholar()
{
    co_return Scholar();
}

QCoro::Task<RememberedAccount> StartupServices::rememberedAccount()
{
    co_return RememberedAccount{};
}

QCoro::Task<void> StartupServices::registerUiFont()
{
    co_return;
}

QCoro::Task<LoginResult> StartupServices::login(Scholar&)
{
    // No data provider is wired in yet: the sign-on is reported as not done.
    co_return LoginResult{QStringLiteral("未登录")};
}

QCoro::Task<void> StartupServices::setUserLoggedOut(bool)
{
    co_return;
}

QCoro::Task<void> StartupServices::rememberAccount(const QString&, const QString&)
{
    co_return;
}

QCoro::Task<void> StartupServices::autoResumeInterruptedFocus()
{
    // The leading :: is needed: without it the name would resolve to this member, which would call
    // itself. Whether a focus run was resumed is not passed on.
    QCoro::Task<bool> resumed = ::autoResumeInterruptedFocus();
    co_await std::move(resumed);
}

QCoro::Task<void> StartupServices::ensureReminderPermission()
{
    co_return;
}

void StartupServices::startHomeworkSync(TaskList&) {}

QCoro::Task<void> StartupServices::startLanSync()
{
    co_return;
}

QCoro::Task<void> StartupServices::startWebDavSync()
{
    co_return;
}

QCoro::Task<void> StartupServices::gradeChangePush()
{
    co_await gradeChangePushHook();
}

QCoro::Task<void> StartupServices::openLanPage()
{
    co_return;
}

QCoro::Task<LanServerInfo> StartupServices::startLanServer()
{
    // Unavailability is told through `error`, not by throwing, so runLanFlag prints its normal
    // line: "-" for the url, an empty code and this text.
    co_return LanServerInfo{std::nullopt, QString(), QStringLiteral("局域网同步尚不可用")};
}

QCoro::Task<void> StartupServices::lanSelfTest()
{
    co_return;
}

QCoro::Task<int> StartupServices::salvageTasks()
{
    // Zero makes StartupSequence::salvage leave the shared list untouched.
    co_return 0;
}

QCoro::Task<void> StartupServices::updateTodoWidget(const std::vector<Task>& tasks)
{
    co_await TodoWidgetMessenger::update(tasks);
}

QCoro::Task<void> StartupServices::updateECardWidget()
{
    co_await ECardWidgetMessenger::update();
}

QCoro::Task<void> StartupServices::refreshScholar(Scholar&, ScholarRefreshOptions)
{
    // The student stays as restored; refreshRestoredScholar still clears its running mark and
    // notifies the holder afterwards.
    co_return;
}

void StartupServices::console(const QString& prefix, const QString& line)
{
    devLog(prefix, line);
}
