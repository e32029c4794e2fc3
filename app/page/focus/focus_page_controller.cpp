#include "page/focus/focus_page_controller.h"

#include "database/database_helper.h"
#include "design/kit_alert.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_settling.h"
#include "mod/task/do_not_disturb.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QColor>

#include <algorithm>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

bool g_pageOpen = false;

FocusPageController::Asker& asker()
{
    static FocusPageController::Asker a;
    return a;
}

QCoro::Task<std::optional<int>> askWithKitAlert(QString title, QString text, QStringList actions)
{
    QCoro::Task<std::optional<int>> shown = showKitAlert(std::move(title), std::move(text), std::move(actions), 1, true, {2});
    const std::optional<int> chosen = co_await std::move(shown);
    co_return chosen;
}

void later(std::function<QCoro::Task<void>()> op, const char* what)
{
    runDetached(std::move(op), QString::fromLatin1(what));
}

}  // namespace

namespace FocusPageFlag {
bool isOpen()
{
    return g_pageOpen;
}
void setOpen(bool open)
{
    g_pageOpen = open;
}
}  // namespace FocusPageFlag

void FocusPageController::setAsker(Asker a)
{
    asker() = std::move(a);
}

FocusPageController::FocusPageController(QObject* parent) : QObject(parent) {}

FocusPageController::~FocusPageController()
{
    dispose();
}

QString FocusPageController::_label() const
{
    if (m_task) {
        const QString t = m_task->summary.trimmed();
        if (!t.isEmpty()) {
            return t;
        }
    }
    if (m_freeLabel) {
        const QString t = m_freeLabel->trimmed();
        if (!t.isEmpty()) {
            return t;
        }
    }
    if (m_resumed) {
        return m_session.displayName();
    }
    return QStringLiteral("专注");
}

std::optional<QString> FocusPageController::_courseIdFor(const DateTime& at) const
{
    const std::optional<QString> own =
        m_task && m_task->courseId && !m_task->courseId->isEmpty() ? m_task->courseId : std::nullopt;
    try {
        if (m_db && !DatabaseModExt::getFocusAttributeToCourse(*m_db)) {
            return std::nullopt;
        }
        if (own) {
            return own;
        }
        // Otherwise the class running at the start, when a student is signed in.
        if (const auto* holder = Locator::tryFind<::Holder<Scholar>>(SharedTags::scholar)) {
            return courseIdForFocusStart(holder->value().periods(), at);
        }
        return std::nullopt;
    } catch (...) {
        return own;
    }
}

DateTime FocusPageController::runNow() const
{
    return m_runBase + (Clock::elapsed() - m_bootBase);
}

void FocusPageController::settleStaleSessions()
{
    if (!m_db) {
        return;
    }
    const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(*m_db);
    QList<FocusSession> stale;
    // Only this device's: a session another device recorded may still be running there.
    for (const FocusSession& s : openFocusSessionsOfThisDevice(*m_db)) {
        if (!suspended || s.uid != suspended->uid) {
            stale.append(s);
        }
    }
    if (stale.isEmpty()) {
        return;
    }
    qint64 minutesTotal = 0;
    for (const FocusSession& s : stale) {
        minutesTotal += duration_cast<minutes>(s.focusedTime).count();
        DatabaseHelper* db = m_db;
        later([db, s]() { return settleFocusSession(db, s, false); }, "[focus] settle");
    }
    m_staleNotice = QStringLiteral("上次专注（") + QString::number(minutesTotal)
                    + QStringLiteral(" 分钟）没有正常结束，已按最后记录结算");
}

