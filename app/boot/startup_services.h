#pragma once

#include "mod/scholar/scholar_refresh_options.h"
#include "model/failure_text.h"
#include "model/fuse.h"
#include "model/option.h"
#include "model/period.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

// The remembered account of the automatic re-login; empty texts when none is kept.
struct RememberedAccount {
    QString username;
    QString password;
};

// What a second start of the program does once it found the first one.
enum class InstanceRole {
    primary,     // no other instance: this one runs
    handedOver,  // a "velkaro://" link was handed to the running instance; this one ends with 0
    raised,      // no link: the running instance's window was brought to the front; this one ends
    unclaimed,   // another start kept the single-instance lock and no instance answered; this one
                 // ends with 1 without listening
};

// What the "--lan" action prints about the LAN sync server it started.
struct LanServerInfo {
    std::optional<QString> url;
    QString code;
    std::optional<QString> error;
};

// Everything the start-up sequence touches outside itself, one call per step. The sequence
// decides order and rules; this seam does the work. The program's implementation
// (ProgramStartupServices) wires the subsystems that exist and keeps the rest as hooks that
// do nothing; tests hand in fakes that record the calls.
//
// The defaults here are those hooks: nothing stored, nothing signed in, every job a no-op.
class StartupServices {
public:
    virtual ~StartupServices();

    // ---- before anything is touched ----
    virtual QCoro::Task<InstanceRole> claimSingleInstance(const QStringList& arguments);
    // Ends the program with `code` once the current event-loop turn is over.
    virtual void quit(int code);

    // ---- steps 1 to 12 ----
    virtual void installErrorView() {}
    virtual void installErrorHandler() {}
    virtual QCoro::Task<void> setForegroundActive(bool active);
    // The box store in the Documents folder; throws when it cannot be started.
    virtual QCoro::Task<void> startBoxStore();
    // Constructs the database gateway and registers it under "db" (before its initialisation).
    virtual void registerDatabase() {}
    // Opens the boxes but the large student and task boxes; throws when they cannot be opened
    // (another instance holds them, …).
    virtual QCoro::Task<void> initDatabase();
    // Puts a light frame of the window (its page background, in the stored brightness) on
    // screen and completes once it has been drawn, so that the large boxes are read while the
    // window is already up. The default shows nothing.
    virtual QCoro::Task<void> showStartupFrame();
    // Opens the boxes initDatabase left closed; throws as initDatabase does.
    virtual QCoro::Task<void> openRecordBoxes();
    // Shown instead of the program when the store could not be opened.
    virtual void showStoreUnavailable(const QString& reason);
    // What that page tells the student about `failure`: by default its own text.
    virtual QString storeUnavailableText(std::exception_ptr failure);

    virtual std::vector<Task> readTaskList() { return {}; }
    virtual DateTime taskListUpdateTime() { return DateTime::fromMicrosecondsSinceEpoch(0); }
    virtual QCoro::Task<void> storeTaskList(const std::vector<Task>& tasks);
    virtual QCoro::Task<void> storeTaskListUpdateTime(DateTime time);
    // Points the attachment records of `tasks` and of the course mounts whose paths no longer
    // name their files, but whose files lie in the attachment folder under their names (a data
    // folder copied to another computer or home), at those files, and stores what changed.
    virtual QCoro::Task<void> followMovedAttachments(std::vector<Task>& tasks);
    virtual std::vector<Period> readFlowList() { return {}; }
    virtual DateTime flowListUpdateTime() { return DateTime::fromMicrosecondsSinceEpoch(0); }
    virtual std::unique_ptr<Option> readOption() { return std::make_unique<Option>(); }
    virtual Fuse readFuse() { return Fuse(); }
    virtual QCoro::Task<Scholar> restoreScholar();

    virtual bool userLoggedOutByChoice() { return false; }
    virtual QCoro::Task<RememberedAccount> rememberedAccount();

    virtual QCoro::Task<void> registerUiFont();
    // Hands the task list as stored to the reminders, whose first pass shows what came due while
    // the program was not running (MissedReminders). Before the UI, whose upkeep rolls the list on.
    virtual void keepTasksForMissedReminders(const std::vector<Task>& tasks) { Q_UNUSED(tasks); }
    // Puts the root app on screen; throws when it cannot be created.
    virtual void startUi() {}

    // ---- step 13: the background re-login ----
    // Scholar.login: the login error list (entry 0 the single sign-on); may throw.
    virtual QCoro::Task<LoginResult> login(Scholar& scholar);
    virtual QCoro::Task<void> setUserLoggedOut(bool value);
    virtual QCoro::Task<void> rememberAccount(const QString& username, const QString& password);

    // ---- step 14: the one-off jobs ----
    virtual bool navigatorCanGoBack() { return false; }
    virtual QCoro::Task<void> autoResumeInterruptedFocus();
    virtual QCoro::Task<void> ensureReminderPermission();
    virtual void startHomeworkSync(TaskList& tasks);
    virtual QCoro::Task<void> startLanSync();
    virtual QCoro::Task<void> startWebDavSync();
    virtual bool pushOnGradeChange() { return true; }
    virtual QCoro::Task<void> gradeChangePush();

    // ---- step 15: the command-line actions ----
    virtual QCoro::Task<void> openLanPage();
    // Throws when the server cannot start.
    virtual QCoro::Task<LanServerInfo> startLanServer();
    virtual QCoro::Task<void> lanSelfTest();

    // ---- steps 16 to 18 ----
    // Tasks restored by the one-time salvage of the task box; may throw.
    virtual QCoro::Task<int> salvageTasks();
    virtual QCoro::Task<void> updateTodoWidget(const std::vector<Task>& tasks);
    virtual QCoro::Task<void> updateECardWidget();
    // Scholar.refresh; may throw.
    virtual QCoro::Task<void> refreshScholar(Scholar& scholar, ScholarRefreshOptions options);

    // ---- used by the root app after start-up ----
    // WebDAV is enabled (as last loaded) and configured.
    virtual bool webDavReady() { return false; }
    virtual void scheduleWebDavSync(std::chrono::milliseconds delay) { Q_UNUSED(delay); }

    // One console line with its bracketed prefix ("[Miravet]", "[boot]", "[lan]").
    virtual void console(const QString& prefix, const QString& line);

    // The services of the running program (set by main), or nullptr.
    static StartupServices* current();
    static void setCurrent(StartupServices* services);
};
