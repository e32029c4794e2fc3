#pragma once

#include "utils/date_time.h"

#include <QString>

#include <optional>

// One VEVENT of an iCalendar file as the importer reads it. Texts are unescaped and trimmed
// (the uid only trimmed); an absent property is empty text. A date-only start or end ("all day")
// reads as 23:59 local time on its day.
struct IcalEvent {
    QString uid;
    QString summary;
    QString description;
    QString location;
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    // The end was written as a date alone. Such an end is exclusive (an all-day event on the 5th
    // ends on the 6th), which the task made of it takes into account; `end` keeps the day as
    // written, since the stable uid of an event without UID is computed from it.
    bool endIsDateOnly = false;
};
