#include "database/box_opening_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

BoxOpeningThread& BoxOpeningThread::instance()
{
    static BoxOpeningThread thread;
    return thread;
}

void BoxOpeningThread::run(std::function<void()> work, std::function<void()> done)
{
    // The store's thread is the one that asks; its events are handled by the application object,
    // which lives until the pool's work is done (it waits for the global pool as it ends).
    QCoreApplication* home = QCoreApplication::instance();
    if (!home) {
        // No event loop to hand the box back through: read it here.
        work();
        done();
        return;
    }
    QThreadPool::globalInstance()->start([home, work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(home, std::move(done), Qt::QueuedConnection);
    });
}
