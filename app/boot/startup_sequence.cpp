/*
 * Runs the program's start-up as one coroutine: run() awaits the steps that later ones build on,
 * then hands slow or optional work to runDetached and to timers and completes without waiting for
 * it. The student and the task list begin as locals of run(), are corrected there, and move into
 * Locator through registerSharedValues; later steps work on those shared objects. decideRelogin
 * records its choice in m_reloginChosen, and finishAutoRelogin acts on it once the UI has started.
 * A store that cannot be opened makes run() return false, while failures of the font, the salvage
 * or the timed jobs are logged or dropped.
 */
#include "boot/startup_sequence.h"

#include "mod/auto_relogin.h"
#include "mod/login_criteria.h"
#include "mod/task/todo_widget_messenger.h"
#include "services/diagnostic_log_service.h"
#include "services/startup_refresh_running.h"
#include "utils/diagnostic_sanitizer.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <exception>

using namespace std::chrono_literals;

namespace {

const QString kMiravet = QStringLiteral("[Miravet]");
const QString kBoot = QStringLiteral("[boot]");
const QString kLan = QStringLiteral("[lan]");

// Rethrowing is the way to look inside an exception_ptr, so `error` must not be null. Anything not
// derived from std::exception has no text to read and gets the fixed one.
QString startupFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Lets a log line tell whether a credential is there without printing it. A missing optional and
// an empty text both count as absent.
QString presence(const std::optional<QString>& text)
{
    return text.value_or(QString()).isEmpty() ? QStringLiteral("空") : QStringLiteral("有");
}

}  // namespace

StartupSequence::~StartupSequence() = default;

QCoro::Task<bool> StartupSequence::run(QStringList arguments)
{
    // 0. A second start must not touch the foreground mark or the boxes of the running one.
    const InstanceRole role = co_await m_services.claimSingleInstance(arguments);
    if (role != InstanceRole::primary) {
        // Exit code 1 is kept for `unclaimed`, where no running instance answered; `handedOver`
        // and `raised` did their job and end with 0.
        m_services.quit(role == InstanceRole::unclaimed ? 1 : 0);
        co_return false;
    }

    // 1-2.
    m_services.installErrorView();
    m_services.installErrorHandler();

    // 3.
    co_await m_services.setForegroundActive(true);

    // 4-5. The one place start-up gives up: without the store nothing can be shown. The large
    // student and task boxes are read once the window's first frame is on screen.
    try {
        // The order matters: the gateway is registered before initDatabase opens it, and the frame
        // is awaited before openRecordBoxes so that the long read happens behind a visible window.
        // A throw from any of the five calls skips the rest and lands in the one handler below.
        co_await m_services.startBoxStore();
        m_services.registerDatabase();
        co_await m_services.initDatabase();
        co_await m_services.showStartupFrame();
        co_await m_services.openRecordBoxes();
    } catch (...) {
        // Kept as a pointer because two texts are made from the same failure: a sanitized one for
        // the console and the one storeUnavailableText words for the student.
        const std::exception_ptr failure = std::current_exception();
        const QString reason = startupFailureText(failure);
        m_services.console(kBoot, QStringLiteral("数据无法打开：") + sanitizeDiagnosticText(reason));
        m_services.showStoreUnavailable(m_services.storeUnavailableText(failure));
        co_return false;
    }

    // 6-7.
    std::vector<Task> tasks = m_services.readTaskList();
    // Changes `tasks` in place, so the list registered in step 10 already carries the widgets'
    // completions. The returned time is not needed here.
    co_await applyPendingTodoWidgetCompletions(m_services, tasks);
    // A data folder copied from another computer or home: the records follow their files once.
    // Start-up goes on without it (the files are found by name all the same).
    try {
        co_await m_services.followMovedAttachments(tasks);
    } catch (...) {
        m_services.console(kBoot, QStringLiteral("附件记录没能更新（不影响使用）：") +
                                      sanitizeDiagnosticText(startupFailureText(std::current_exception())));
    }

    // 8-9.
    Scholar scholar = co_await m_services.restoreScholar();
    // A record marked as logged in is usable only with both credentials. With a username but an
    // empty password, the log shows 学号=有、密码=空 and the re-login decision follows; a complete or
    // logged-out record skips this block.
    if (scholar.isLoggedIn && (scholar.username.value_or(QString()).isEmpty() ||
                               scholar.password.value_or(QString()).isEmpty())) {
        m_services.console(kMiravet, QStringLiteral("恢复的登录状态缺少凭据（学号=%1、密码=%2）")
                                         .arg(presence(scholar.username), presence(scholar.password)));
        const bool loggedOutByChoice = m_services.userLoggedOutByChoice();
        const RememberedAccount account = co_await m_services.rememberedAccount();
        decideRelogin(scholar, loggedOutByChoice, account);
    }

    // 10.
    registerSharedValues(std::move(scholar), std::move(tasks));
    auto& holder = Locator::find<ScholarHolder>(SharedTags::scholar);
    auto& taskList = Locator::find<TaskList>(SharedTags::taskList);

    // 11. The font is a nicety: start-up goes on without it.
    try {
        co_await m_services.registerUiFont();
    } catch (...) {
    }

    // 12. The reminders that came due while the program was not running are judged on the list as
    // stored, before the upkeep that the root app starts rolls it on.
    m_services.keepTasksForMissedReminders(taskList.items());
    m_services.startUi();

    // 13.
    if (m_reloginChosen) {
        // Works on the shared student itself, not on a copy, and reports the outcome through the
        // holder. Start-up does not wait for the sign-on.
        runDetached([this, &holder]() { return finishAutoRelogin(holder.value()); }, kMiravet);
    }

    // 14-15.
    scheduleDeferredJobs();
    scheduleFlags(arguments);

    // 16.
    runDetached([this]() { return salvage(); }, kBoot);

    // 17.
    runDetached([this, &taskList]() { return m_services.updateTodoWidget(taskList.items()); });

    // 18.
    if (holder.value().isLoggedIn) {
        // After a chosen re-login isLoggedIn is still true unless that attempt has already failed,
        // so the refresh can start while the sign-on is running; its neverSignIn option keeps it
        // from starting a second one.
        runDetached([this, &holder]() { return refreshThenWidget(&holder); });
    } else {
        runDetached([this]() { return m_services.updateECardWidget(); });
    }
    co_return true;
}

