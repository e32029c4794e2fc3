#pragma once

#include "utils/date_time.h"

#include <string>

// DateTime::toIso8601String as UTF-8, for the JSON writers of tasks, sessions and tombstones:
// the same text, made with plain arithmetic on the wall-clock microseconds instead of
// QDateTime and QString (a bundle writes tens of thousands of dates).
std::string isoTextUtf8(const DateTime& time);
