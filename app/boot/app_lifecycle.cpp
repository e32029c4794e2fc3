/*
 * Turns the window's state changes into a foreground lease, an away time and the work due on
 * resume. Resuming takes the lease and checks the away time; pausing, hiding or detaching notes
 * the time and drops the lease. This work goes out through hooks, and an empty hook skips its
 * step. The static take-over of widget completions uses the shared services and task list instead.
 */
#include "boot/app_lifecycle.h"

#include "boot/startup_sequence.h"
#include "boot/startup_services.h"
#include "model/shared_values.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

AppLifecycle::AppLifecycle(Hooks hooks) : m_hooks(std::move(hooks)) {}

AppLifecycle::~AppLifecycle() = default;

void AppLifecycle::initState()
{
    startForegroundLease();
}

void AppLifecycle::dispose()
{
    stopForegroundLease();
}

void AppLifecycle::callLease(bool active)
{
    // Not awaited: the coordinator queues lease calls in call order and logs its own failures.
    if (auto fn = m_hooks.setForegroundActive) {
        runDetached([fn, active]() { return fn(active); });
    }
}

void AppLifecycle::startForegroundLease()
{
    callLease(true);
    // A second resume without a pause renews at once but keeps the running timer, so renewals do
    // not double.
    if (!m_leaseTimer) {
        m_leaseTimer = TimerSource::instance().repeating(kLeaseRenewal, [this] { callLease(true); });
    }
}

void AppLifecycle::stopForegroundLease()
{
    // Stopped before the release goes out, or a late renewal could take the lease again after it.
    if (m_leaseTimer) {
        m_leaseTimer->stop();
        m_leaseTimer.reset();
    }
    callLease(false);
}

void AppLifecycle::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed: {
        startForegroundLease();
        // Cleared even after a short absence, so each one counts once: paused at 12:00:00 and
        // resumed at 12:01:00 gives 60 s and qualifies, 59 s does not.
        const std::optional<DateTime> away = std::exchange(m_awaySince, std::nullopt);
        if (away && Clock::now() - *away >= kFocusResumeAway && m_hooks.autoResumeInterruptedFocus) {
            runDetached(m_hooks.autoResumeInterruptedFocus);
        }
        if (m_hooks.consumeTodoWidgetCompletions) {
            runDetached(m_hooks.consumeTodoWidgetCompletions);
        }
        if (m_hooks.webDavReady && m_hooks.webDavReady() && m_hooks.scheduleWebDavSync) {
            m_hooks.scheduleWebDavSync(kWebDavDelay);
        }
        break;
    }
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        // The first of several such events counts: paused, then hidden, then resumed measures
        // the time away from the pause.
        if (!m_awaySince) {
            m_awaySince = Clock::now();
        }
        stopForegroundLease();
        if (state == AppLifecycleState::paused && m_hooks.refreshWidgets) {
            runDetached(m_hooks.refreshWidgets);
        }
        break;
    case AppLifecycleState::inactive:
        break;
    }
}

QCoro::Task<void> AppLifecycle::consumeTodoWidgetCompletions()
{
    // Static, so shared by all callers; nothing suspends between the test and the set, and an
    // overlapping call returns without waiting for the first.
    static bool busy = false;
    if (busy) {
        co_return;
    }
    busy = true;
    try {
        StartupServices* services = StartupServices::current();
        auto* tasks = Locator::tryFind<TaskList>(SharedTags::taskList);
        if (services && tasks) {
            // In place, as the list is shared: the tasks are changed where the screens see them.
            const std::optional<DateTime> storedAt =
                co_await StartupSequence::applyPendingTodoWidgetCompletions(*services, tasks->items());
            if (storedAt) {
                // The stored time is set before the refresh, so whatever the refresh sets off
                // already finds it.
                if (auto* lastUpdate = Locator::tryFind<DateTimeHolder>(SharedTags::taskListLastUpdate)) {
                    lastUpdate->set(*storedAt);
                }
                tasks->refresh();
                co_await services->updateTodoWidget(tasks->items());
            }
        }
    } catch (...) {
        busy = false;
        throw;
    }
    busy = false;
}
