/*
 * Lets runs of one account go one at a time and lets callers of the same operation share a single
 * run. A call enters through runErased(), which either gives way or goes to runInProcess(); that
 * joins a registered flight or registers a new one and starts driveFlight(). The driver waits for
 * the account's previous run, works under the lock file in runWithFileLock(), then settles the
 * SharedRunResult its callers await. The maps in state() have no mutex, so calls must stay on one
 * thread. A flight is registered before it starts and unregistered before its callers wake.
 */
#include "services/refresh_coordinator.h"

#include "services/refresh_diagnostic_context.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <map>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

// The value must be in place before wakeAll(), because waiters resume inside that call and read it
// at once.
void SharedRunResult::resolve(Value value)
{
    m_value = std::move(value);
    wakeAll();
}

void SharedRunResult::fail(std::exception_ptr error)
{
    m_error = std::move(error);
    wakeAll();
}

void SharedRunResult::wakeAll()
{
    // Set before anyone resumes: a woken caller that awaits this result again finds it ready and
    // does not queue itself.
    m_settled = true;
    // A resumed caller may register new waiters on other results, never on this settled one.
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
    // Each waiter runs to its next suspension before the following one resumes, in the order they
    // began waiting.
    for (std::coroutine_handle<> h : waiters) {
        h.resume();
    }
}

// On a settled result the awaiter is ready, so a late caller goes straight on without suspending.
// A failure is kept as an exception_ptr and rethrown separately to each caller.
QCoro::Task<SharedRunResult::Value> SharedRunResult::get()
{
    // Woken by the run that settles the result, which may be another refresh run.
    co_await keepRefreshContext(Awaiter{*this});
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    // A copy: QCoro's return_value moves from an lvalue it is given, and every caller of the
    // run reads this value.
    co_return Value(m_value);
}

// Does not look at m_error, so a queued run also starts after a failed predecessor.
QCoro::Task<void> SharedRunResult::settled()
{
    co_await keepRefreshContext(Awaiter{*this});
}

