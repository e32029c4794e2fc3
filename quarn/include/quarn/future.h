#pragma once

#include "quarn/quarn_error.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

// The completion of one asynchronous operation of the store: a value or an error that arrives
// later. Single-threaded: a future is completed and observed on the thread that owns the store.
// Any number of continuations may be attached; one attached to a completed future runs at once.
template <class T>
class Future {
public:
    using Callback = std::function<void(const Result<T>&)>;

    Future() : m_state(std::make_shared<State>()) {}

    static Future ready(Result<T> result)
    {
        Future f;
        f.m_state->result.emplace(std::move(result));
        return f;
    }

    bool isReady() const { return m_state->result.has_value(); }
    // The outcome; only valid once the future is ready.
    const Result<T>& result() const { return *m_state->result; }

    void then(Callback callback) const
    {
        if (m_state->result) {
            callback(*m_state->result);
        } else {
            m_state->callbacks.push_back(std::move(callback));
        }
    }

    // Completes the future; later calls are ignored.
    void complete(Result<T> result) const
    {
        if (m_state->result) {
            return;
        }
        m_state->result.emplace(std::move(result));
        auto callbacks = std::move(m_state->callbacks);
        m_state->callbacks.clear();
        for (auto& cb : callbacks) {
            cb(*m_state->result);
        }
    }

private:
    struct State {
        std::optional<Result<T>> result;
        std::vector<Callback> callbacks;
    };
    std::shared_ptr<State> m_state;
};

// Where the store runs the steps of its asynchronous operations. Tasks must run one at a time, in
// the order they were posted, on the thread that owns the store (the UI thread in the program).
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void post(std::function<void()> task) = 0;
};

// Runs the file work of a box's opening (reading the whole file, repairing a damaged one) on a
// thread other than the one that owns the store, so that thread stays free (to draw a window)
// however large the file. The work touches nothing but the box being opened; `done`, which
// hands the box to the store, must run on the owning thread, after the work.
class Offloader {
public:
    virtual ~Offloader() = default;
    virtual void run(std::function<void()> work, std::function<void()> done) = 0;
};

// Runs every task before `post` returns (tasks posted from inside a task run right after it), so
// every operation of the store has completed when its call returns.
class InlineScheduler : public Scheduler {
public:
    void post(std::function<void()> task) override;

private:
    std::vector<std::function<void()>> m_queue;
    bool m_running = false;
};

// Keeps tasks until the owner runs them: tests step through the interleavings of pending
// operations with it.
class ManualScheduler : public Scheduler {
public:
    void post(std::function<void()> task) override;
    // Runs the oldest task; false when none was waiting.
    bool runOne();
    // Runs tasks, including those they post, until none is left.
    void runAll();
    size_t pending() const;

private:
    std::vector<std::function<void()>> m_queue;
    size_t m_head = 0;
};

}  // namespace quarn
