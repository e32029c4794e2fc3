#pragma once

#include "boot/startup_services.h"
#include "model/shared_values.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// The program's start-up, run once per process from the application library's entry point.
//
// Order (each step waits for the one before it unless it says "started"):
//    0. the single-instance check: a second start hands its link over (or raises the running
//       window) and ends, before anything below is touched;
//    1-2. error view and UI error handler;
//    3. this process becomes the foreground owner;
//    4. the box store in the Documents folder;
//    5. the database gateway, registered as "db", then opened: every box but the large student
//       and task boxes, then the window's first frame (a light start-up frame), then those two
//       boxes, read while that frame is on screen;
//    6-7. the task list, with completions left by home-screen widgets applied;
//    8-9. the stored student, and the decision on an automatic re-login;
//   10. the shared values, in the order of SharedTags;
//   11-12. the UI font, then the root app on screen (the task list as stored handed to the
//       reminders first, whose first pass shows what came due while the program was not running);
//   13. the background re-login (started);
//   14. the one-off jobs at 1.2, 3, 5, 6, 9 and 12 s (timers);
//   15. the command-line actions ("--lan" after 3 s, "--lan-selftest" and "--open-lan-page"
//       after 4 s; only an argument equal to the flag counts);
//   16. the one-time salvage of the task box (started);
//   17. the to-do widget is told about the list;
//   18. the start-up refresh of a signed-in student (started), then the campus-card widget.
//
// When step 4 or 5 fails (another instance holds the boxes, the disk is unreadable), a small
// window says so instead, and nothing after it runs.
class StartupSequence {
public:
    // 5 minutes: a module update newer than this makes start-up skip its refresh.
    static constexpr std::chrono::microseconds kFreshUpdate{300'000'000};

    explicit StartupSequence(StartupServices& services) : m_services(services) {}
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;
    ~StartupSequence();

    // Completes once every step has run or been started. False when the program ends here
    // (second instance) or the store could not be opened.
    QCoro::Task<bool> run(QStringList arguments);

    // The newest of the grade, course and homework update times after 2001; none when no time
    // is that recent. With `notAfter`, a time after it (stored while the clock was wrong) is
    // stale and left out.
    static std::optional<DateTime> latestModuleUpdate(const Scholar& scholar,
                                                      std::optional<DateTime> notAfter = std::nullopt);

    // The background re-login. Never throws; notifies "scholar" at the end.
    QCoro::Task<void> finishAutoRelogin(Scholar& scholar);
    // The refresh of the restored student; skipped when a module was updated less than 5 minutes
    // ago. Holds startupRefreshRunning while it runs; never throws.
    QCoro::Task<void> refreshRestoredScholar(ScholarHolder& holder);
    // Applies widget completions to `tasks` and stores the list; the time it stored at, or none
    // when nothing changed.
    static QCoro::Task<std::optional<DateTime>> applyPendingTodoWidgetCompletions(StartupServices& services,
                                                                                 std::vector<Task>& tasks);

    // What step 9 chose (for the start-up report and tests).
    bool reloginChosen() const { return m_reloginChosen; }

private:
    void decideRelogin(Scholar& scholar, bool loggedOutByChoice, const RememberedAccount& account);
    void registerSharedValues(Scholar scholar, std::vector<Task> tasks);
    void scheduleDeferredJobs();
    void scheduleFlags(const QStringList& arguments);
    void after(std::chrono::milliseconds delay, std::function<QCoro::Task<void>()> job);
    QCoro::Task<void> runLanFlag();
    QCoro::Task<void> salvage();
    QCoro::Task<void> refreshThenWidget(ScholarHolder* holder);

    StartupServices& m_services;
    bool m_reloginChosen = false;
    std::vector<std::unique_ptr<TimerHandle>> m_timers;
};
