/*
 * Keeps the one suspended focus run in the options box and decides whether it can still be
 * resumed. toStored and fromStored convert between the struct and the box's map, and saving,
 * reading and clearing all use the key kKey. The remaining functions look up the run's session in
 * the focus box by uid: one without an end time can be resumed, one with an end time marks a
 * leftover that dropEndedSuspendedRun removes. Failed reads count as nothing found, while the
 * writes are coroutines to be awaited.
 */
#include "mod/focus/focus_suspend_store.h"

#include "database/database_helper.h"
#include "utils/clock.h"

#include <algorithm>

using namespace std::chrono;

namespace {

// Beyond these only damaged data goes; clamping keeps the durations and times from overflowing.
constexpr std::int64_t kMaxSeconds = 100LL * 366 * 24 * 3600;
// 9999-12-31 23:59:59.999 UTC.
constexpr std::int64_t kMaxEpochMs = 253402300799999LL;

const quarn::Value* member(const quarn::ValueMap& map, const char* key)
{
    return map.find(quarn::Value(key));
}

}  // namespace

namespace FocusSuspendStore {

// Time left is cut to whole seconds, so 90.7 s comes back as 90. The last two keys are written
// only when known; fromStored takes their absence as unknown.
quarn::Value toStored(const SuspendedFocus& s)
{
    quarn::ValueMap map;
    map.set(quarn::Value("uid"), quarn::Value(s.uid.toStdString()));
    map.set(quarn::Value("remainingSeconds"), quarn::Value(std::int64_t(duration_cast<seconds>(s.remaining).count())));
    map.set(quarn::Value("wasResting"), quarn::Value(s.wasResting));
    map.set(quarn::Value("at"), quarn::Value(std::int64_t(s.at.millisecondsSinceEpoch())));
    if (!s.bootId.isEmpty()) {
        map.set(quarn::Value("bootId"), quarn::Value(s.bootId.toStdString()));
    }
    if (s.startOffset) {
        map.set(quarn::Value("startOffsetUs"), quarn::Value(std::int64_t(s.startOffset->count())));
    }
    return quarn::Value(std::move(map));
}

// Only the uid can make the whole run invalid, because without it no session can be found. Any
// other bad value falls back to a default of its own.
std::optional<SuspendedFocus> fromStored(const quarn::Value& stored, const DateTime& now)
{
    const auto* map = stored.as<quarn::ValueMap>();
    if (!map) {
        return std::nullopt;
    }
    const quarn::Value* uid = member(*map, "uid");
    const std::string* uidText = uid ? uid->as<std::string>() : nullptr;
    if (!uidText || uidText->empty()) {
        return std::nullopt;
    }
    SuspendedFocus s;
    s.uid = QString::fromStdString(*uidText);
    const quarn::Value* remaining = member(*map, "remainingSeconds");
    const std::int64_t* remainingSeconds = remaining ? remaining->as<std::int64_t>() : nullptr;
    // The limit is applied before the seconds become microseconds, as that multiplies the count by
    // a million. A stored -5 gives 0.
    s.remaining = remainingSeconds && *remainingSeconds >= 1 ? seconds(std::min(*remainingSeconds, kMaxSeconds))
                                                             : seconds(0);
    const quarn::Value* resting = member(*map, "wasResting");
    // The pointer is null for any other type, so it is tested before it is read; a stored number 1
    // is not true.
    s.wasResting = resting && resting->as<bool>() && *resting->as<bool>();
    const quarn::Value* at = member(*map, "at");
    const std::int64_t* atMs = at ? at->as<std::int64_t>() : nullptr;
    s.at = atMs && *atMs > 0 ? DateTime::fromMillisecondsSinceEpoch(std::min(*atMs, kMaxEpochMs)) : now;
    const auto text = [&](const char* key) -> std::optional<QString> {
        const quarn::Value* v = member(*map, key);
        const std::string* t = v ? v->as<std::string>() : nullptr;
        return t ? std::optional<QString>(QString::fromStdString(*t)) : std::nullopt;
    };
    // Any integer is taken as a count of microseconds, negative ones too, since an offset may have
    // either sign.
    const auto number = [&](const char* key) -> std::optional<microseconds> {
        const quarn::Value* v = member(*map, key);
        const std::int64_t* n = v ? v->as<std::int64_t>() : nullptr;
        return n ? std::optional<microseconds>(*n) : std::nullopt;
    };
    s.bootId = text("bootId").value_or(QString());
    s.startOffset = number("startOffsetUs");
    return s;
}

std::optional<SuspendedFocus> suspendedFocus(DatabaseHelper& db)
{
    try {
        const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(kKey));
        return stored ? fromStored(*stored, Clock::now()) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// `s` is taken by value, so the coroutine owns its copy; `db` is only a reference and has to
// outlive the task.
QCoro::Task<> saveSuspendedFocus(DatabaseHelper& db, SuspendedFocus s)
{
    const QString key = QString::fromLatin1(kKey);
    QCoro::Task<> write = DatabaseHelper::putAndWait(db.optionsBox(), key, toStored(s));
    co_await std::move(write);
}

QCoro::Task<> clearSuspendedFocus(DatabaseHelper& db)
{
    const QString key = QString::fromLatin1(kKey);
    QCoro::Task<> write = DatabaseHelper::deleteAndWait(db.optionsBox(), key);
    co_await std::move(write);
}

namespace {

// Searches all sessions and returns a copy of the first match, which stays usable after the list
// is gone.
std::optional<FocusSession> storedSession(DatabaseHelper& db, const QString& uid)
{
    try {
        for (const FocusSession& session : db.getFocusSessions()) {
            if (session.uid == uid) {
                return session;
            }
        }
    } catch (...) {
        // An unreadable focus box holds no session to resume.
    }
    return std::nullopt;
}

}  // namespace

std::optional<FocusSession> suspendedSession(DatabaseHelper& db)
{
    const std::optional<SuspendedFocus> suspended = suspendedFocus(db);
    if (!suspended) {
        return std::nullopt;
    }
    std::optional<FocusSession> session = storedSession(db, suspended->uid);
    if (session && session->endedAt) {
        return std::nullopt;
    }
    return session;
}

// False also when the session is not found or the focus box cannot be read. dropEndedSuspendedRun
// relies on this: it deletes a run only on proof that its session has ended.
bool namesEndedSession(DatabaseHelper& db, const SuspendedFocus& s)
{
    const std::optional<FocusSession> session = storedSession(db, s.uid);
    return session && session->endedAt;
}

QCoro::Task<bool> dropEndedSuspendedRun(DatabaseHelper& db)
{
    const std::optional<SuspendedFocus> suspended = suspendedFocus(db);
    if (!suspended || !namesEndedSession(db, *suspended)) {
        co_return false;
    }
    QCoro::Task<> cleared = clearSuspendedFocus(db);
    // True is returned only after the removal has completed; an exception from it goes to the
    // caller instead.
    co_await std::move(cleared);
    co_return true;
}

}  // namespace FocusSuspendStore
