#pragma once

#include "services/refresh_coordination_log.h"
#include "services/refresh_coordination_store.h"
#include "services/refresh_diagnostic_context.h"

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

// The outcome of one run, handed to every caller of that run. A QCoro::Task can be awaited only
// once, so a run that several callers join completes into one of these instead, and each caller
// awaits it on its own.
class SharedRunResult {
public:
    using Value = std::shared_ptr<void>;

    bool isSettled() const { return m_settled; }
    void resolve(Value value);
    void fail(std::exception_ptr error);

    // The run's value, or its failure rethrown.
    QCoro::Task<Value> get();
    // Completes with the run, whether it gave a value or failed.
    QCoro::Task<void> settled();

private:
    struct Awaiter {
        SharedRunResult& result;
        bool await_ready() const noexcept { return result.m_settled; }
        void await_suspend(std::coroutine_handle<> h) { result.m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    void wakeAll();

    bool m_settled = false;
    Value m_value;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Decides when an academic refresh or login of an account may run.
//
// Per account, runs start strictly in the order they arrived, each after the one before it has
// completed (also when that one failed); a call for an operation that is already registered —
// running or still waiting its turn — joins it and receives the same value or the same failure.
// Accounts do not wait for each other inside the process. While a run works it holds the
// account's lock file, renewed every 5 s, so that other instances of the program wait; and a
// background run with a yield result gives way while some window holds the foreground lease.
class RefreshCoordinator {
public:
    RefreshCoordinator() = delete;

    template <class T>
    using Action = std::function<QCoro::Task<T>()>;

    // Runs `action` for the account under `operation` ("refresh", "login"). A background caller
    // that passes `backgroundYieldResult` may be handed that result instead of running; without
    // it a background run never gives way.
    template <class T>
    static QCoro::Task<T> run(QString accountName, Action<T> action, QString operation, RefreshOrigin origin,
                              QString refreshId, Action<T> backgroundYieldResult = {});

    // Whether some window holds an active foreground lease; a lease that cannot be read counts
    // as absent.
    static QCoro::Task<bool> shouldYieldBackground();
    // Sets (true) or drops (false) this process's foreground lease. Never fails. The lease work
    // is synchronous, so calls complete one after the other in call order.
    static QCoro::Task<void> setForegroundActive(bool active);

    // Lower-case hexadecimal SHA-256 of the UTF-8 account name.
    static QString accountKey(const QString& accountName);

    // The process's store, made at first use.
    static std::shared_ptr<RefreshCoordinationStore> store();
    // Puts another store in place (tests and helper processes); nullptr goes back to the default
    // store. Runs already under way keep the store they started with.
    static void useStore(std::shared_ptr<RefreshCoordinationStore> store);
    // True when no run is registered and no account has a queue.
    static bool isIdle();

private:
    using ErasedTask = QCoro::Task<SharedRunResult::Value>;
    using ErasedAction = std::function<ErasedTask()>;

    template <class T>
    static ErasedTask callErased(Action<T> action);

    static ErasedTask runErased(QString accountName, ErasedAction action, QString operation, RefreshOrigin origin,
                                QString refreshId, ErasedAction yieldResult, std::type_index type);
};

template <class T>
RefreshCoordinator::ErasedTask RefreshCoordinator::callErased(Action<T> action)
{
    if constexpr (std::is_void_v<T>) {
        co_await keepRefreshContext(action());
        co_return nullptr;
    } else {
        co_return std::make_shared<T>(co_await keepRefreshContext(action()));
    }
}

template <class T>
QCoro::Task<T> RefreshCoordinator::run(QString accountName, Action<T> action, QString operation, RefreshOrigin origin,
                                       QString refreshId, Action<T> backgroundYieldResult)
{
    // Each erased call copies the action into its own coroutine frame, so the callable outlives
    // every run it starts.
    ErasedAction erasedAction = [action] { return callErased<T>(action); };
    ErasedAction erasedYield;
    if (backgroundYieldResult) {
        erasedYield = [backgroundYieldResult] { return callErased<T>(backgroundYieldResult); };
    }
    // Every pause resumes under the refresh context current at the call, so that the caller's
    // lines and the coordinator's carry the caller's refresh id.
    SharedRunResult::Value value = co_await keepRefreshContext(
        runErased(std::move(accountName), std::move(erasedAction), std::move(operation), origin, std::move(refreshId),
                  std::move(erasedYield), std::type_index(typeid(T))));
    if constexpr (std::is_void_v<T>) {
        co_return;
    } else {
        // Each caller gets its own copy of the shared value (co_return of an lvalue would move
        // out of it).
        co_return T(*std::static_pointer_cast<T>(value));
    }
}
