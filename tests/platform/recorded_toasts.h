#pragma once

#include "engine/channel_registry.h"
#include "utils/clock.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <vector>

// The notifications plug-in as the reminder service sees it, for tests on a stepped clock: set-up
// succeeds, every toast is written down with the wall clock's time, and closing one succeeds.
struct RecordedToast {
    QString title;
    QString body;
    DateTime at;
};

struct ClockToastRecorder {
    std::vector<RecordedToast> shown;
    uint nextId = 1;
};

inline QCoro::Task<ChannelResult> answerRecordedToast(ClockToastRecorder* recorder, QString method, QVariant arguments)
{
    if (method == QLatin1String("show")) {
        const QVariantMap map = arguments.toMap();
        recorder->shown.push_back(
            {map.value(QStringLiteral("title")).toString(), map.value(QStringLiteral("body")).toString(), Clock::now()});
        co_return ChannelResult::success(QVariantMap{{QStringLiteral("serverId"), recorder->nextId++}});
    }
    co_return ChannelResult::success();
}