namespace {

struct InProcessFlight {
    std::shared_ptr<SharedRunResult> result;
    // Origin of the call that started the run; callers that join later do not change it.
    RefreshOrigin origin;
    QString refreshId;
    // The T of the starting call. The value travels as shared_ptr<void>, so this is the only
    // record of its real type.
    std::type_index type;
};

struct CoordinatorState {
    std::shared_ptr<RefreshCoordinationStore> store;
    // flight key (account key + ":" + operation) → the run registered under it
    std::map<QString, InProcessFlight> flights;
    // account key → the last run queued for that account
    std::map<QString, std::shared_ptr<SharedRunResult>> accountTails;
    // Empty until the first successful lease change, so that change is logged whether it is true
    // or false.
    std::optional<bool> lastForegroundState;
};

CoordinatorState& state()
{
    static CoordinatorState s;
    return s;
}

void record(const QString& operation, const QString& message, std::optional<RefreshOrigin> origin,
            VelkaroLogLevel level = VelkaroLogLevel::info, std::exception_ptr error = nullptr,
            const QString& relatedRefreshId = {})
{
    CoordinationEvent event;
    event.operation = operation;
    event.message = message;
    event.level = level;
    event.origin = origin;
    event.relatedRefreshId = relatedRefreshId;
    event.error = std::move(error);
    recordCoordinationEvent(event);
}

// A lease that cannot be read counts as absent, so a storage error lets the refresh run instead of
// holding it back.
bool leaseActive(RefreshCoordinationStore& store)
{
    try {
        return store.hasActiveForeground();
    } catch (...) {
        record(QStringLiteral("foregroundLease"), QStringLiteral("无法读取前台刷新租约"), std::nullopt,
               VelkaroLogLevel::warning, std::current_exception());
        return false;
    }
}

using ErasedTask = QCoro::Task<SharedRunResult::Value>;
using ErasedAction = std::function<ErasedTask()>;

ErasedTask yieldBackground(ErasedAction yieldResult)
{
    record(QStringLiteral("backgroundYield"), QStringLiteral("后台刷新检测到活跃前台或同账号任务，已正常让行"),
           RefreshOrigin::background);
    co_return co_await keepRefreshContext(yieldResult());
}

ErasedTask runWithFileLock(std::shared_ptr<RefreshCoordinationStore> store, QString accountKey, ErasedAction action,
                           RefreshOrigin origin, QString refreshId, ErasedAction yieldResult)
{
    // Both are needed: without a yield result a background run has nothing to return in place of
    // its own, so it waits like a foreground one.
    const bool mayYield = origin == RefreshOrigin::background && static_cast<bool>(yieldResult);

    std::optional<QString> lock;
    bool waited = false;
    bool giveWay = false;
    // C++ allows no co_await inside a catch handler, so the error is kept here and dealt with
    // after the try block.
    std::exception_ptr lockError;
    try {
        for (;;) {
            lock = store->tryAcquire(accountKey, origin, refreshId);
            if (lock) {
                break;
            }
            // Logged on the first failed attempt only, however many times the loop waits.
            if (!waited) {
                record(QStringLiteral("lockWait"), QStringLiteral("正在等待同账号跨 isolate 刷新锁"), origin);
            }
            if (mayYield) {
                giveWay = true;
                break;
            }
            co_await keepRefreshContext(store->wait());
            waited = true;
        }
        if (lock) {
            record(QStringLiteral("lockAcquired"),
                   waited ? QStringLiteral("等待后已获取刷新锁") : QStringLiteral("已获取刷新锁"), origin);
        }
    } catch (...) {
        lockError = std::current_exception();
    }

    // Outside the try block, so that an exception from the yield result reaches the caller and is
    // not taken for a lock error.
    if (giveWay) {
        co_return co_await keepRefreshContext(yieldBackground(std::move(yieldResult)));
    }
    if (lockError) {
        // The lock files cannot be used; the in-process ordering still holds.
        record(QStringLiteral("singleFlight"), QStringLiteral("跨 isolate 刷新锁不可用，已退化为进程内单飞"), std::nullopt,
               VelkaroLogLevel::warning, lockError);
        // Without a lock, a run that may not yield still does its work, while one that may yield
        // leaves it undone.
        if (!mayYield) {
            co_return co_await keepRefreshContext(action());
        }
        co_return co_await keepRefreshContext(yieldBackground(std::move(yieldResult)));
    }

    // The lock is held here: the loop ends only with a lock, with giveWay or by an exception, and
    // the last two have returned above.
    const QString lockFile = *lock;
    bool renewing = false;
    // Captures `renewing` by reference into this coroutine's frame, so the timer must be stopped
    // before the frame ends. A failed renewal is only logged; the next tick tries again, and with
    // a beat every 5 s one miss stays well within the 30 s expiry.
    auto renew = [store, lockFile, refreshId, &renewing] {
        if (renewing) {
            return;
        }
        renewing = true;
        try {
            store->renewIfOwned(lockFile, refreshId);
        } catch (...) {
            record(QStringLiteral("lockHeartbeat"), QStringLiteral("刷新锁心跳更新失败"), std::nullopt,
                   VelkaroLogLevel::warning, std::current_exception());
        }
        renewing = false;
    };
    auto heartbeat =
        TimerSource::instance().repeating(RefreshCoordinationStore::heartbeatInterval, bindRefreshContext(renew));

    SharedRunResult::Value value;
    std::exception_ptr failure;
    try {
        // The lease is read again because this run may have queued behind another one since
        // runErased() looked, and a window may have come to the front meanwhile.
        if (mayYield && leaseActive(*store)) {
            value = co_await keepRefreshContext(yieldBackground(std::move(yieldResult)));
        } else {
            value = co_await keepRefreshContext(action());
        }
    } catch (...) {
        // Held back so that the timer is stopped and the lock released before the failure goes on.
        failure = std::current_exception();
    }

    // Renewals run synchronously inside the tick, so none is left running once the timer stops.
    heartbeat->stop();
    heartbeat.reset();
    try {
        store->releaseIfOwned(lockFile, refreshId);
        // The release is logged only when the file is really gone.
        if (!QFileInfo::exists(lockFile)) {
            record(QStringLiteral("lockReleased"), QStringLiteral("已释放刷新锁"), origin);
        }
    } catch (...) {
        // Left to expire: after 30 s without a heartbeat any process may remove it.
        record(QStringLiteral("releaseLock"), QStringLiteral("刷新锁释放失败，将等待过期恢复"), std::nullopt,
               VelkaroLogLevel::warning, std::current_exception());
    }

    // The caller sees the action's own failure; trouble with the release above is logged and never
    // replaces the outcome.
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return value;
}

// Runs one registered flight to its end and settles its shared result. Started and left to
// itself: it catches everything, so nothing escapes a coroutine nobody awaits.
QCoro::Task<void> driveFlight(std::shared_ptr<SharedRunResult> result, std::shared_ptr<SharedRunResult> tail,
                              std::shared_ptr<RefreshCoordinationStore> store, QString accountKey, QString flightKey,
                              ErasedAction action, RefreshOrigin origin, QString refreshId, ErasedAction yieldResult)
{
    // Null when the account had no run queued. settled() does not rethrow the earlier run's
    // failure.
    if (tail) {
        co_await keepRefreshContext(tail->settled());
    }
    SharedRunResult::Value value;
    std::exception_ptr failure;
    try {
        value = co_await keepRefreshContext(
            runWithFileLock(store, accountKey, std::move(action), origin, refreshId, std::move(yieldResult)));
    } catch (...) {
        failure = std::current_exception();
    }

    // Unregister before anyone is woken, so that a caller who calls again at once starts afresh.
    CoordinatorState& s = state();
    if (auto it = s.flights.find(flightKey); it != s.flights.end() && it->second.result == result) {
        s.flights.erase(it);
    }
    // The tail may already belong to a later run. If a login queued behind this refresh, the entry
    // holds the login's result and must stay, so that the next call queues behind the login.
    if (auto it = s.accountTails.find(accountKey); it != s.accountTails.end() && it->second == result) {
        s.accountTails.erase(it);
    }
    // Settling resumes callers and the next queued run from inside this call; the `result`
    // parameter keeps the object alive meanwhile.
    if (failure) {
        result->fail(failure);
    } else {
        result->resolve(std::move(value));
    }
}

ErasedTask runInProcess(std::shared_ptr<RefreshCoordinationStore> store, QString accountKey, ErasedAction action,
                        QString operation, RefreshOrigin origin, QString refreshId, ErasedAction yieldResult,
                        std::type_index type)
{
    // Nothing suspends between the lookup and the registration below, so two calls cannot both
    // register the same key.
    CoordinatorState& s = state();
    const QString flightKey = accountKey + QLatin1Char(':') + operation;

    if (auto it = s.flights.find(flightKey); it != s.flights.end()) {
        // A copy, because driveFlight() erases the map entry before this caller resumes; it also
        // keeps the result alive during get().
        const InProcessFlight flight = it->second;
        // Only a background caller with a yield result gives way to a foreground flight; other
        // callers join.
        if (origin == RefreshOrigin::background && flight.origin == RefreshOrigin::foreground && yieldResult) {
            co_return co_await keepRefreshContext(yieldBackground(std::move(yieldResult)));
        }
        // run() casts the shared pointer back to its own T, which would be undefined behaviour for
        // a value of another type.
        if (flight.type != type) {
            throw std::logic_error("joined a running operation that gives a result of another type");
        }
        record(QStringLiteral("shareFlight"), QStringLiteral("同账号同操作已共享正在执行的 Future"), origin,
               VelkaroLogLevel::info, nullptr, flight.refreshId);
        co_return co_await keepRefreshContext(flight.result->get());
    }

    std::shared_ptr<SharedRunResult> tail;
    // Waiting for the last run is enough, since that one waits for its own predecessor: with
    // refresh, then login, a third operation waits for the login alone.
    if (auto it = s.accountTails.find(accountKey); it != s.accountTails.end()) {
        tail = it->second;
        record(QStringLiteral("queueOperation"), QStringLiteral("同账号不同操作已按顺序等待"), origin);
    }

    auto result = std::make_shared<SharedRunResult>();
    s.flights.insert_or_assign(flightKey, InProcessFlight{result, origin, refreshId, type});
    s.accountTails[accountKey] = result;
    // Registered before it starts: a run that completes without pausing unregisters itself.
    driveFlight(result, tail, std::move(store), accountKey, flightKey, std::move(action), origin, refreshId,
                std::move(yieldResult));
    co_return co_await keepRefreshContext(result->get());
}

}  // namespace