void FocusPageController::open()
{
    if (m_opened) {
        return;
    }
    m_opened = true;
    UnsavedInput::add(this);
    m_runBase = Clock::now();
    m_bootBase = Clock::elapsed();
    m_lastOffset = focusClockOffset();
    m_db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (m_db) {
        m_workOption = m_db->getFocusWorkMinutes();
        m_restOption = m_db->getFocusRestMinutes();
        m_restNotify = m_db->getFocusRestNotify();
    }
    // 1.
    settleStaleSessions();
    // 2.
    m_engine = std::make_unique<FocusEngine>(std::max(m_workOption, 1), std::max(m_restOption, 0));
    FocusRuntime::set(FocusRunState::running);
    const DateTime wallNow = Clock::now();
    const DateTime now = runNow();
    // 3.
    std::optional<FocusSession> found;
    if (m_suspended && m_db) {
        found = FocusSuspendStore::suspendedSession(*m_db);
    }
    if (!found) {
        // 4.
        m_engine->start(now);
        m_session = FocusSession(FocusSession().uid, m_task ? std::optional<QString>(m_task->uid) : std::nullopt, _label(), wallNow,
                                 m_workOption, m_restOption, _courseIdFor(wallNow));
        m_startInFrame = true;
        saveSession();
    } else {
        // 5.
        m_session = *found;
        m_resumed = true;
        m_engine->restore(m_session.focusedTime, now, m_suspended->remaining, m_session.restTime, m_session.rounds,
                          m_suspended->wasResting);
        // Its start was read with this machine's clock since it last started: read as that
        // clock reads now.
        if (m_suspended->startOffset && !m_suspended->bootId.isEmpty() && m_suspended->bootId == Clock::boot()) {
            m_startInFrame = true;
            if (focusClockStepped(*m_suspended->startOffset, m_lastOffset)) {
                m_session.startedAt = m_session.startedAt + (m_lastOffset - *m_suspended->startOffset);
                saveSession();
            }
        }
    }
    // 6.
    m_attributeToCourse = m_db ? DatabaseModExt::getFocusAttributeToCourse(*m_db) : true;
    if (m_session.courseId && !m_session.courseId->isEmpty()) {
        try {
            m_courseTitle = courseNameOf(*m_session.courseId);
        } catch (...) {
            m_courseTitle.reset();
        }
    }
    // 7.
    FocusPageFlag::setOpen(true);
    // 8.
    if (m_autoResume && m_engine->phase() == FocusPhase::paused) {
        m_engine->resume(now);
        FocusRuntime::set(FocusRunState::running);
        goOnFromSuspended();
    }
    // 9.
    m_lastPhase = m_engine->phase();
    m_lastRounds = m_engine->rounds();
    syncAnchor();
    syncRestNotice();
    m_timer = TimerSource::instance().repeating(1s, [this]() { onTick(); });
    // 10.
    m_dnd = m_db ? DoNotDisturb::autoEnabled() : false;
    if (m_dnd) {
        later([]() -> QCoro::Task<void> { co_await DoNotDisturb::enableForFocus(); }, "[focus] dnd");
    }
    emit changed();
}

void FocusPageController::saveSession()
{
    if (!m_db) {
        return;
    }
    DatabaseHelper* db = m_db;
    FocusSession s = m_session;
    later([db, s]() { return db->saveFocusSession(s); }, "[focus] save");
}

void FocusPageController::followClock()
{
    const microseconds offset = focusClockOffset();
    const microseconds step = offset - m_lastOffset;
    m_lastOffset = offset;
    if (!focusClockStepped(microseconds(0), step)) {
        return;
    }
    if (m_startInFrame) {
        m_session.startedAt = m_session.startedAt + step;
    }
    flush();
    syncAnchor();
}

void FocusPageController::onTick()
{
    if (!m_engine || m_closed) {
        return;
    }
    m_engine->tick(runNow());
    ++m_ticks;
    followClock();
    // A work segment ran out into a rest since the last tick (a tick after a sleep may pass
    // through several segments and land in a later rest).
    const bool restBegan = m_engine->phase() == FocusPhase::resting && m_engine->rounds() > m_lastRounds;
    m_lastRounds = m_engine->rounds();
    if (m_engine->phase() != m_lastPhase || restBegan) {
        m_lastPhase = m_engine->phase();
        // The record goes with the anchor at each change of phase, as at a pause: a run taken up
        // from its record alone (the machine stopped) keeps the round that just ended.
        flush();
        syncAnchor();
        syncRestNotice(restBegan);
        syncDoNotDisturbForPhase();
    }
    if (m_dndForWork != (m_engine->phase() == FocusPhase::working)) {
        syncDoNotDisturbForPhase();
    }
    if (m_ticks % 10 == 0) {
        flush();
        syncAnchor();
    }
    emit changed();
}

void FocusPageController::flush()
{
    m_session.focusedTime = m_engine->focused();
    m_session.restTime = m_engine->rested();
    m_session.rounds = m_engine->rounds();
    saveSession();
}

