#pragma once

#include "utils/date_time.h"

#include <optional>

// The stamp of a change of one item (a task, a tombstone, a setting, a tag, a mapping row): the
// moment it was made as this device's clock tells it, but never earlier than one millisecond
// after the stamp of the version it replaces. Merges keep the item with the later stamp, so a
// change made after seeing another device's version always wins over it, however far that
// device's clock ran ahead of this one's or this one's was set back meanwhile (the idea of a
// hybrid logical clock). Local time.
class ChangeStamp {
public:
    ChangeStamp() = delete;

    // max(now, previous + 1 ms), where previous is cut to its millisecond.
    static DateTime after(const std::optional<DateTime>& previous);
    // The same with the given moment for now.
    static DateTime after(const std::optional<DateTime>& previous, const DateTime& now);
    // The later of the two, or the one there is.
    static std::optional<DateTime> later(const std::optional<DateTime>& a, const std::optional<DateTime>& b);
};
