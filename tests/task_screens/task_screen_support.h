#pragma once

#include "services/share_sheet.h"
#include "utils/date_time.h"

#include <QStringList>

#include <QCoroTask>

// A local time in 2025, the year the task screens' tests are set in.
inline DateTime at2025(int month, int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, month, day, hour, minute, second);
}

// A share sheet that only records the files it was asked to share.
class RecordingShareSheet final : public ShareSheet {
public:
    QCoro::Task<void> shareFile(const QString& path, const QString&, const QString&) override
    {
        shared.append(path);
        co_return;
    }
    QStringList shared;
};
