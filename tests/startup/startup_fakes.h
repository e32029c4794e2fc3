/*
 * Stands in for the start-up services with fields a test sets beforehand and reads afterwards. The
 * simple overrides append a fixed word to `calls` and finish without waiting, so that list gives
 * the order in which start-up reached them. Sign-on and refresh do take time: both go through the
 * coordinator's turn for the user name, may end up in signOn(), and leave their trace in
 * `runEvents`. The two share `m_providerReady`, so a sign-on that succeeded lets later refreshes
 * skip theirs.
 */
#pragma once

#include "boot/startup_services.h"
#include "common/test_support.h"
#include "services/refresh_coordinator.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>

// A scripted provider behind the start-up seam. It records every step in `calls`, every console
// line in `lines`, and runs sign-ons and refreshes through the real refresh coordinator (over a
// lock folder of the test's own), each taking `workTime` so that overlaps would show.
class FakeServices : public StartupServices {
public:
    // `m_locks` is declared further down but is already built when this body runs, so its path can
    // be used. The store is set through a static call and is therefore shared by the process: keep
    // one of these objects alive at a time.
    FakeServices() { RefreshCoordinator::useStore(std::make_shared<RefreshCoordinationStore>(m_locks.path())); }
    // A destructor's body runs before the members are destroyed, so the coordinator is pointed
    // away from the store before the lock folder goes.
    ~FakeServices() override { RefreshCoordinator::useStore(nullptr); }

    QStringList calls;
    QStringList lines;
    InstanceRole role = InstanceRole::primary;
    // Stays -1 until quit() is called. quit() only notes the code and returns, so the calling code
    // carries on after it.
    int quitCode = -1;
    bool failStore = false;
    bool failRecordBoxes = false;
    std::vector<Task> storedTasks;
    Scholar storedScholar;
    bool loggedOutByChoice = false;
    RememberedAccount account;
    // The university's answer to a sign-on: the single sign-on error (none = success).
    std::optional<QString> signOnError;
    bool signOnThrows = false;
    int signOnAttempts = 0;
    // What the one-time salvage restores into the stored list.
    std::vector<Task> salvagedTasks;
    bool canGoBack = false;
    // Spent once per sign-on and once per refresh: a refresh that has to sign in first waits
    // twice, 80 ms with this default.
    std::chrono::milliseconds workTime{40};
    // Start and end of each coordinated run ("login+", "login-", "refresh+", "refresh-").
    QStringList runEvents;

    QCoro::Task<InstanceRole> claimSingleInstance(const QStringList&) override
    {
        calls << QStringLiteral("claim");
        co_return role;
    }
    void quit(int code) override { quitCode = code; }
    void installErrorView() override { calls << QStringLiteral("errorView"); }
    void installErrorHandler() override { calls << QStringLiteral("errorHandler"); }
    QCoro::Task<void> setForegroundActive(bool active) override
    {
        calls << (active ? QStringLiteral("foreground") : QStringLiteral("background"));
        co_return;
    }
    QCoro::Task<void> startBoxStore() override
    {
        calls << QStringLiteral("boxStore");
        // The step is recorded before the throw, so a failed attempt still shows in `calls`. The
        // co_return below makes this a coroutine: the exception is kept in the task and comes out
        // where the task is awaited.
        if (failStore) {
            throw std::runtime_error("box held by another process");
        }
        co_return;
    }
    void registerDatabase() override { calls << QStringLiteral("register db"); }
    QCoro::Task<void> initDatabase() override
    {
        calls << QStringLiteral("init db");
        co_return;
    }
    QCoro::Task<void> showStartupFrame() override
    {
        calls << QStringLiteral("startupFrame");
        co_return;
    }
    QCoro::Task<void> openRecordBoxes() override
    {
        calls << QStringLiteral("record boxes");
        if (failRecordBoxes) {
            throw std::runtime_error("record box unreadable");
        }
        co_return;
    }
    void showStoreUnavailable(const QString& reason) override { calls << QStringLiteral("storeUnavailable ") + reason; }
    std::vector<Task> readTaskList() override
    {
        calls << QStringLiteral("taskList");
        return storedTasks;
    }
    // Only the call is noted; the list passed in is dropped and `storedTasks` stays as the test
    // set it.
    QCoro::Task<void> storeTaskList(const std::vector<Task>&) override
    {
        calls << QStringLiteral("store taskList");
        co_return;
    }
    QCoro::Task<void> storeTaskListUpdateTime(DateTime) override
    {
        calls << QStringLiteral("store taskListTime");
        co_return;
    }
    // Hands out a copy, so a sign-on or refresh that changes the caller's scholar leaves
    // `storedScholar` as it was.
    QCoro::Task<Scholar> restoreScholar() override
    {
        calls << QStringLiteral("scholar");
        co_return storedScholar;
    }
    // This query, rememberedAccount() and navigatorCanGoBack() leave no entry in `calls`, so a
    // test cannot place them in the order of steps.
    bool userLoggedOutByChoice() override { return loggedOutByChoice; }
    QCoro::Task<RememberedAccount> rememberedAccount() override { co_return account; }
    // Without a co_return or co_await this is a plain function, so the exception leaves at the
    // call itself, before there is a task to await. The caller's try block has to cover the call.
    QCoro::Task<void> registerUiFont() override
    {
        calls << QStringLiteral("font");
        throw std::runtime_error("no font file");
    }
    void keepTasksForMissedReminders(const std::vector<Task>& tasks) override
    {
        calls << QStringLiteral("missedReminders %1").arg(tasks.size());
    }
    void startUi() override { calls << QStringLiteral("ui"); }

