/*
 * Copies periods with new times and formats their time span as text.
 */
#include "model/period.h"

#include "utils/time_helper.h"

namespace {

QString hm(const DateTime& dt)
{
    // Zero padding keeps both parts two digits wide, so 8:05 reads "08:05".
    const QTime t = dt.time();
    return QString::number(t.hour()).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
        + QString::number(t.minute()).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

Period Period::copyWith(std::optional<DateTime> start, std::optional<DateTime> end) const
{
    // Starts from a full copy, so uid and the other fields carry over; the order of start and end
    // is not checked.
    Period p = *this;
    if (start) {
        p.startTime = *start;
    }
    if (end) {
        p.endTime = *end;
    }
    return p;
}

QString Period::friendlyTimeStartDayBased() const
{
    return hm(startTime) + QStringLiteral(" - ") + TimeHelper::chineseDayAfterRelation(startTime, endTime)
        + hm(endTime);
}
