#include "page/focus/focus_entry.h"

#include "database/database_helper.h"
#include "design/navigator.h"
#include "mod/focus/focus_anchor.h"
#include "model/shared_values.h"
#include "page/focus/focus_dialogs.h"
#include "page/focus/focus_page_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoroSignal>
#include <QDebug>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <utility>

using namespace std::chrono;

namespace {

// The run a take-over made the suspended run in this start of the program that no page has
// shown since: the focus tab, built right after the window's first frame, takes a run over before
// the automatic resume comes, and that resume still brings the run up on its page.
std::optional<QString>& takenNotShown()
{
    static std::optional<QString> uid;
    return uid;
}

FocusPageShower& shower()
{
    static FocusPageShower s;
    return s;
}

// Outlives the page: fires once, with the page's result, when the page asks to close or goes.
class FocusPageWaiter : public QObject {
    Q_OBJECT
public:
    void finish(bool result)
    {
        if (m_done) {
            return;
        }
        m_done = true;
        m_result = result;
        emit done();
    }
    bool isDone() const { return m_done; }
    bool result() const { return m_result; }
signals:
    void done();

private:
    bool m_done = false;
    bool m_result = false;
};

QCoro::Task<bool> showOnNavigator(FocusPageRequest request)
{
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        co_return false;
    }
    QQuickItem* page = nav->push(appPageRoute(QUrl(QStringLiteral("qrc:/qt/qml/Miravet/page/focus/FocusPage.qml"))));
    auto* controller = page ? page->property("controller").value<FocusPageController*>() : nullptr;
    if (!controller) {
        co_return false;
    }
    controller->setTask(request.task);
    controller->setFreeLabel(request.freeLabel);
    controller->setSuspended(request.suspended);
    controller->setAutoResume(request.autoResume);
    QPointer<QQuickItem> pageRef(page);
    auto waiter = std::make_unique<FocusPageWaiter>();
    FocusPageWaiter* w = waiter.get();
    QObject::connect(controller, &FocusPageController::closeRequested, w, [w, pageRef](bool finished) {
        w->finish(finished);
        Navigator* n = Navigator::instance();
        if (pageRef && n && n->currentItem() == pageRef) {
            n->pop();
        }
    });
    QObject::connect(controller, &QObject::destroyed, w, [w]() { w->finish(false); });
    controller->open();
    if (!w->isDone()) {
        co_await qCoro(w, &FocusPageWaiter::done);
    }
    co_return w->result();
}

QCoro::Task<bool> show(FocusPageRequest request)
{
    takenNotShown().reset();
    if (shower()) {
        QCoro::Task<bool> shown = shower()(std::move(request));
        const bool result = co_await std::move(shown);
        co_return result;
    }
    QCoro::Task<bool> shown = showOnNavigator(std::move(request));
    const bool result = co_await std::move(shown);
    co_return result;
}

QString phaseName(FocusPhaseName p)
{
    switch (p) {
    case FocusPhaseName::working: return QStringLiteral("working");
    case FocusPhaseName::resting: return QStringLiteral("resting");
    case FocusPhaseName::paused: return QStringLiteral("paused");
    }
    return {};
}

}  // namespace

void setFocusPageShower(FocusPageShower s)
{
    shower() = std::move(s);
}

bool focusPageOpen()
{
    return FocusPageFlag::isOpen();
}

QCoro::Task<bool> startFocusFor(std::optional<Task> task, std::optional<QString> freeLabel)
{
    FocusPageRequest request;
    request.task = std::move(task);
    request.freeLabel = std::move(freeLabel);
    QCoro::Task<bool> shown = show(std::move(request));
    const bool result = co_await std::move(shown);
    co_return result;
}

QCoro::Task<std::optional<bool>> startFreeFocus(QObject* context)
{
    const bool hasContext = context != nullptr;
    QPointer<QObject> contextRef(context);
    QCoro::Task<std::optional<QString>> asked = FocusDialogs::askText(FocusDialogs::freeFocusQuestion());
    const std::optional<QString> label = co_await std::move(asked);
    if (!label || (hasContext && !contextRef)) {
        co_return std::nullopt;
    }
    QCoro::Task<bool> started = startFocusFor(std::nullopt, label);
    const bool result = co_await std::move(started);
    co_return result;
}

QCoro::Task<bool> resumeFocusFor(SuspendedFocus suspended)
{
    FocusPageRequest request;
    request.suspended = std::move(suspended);
    QCoro::Task<bool> shown = show(std::move(request));
    const bool result = co_await std::move(shown);
    co_return result;
}

