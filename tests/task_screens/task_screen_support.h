#pragma once

#include "services/file_opener.h"
#include "utils/date_time.h"

#include <QStringList>

#include <QCoroTask>

// A local time in 2025, the year the task screens' tests are set in.
inline DateTime at2025(int month, int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, month, day, hour, minute, second);
}

// The desktop's opener, recording the files it was handed; `answer` says whether an application
// took them.
class RecordingFileOpener final : public FileOpener {
public:
    QCoro::Task<bool> openFile(QString path) override
    {
        opened.append(path);
        co_return answer;
    }
    QStringList opened;
    bool answer = true;
};