// Called for a student marked as logged in but lacking a credential. If a re-login is allowed, the
// remembered pair is filled in and isLoggedIn stays as it is until finishAutoRelogin settles it.
// Otherwise the student becomes logged out and expired at once, before the UI sees the record.
void StartupSequence::decideRelogin(Scholar& scholar, bool loggedOutByChoice, const RememberedAccount& account)
{
    if (shouldAutoRelogin(loggedOutByChoice, account.username, account.password)) {
        m_services.console(kMiravet, QStringLiteral("尝试自动重登…"));
        scholar.username = account.username;
        scholar.password = account.password;
        m_reloginChosen = true;
        return;
    }
    m_services.console(kMiravet, QStringLiteral("不自动重登（主动退登过=%1）→ 按需要重新登录处理")
                                     .arg(loggedOutByChoice ? QStringLiteral("true") : QStringLiteral("false")));
    scholar.isLoggedIn = false;
    scholar.isLoginExpired = true;
}

// Lists are filled before they are put into Locator, so whoever finds one never meets it empty by
// accident of timing. The arguments are taken by value and moved on, which leaves one owner for
// the data.
void StartupSequence::registerSharedValues(Scholar scholar, std::vector<Task> tasks)
{
    Locator::put(std::make_unique<ScholarHolder>(std::move(scholar)), SharedTags::scholar);
    auto taskList = std::make_unique<TaskList>();
    taskList->assign(std::move(tasks));
    Locator::put(std::move(taskList), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(m_services.taskListUpdateTime()), SharedTags::taskListLastUpdate);
    auto flowList = std::make_unique<PeriodList>();
    flowList->assign(m_services.readFlowList());
    Locator::put(std::move(flowList), SharedTags::flowList);
    Locator::put(std::make_unique<DateTimeHolder>(m_services.flowListUpdateTime()), SharedTags::flowListLastUpdate);
    Locator::put(m_services.readOption(), SharedTags::option);
    Locator::put(std::make_unique<FuseHolder>(m_services.readFuse()), SharedTags::fuse);
}

void StartupSequence::after(std::chrono::milliseconds delay, std::function<QCoro::Task<void>()> job)
{
    // Each job swallows its own failures: a later subsystem that fails at start must not take
    // the program down or stop the other jobs.
    m_timers.push_back(TimerSource::instance().singleShot(delay, [job = std::move(job)] {
        runDetached([job]() -> QCoro::Task<void> {
            try {
                co_await job();
            } catch (...) {
            }
        });
    }));
}

