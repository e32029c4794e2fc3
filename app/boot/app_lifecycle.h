#pragma once

#include "utils/clock.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The window's lifecycle as the root app sees it.
//
// On the desktop the states come from the one window (see VelkaroAppState):
//   resumed   the window is visible and has the focus;
//   inactive  the window is visible but another window has the focus: nothing happens;
//   paused    the window is minimised or hidden: the foreground lease is dropped and the away
//             time starts;
//   hidden, detached   handled like paused without the widget refresh (the desktop reports
//             detached only when the window goes away).
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// What the root app does about its lifecycle: keeps this process's foreground lease while the
// window is in the foreground (renewed every 10 s), and on resume picks up an interrupted focus
// run after 60 s away, takes over widget completions and nudges the WebDAV sync.
class AppLifecycle {
public:
    static constexpr std::chrono::milliseconds kLeaseRenewal{10'000};
    static constexpr std::chrono::microseconds kFocusResumeAway{60'000'000};
    static constexpr std::chrono::milliseconds kWebDavDelay{2'000};

    struct Hooks {
        std::function<QCoro::Task<void>(bool)> setForegroundActive;
        std::function<QCoro::Task<void>()> autoResumeInterruptedFocus;
        std::function<QCoro::Task<void>()> consumeTodoWidgetCompletions;
        std::function<bool()> webDavReady;
        std::function<void(std::chrono::milliseconds)> scheduleWebDavSync;
        // The campus-card and to-do home-screen widgets (nothing on the desktop).
        std::function<QCoro::Task<void>()> refreshWidgets;
    };

    explicit AppLifecycle(Hooks hooks);
    ~AppLifecycle();

    // The root app started: take the lease.
    void initState();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // The root app goes away: drop the lease.
    void dispose();

    bool leaseRunning() const { return m_leaseTimer != nullptr; }
    std::optional<DateTime> awaySince() const { return m_awaySince; }

    // Takes over completions left by home-screen widgets, one take-over at a time. A failure
    // clears the busy mark (so the next resume tries again) and is passed on.
    static QCoro::Task<void> consumeTodoWidgetCompletions();

private:
    void startForegroundLease();
    void stopForegroundLease();
    void callLease(bool active);

    Hooks m_hooks;
    std::unique_ptr<TimerHandle> m_leaseTimer;
    std::optional<DateTime> m_awaySince;
};
