#include "mod/backup/merge_queue.h"

#include <QCoreApplication>
#include <QTimer>

#include <deque>

namespace {

bool g_busy = false;
std::deque<std::coroutine_handle<>> g_waiters;

}  // namespace

bool MergeQueue::Awaiter::await_ready() const noexcept
{
    if (g_busy) {
        return false;
    }
    g_busy = true;
    return true;
}

void MergeQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    g_waiters.push_back(waiter);
}

MergeQueue::Turn::~Turn()
{
    if (m_held) {
        MergeQueue::pass();
    }
}

void MergeQueue::pass()
{
    if (g_waiters.empty()) {
        g_busy = false;
        return;
    }
    // The turn goes straight to the first waiter (the queue stays busy); it resumes from the
    // event loop, not inside the frame that is ending its own turn.
    const std::coroutine_handle<> next = g_waiters.front();
    g_waiters.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next]() { next.resume(); });
}

bool MergeQueue::busy()
{
    return g_busy;
}

std::size_t MergeQueue::waiting()
{
    return g_waiters.size();
}
