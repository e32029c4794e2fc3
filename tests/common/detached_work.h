#pragma once

#include "common/test_support.h"
#include "utils/run_detached.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <memory>

// Runs what was posted to the event loop so far and what that posts in turn, and waits until no
// operation the program started without waiting (its detached writes and reloads) is still busy:
// the moment a check that something did not happen may look, or a step may count on what the
// one before started. The queue is served in order, so once a call posted now has run, so has
// everything posted before it; work posted by that work comes behind it, hence the rounds.
// False when the work did not come to rest within `limit` (scaled like every test wait).
inline bool settleDetachedWork(std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QObject marker;
    for (int round = 0; round < 3; ++round) {
        const auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(&marker, [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!spinUntil([&reached] { return *reached && busyDetachedOperations() == 0; }, limit)) {
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
