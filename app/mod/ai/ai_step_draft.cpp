/*
 * Builds a step's short time label by trying both times, then the start alone, then the end alone.
 */
#include "mod/ai/ai_step_draft.h"

namespace {

QString hourMinute(const DateTime& time)
{
    const DateTime local = time.toLocal();
    return QStringLiteral("%1:%2").arg(local.hour(), 2, 10, QLatin1Char('0')).arg(local.minute(), 2, 10, QLatin1Char('0'));
}

}  // namespace

QString AiStepDraft::timeLabel() const
{
    // An end at or before the start is dropped: 14:00 with 13:00 reads "14:00".
    if (startTime && endTime && startTime->isBefore(*endTime)) {
        return hourMinute(*startTime) + QLatin1Char('-') + hourMinute(*endTime);
    }
    if (startTime) {
        return hourMinute(*startTime);
    }
    if (endTime) {
        return hourMinute(*endTime);
    }
    return {};
}
