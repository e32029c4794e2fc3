/*
 * Runs posted tasks in order, either inside post itself or when the owner steps the queue. A task
 * posted by a running inline task waits until that one returns, but still runs before the
 * outermost post does.
 */
#include "quarn/future.h"

namespace quarn {

void InlineScheduler::post(std::function<void()> task)
{
    m_queue.push_back(std::move(task));
    if (m_running) {
        return;
    }
    m_running = true;
    // Index-based: tasks may post more tasks while we walk the queue.
    for (size_t i = 0; i < m_queue.size(); ++i) {
        auto current = std::move(m_queue[i]);
        current();
    }
    m_queue.clear();
    m_running = false;
}

void ManualScheduler::post(std::function<void()> task)
{
    m_queue.push_back(std::move(task));
}

bool ManualScheduler::runOne()
{
    if (m_head >= m_queue.size()) {
        return false;
    }
    auto task = std::move(m_queue[m_head++]);
    // Reset before the task runs, so whatever it posts starts a fresh queue at index 0.
    if (m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    }
    task();
    return true;
}

void ManualScheduler::runAll()
{
    while (runOne()) {
    }
}

size_t ManualScheduler::pending() const
{
    return m_queue.size() - m_head;
}

}  // namespace quarn
