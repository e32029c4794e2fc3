/*
 * Drives the focus tab: the run left waiting, the totals of today and this week, and the target of
 * the next run. open() first tidies up what an earlier start left in the store; after that,
 * refresh() rereads the store into the members the texts are built from and emits changed. The
 * buttons start detached coroutines that wait for dialogs or the focus page, and the tab may be
 * destroyed meanwhile, so they hold a QPointer to it and test that before touching members again.
 * When a run's page closes, the store is read again instead of trusting the page's result.
 */
#include "page/focus/focus_home_controller.h"

#include "database/database_helper.h"
#include "design/kit_alert.h"
#include "mod/focus/focus_engine.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_settling.h"
#include "mod/focus/focus_stats.h"
#include "mod/focus/focus_stats_view.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/flow_controller.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "page/focus/focus_dialogs.h"
#include "page/focus/focus_entry.h"
#include "page/focus/focus_stats_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/system_time_zone.h"

#include <QPointer>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// When the run was left, as today's wall clock reads that moment: the page noted the clock's
// distance from the time since boot as it read it, and a clock set since, in this start of the
// machine, moves the moment by as much. A run left on a clock days behind is not taken for one
// that waited days, nor one left on a clock ahead for one that has not waited yet.
DateTime leftAtAsReadNow(const SuspendedFocus& s)
{
    // The stored offset means something only within the same start of the machine, so another boot
    // id leaves the time as written. Example: left at 10:00, clock then set two hours ahead: the
    // offset grew by two hours and the moment reads as 12:00.
    if (s.startOffset && !s.bootId.isEmpty() && s.bootId == Clock::boot()) {
        return s.at + (focusClockOffset() - *s.startOffset);
    }
    return s.at;
}

}  // namespace

// Whole units, rounded down: 59 minutes 59 seconds gives "59 分钟前", 119 minutes "1 小时前", and 25
// hours "25 小时前", as there is no unit above the hour. A negative span falls under the first case
// and reads "刚刚".
QString focusAgoText(microseconds since)
{
    const auto mins = duration_cast<minutes>(since).count();
    if (mins < 1) {
        return QStringLiteral("刚刚");
    }
    if (mins < 60) {
        return QString::number(mins) + QStringLiteral(" 分钟前");
    }
    return QString::number(mins / 60) + QStringLiteral(" 小时前");
}

FocusHomeController::FocusHomeController(QObject* parent) : QObject(parent) {}

void FocusHomeController::open()
{
    // A second call must not connect nowChanged again or repeat the tidying of the store.
    if (m_opened) {
        return;
    }
    m_opened = true;
    connect(&FlowController::ensureRegistered(), &FlowController::nowChanged, this, &FocusHomeController::followDay);
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_open();
        }
    }, QStringLiteral("[focus] tab"));
}

// The order matters: ended runs are dropped, an interrupted one is taken over, stale records are
// adopted, and only then is the waiting time checked. The runtime state and the display follow
// last, so they show the outcome; without a store they still run and show an idle tab.
QCoro::Task<void> FocusHomeController::_open()
{
    m_db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (m_db) {
        // A suspended run whose session was already settled is left over from a crash between
        // the two writes: it goes, and nothing is booked again.
        QCoro::Task<bool> dropped = FocusSuspendStore::dropEndedSuspendedRun(*m_db);
        co_await std::move(dropped);
        // A run the program was running when it ended is taken over from its anchor first, as
        // the automatic resume does: this tab is built right after the window's first frame,
        // before that resume comes, and adopting the run from its record alone would not count
        // the time the program was away while the machine went on. The resume then brings the
        // taken run up on its page, so no notice is left here for it.
        QCoro::Task<std::optional<SuspendedFocus>> takeOver = takeOverInterruptedFocus();
        co_await std::move(takeOver);
        QCoro::Task<std::optional<FocusSession>> adoption = adoptStaleFocusSessions(m_db);
        const std::optional<FocusSession> adopted = co_await std::move(adoption);
        if (adopted) {
            m_notice = QStringLiteral("上次专注（") + focusHuman(adopted->focusedTime)
                       + QStringLiteral("）中途被系统打断了，已经保留在这里，可以继续");
        }
        const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(*m_db);
        // 43200 seconds are twelve hours: a run left 13 hours ago is settled, one left 11 hours
        // ago keeps waiting. A run just taken over above has the present as its leaving time, so
        // it is not settled here.
        if (suspended && Clock::now() - leftAtAsReadNow(*suspended) > microseconds(seconds(43200))) {
            if (const std::optional<FocusSession> session = FocusSuspendStore::suspendedSession(*m_db)) {
                // Settled before the suspended entry is cleared. If the program ends between the
                // two, the entry names an ended session, which the next open() drops; the other
                // way round, an unsettled session would be left with no entry pointing to it.
                QCoro::Task<> settled = settleFocusSession(m_db, *session, true);
                co_await std::move(settled);
                QCoro::Task<> cleared = FocusSuspendStore::clearSuspendedFocus(*m_db);
                co_await std::move(cleared);
                // Replaces a notice set by the adoption above; the tab holds one notice at a time.
                m_notice = QStringLiteral("有一次专注（") + focusHuman(session->focusedTime)
                           + QStringLiteral("）停了太久，已经自动结算，时长照常计入");
            }
        }
    }
    _syncFocusRuntime();
    refresh();
}