// The delays count from this call, not from the start of the process. Conditions are tested when a
// timer fires: a page opened one second after this call still stops the focus resume at 1.2 s, and
// the grade push setting is read at 12 s.
void StartupSequence::scheduleDeferredJobs()
{
    after(1200ms, [this]() -> QCoro::Task<void> {
        // A page already open over the home: the user is busy, do not pull a focus run over it.
        if (!m_services.navigatorCanGoBack()) {
            co_await m_services.autoResumeInterruptedFocus();
        }
    });
    after(3s, [this]() { return m_services.ensureReminderPermission(); });
    after(5s, [this]() -> QCoro::Task<void> {
        m_services.startHomeworkSync(Locator::find<TaskList>(SharedTags::taskList));
        co_return;
    });
    after(6s, [this]() { return m_services.startLanSync(); });
    after(9s, [this]() { return m_services.startWebDavSync(); });
    after(12s, [this]() -> QCoro::Task<void> {
        if (m_services.pushOnGradeChange()) {
            co_await m_services.gradeChangePush();
        }
    });
}

// The tests are independent, so several flags can be given together. `contains` compares whole
// arguments: "--lan-selftest" alone schedules the self-test and does not also start the server.
void StartupSequence::scheduleFlags(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--open-lan-page"))) {
        after(4s, [this]() { return m_services.openLanPage(); });
    }
    if (arguments.contains(QStringLiteral("--lan-selftest"))) {
        after(4s, [this]() { return m_services.lanSelfTest(); });
    }
    if (arguments.contains(QStringLiteral("--lan"))) {
        after(3s, [this]() { return runLanFlag(); });
    }
}

QCoro::Task<void> StartupSequence::runLanFlag()
{
    try {
        const LanServerInfo info = co_await m_services.startLanServer();
        // The three-argument form of arg() fills the places in one pass, so a "%2" inside the url
        // would not be replaced by the code.
        m_services.console(kLan, QStringLiteral("url=%1 code=%2 error=%3")
                                     .arg(info.url.value_or(QStringLiteral("-")), info.code, info.error.value_or(QString())));
    } catch (...) {
        m_services.console(kLan,
                           QStringLiteral("start failed: ") + sanitizeDiagnosticText(startupFailureText(std::current_exception())));
    }
}

QCoro::Task<void> StartupSequence::salvage()
{
    try {
        const int restored = co_await m_services.salvageTasks();
        // With nothing restored the list on screen is left alone. Otherwise it is read again from
        // the store and assigned into the same TaskList object, so references held by other steps
        // stay valid.
        if (restored > 0) {
            auto& taskList = Locator::find<TaskList>(SharedTags::taskList);
            // assign() resets the model and tells every observer.
            taskList.assign(m_services.readTaskList());
            m_services.console(kBoot, QStringLiteral("已把抢救到的 %1 条待办推给界面").arg(taskList.count()));
        }
    } catch (...) {
        m_services.console(kBoot, QStringLiteral("抢救流程出错（不影响使用）：") +
                                      sanitizeDiagnosticText(startupFailureText(std::current_exception())));
    }
}

// The widget waits for the refresh so that it is updated after any new data has arrived; a skipped
// or failed refresh still leads on to it.
QCoro::Task<void> StartupSequence::refreshThenWidget(ScholarHolder* holder)
{
    co_await refreshRestoredScholar(*holder);
    co_await m_services.updateECardWidget();
}

std::optional<DateTime> StartupSequence::latestModuleUpdate(const Scholar& scholar, std::optional<DateTime> notAfter)
{
    std::optional<DateTime> latest;
    for (const DateTime& time : {scholar.lastUpdateTimeGrade, scholar.lastUpdateTimeCourse, scholar.lastUpdateTimeHomework}) {
        // A year up to and including 2001 counts as never updated. With `notAfter` 11:00, a grade
        // time in 2001, a course time of 10:00 and a homework time of 12:00 the same day, the
        // result is 10:00; a time equal to `notAfter` is still accepted.
        if (time.year() <= 2001 || (notAfter && time.isAfter(*notAfter))) {
            continue;
        }
        if (!latest || time.isAfter(*latest)) {
            latest = time;
        }
    }
    return latest;
}