RefreshCoordinator::ErasedTask RefreshCoordinator::runErased(QString accountName, ErasedAction action,
                                                             QString operation, RefreshOrigin origin,
                                                             QString refreshId, ErasedAction yieldResult,
                                                             std::type_index type)
{
    const std::shared_ptr<RefreshCoordinationStore> current = store();
    const QString key = accountKey(accountName);
    // A background call without a yield result skips this branch and keeps its own operation name.
    // Giving way here leaves nothing registered.
    if (origin == RefreshOrigin::background && yieldResult) {
        if (leaseActive(*current)) {
            co_return co_await keepRefreshContext(yieldBackground(std::move(yieldResult)));
        }
        // Whatever was asked, a background run is a refresh.
        co_return co_await keepRefreshContext(runInProcess(current, key, std::move(action), QStringLiteral("refresh"),
                                                           RefreshOrigin::background, std::move(refreshId),
                                                           std::move(yieldResult), type));
    }
    co_return co_await keepRefreshContext(runInProcess(current, key, std::move(action), std::move(operation), origin,
                                                       std::move(refreshId), std::move(yieldResult), type));
}

QCoro::Task<bool> RefreshCoordinator::shouldYieldBackground()
{
    co_return leaseActive(*store());
}

QCoro::Task<void> RefreshCoordinator::setForegroundActive(bool active)
{
    CoordinatorState& s = state();
    try {
        store()->setForegroundActive(active);
        // Repeated calls still reach the store but are logged only on a change. The state is
        // stored after the store call succeeds, so a change that failed is still logged when it
        // later works.
        if (s.lastForegroundState != active) {
            s.lastForegroundState = active;
            record(active ? QStringLiteral("foregroundActive") : QStringLiteral("foregroundInactive"),
                   active ? QStringLiteral("App 已进入前台") : QStringLiteral("App 已离开前台"),
                   RefreshOrigin::foreground);
        }
    } catch (...) {
        record(QStringLiteral("foregroundLease"),
               active ? QStringLiteral("无法建立前台刷新租约") : QStringLiteral("无法释放前台刷新租约"), std::nullopt,
               VelkaroLogLevel::warning, std::current_exception());
    }
    co_return;
}

// The key is 64 hex digits for any name, even an empty one, and holds no ':', so the flight key
// splits clearly into account and operation.
QString RefreshCoordinator::accountKey(const QString& accountName)
{
    return QString::fromLatin1(QCryptographicHash::hash(accountName.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<RefreshCoordinationStore> RefreshCoordinator::store()
{
    CoordinatorState& s = state();
    if (!s.store) {
        s.store = std::make_shared<RefreshCoordinationStore>();
    }
    return s.store;
}

void RefreshCoordinator::useStore(std::shared_ptr<RefreshCoordinationStore> store)
{
    state().store = std::move(store);
}

// Both entries go before callers are woken, so a caller resumed by the last run already sees true.
bool RefreshCoordinator::isIdle()
{
    return state().flights.empty() && state().accountTails.empty();
}
