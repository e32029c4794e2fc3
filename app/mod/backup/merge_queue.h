#pragma once

#include <coroutine>
#include <cstddef>

// The one queue of the process for everything that replaces local data with a merge: the
// merges of received bundles and the apply of an import run one after another, in the order
// they asked. A merge holds its turn from before it reads the local data until its writes are
// done, so two merges never work on the same copy and neither loses the other's result.
//
//     MergeQueue::Turn turn = co_await MergeQueue::next();
//
// The turn passes on when the Turn is destroyed; the next waiter resumes from the event loop.
class MergeQueue {
public:
    class Turn {
    public:
        Turn(Turn&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        friend class MergeQueue;
        Turn() : m_held(true) {}
        bool m_held;
    };

    class Awaiter {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter);
        Turn await_resume() const noexcept { return Turn(); }
    };

    static Awaiter next() { return Awaiter(); }
    // Whether a turn is held now, and how many wait behind it.
    static bool busy();
    static std::size_t waiting();

private:
    static void pass();
};