    // Adds nothing to `calls`; look for "login+" and "login-" in `runEvents`. A scholar without a
    // user name is coordinated under the empty string.
    QCoro::Task<LoginResult> login(Scholar& scholar) override
    {
        co_return co_await RefreshCoordinator::run<LoginResult>(
            scholar.username.value_or(QString()),
            [this]() -> QCoro::Task<LoginResult> { co_return co_await signOn(QStringLiteral("login")); },
            QStringLiteral("login"), RefreshOrigin::foreground, QStringLiteral("login-id"));
    }
    // Does not change `loggedOutByChoice`; the value shows only in the recorded text, as 1 or 0.
    QCoro::Task<void> setUserLoggedOut(bool value) override
    {
        calls << QStringLiteral("setUserLoggedOut %1").arg(value);
        co_return;
    }
    QCoro::Task<void> rememberAccount(const QString& user, const QString&) override
    {
        calls << QStringLiteral("rememberAccount ") + user;
        co_return;
    }
    // Scholar.refresh as it is specified: inside its coordinated turn, a student who is not
    // signed in (or has no provider yet) is signed in first, unless the options forbid it.
    QCoro::Task<void> refreshScholar(Scholar& scholar, ScholarRefreshOptions options) override
    {
        calls << QStringLiteral("refresh neverSignIn=%1").arg(options.neverSignIn);
        // The run works on the caller's object through this pointer, so the scholar must stay
        // alive until the task has finished.
        Scholar* s = &scholar;
        co_await RefreshCoordinator::run<bool>(
            scholar.username.value_or(QString()),
            [this, s, options]() -> QCoro::Task<bool> {
                runEvents << QStringLiteral("refresh+");
                // An idle turn ends with "refresh idle" in place of "refresh-" and neither waits
                // nor signs in.
                if (refreshStaysIdle(options, *s)) {
                    runEvents << QStringLiteral("refresh idle");
                    co_return false;
                }
                if (!m_providerReady) {
                    // signOn() is called directly because login() would ask the coordinator for
                    // another turn from inside this one. It writes the same labels, so a
                    // successful first refresh reads "refresh+", "refresh+", "refresh-",
                    // "refresh-". If it throws, the second "refresh-" is absent.
                    const LoginResult result = co_await signOn(QStringLiteral("refresh"));
                    // The first entry is the sign-on error. The test is whether it holds a value,
                    // so even an empty error text counts as a failure.
                    if (result.isEmpty() || result.first()) {
                        runEvents << QStringLiteral("refresh-");
                        co_return false;
                    }
                }
                co_await delay(workTime);
                runEvents << QStringLiteral("refresh-");
                co_return true;
            },
            QStringLiteral("refresh"), options.origin, QStringLiteral("refresh-id"));
    }

    bool navigatorCanGoBack() override { return canGoBack; }
    QCoro::Task<void> autoResumeInterruptedFocus() override
    {
        calls << QStringLiteral("focusResume");
        co_return;
    }
    QCoro::Task<void> ensureReminderPermission() override
    {
        // Throws at the call itself, as registerUiFont() does.
        calls << QStringLiteral("reminderPermission");
        throw std::runtime_error("a job that fails");
    }
    void startHomeworkSync(TaskList&) override { calls << QStringLiteral("homeworkSync"); }
    QCoro::Task<void> startLanSync() override
    {
        calls << QStringLiteral("lanSync");
        co_return;
    }
    QCoro::Task<void> startWebDavSync() override
    {
        calls << QStringLiteral("webDavSync");
        co_return;
    }
    QCoro::Task<void> gradeChangePush() override
    {
        calls << QStringLiteral("gradePush");
        co_return;
    }
    QCoro::Task<void> openLanPage() override
    {
        calls << QStringLiteral("openLanPage");
        co_return;
    }
    QCoro::Task<LanServerInfo> startLanServer() override
    {
        calls << QStringLiteral("lanServer");
        co_return LanServerInfo{QStringLiteral("http://192.168.1.5:8686"), QStringLiteral("123456"), std::nullopt};
    }
    QCoro::Task<void> lanSelfTest() override
    {
        calls << QStringLiteral("lanSelfTest");
        co_return;
    }
    QCoro::Task<int> salvageTasks() override
    {
        calls << QStringLiteral("salvage");
        // Changes what the next readTaskList() returns: two stored tasks and one salvaged make
        // three, while the result is 1. A second call would append the same tasks again.
        storedTasks.insert(storedTasks.end(), salvagedTasks.begin(), salvagedTasks.end());
        co_return static_cast<int>(salvagedTasks.size());
    }
    QCoro::Task<void> updateTodoWidget(const std::vector<Task>&) override
    {
        calls << QStringLiteral("todoWidget");
        co_return;
    }
    QCoro::Task<void> updateECardWidget() override
    {
        calls << QStringLiteral("ecardWidget");
        co_return;
    }
    void console(const QString& prefix, const QString& line) override { lines << prefix + QLatin1Char(' ') + line; }

private:
    // `who` is taken by value so that the coroutine keeps its own copy across the delay.
    QCoro::Task<LoginResult> signOn(QString who)
    {
        runEvents << who + QLatin1Char('+');
        ++signOnAttempts;
        co_await delay(workTime);
        if (signOnThrows) {
            // The end is written before the throw, so a failed sign-on still closes its pair in
            // `runEvents`.
            runEvents << who + QLatin1Char('-');
            throw std::runtime_error("connection refused; token=abc123");
        }
        runEvents << who + QLatin1Char('-');
        if (signOnError) {
            co_return LoginResult{signOnError};
        }
        // Set only on success and never cleared, so after a failure the next refresh tries to sign
        // in again.
        m_providerReady = true;
        co_return LoginResult{std::nullopt, std::nullopt};
    }

    ScratchDir m_locks;
    bool m_providerReady = false;
};
