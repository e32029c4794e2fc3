#pragma once

#include "utils/date_time.h"

#include <QDate>

// Local date-times made from a calendar day: date, hour and minute, nothing finer.
DateTime dateOnly(QDate date, int hour = 0, int minute = 0);
// The day of `time` in its own zone, at hour:minute, as a local date-time.
DateTime dateOnly(const DateTime& time, int hour = 0, int minute = 0);

// The short form the task cards show: the local ISO text with a blank for the "T", its last
// seven characters dropped. A time on a whole millisecond reads "2024-03-07 09:05"; a time with
// microseconds keeps its seconds, "2024-03-07 09:05:07" (the microsecond digits make the text
// longer, so the cut lands elsewhere).
QString toStringHumanReadable(const DateTime& time);