QCoro::Task<std::optional<SuspendedFocus>> takeOverInterruptedFocus()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db || focusPageOpen()) {
        co_return std::nullopt;
    }
    const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(*db);
    const std::optional<FocusAnchor> anchor = FocusAnchorStore::load();
    qDebug().noquote() << QStringLiteral("[focus-resume] anchor=")
                              + (anchor ? phaseName(anchor->phase) + QStringLiteral("@") + anchor->phaseSince.toIso8601String()
                                        : QStringLiteral("none"))
                              + QStringLiteral(" suspended=")
                              + (suspended ? suspended->uid + QStringLiteral("@") + suspended->at.toIso8601String()
                                           : QStringLiteral("none"));
    if (!anchor) {
        co_return std::nullopt;
    }
    if (anchor->phase == FocusPhaseName::paused) {
        qDebug().noquote() << QStringLiteral("[focus-resume] 锚点是暂停 → 不接管");
        co_return std::nullopt;
    }
    if (suspended && suspended->uid == anchor->uid) {
        qDebug().noquote() << QStringLiteral("[focus-resume] 这条会话正是用户主动暂停的那条 → 留给卡片");
        co_return std::nullopt;
    }
    const DateTime now = Clock::now();
    // The time away counts on the time since boot, which a wall clock set meanwhile leaves
    // alone; after the machine started again it was the machine's off time, no focus.
    const FocusReplay replay = replayFocusAnchor(*anchor, now, Clock::elapsed(), Clock::boot());
    const FocusAnchor& advanced = replay.advanced;
    std::optional<FocusSession> session;
    for (const FocusSession& s : db->getUnfinishedFocusSessions()) {
        if (s.uid == anchor->uid) {
            session = s;
            break;
        }
    }
    if (!session) {
        qDebug().noquote() << QStringLiteral("[focus-resume] 没找到未结算的会话记录 → 不接管，并清掉这个说谎的锚点");
        FocusAnchorStore::clear();
        co_return std::nullopt;
    }
    // The record and the anchor are written together; whichever holds more is the later one, and
    // no time it holds is given up.
    session->focusedTime = std::max(session->focusedTime, advanced.worked(replay.at));
    session->restTime = std::max(session->restTime, advanced.rested(replay.at));
    session->rounds = std::max(session->rounds, advanced.rounds ? *advanced.rounds : session->rounds + replay.roundsDone);
    // A start read with a wall clock set since, in this start of the machine: read as today's
    // clock reads it.
    if (replay.startShift) {
        session->startedAt = session->startedAt + *replay.startShift;
    }
    QCoro::Task<> saved = db->saveFocusSession(*session);
    co_await std::move(saved);
    // Kept as replayed until the page writes its own: the time since boot of its figures moves
    // with them.
    FocusAnchor kept = advanced;
    if (kept.bootAt && kept.bootId == Clock::boot()) {
        *kept.bootAt += advanced.phaseSince - anchor->phaseSince;
    } else {
        kept.bootId.clear();
        kept.bootAt.reset();
    }
    kept.startOffset = replay.startShift ? std::optional<microseconds>(focusClockOffset()) : std::nullopt;
    FocusAnchorStore::save(kept);
    SuspendedFocus taken;
    taken.uid = anchor->uid;
    taken.remaining = advanced.currentSegmentRemaining(replay.at);
    taken.wasResting = advanced.phase == FocusPhaseName::resting;
    // As a run left now: whichever of the tab and the automatic resume takes it over, the run
    // waits from here, and the twelve hours after which the tab settles a waiting run count from
    // here.
    taken.at = now;
    taken.bootId = Clock::boot();
    if (replay.startShift) {
        taken.startOffset = focusClockOffset();
    }
    QCoro::Task<> stored = FocusSuspendStore::saveSuspendedFocus(*db, taken);
    co_await std::move(stored);
    qDebug().noquote() << QStringLiteral("[focus-resume] 接管：") + phaseName(advanced.phase) + QStringLiteral("，剩余 ")
                              + QString::number(duration_cast<seconds>(taken.remaining).count()) + QStringLiteral(" 秒");
    takenNotShown() = taken.uid;
    co_return taken;
}

QCoro::Task<bool> autoResumeInterruptedFocus()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db || focusPageOpen()) {
        co_return false;
    }
    // Taken over by the focus tab before this resume came: still waiting as it was taken over
    // (no page has shown it, and it was neither settled nor replaced since), it is brought up as
    // one taken over here would be. Only the first resume after the take-over does so.
    std::optional<SuspendedFocus> taken;
    if (const std::optional<QString> waiting = std::exchange(takenNotShown(), std::nullopt)) {
        const std::optional<SuspendedFocus> suspended = FocusSuspendStore::suspendedFocus(*db);
        if (suspended && suspended->uid == *waiting && !FocusSuspendStore::namesEndedSession(*db, *suspended)) {
            taken = suspended;
        }
    }
    if (!taken) {
        QCoro::Task<std::optional<SuspendedFocus>> takeOver = takeOverInterruptedFocus();
        taken = co_await std::move(takeOver);
    }
    if (!taken) {
        co_return false;
    }
    takenNotShown().reset();
    Navigator* nav = Navigator::instance();
    if (!shower() && (!nav || !nav->hasStack())) {
        co_return false;
    }
    FocusPageRequest request;
    request.suspended = *taken;
    request.autoResume = true;
    QCoro::Task<bool> shown = show(std::move(request));
    co_await std::move(shown);
    co_return true;
}

#include "focus_entry.moc"
