/*
 * Computes change stamps that rise past the version they replace, and picks the later of two
 * optional stamps.
 */
#include "utils/change_stamp.h"

#include "utils/clock.h"

DateTime ChangeStamp::after(const std::optional<DateTime>& previous)
{
    return after(previous, Clock::now());
}

DateTime ChangeStamp::after(const std::optional<DateTime>& previous, const DateTime& now)
{
    const DateTime local = now.toLocal();
    if (!previous) {
        return local;
    }
    // A previous stamp of 1000.7 ms is cut to 1000, so the floor is 1001: a clock at 900 gives
    // 1001, one at 1500 gives 1500.
    const DateTime floor = DateTime::fromMillisecondsSinceEpoch(previous->millisecondsSinceEpoch() + 1, false);
    return floor > local ? floor : local;
}

std::optional<DateTime> ChangeStamp::later(const std::optional<DateTime>& a, const std::optional<DateTime>& b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    // Equal stamps give a.
    return *b > *a ? b : a;
}
