#pragma once

#include "services/diagnostic_log_line.h"
#include "utils/date_time.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------
// The refresh context: which refresh run a piece of work belongs to.
//
// Every log line written on behalf of a refresh run (DiagnosticLogService::runRefresh) must carry
// the run's id and origin, even when two runs interleave on the one UI thread. Coroutines lose
// any ambient value when they suspend: the code that resumes them (a network reply, a timer, a
// signal) runs with whatever happened to be current then. So the context travels explicitly:
//
//  * The *current* context is a stack that is only non-empty while code of a run executes
//    synchronously. It is pushed by RefreshContextScope (RAII) and by the resumption helpers
//    below, and always popped before control returns to the event loop. Between events it is
//    empty; there is no global "current id" that outlives a call.
//
//  * Across a suspension, wrap the awaited thing:
//        co_await keepRefreshContext(reply->waitForFinished());   // QCoro task
//        co_await keepRefreshContext(delay(500ms));               // our timers
//        co_await keepRefreshContext(qCoro(obj, &Obj::signal));   // a signal
//    The wrapper captures the context current at the co_await and hands the awaited operation a
//    small trampoline in place of the coroutine; when the operation completes, the trampoline
//    pushes the context, resumes the coroutine up to its next suspension and pops it again.
//    A plain co_await still works; code after it simply runs outside any refresh until its next
//    wrapped await (its lines get refreshId "-"). Rule for refresh-path code (coordinator,
//    student-record refresh and login, spiders, the HTTP client and its response readers): wrap
//    every co_await that can suspend. An operation that resumes from the event loop at a leaf
//    (HttpClient::send, the body readers, SingleFlight) takes the context when it starts and
//    keeps it across each of its own waits, so a caller awaiting it resumes inside its run.
//
//  * Callbacks (TimerSource timers, signal connections, then() continuations) capture the
//    context with bindRefreshContext(fn), which runs fn under the context current at binding.
//
//  * Code that prefers to be explicit can take the context itself:
//    DiagnosticLogService::currentContext() (a value copy) and
//    keepRefreshContext(context, awaitable) to resume under a given one.
//
// A nested run pushes its own context, which hides the outer one until it ends.
// ---------------------------------------------------------------------------------------------

struct RefreshDiagnosticContext {
    QString refreshId;
    RefreshOrigin origin = RefreshOrigin::foreground;
    DateTime startedAt;  // local time

    friend bool operator==(const RefreshDiagnosticContext&, const RefreshDiagnosticContext&) = default;
};

using RefreshContextPtr = std::shared_ptr<const RefreshDiagnosticContext>;

namespace RefreshContextStack {
// The context of the code running right now, or null.
RefreshContextPtr current();
}  // namespace RefreshContextStack

// Makes `context` (may be null: "outside any refresh") current for the lifetime of the scope.
// Never keep one alive across a co_await.
class RefreshContextScope {
public:
    explicit RefreshContextScope(RefreshContextPtr context);
    ~RefreshContextScope();
    RefreshContextScope(const RefreshContextScope&) = delete;
    RefreshContextScope& operator=(const RefreshContextScope&) = delete;

private:
    RefreshContextPtr m_previous;
};

namespace refresh_context_detail {

// A coroutine of one step: resumes `target` with `context` current, then frees itself.
struct Trampoline {
    struct promise_type {
        Trampoline get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

Trampoline resumeWithin(RefreshContextPtr context, std::coroutine_handle<> target);

template <class A>
auto awaiterOf(A& awaitable)
{
    if constexpr (requires { awaitable.operator co_await(); })
        return awaitable.operator co_await();
    else if constexpr (requires { operator co_await(awaitable); })
        return operator co_await(awaitable);
    else
        return std::move(awaitable);
}

template <class A>
class ContextAwaiter {
public:
    ContextAwaiter(RefreshContextPtr context, A&& awaitable)
        : m_context(std::move(context)), m_awaitable(std::move(awaitable)), m_awaiter(awaiterOf(m_awaitable))
    {
    }

    bool await_ready() { return m_awaiter.await_ready(); }

    template <class P>
    auto await_suspend(std::coroutine_handle<P> self)
    {
        Trampoline t = resumeWithin(m_context, self);
        using R = decltype(m_awaiter.await_suspend(std::coroutine_handle<>(t.handle)));
        if constexpr (std::is_same_v<R, bool>) {
            const bool suspended = m_awaiter.await_suspend(std::coroutine_handle<>(t.handle));
            if (!suspended)
                t.handle.destroy();  // the operation finished at once: resume directly
            return suspended;
        } else {
            return m_awaiter.await_suspend(std::coroutine_handle<>(t.handle));
        }
    }

    decltype(auto) await_resume() { return m_awaiter.await_resume(); }

private:
    RefreshContextPtr m_context;
    A m_awaitable;
    decltype(awaiterOf(std::declval<A&>())) m_awaiter;
};

}  // namespace refresh_context_detail

// co_await keepRefreshContext(x): awaits x and resumes under the context current now.
template <class A>
auto keepRefreshContext(A&& awaitable)
{
    return refresh_context_detail::ContextAwaiter<std::remove_cvref_t<A>>(RefreshContextStack::current(),
                                                                          std::forward<A>(awaitable));
}

// co_await keepRefreshContext(context, x): awaits x and resumes under the given context.
template <class A>
auto keepRefreshContext(RefreshContextPtr context, A&& awaitable)
{
    return refresh_context_detail::ContextAwaiter<std::remove_cvref_t<A>>(std::move(context), std::forward<A>(awaitable));
}

// A callback that runs under the context current at binding.
template <class F>
auto bindRefreshContext(F fn)
{
    return [context = RefreshContextStack::current(), fn = std::move(fn)](auto&&... args) mutable -> decltype(auto) {
        RefreshContextScope scope(context);
        return fn(std::forward<decltype(args)>(args)...);
    };
}
