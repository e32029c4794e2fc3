#pragma once

#include "model/date_time_pair.h"
#include "utils/date_time.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>

// One end of a repeating occurrence as the wall clock was meant to show it: a date, a time to
// the millisecond and the microsecond below it. On a day the clocks skip over that time the
// occurrence cannot start (or end) there, and the next occurrence must not take the moved time
// for the meant one.
struct WallTime {
    QDate date;
    QTime time;
    int microsecond = 0;

    // What the value's own clock (local or UTC) shows.
    static WallTime of(const DateTime& t);
    WallTime addDays(std::int64_t days) const { return {date.addDays(days), time, microsecond}; }
    // The instant, as DateTime::fromDateAndTime places it (the zone moves a time in a gap).
    DateTime place(bool utc) const { return DateTime::fromDateAndTime(date, time, utc, microsecond); }
    // The length from `from` to this on a clock that never changes.
    std::int64_t microsecondsSince(const WallTime& from) const;

    friend bool operator==(const WallTime& a, const WallTime& b)
    {
        return a.date == b.date && a.time == b.time && a.microsecond == b.microsecond;
    }
};

// The wall-clock times a repeating task's present occurrence was meant to have, kept while the
// clocks moved either end away from them. Text form: both ends as "yyyy-MM-ddTHH:mm:ss.zzz"
// with three more digits for the microseconds, joined by "/".
struct RepeatWallClock {
    WallTime start;
    WallTime end;

    QString toText() const;
    static std::optional<RepeatWallClock> fromText(const QString& text);

    friend bool operator==(const RepeatWallClock& a, const RepeatWallClock& b)
    {
        return a.start == b.start && a.end == b.end;
    }
};

// Places an occurrence meant for the wall times `start` to `end`. Each end goes to its own wall
// time when the clock shows it that day (so a 09:00 activity stays at 09:00 across a clock
// change). When the clocks skip over either end, the two ends are placed together: the start
// where the zone puts it, the end the meant length after it. The start is never after the end.
// `moved` (when given) tells whether either end shows another time than the one meant.
DateTimePair placeOccurrence(const WallTime& start, const WallTime& end, bool utc, bool* moved = nullptr);
