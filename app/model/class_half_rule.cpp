/*
 * Judges by the largest week number whether a list is half-term relative.
 */
#include "model/class_half_rule.h"

#include <algorithm>

bool ClassHalfRule::looksHalfRelative(const QList<int>& weeks)
{
    // all_of holds for an empty list, so emptiness is ruled out first.
    return !weeks.isEmpty() && std::all_of(weeks.begin(), weeks.end(), [](int w) { return w <= 8; });
}