// Derives the runtime state from the store: paused while a run waits, idle otherwise, including
// when there is no store or the entry names an ended session. It never reports a running state, so
// it is called on opening and after a page has closed or a run was ended, not while a page runs.
void FocusHomeController::_syncFocusRuntime()
{
    const std::optional<SuspendedFocus> run = m_db ? FocusSuspendStore::suspendedFocus(*m_db) : std::nullopt;
    // An empty run ends the test early, which also keeps a null m_db from being dereferenced.
    const bool suspended = run && !FocusSuspendStore::namesEndedSession(*m_db, *run);
    FocusRuntime::set(suspended ? FocusRunState::paused : FocusRunState::idle);
}

// Rereads the store when the date or the time zone differs from the last refresh, since both
// decide what counts as today. After a refresh at 23:59 the first signal past midnight refreshes
// once; refresh() notes the new day, and later signals that day do nothing.
void FocusHomeController::followDay()
{
    if (Clock::now().date() != m_refreshedOn || SystemTimeZone::zoneKey() != m_refreshedZone) {
        refresh();
    }
}

// Rebuilds the displayed state from the store and announces it with a single changed signal. It
// leaves the runtime state alone; callers that may have altered the run also call
// _syncFocusRuntime.
void FocusHomeController::refresh()
{
    m_db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    // One reading of the clock serves the noted day, the totals and the "ago" text, so they cannot
    // fall on different sides of midnight.
    const DateTime now = Clock::now();
    m_refreshedOn = now.date();
    m_refreshedZone = SystemTimeZone::zoneKey();
    // Cleared first, so without a store no old run or total stays visible. The name and focused
    // time of the run are not cleared and mean something only while m_hasSuspended is true; the
    // work and rest minutes keep their last values.
    m_hasSuspended = false;
    m_suspendedHint.clear();
    m_today = m_week = 0us;
    if (m_db) {
        m_workMinutes = m_db->getFocusWorkMinutes();
        m_restMinutes = m_db->getFocusRestMinutes();
        const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(*m_db);
        if (suspended && !FocusSuspendStore::namesEndedSession(*m_db, *suspended)) {
            const std::optional<FocusSession> session = FocusSuspendStore::suspendedSession(*m_db);
            m_hasSuspended = true;
            // The entry can outlast its session record. The run is still offered then, under a
            // general name and with no focused time.
            m_suspendedName = session ? session->displayName() : QStringLiteral("专注");
            m_suspendedWork = session ? session->focusedTime : 0us;
            m_suspendedHint = m_suspendedName + QStringLiteral("· 已专注 ") + focusHuman(m_suspendedWork) + QStringLiteral(" · ")
                              + focusAgoText(now - leftAtAsReadNow(*suspended)) + QStringLiteral("暂停");
        }
        try {
            const FocusTodayWeek totals = focusTodayAndWeek(*m_db, now);
            m_today = totals.today;
            m_week = totals.week;
        } catch (...) {
            // Totals that cannot be computed show as none; the waiting run found above stays on
            // display and changed is still emitted.
            m_today = m_week = 0us;
        }
    }
    emit changed();
}

QString FocusHomeController::todayLine() const
{
    return m_today <= 0us ? QStringLiteral("今天还没有专注记录") : QStringLiteral("今天已专注 ") + focusHuman(m_today);
}

// A task takes precedence over a project name. A title or name of nothing but spaces counts as
// empty and gets the fallback text.
QString FocusHomeController::targetLabel() const
{
    if (m_task) {
        const QString t = m_task->summary.trimmed();
        return t.isEmpty() ? QStringLiteral("(未命名待办)") : t;
    }
    const QString p = m_project.trimmed();
    return p.isEmpty() ? QStringLiteral("自由专注") : p;
}

QString FocusHomeController::targetHint() const
{
    return m_task ? QStringLiteral("结束后时长会记到这条待办上") : QStringLiteral("不挂任务，只进专注记录");
}

QString FocusHomeController::recordSubtitle() const
{
    return QStringLiteral("今天 ") + focusHuman(m_today) + QStringLiteral(" · 本周 ") + focusHuman(m_week);
}

