#pragma once

// Runs a task to its end in a nested event loop (for benchmarks whose work waits on the network
// or on another process) and hands back its value or rethrows its failure.
#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <utility>

namespace bench {

namespace detail {

template <class T>
struct LoopRun {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};

template <class T>
QCoro::Task<void> finishInto(QCoro::Task<T> task, LoopRun<T>& run)
{
    try {
        T value = co_await std::move(task);
        run.result.emplace(std::move(value));
    } catch (...) {
        run.error = std::current_exception();
    }
    run.done = true;
    run.loop.quit();
}

inline QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

}  // namespace detail

template <class T>
T runLoop(QCoro::Task<T> task)
{
    detail::LoopRun<T> run;
    QCoro::Task<void> running = detail::finishInto(std::move(task), run);
    if (!run.done) {
        run.loop.exec();
    }
    if (run.error) {
        std::rethrow_exception(run.error);
    }
    return std::move(*run.result);
}

inline void runLoop(QCoro::Task<> task)
{
    runLoop(detail::finished(std::move(task)));
}

}  // namespace bench