void FocusPageController::syncAnchor(bool clear)
{
    if (clear) {
        m_anchor.reset();
        if (m_db) {
            FocusAnchorStore::clear();
        }
        return;
    }
    FocusAnchor a;
    a.uid = m_session.uid;
    a.startedAt = m_session.startedAt;
    a.phase = m_engine->phase() == FocusPhase::working   ? FocusPhaseName::working
              : m_engine->phase() == FocusPhase::resting ? FocusPhaseName::resting
                                                         : FocusPhaseName::paused;
    a.phaseSince = Clock::now();
    a.workedBefore = m_engine->focused();
    a.restedBefore = m_engine->rested();
    a.workMinutes = m_engine->workMinutes();
    a.restMinutes = m_engine->restMinutes();
    // Where in its segment the run is, so that a replay after a crash ends this segment when it
    // really ends rather than a whole segment after this copy.
    a.segmentLeft = m_engine->remaining();
    a.rounds = m_engine->rounds();
    a.bootId = Clock::boot();
    a.bootAt = Clock::elapsed();
    if (m_startInFrame) {
        a.startOffset = m_lastOffset;
    }
    m_anchor = a;
    if (m_db) {
        FocusAnchorStore::save(a);
    }
}

void FocusPageController::syncRestNotice(bool restBegan)
{
    // The notice is shown when the rest begins by this page's clock, which counts the time since
    // boot. A moment handed to the reminder service in advance would be judged by the wall clock:
    // a clock set forward showed it in the middle of the work, one set back not at all.
    if (m_restNotify && restBegan) {
        const QString label = _label();
        // A moment that is not ahead: shown at once, in place of one still on screen.
        const DateTime now = Clock::now();
        later([now, label]() { return TaskReminder::scheduleFocusRestNotice(now, label); }, "[focus] rest notice");
    } else if (m_restNotify && m_engine->phase() == FocusPhase::resting) {
        // Back in a rest that began earlier (resumed, or opened paused in it): its notice has
        // been shown; whatever of it is still on screen stays.
    } else {
        // Working, paused or the notice switched off: a notice still on screen is out of date.
        later([]() { return TaskReminder::cancelFocusRestNotice(); }, "[focus] rest notice");
    }
}

void FocusPageController::syncDoNotDisturbForPhase()
{
    const bool working = m_engine->phase() == FocusPhase::working;
    m_dndForWork = working;
    if (!m_dnd) {
        return;
    }
    if (working) {
        later([]() -> QCoro::Task<void> { co_await DoNotDisturb::enableForFocus(); }, "[focus] dnd");
    } else {
        later([]() { return DoNotDisturb::restore(); }, "[focus] dnd");
    }
}

void FocusPageController::togglePause()
{
    if (!m_engine || m_closed) {
        return;
    }
    if (m_engine->phase() == FocusPhase::paused) {
        m_engine->resume(runNow());
        FocusRuntime::set(FocusRunState::running);
        goOnFromSuspended();
    } else {
        m_engine->pause();
        FocusRuntime::set(FocusRunState::paused);
    }
    m_lastPhase = m_engine->phase();
    // A paused anchor is never replayed: the record is what a later start takes the run up
    // from, so it holds the time up to the pause.
    flush();
    syncAnchor();
    syncRestNotice();
    syncDoNotDisturbForPhase();
    emit changed();
}

void FocusPageController::skipRest()
{
    if (!m_engine || m_closed) {
        return;
    }
    m_engine->skipRest();
    m_lastPhase = m_engine->phase();
    flush();
    syncAnchor();
    syncRestNotice();
    syncDoNotDisturbForPhase();
    emit changed();
}

void FocusPageController::oneMoreRound()
{
    emit changed();
}

void FocusPageController::finish()
{
    if (!m_engine || m_closed) {
        return;
    }
    m_timer.reset();
    followClock();
    m_engine->stop();
    later([]() { return TaskReminder::cancelFocusRestNotice(); }, "[focus] rest notice");
    flush();
    // Settle from the page: the anchor written now holds the final figures.
    if (m_anchor && m_anchor->uid == m_session.uid) {
        syncAnchor();
        m_session.focusedTime = m_anchor->workedBefore;
        m_session.restTime = m_anchor->restedBefore;
    }
    // One step after the other: the settled record first, then the suspended run goes. A crash in
    // between leaves a suspended run naming an ended session, which is dropped, never settled again.
    // Another run that waits suspended (this one was started from a task meanwhile) keeps waiting:
    // dropping it would leave its session to be reported as interrupted.
    DatabaseHelper* db = m_db;
    const FocusSession s = m_session;
    // Never before the run's own figures end it (a start read before the machine started again
    // with a clock that reads behind now).
    const DateTime endedAt = std::max(Clock::now(), focusRecordedEnd(s));
    later([db, s, endedAt]() -> QCoro::Task<void> {
        QCoro::Task<> settled = settleFocusSession(db, s, true, endedAt);
        co_await std::move(settled);
        if (db) {
            const std::optional<FocusSession> waiting = FocusSuspendStore::suspendedSession(*db);
            if (!waiting || waiting->uid == s.uid) {
                QCoro::Task<> cleared = FocusSuspendStore::clearSuspendedFocus(*db);
                co_await std::move(cleared);
            }
        }
    }, "[focus] settle");
    syncAnchor(true);
    close(true);
}