QString FocusHomeController::footnote() const
{
    return QStringLiteral("点中间的大圆开始。工作与休息会自动交替，时长可在设置 → 专注时长里改（现在是 ")
           + QString::number(m_workMinutes) + QStringLiteral(" 分钟工作 / ") + QString::number(m_restMinutes)
           + QStringLiteral(" 分钟休息）。");
}

// Task and project exclude each other, so choosing a task drops the project name. Passing none
// removes the task but keeps the project; clearTarget is the call that removes both.
void FocusHomeController::setTask(std::optional<Task> task)
{
    m_task = std::move(task);
    if (m_task) {
        m_project.clear();
    }
    emit changed();
}

// Always drops the task, even for an empty text: naming nothing leads back to free focus.
void FocusHomeController::setProject(const QString& text)
{
    m_project = text.trimmed();
    m_task.reset();
    emit changed();
}

void FocusHomeController::clearTarget()
{
    m_project.clear();
    m_task.reset();
    emit changed();
}

// Words its question from the name and time the last refresh() read, so that must come first. The
// answers follow the order of the actions: 0 resumes, 1 finishes and starts anew, while 2 and a
// dismissed alert both give none.
QCoro::Task<std::optional<FocusHomeController::PendingChoice>> FocusHomeController::_askAboutPendingFocus()
{
    const QString title = QStringLiteral("上一次专注还没结束");
    const QString text = m_suspendedName + QStringLiteral("，已经专注 ") + focusHuman(m_suspendedWork)
                         + QStringLiteral("。\n直接开始新的会把这一次结束掉，先选一个：");
    const QStringList actions{QStringLiteral("继续上一次"), QStringLiteral("结束并开始新的"), QStringLiteral("取消")};
    QCoro::Task<std::optional<int>> shown = showKitAlert(title, text, actions, 0, true);
    const std::optional<int> chosen = co_await std::move(shown);
    if (chosen == 0) {
        co_return PendingChoice::resume;
    }
    if (chosen == 1) {
        co_return PendingChoice::finishAndStart;
    }
    co_return std::nullopt;
}

void FocusHomeController::start()
{
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_start();
        }
    }, QStringLiteral("[focus] tab"));
}

// Starts a run on the chosen target, but has a waiting run dealt with first. Resuming it ends the
// call there; finishing it goes on to the new run. It completes after the focus page has closed.
QCoro::Task<void> FocusHomeController::_start()
{
    QPointer<FocusHomeController> self(this);
    // The store may have changed since the tab was last drawn, so whether a run waits is read anew
    // before it is asked about.
    refresh();
    if (m_hasSuspended) {
        QCoro::Task<std::optional<PendingChoice>> asked = _askAboutPendingFocus();
        const std::optional<PendingChoice> choice = co_await std::move(asked);
        if (!self || !choice) {
            co_return;
        }
        if (*choice == PendingChoice::resume) {
            QCoro::Task<void> resumed = _resumeSuspended();
            co_await std::move(resumed);
            co_return;
        }
        QCoro::Task<bool> finished = _finishSuspended();
        const bool ended = co_await std::move(finished);
        if (!self) {
            co_return;
        }
        // "取消" in the confirmation, or the confirmation dismissed, leaves everything as it was
        // before the choice: the old run stays suspended and no new run starts. (Starting anyway
        // would leave it waiting behind the new run, to be reported as interrupted later.)
        if (!ended) {
            refresh();
            // False also comes back when the waiting run had no session record. Its entry was then
            // cleared, the refresh finds nothing waiting and the new run starts; after a cancelled
            // confirmation the run is still there and the start stops.
            if (m_hasSuspended) {
                co_return;
            }
        }
    }
    // With a task the label is none; without one the project name goes along, even when empty, so
    // an unnamed free run has an empty label.
    const std::optional<QString> label = m_task ? std::nullopt : std::optional<QString>(m_project);
    QCoro::Task<bool> run = startFocusFor(m_task, label);
    co_await std::move(run);
    if (self) {
        refresh();
        _syncFocusRuntime();
    }
}

void FocusHomeController::resumeSuspended()
{
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_resumeSuspended();
        }
    }, QStringLiteral("[focus] tab"));
}

// Reads the entry from the store again instead of relying on m_hasSuspended, which may be out of
// date by the time the button is pressed. Nothing waiting means nothing happens.
QCoro::Task<void> FocusHomeController::_resumeSuspended()
{
    QPointer<FocusHomeController> self(this);
    if (!m_db) {
        co_return;
    }
    const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(*m_db);
    if (!suspended) {
        co_return;
    }
    // A session that was already ended is not run a second time: its leftover entry is removed and
    // the tab redrawn without it.
    if (FocusSuspendStore::namesEndedSession(*m_db, *suspended)) {
        QCoro::Task<bool> dropped = FocusSuspendStore::dropEndedSuspendedRun(*m_db);
        co_await std::move(dropped);
        if (self) {
            refresh();
            _syncFocusRuntime();
        }
        co_return;
    }
    QCoro::Task<bool> resumed = resumeFocusFor(*suspended);
    co_await std::move(resumed);
    // The page may have finished the run or left it suspended again, so both the display and the
    // runtime state are derived anew.
    if (self) {
        refresh();
        _syncFocusRuntime();
    }
}

