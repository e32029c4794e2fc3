#pragma once

#include "utils/date_time.h"

#include <string>

// DateTime::toIso8601String as UTF-8, for the JSON writers of tasks, sessions and tombstones:
// the same text, made with plain arithmetic on the wall-clock microseconds instead of
// QDateTime and QString (a bundle writes tens of thousands of dates).
std::string isoTextUtf8(const DateTime& time);

// The same instant as local wall-clock text followed by the local zone's offset from UTC at that
// instant ("2024-03-04T08:00:00.000+08:00"), for the times that decide a merge between devices:
// read anywhere, it names the same instant, whatever zone the reader is in; a reader that
// ignores the offset still sees this device's wall clock.
std::string isoTextWithOffsetUtf8(const DateTime& time);

