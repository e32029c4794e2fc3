#include "mod/focus/focus_settling.h"

#include "database/database_helper.h"
#include "mod/focus/focus_suspend_store.h"
#include "model/focus_device.h"
#include "mod/task/task_time_booking.h"
#include "utils/clock.h"

#include <algorithm>

using namespace std::chrono;

namespace {

// Minutes beyond this come only from damaged data.
constexpr std::int64_t kMaxMinutes = 100LL * 366 * 24 * 60;

// 9999-12-31 23:59:59 UTC.
constexpr std::int64_t kLatestEndUs = 253402300799LL * 1000000;

std::optional<FocusSession> storedWithAnEnd(DatabaseHelper& db, const QString& uid)
{
    try {
        std::optional<FocusSession> stored = db.getFocusSession(uid);
        return stored && stored->endedAt ? stored : std::nullopt;
    } catch (...) {
        // An unreadable box: the save or deletion that follows reports it.
        return std::nullopt;
    }
}

void bookOnTask(const FocusSession& session, microseconds bookedBefore)
{
    const microseconds spent = session.focusedTime - bookedBefore;
    if (!session.taskUid || spent <= microseconds(0)) {
        return;
    }
    try {
        TaskTimeBooking::addTimeSpent(*session.taskUid, spent, session.startedAt);
    } catch (...) {
        // The session is settled either way; a task that could not take the time keeps its own.
    }
}

}  // namespace

seconds focusRemainingAfter(microseconds worked, std::int64_t workMinutes)
{
    const seconds minimum(60);
    if (workMinutes <= 0) {
        return minimum;
    }
    const seconds segment = minutes(std::min(workMinutes, kMaxMinutes));
    const seconds done(std::max<std::int64_t>(duration_cast<seconds>(worked).count(), 0));
    return std::max(segment - done % segment, minimum);
}

DateTime focusRecordedEnd(const FocusSession& session)
{
    const microseconds work = std::max(session.focusedTime, microseconds(0));
    const microseconds rest = std::max(session.restTime, microseconds(0));
    const std::int64_t startUs = session.startedAt.microsecondsSinceEpoch();
    std::int64_t endUs = 0;
    if (__builtin_add_overflow(startUs, work.count(), &endUs) || __builtin_add_overflow(endUs, rest.count(), &endUs) ||
        endUs > kLatestEndUs) {
        endUs = std::max(startUs, kLatestEndUs);
    }
    return DateTime::fromMicrosecondsSinceEpoch(endUs, session.startedAt.isUtc());
}

QCoro::Task<> settleFocusSession(DatabaseHelper* store, FocusSession session, bool completed,
                                 std::optional<DateTime> endedAt)
{
    microseconds bookedBefore(0);
    std::optional<DateTime> endedBefore;
    if (store) {
        if (const std::optional<FocusSession> settled = storedWithAnEnd(*store, session.uid)) {
            // Settled already, and its work booked: here, or on a computer that settled it from
            // a copy of its record (an imported backup). Only the page that ran it can hold more
            // work than that copy, having gone on after the copy was made: that work is not lost.
            if (session.focusedTime <= settled->focusedTime) {
                co_return;
            }
            bookedBefore = settled->focusedTime;
            endedBefore = settled->endedAt;
        }
    }
    if (duration_cast<seconds>(session.focusedTime) >= kFocusMinimumKept) {
        session.endedAt = endedAt.value_or(Clock::now());
        if (endedBefore && !(*session.endedAt > *endedBefore)) {
            // Ended after the copy, so that every computer's merge keeps this record over it.
            session.endedAt = endedBefore->addMicroseconds(1);
        }
        session.completed = completed;
        if (store) {
            QCoro::Task<> save = store->saveFocusSession(session);
            co_await std::move(save);
        }
        bookOnTask(session, bookedBefore);
        co_return;
    }
    if (store) {
        const QString uid = session.uid;
        QCoro::Task<> removal = store->deleteFocusSession(uid);
        co_await std::move(removal);
    }
}

QList<FocusSession> openFocusSessionsOfThisDevice(DatabaseHelper& db)
{
    const QSet<QString> own = FocusDevice::ownOpenUids(db);
    QList<FocusSession> out;
    for (const FocusSession& s : db.getUnfinishedFocusSessions()) {
        if (own.contains(s.uid)) {
            out.append(s);
        }
    }
    return out;
}

QCoro::Task<std::optional<FocusSession>> adoptStaleFocusSessions(DatabaseHelper* store)
{
    if (!store || FocusSuspendStore::suspendedFocus(*store)) {
        co_return std::nullopt;
    }
    const QList<FocusSession> unfinished = openFocusSessionsOfThisDevice(*store);
    if (unfinished.isEmpty()) {
        co_return std::nullopt;
    }
    const FocusSession adopted = unfinished.first();
    SuspendedFocus suspended;
    suspended.uid = adopted.uid;
    suspended.remaining = focusRemainingAfter(adopted.focusedTime, adopted.workMinutes);
    suspended.wasResting = false;
    suspended.at = adopted.startedAt;
    QCoro::Task<> save = FocusSuspendStore::saveSuspendedFocus(*store, suspended);
    co_await std::move(save);
    for (qsizetype i = 1; i < unfinished.size(); ++i) {
        QCoro::Task<> settle = settleFocusSession(store, unfinished.at(i), false);
        co_await std::move(settle);
    }
    co_return adopted;
}
