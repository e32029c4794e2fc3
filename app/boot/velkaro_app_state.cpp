/*
 * Ties the root app's window, brightness setting and deep links to the lifecycle object. Window
 * signals lead through windowLookChanged and stateForWindow to applyLifecycleState, which passes a
 * changed state on to AppLifecycle; palette events and the stored brightness option both end in
 * updateBrightness. The window may be set before or after initState: whichever comes second
 * connects its signals. m_started gates this, and dispose, which the destructor also runs, clears
 * it, cancels the link subscription and ends the lifecycle.
 */
#include "boot/velkaro_app_state.h"

#include "boot/deep_link_client.h"
#include "boot/startup_services.h"
#include "design/system_colors.h"
#include "engine/engine.h"
#include "mod/ecard_widget_messenger.h"
#include "mod/task/todo_widget_messenger.h"
#include "model/shared_values.h"
#include "platform/deep_link_router.h"
#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/velkaro_link.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// The hooks that need StartupServices look it up at each call, so they follow its creation and
// removal; without it they do nothing, and webDavReady answers false. The coroutine hooks capture
// nothing, since a suspended coroutine does not keep its lambda's captures alive.
AppLifecycle::Hooks programHooks()
{
    AppLifecycle::Hooks hooks;
    // Only the program holds a lease: a root app made by a screen test (no start-up services)
    // must not mark the machine's foreground.
    hooks.setForegroundActive = [](bool active) -> QCoro::Task<void> {
        if (StartupServices* services = StartupServices::current()) {
            co_await services->setForegroundActive(active);
        }
    };
    hooks.autoResumeInterruptedFocus = []() -> QCoro::Task<void> {
        if (StartupServices* services = StartupServices::current()) {
            co_await services->autoResumeInterruptedFocus();
        }
    };
    hooks.consumeTodoWidgetCompletions = [] { return AppLifecycle::consumeTodoWidgetCompletions(); };
    hooks.webDavReady = [] {
        StartupServices* services = StartupServices::current();
        return services && services->webDavReady();
    };
    hooks.scheduleWebDavSync = [](std::chrono::milliseconds delay) {
        if (StartupServices* services = StartupServices::current()) {
            services->scheduleWebDavSync(delay);
        }
    };
    hooks.refreshWidgets = []() -> QCoro::Task<void> {
        co_await ECardWidgetMessenger::update();
        // Without a registered task list, only the first of the two updates runs.
        if (auto* tasks = Locator::tryFind<TaskList>(SharedTags::taskList)) {
            co_await TodoWidgetMessenger::update(tasks->items());
        }
    };
    return hooks;
}

}  // namespace

VelkaroAppState::VelkaroAppState(QObject* parent)
    : QObject(parent), m_lifecycle(std::make_unique<AppLifecycle>(programHooks()))
{
    qApp->installEventFilter(this);
    updateBrightness();
}

VelkaroAppState::~VelkaroAppState()
{
    dispose();
}

void VelkaroAppState::setWindow(QQuickWindow* window)
{
    if (window == m_window) {
        return;
    }
    if (m_window) {
        // Drops every connection from the old window to this object, so its later changes cannot
        // feed in states for the new one.
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_started) {
        observeWindow();
    }
    emit windowChanged();
}

int VelkaroAppState::brightnessMode() const
{
    if (auto* option = Locator::tryFind<Option>(SharedTags::option)) {
        return static_cast<int>(option->brightnessMode.value());
    }
    return static_cast<int>(BrightnessMode::system);
}

QString VelkaroAppState::lifecycleStateName() const
{
    switch (m_state) {
    case AppLifecycleState::resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
        return QStringLiteral("hidden");
    case AppLifecycleState::paused:
        return QStringLiteral("paused");
    case AppLifecycleState::detached:
        return QStringLiteral("detached");
    }
    return {};
}

void VelkaroAppState::initState()
{
    if (m_started) {
        return;
    }
    // Set before observeWindow, because windowLookChanged returns at once while this is false.
    m_started = true;
    m_lifecycle->initState();
    watchOption();
    observeWindow();
    if (Engine* engine = Engine::current()) {
        // The link callback may outlive this object; the QPointer then turns null and late links
        // are dropped.
        QPointer<VelkaroAppState> self(this);
        runDetached([engine, self]() {
            return DeepLinkClient::listen(engine->channels(), [self](const QString& link) {
                if (self) {
                    self->receiveLink(link);
                }
            });
        });
    }
    emit lifecycleStateChanged();
}

