#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

#include <memory>

// Runs what was posted to the event loop before the call (queued calls, zero-time single shots,
// Qt.callLater, deferred deletes) and what that posted in turn: the moment a check that something
// does not happen may look. The queue is served in order, so once a call posted now has run, so
// has everything posted before it; work posted by that work joins the queue behind the marker,
// hence the rounds. False when the loop did not come round within `timeoutMs`.
inline bool runPostedWork(int timeoutMs)
{
    QObject marker;
    for (int round = 0; round < 3; ++round) {
        const auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(&marker, [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&reached] { return *reached; }, timeoutMs)) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
