#pragma once

#include <QSemaphore>
#include <QThreadPool>

// Holds every worker of the global pool until release(), so work started meanwhile waits its
// turn: two imports both begun before either copies a file. The workers only leave once they
// have let go of the guard's semaphores, and the guard waits for that before it goes, so no
// worker is ever left waiting on a semaphore that is gone (which hangs the program at exit).
class HeldPool {
public:
    HeldPool() : m_workers(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_workers; ++i) {
            QThreadPool::globalInstance()->start([this] {
                m_held.release();
                m_go.acquire();
                m_left.release();
            });
        }
        m_held.acquire(m_workers);
    }
    ~HeldPool()
    {
        release();
        m_left.acquire(m_workers);
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_go.release(m_workers);
        }
    }

private:
    const int m_workers;
    bool m_released = false;
    QSemaphore m_held;
    QSemaphore m_go;
    QSemaphore m_left;
};