void FocusPageController::suspendAndLeave()
{
    m_timer.reset();
    followClock();
    flush();
    if (m_db) {
        SuspendedFocus s;
        s.uid = m_session.uid;
        s.remaining = m_engine->remaining();
        s.wasResting = m_engine->pausedPhase() == FocusPhase::resting;
        s.at = Clock::now();
        s.bootId = Clock::boot();
        if (m_startInFrame) {
            s.startOffset = m_lastOffset;
        }
        DatabaseHelper* db = m_db;
        later([db, s]() { return FocusSuspendStore::saveSuspendedFocus(*db, s); }, "[focus] suspended");
    }
    later([]() { return TaskReminder::cancelFocusRestNotice(); }, "[focus] rest notice");
    later([]() { return DoNotDisturb::restore(); }, "[focus] dnd");
    close(false);
}

void FocusPageController::goOnFromSuspended()
{
    // Going on, the run no longer waits: a kill from here on is taken over from the anchor over
    // the time away, not left on the card as a run the student set aside. Leaving it paused
    // writes it as suspended again.
    if (!m_db) {
        return;
    }
    DatabaseHelper* db = m_db;
    const QString uid = m_session.uid;
    later([db, uid]() -> QCoro::Task<void> {
        const std::optional<SuspendedFocus> waiting = FocusSuspendStore::suspendedFocus(*db);
        if (waiting && waiting->uid == uid) {
            QCoro::Task<> cleared = FocusSuspendStore::clearSuspendedFocus(*db);
            co_await std::move(cleared);
        }
    }, "[focus] suspended");
}

void FocusPageController::pauseAndLeave()
{
    if (m_engine->phase() != FocusPhase::paused) {
        m_engine->pause();
    }
    emit changed();
    suspendAndLeave();
}

QCoro::Task<FocusPageController::ExitChoice> FocusPageController::_confirmExit()
{
    if (m_engine->focused() < 30s) {
        co_return ExitChoice::suspend;
    }
    QString text = QStringLiteral("已经专注 ") + focusHuman(m_engine->focused());
    if (m_engine->rounds() >= 1) {
        text += QStringLiteral("（") + QString::number(m_engine->rounds()) + QStringLiteral(" 轮）");
    }
    text += QStringLiteral("，结束后会计入") + (m_task ? QStringLiteral("这条待办") : QStringLiteral("专注记录"))
            + QStringLiteral("。");
    const QStringList actions{QStringLiteral("暂停并离开"), QStringLiteral("继续专注"), QStringLiteral("结束")};
    const QString title = QStringLiteral("结束这次专注？");
    QCoro::Task<std::optional<int>> shown = asker() ? asker()(title, text, actions) : askWithKitAlert(title, text, actions);
    const std::optional<int> chosen = co_await std::move(shown);
    if (chosen == 0) {
        co_return ExitChoice::suspend;
    }
    if (chosen == 2) {
        co_return ExitChoice::finish;
    }
    co_return ExitChoice::stay;
}

namespace {

QCoro::Task<void> leaveDetached(QPointer<FocusPageController> page)
{
    if (!page) {
        co_return;
    }
    const bool left = co_await page->leaveOwnWay();
    Q_UNUSED(left);
}

}  // namespace

void FocusPageController::goBack()
{
    if (!m_engine || m_closed || m_busy) {
        return;
    }
    QPointer<FocusPageController> self(this);
    runDetached([self]() { return leaveDetached(self); }, QStringLiteral("[focus] back"));
}

bool FocusPageController::hasOwnWayOut() const
{
    return m_opened && m_engine && !m_closed && !m_disposed;
}

QCoro::Task<bool> FocusPageController::leaveOwnWay()
{
    if (!hasOwnWayOut()) {
        co_return true;
    }
    // The question is already up (asked by another way out): that answer decides.
    if (m_busy) {
        co_return false;
    }
    if (m_engine->phase() == FocusPhase::paused) {
        suspendAndLeave();
        co_return true;
    }
    m_busy = true;
    QPointer<FocusPageController> self(this);
    QCoro::Task<ExitChoice> asked = _confirmExit();
    const ExitChoice choice = co_await std::move(asked);
    if (!self) {
        co_return true;
    }
    m_busy = false;
    if (m_closed || m_disposed) {
        co_return true;
    }
    switch (choice) {
    case ExitChoice::finish:
        finish();
        co_return true;
    case ExitChoice::suspend:
        pauseAndLeave();
        co_return true;
    case ExitChoice::stay:
        break;
    }
    co_return false;
}