void VelkaroAppState::dispose()
{
    if (!m_started) {
        return;
    }
    m_started = false;
    if (Engine* engine = Engine::current()) {
        runDetached([engine]() { return DeepLinkClient::cancel(engine->channels()); });
    }
    m_lifecycle->dispose();
    // leaseRunning shares this signal, so its readers look again although the state name stays the
    // same.
    emit lifecycleStateChanged();
}

AppLifecycleState VelkaroAppState::stateForWindow(bool visible, QWindow::Visibility visibility, bool active)
{
    if (!visible || visibility == QWindow::Hidden || visibility == QWindow::Minimized) {
        return AppLifecycleState::paused;
    }
    return active ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

void VelkaroAppState::applyLifecycleState(AppLifecycleState state)
{
    // m_state starts as resumed, so a first showing with the focus stops here, while one without
    // it passes inactive on.
    if (state == m_state) {
        return;
    }
    m_state = state;
    m_lifecycle->didChangeAppLifecycleState(state);
    emit lifecycleStateChanged();
}

void VelkaroAppState::observeWindow()
{
    if (!m_window) {
        return;
    }
    m_window->setTitle(title());
    connect(m_window, &QWindow::visibilityChanged, this, &VelkaroAppState::windowLookChanged);
    connect(m_window, &QWindow::activeChanged, this, &VelkaroAppState::windowLookChanged);
    connect(m_window, &QWindow::windowStateChanged, this, &VelkaroAppState::windowLookChanged);
    windowLookChanged();
}

void VelkaroAppState::windowLookChanged()
{
    if (!m_window || !m_started) {
        return;
    }
    // The program's window is created hidden and shown at its first frame: until then it has
    // not left the foreground, it has not reached it yet.
    if (!m_windowSeen) {
        if (!m_window->isVisible()) {
            return;
        }
        m_windowSeen = true;
    }
    // Tested as a flag because a minimised window can also carry the maximised state; it then
    // counts as not visible and maps to paused.
    const bool minimised = m_window->windowStates() & Qt::WindowMinimized;
    applyLifecycleState(stateForWindow(m_window->isVisible() && !minimised, m_window->visibility(), m_window->isActive()));
}

void VelkaroAppState::receiveLink(const QString& link)
{
    // Only the logged copy is cut and sanitised; the router gets the whole link.
    devLog(QStringLiteral("[Miravet]"), QStringLiteral("收到链接：") + sanitizeDiagnosticText(link.left(VelkaroLink::kMaxLength)));
    DeepLinkRouter::handle(link);
}

bool VelkaroAppState::systemIsDark()
{
    // Lightness runs from 0 to 255: a window colour of 48 counts as dark, one of 240 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void VelkaroAppState::watchOption()
{
    // Keeps a second call from connecting the same holder twice.
    if (m_optionWatch) {
        return;
    }
    if (auto* option = Locator::tryFind<Option>(SharedTags::option)) {
        m_optionWatch = &option->brightnessMode;
        connect(&option->brightnessMode, &HolderBase::changed, this, &VelkaroAppState::updateBrightness);
    }
    // The constructor may have run before the option was registered, so the brightness is worked
    // out again here.
    updateBrightness();
}

void VelkaroAppState::updateBrightness()
{
    bool dark = false;
    switch (static_cast<BrightnessMode>(brightnessMode())) {
    case BrightnessMode::system:
        dark = systemIsDark();
        break;
    case BrightnessMode::light:
        dark = false;
        break;
    case BrightnessMode::dark:
        dark = true;
        break;
    }
    m_dark = dark;
    SystemColors::instance()->setDark(dark);
    // Emitted even when dark keeps its value, because brightnessMode shares the signal: going from
    // system to dark on a dark desktop changes only the mode.
    emit brightnessChanged();
}

bool VelkaroAppState::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees events bound for other objects too, hence the check
    // on watched. The event itself is passed on, not consumed.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        updateBrightness();
    }
    return QObject::eventFilter(watched, event);
}
