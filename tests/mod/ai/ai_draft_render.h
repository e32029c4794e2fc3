#pragma once

#include "mod/ai/ai_reply_validation.h"
#include "mod/ai/ai_step_draft.h"
#include "mod/ai/ai_task_draft.h"
#include "model/task_priority.h"
#include "model/task_type.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One-line forms of drafts and steps for tables of expected results. Times are written as the
// notes write them, with a "Z" behind one that was left in UTC (every draft time must be local).
inline QString renderTime(const std::optional<DateTime>& time)
{
    if (!time) {
        return QStringLiteral("-");
    }
    return AiReplyValidation::_fmt(*time) + (time->isUtc() ? QStringLiteral("Z") : QString());
}

// "summary | kind | end | start | reminder minutes | tags | course id | priority"
inline QString render(const AiTaskDraft& draft)
{
    return QStringList{draft.summary,
                       taskTypeName(draft.kind),
                       renderTime(draft.endTime),
                       renderTime(draft.startTime),
                       QString::number(draft.reminderMinutes),
                       draft.tags.join(QLatin1Char(',')),
                       draft.courseId.value_or(QStringLiteral("-")),
                       taskPriorityName(draft.priority)}
        .join(QStringLiteral(" | "));
}

// "title | note | location | start | end"
inline QString render(const AiStepDraft& step)
{
    return QStringList{step.title, step.note, step.location, renderTime(step.startTime), renderTime(step.endTime)}
        .join(QStringLiteral(" | "));
}

inline QStringList render(const QList<AiStepDraft>& steps)
{
    QStringList out;
    for (const AiStepDraft& step : steps) {
        out << render(step);
    }
    return out;
}