QCoro::Task<void> StartupSequence::finishAutoRelogin(Scholar& scholar)
{
    m_services.console(kMiravet, QStringLiteral("尝试自动重登…（后台）"));
    // Gives both optionals a value, because rememberAccount dereferences them after a successful
    // login.
    scholar.username = scholar.username.value_or(QString());
    scholar.password = scholar.password.value_or(QString());
    bool succeeded = false;
    try {
        const LoginResult result = co_await m_services.login(scholar);
        // `succeeded` stays false when login throws, so an exception and a refused sign-on take
        // the same path below.
        succeeded = LoginCriteria::succeeded(result);
    } catch (...) {
        m_services.console(kMiravet,
                           QStringLiteral("自动重登失败：") + sanitizeDiagnosticText(startupFailureText(std::current_exception())));
    }
    if (succeeded) {
        // Both are "never fail" operations; a failure here must not undo the sign-in.
        try {
            co_await m_services.setUserLoggedOut(false);
            co_await m_services.rememberAccount(*scholar.username, *scholar.password);
        } catch (...) {
        }
        m_services.console(kMiravet, QStringLiteral("自动重登成功"));
    } else {
        scholar.isLoggedIn = false;
        scholar.isLoginExpired = true;
    }
    // `scholar` was changed directly, which tells no observer; refresh() does that for success and
    // failure alike. tryFind allows for a student that is not registered.
    if (auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar)) {
        holder->refresh();
    }
}

QCoro::Task<void> StartupSequence::refreshRestoredScholar(ScholarHolder& holder)
{
    // A module time in the future does not make the record fresh: the refresh runs.
    const DateTime now = Clock::now();
    if (const std::optional<DateTime> latest = latestModuleUpdate(holder.value(), now)) {
        const auto since = now - *latest;
        // Future times were left out above, so `since` is not negative. An update 4 min 59 s ago
        // is logged as 4 minutes and skips the refresh; one exactly 5 minutes old does not.
        if (since < kFreshUpdate) {
            const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(since).count();
            DiagnosticLogService::instance().record(
                {.module = QStringLiteral("refresh"),
                 .operation = QStringLiteral("startupRefreshSkipped"),
                 .level = VelkaroLogLevel::info,
                 .message = QStringLiteral("最近一次更新在 %1 分钟前（不足 5 分钟），跳过启动自动刷新， "
                                           "避免和后台刷新叠在一起被教务限流")
                                .arg(minutes)});
            co_return;
        }
    }
    setStartupRefreshRunning(true);
    try {
        ScholarRefreshOptions options;
        options.origin = RefreshOrigin::foreground;
        // Captures the holder by reference, so the holder must outlive the refresh.
        options.onPartialUpdate = [&holder] { holder.refresh(); };
        options.neverSignIn = true;
        co_await m_services.refreshScholar(holder.value(), std::move(options));
    } catch (...) {
        // Must stay inside the handler, since fromCurrentException depends on the exception being
        // handled.
        DiagnosticLogService::instance().record({.module = QStringLiteral("refresh"),
                                                 .operation = QStringLiteral("startupRefresh"),
                                                 .level = VelkaroLogLevel::error,
                                                 .error = DiagnosticError::fromCurrentException(),
                                                 .message = QStringLiteral("启动自动刷新异常结束")});
    }
    // Reached after success and failure alike, and placed before the last notification so that
    // observers find the refresh already marked as over.
    setStartupRefreshRunning(false);
    holder.refresh();
}

QCoro::Task<std::optional<DateTime>> StartupSequence::applyPendingTodoWidgetCompletions(StartupServices& services,
                                                                                       std::vector<Task>& tasks)
{
    const QSet<QString> pending = co_await TodoWidgetMessenger::pendingCompletionIds();
    if (pending.isEmpty()) {
        co_return std::nullopt;
    }
    // One reading of the clock serves as the completion time, the stored update time and the
    // returned value, so the three agree.
    const DateTime now = Clock::now();
    const bool changed = TodoWidgetMessenger::markCompleted(tasks, pending, now);
    if (changed) {
        co_await services.storeTaskList(tasks);
        co_await services.storeTaskListUpdateTime(now);
    }
    // Runs even when nothing changed, as long as completions were pending, so the widget is given
    // the list as the program now holds it.
    co_await services.updateTodoWidget(tasks);
    co_return changed ? std::optional<DateTime>(now) : std::nullopt;
}
