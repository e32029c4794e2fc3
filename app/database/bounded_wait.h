#pragma once

#include "utils/clock.h"

#include <quarn/future.h>

#include <QCoroTask>
#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Waiting for work that may never finish (a secure store that does not answer, a box whose open
// is stuck behind a lock) without letting it hold the caller: the wait ends with the work's
// result, its failure, or a time-out, whichever comes first. The work itself is not cancelled; it
// finishes (or not) on its own and its late result is dropped.

enum class WaitStatus { Done, Failed, TimedOut };

// Void results travel as this empty value.
struct NoValue {};

template <class T>
struct Bounded {
    WaitStatus status = WaitStatus::TimedOut;
    std::optional<T> value;  // set when Done
    QString error;           // set when Failed
    std::exception_ptr exception;  // the failure itself, when Failed

    bool ok() const { return status == WaitStatus::Done; }
    bool timedOut() const { return status == WaitStatus::TimedOut; }
};

namespace boundedwait_detail {

template <class T>
struct RaceState {
    std::optional<Bounded<T>> outcome;
    std::coroutine_handle<> waiter;
    std::unique_ptr<TimerHandle> timer;

    // `later`: resume the waiter from the event loop instead of from inside the caller's stack.
    // The box store completes its futures from inside its own file operations; a coroutine
    // resumed there would run on (and start further operations) in the middle of one.
    void finish(Bounded<T> result, bool later = false)
    {
        if (outcome) {
            return;
        }
        outcome = std::move(result);
        if (timer) {
            timer->stop();
        }
        if (auto h = std::exchange(waiter, {})) {
            if (later && QCoreApplication::instance()) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
            } else {
                h.resume();
            }
        }
    }
};

template <class T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> state;
    bool await_ready() const noexcept { return state->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    Bounded<T> await_resume() { return std::move(*state->outcome); }
};

inline QString describe(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromStdString(ex.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

template <class T>
void armTimer(const std::shared_ptr<RaceState<T>>& state, std::optional<std::chrono::milliseconds> limit)
{
    if (!limit || state->outcome) {
        return;
    }
    std::weak_ptr<RaceState<T>> weak = state;
    state->timer = TimerSource::instance().singleShot(*limit, [weak] {
        if (auto s = weak.lock()) {
            Bounded<T> r;
            r.status = WaitStatus::TimedOut;
            s->finish(std::move(r));
        }
    });
}

template <class T>
QCoro::Task<> feed(QCoro::Task<T> task, std::weak_ptr<RaceState<std::conditional_t<std::is_void_v<T>, NoValue, T>>> weak)
{
    using V = std::conditional_t<std::is_void_v<T>, NoValue, T>;
    Bounded<V> r;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            r.value = NoValue{};
        } else {
            r.value = co_await std::move(task);
        }
        r.status = WaitStatus::Done;
    } catch (...) {
        r.status = WaitStatus::Failed;
        r.exception = std::current_exception();
        r.error = describe(r.exception);
        r.value.reset();
    }
    if (auto s = weak.lock()) {
        s->finish(std::move(r));
    }
}

}  // namespace boundedwait_detail

// Awaits `task` for at most `limit` (no limit when none is given).
template <class T>
QCoro::Task<Bounded<std::conditional_t<std::is_void_v<T>, NoValue, T>>> waitAtMost(
    QCoro::Task<T> task, std::optional<std::chrono::milliseconds> limit)
{
    using V = std::conditional_t<std::is_void_v<T>, NoValue, T>;
    auto state = std::make_shared<boundedwait_detail::RaceState<V>>();
    // The feeding coroutine runs on when we stop waiting; it only holds a weak reference.
    auto feeding = boundedwait_detail::feed<T>(std::move(task), state);
    boundedwait_detail::armTimer(state, limit);
    // Named awaiter and result: GCC 12 mishandles temporaries in "co_return co_await".
    boundedwait_detail::RaceAwaiter<V> awaiter{state};
    Bounded<V> result = co_await awaiter;
    co_return result;
}

// Awaits a box-store future for at most `limit`; the store's error arrives as Failed.
template <class T>
QCoro::Task<Bounded<T>> waitAtMost(quarn::Future<T> future, std::optional<std::chrono::milliseconds> limit)
{
    auto state = std::make_shared<boundedwait_detail::RaceState<T>>();
    std::weak_ptr<boundedwait_detail::RaceState<T>> weak = state;
    future.then([weak](const quarn::Result<T>& result) {
        auto s = weak.lock();
        if (!s) {
            return;
        }
        Bounded<T> r;
        if (result.ok()) {
            r.status = WaitStatus::Done;
            r.value = result.value();
        } else {
            r.status = WaitStatus::Failed;
            r.error = QString::fromStdString(result.error().toString());
            r.exception = std::make_exception_ptr(quarn::QuarnException(result.error()));
        }
        s->finish(std::move(r), true);
    });
    boundedwait_detail::armTimer(state, limit);
    boundedwait_detail::RaceAwaiter<T> awaiter{state};
    Bounded<T> result = co_await awaiter;
    co_return result;
}
