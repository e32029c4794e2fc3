#pragma once

#include "utils/date_time.h"

// A span of time: the piece of a task that falls on one calendar day, for example.
struct DateTimePair {
    DateTime start;
    DateTime end;

    friend bool operator==(const DateTimePair&, const DateTimePair&) = default;
};