void FocusHomeController::finishSuspended()
{
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_finishSuspended();
        }
    }, QStringLiteral("[focus] tab"));
}

// Ends the waiting run after a confirmation. True means it was settled and its entry cleared;
// false covers a cancelled or dismissed confirmation, a tab gone meanwhile and a missing session
// record, so _start looks at the store to tell these apart.
QCoro::Task<bool> FocusHomeController::_finishSuspended()
{
    QPointer<FocusHomeController> self(this);
    const std::optional<FocusSession> session = m_db ? FocusSuspendStore::suspendedSession(*m_db) : std::nullopt;
    // An entry without a session has no time to settle, so it is cleared without asking.
    if (!session) {
        if (m_db) {
            QCoro::Task<> cleared = FocusSuspendStore::clearSuspendedFocus(*m_db);
            co_await std::move(cleared);
        }
        if (self) {
            refresh();
        }
        co_return false;
    }
    const QString text = QStringLiteral("已经专注 ") + focusHuman(session->focusedTime)
                         + (session->taskUid ? QStringLiteral("，结束后会计入这条待办") : QStringLiteral("，结束后只进专注记录"))
                         + QStringLiteral("。");
    QCoro::Task<std::optional<int>> shown =
        showKitAlert(QStringLiteral("结束这次专注？"), text, {QStringLiteral("取消"), QStringLiteral("结束")}, 0, true, {1});
    const std::optional<int> chosen = co_await std::move(shown);
    // Index 1 is "结束" in the list above; "取消" and a dismissed alert leave the run waiting.
    if (!self || chosen != 1) {
        co_return false;
    }
    QCoro::Task<> settled = settleFocusSession(m_db, *session, true);
    co_await std::move(settled);
    QCoro::Task<> cleared = FocusSuspendStore::clearSuspendedFocus(*m_db);
    co_await std::move(cleared);
    if (self) {
        refresh();
        _syncFocusRuntime();
    }
    co_return true;
}

void FocusHomeController::pickTask()
{
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_pickTask();
        }
    }, QStringLiteral("[focus] tab"));
}

// Lets the user choose the target among the open tasks. No controller, an exception from it and an
// empty list all end in the same alert, and the target stays as it was.
QCoro::Task<void> FocusHomeController::_pickTask()
{
    QPointer<FocusHomeController> self(this);
    std::vector<Task> candidates;
    try {
        if (const TaskController* controller = Locator::tryFind<TaskController>()) {
            candidates = controller->todoDeadlineList();
        }
    } catch (...) {
        candidates.clear();
    }
    if (candidates.empty()) {
        QCoro::Task<std::optional<int>> shown =
            showKitAlert(QStringLiteral("没有可选的待办"),
                         QStringLiteral("待我处理里现在是空的。先去待办页建一条，或者直接开始自由专注。"),
                         {QStringLiteral("好")}, 0, true);
        co_await std::move(shown);
        co_return;
    }
    QCoro::Task<std::optional<Task>> picked = FocusDialogs::pickTask(std::move(candidates));
    const std::optional<Task> task = co_await std::move(picked);
    // A closed picker gives none, which must not reach setTask: it would remove the task chosen
    // earlier.
    if (task && self) {
        setTask(task);
    }
}

void FocusHomeController::nameProject()
{
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_nameProject();
        }
    }, QStringLiteral("[focus] tab"));
}

// The dialog starts with the current project name. Cancelling keeps the target, whereas confirming
// an empty text is an answer and clears both name and task.
QCoro::Task<void> FocusHomeController::_nameProject()
{
    QPointer<FocusHomeController> self(this);
    QCoro::Task<std::optional<QString>> asked = FocusDialogs::askText(FocusDialogs::projectQuestion(m_project));
    const std::optional<QString> text = co_await std::move(asked);
    if (text && self) {
        setProject(*text);
    }
}

void FocusHomeController::openRecords()
{
    QPointer<FocusHomeController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        // The page opens without needing the tab; the tab is looked at only after the page closes,
        // to bring its totals up to date.
        QCoro::Task<void> shown = openFocusStatsPage();
        co_await std::move(shown);
        if (self) {
            self->refresh();
        }
    }, QStringLiteral("[focus] tab"));
}