void FocusPageController::close(bool finished)
{
    m_closed = true;
    m_result = finished;
    emit closeRequested(finished);
}

void FocusPageController::dispose()
{
    UnsavedInput::remove(this);
    if (!m_opened || m_disposed) {
        return;
    }
    // Removed from outside without its way out (the end of the program, which cannot ask): no
    // choice of the student's. A paused run is kept as a suspended one, to wait on the focus
    // tab's card rather than be settled as interrupted; a running one counts on: its record and
    // anchor are written as they stand now, and the next start takes it over from the anchor
    // with the time away.
    if (!m_closed && m_engine) {
        if (m_engine->phase() == FocusPhase::paused) {
            suspendAndLeave();
            FocusRuntime::set(FocusRunState::paused);
        } else {
            m_timer.reset();
            followClock();
            flush();
            syncAnchor();
        }
    }
    m_disposed = true;
    if (!FocusRuntime::isPaused()) {
        FocusRuntime::set(FocusRunState::idle);
    }
    m_timer.reset();
    later([]() { return TaskReminder::cancelFocusRestNotice(); }, "[focus] rest notice");
    FocusPageFlag::setOpen(false);
    later([]() { return DoNotDisturb::restore(); }, "[focus] dnd");
}

// ---- texts ----------------------------------------------------------------------------------

bool FocusPageController::paused() const
{
    return m_engine && m_engine->phase() == FocusPhase::paused;
}

bool FocusPageController::resting() const
{
    return m_engine && m_engine->phase() == FocusPhase::resting;
}

microseconds FocusPageController::phaseTotal() const
{
    const bool rest = m_engine && (m_engine->phase() == FocusPhase::resting
                                   || (m_engine->phase() == FocusPhase::paused && m_engine->pausedPhase() == FocusPhase::resting));
    return rest ? microseconds(minutes(m_restOption)) : microseconds(minutes(m_workOption));
}

QString FocusPageController::clockText() const
{
    if (!m_engine) {
        return {};
    }
    return focusClock(m_engine->remaining(), phaseTotal() >= hours(1));
}

QString FocusPageController::phaseText() const
{
    if (paused()) {
        return QStringLiteral("中断中");
    }
    return resting() ? QStringLiteral("休息中") : QStringLiteral("进行中");
}

QColor FocusPageController::phaseColor() const
{
    if (paused()) {
        return QColor::fromRgba(0xFFFF9F0A);
    }
    return resting() ? QColor::fromRgba(0xFF34C759) : QColor::fromRgba(0xFFFF699A);
}

double FocusPageController::progress() const
{
    return m_engine ? std::clamp(m_engine->progress(), 0.0, 1.0) : 0.0;
}

QString FocusPageController::roundLine() const
{
    const qint64 rounds = m_engine ? m_engine->rounds() : 0;
    return QStringLiteral("第 ") + QString::number(rounds + 1) + QStringLiteral(" 轮") + QStringLiteral(" · ") + _label();
}

QString FocusPageController::attributionLine() const
{
    if (!m_attributeToCourse) {
        return QStringLiteral("专注自动计入课程：已关闭（设置 → 专注里可打开）");
    }
    if (!m_session.courseId || m_session.courseId->isEmpty()) {
        return QStringLiteral("本次专注不归属课程（开始时课表里没有课）");
    }
    return QStringLiteral("本次专注会计入《") + m_courseTitle.value_or(QStringLiteral("课表里的一门课")) + QStringLiteral("》");
}

QString FocusPageController::phaseHint() const
{
    if (paused()) {
        return QStringLiteral("点继续接着计时");
    }
    return resting() ? QStringLiteral("起来走走、喝口水") : QStringLiteral("别碰手机，专心做完这一段");
}

QString FocusPageController::focusedText() const
{
    return focusHuman(m_engine ? m_engine->focused() : 0us);
}

QString FocusPageController::restedText() const
{
    return focusHuman(m_engine ? m_engine->rested() : 0us);
}

QString FocusPageController::roundsText() const
{
    return QString::number(m_engine ? m_engine->rounds() : 0) + QStringLiteral(" 轮");
}

QString FocusPageController::paramsLine() const
{
    return QStringLiteral("本轮参数：") + QString::number(m_workOption) + QStringLiteral(" 分钟工作 / ")
           + QString::number(m_restOption) + QStringLiteral(" 分钟休息（可在设置里改）");
}
