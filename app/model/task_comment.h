#pragma once

#include "utils/date_time.h"

#include <QString>

// One dated note on a task (or a course): the text and the local time it was written.
class TaskComment {
public:
    TaskComment() = default;
    TaskComment(QString content, DateTime time) : content(std::move(content)), time(time) {}

    QString content;
    DateTime time;
};
