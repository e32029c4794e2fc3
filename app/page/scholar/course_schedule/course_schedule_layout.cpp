/*
 * Lays out one weekday column in three steps: blocksOf merges overlapping periods into disjoint
 * blocks, groupsOf sorts the sessions into them, and the last function turns each block with
 * entries into a card with edges. The first two steps skip the same sessions, null ones and those
 * without periods, and this has to stay so for every remaining session to find its block.
 */
#include "course_schedule_layout.h"

#include "utils/json.h"

#include <algorithm>

namespace CourseScheduleLayout {

namespace {

// The span of a session's periods. Stored periods are ascending; the smallest and largest
// entry keep a damaged, unordered list inside its own span too.
Block spanOf(const Session& s)
{
    // The list must not be empty, since the iterators are dereferenced; both callers check first.
    // Periods {4, 3, 5} give (3, 5).
    const auto [low, high] = std::minmax_element(s.time.cbegin(), s.time.cend());
    return {*low, *high};
}

bool overlaps(const Block& block, const Block& span)
{
    // Both ends are inclusive: (1, 2) and (2, 3) overlap, (1, 2) and (3, 4) only touch and stay
    // apart.
    return block.item2 >= span.item1 && block.item1 <= span.item2;
}

Session copyOf(const Session& s, SessionCopy copy)
{
    return copy == SessionCopy::json ? Session::fromJson(s.toJson()) : s;
}

QList<int> unitedPeriods(const QList<int>& a, const QList<int>& b)
{
    QList<int> all = a + b;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

}  // namespace

QList<Block> blocksOf(const QList<SessionPtr>& sessions)
{
    QList<Block> blocks;
    blocks.reserve(kPeriods + sessions.size());
    for (int p = 1; p <= kPeriods; ++p) {
        blocks.append({p, p});
    }
    for (const SessionPtr& s : sessions) {
        if (!s || s->time.isEmpty()) {
            continue;
        }
        const Block span = spanOf(*s);
        int lo = span.item1;
        int hi = span.item2;
        // One pass is enough: the blocks are disjoint, so widening to the edge of one cannot reach
        // another. After sessions 1-2 and 4-5, a session 2-4 meets (3, 3), (1, 2) and (4, 5); lo
        // becomes 1 and hi 5, all three go and (1, 5) is appended.
        for (const Block& b : std::as_const(blocks)) {
            if (overlaps(b, span)) {
                lo = std::min(lo, b.item1);
                hi = std::max(hi, b.item2);
            }
        }
        blocks.removeIf([lo, hi](const Block& b) { return lo <= b.item1 && b.item2 <= hi; });
        blocks.append({lo, hi});
    }
    return blocks;
}

QList<Group> groupsOf(const QList<SessionPtr>& sessions, SessionCopy copy)
{
    QList<Group> groups;
    const QList<Block> blocks = blocksOf(sessions);
    groups.reserve(blocks.size());
    for (const Block& b : blocks) {
        groups.append({b, {}});
    }
    for (const SessionPtr& s : sessions) {
        if (!s || s->time.isEmpty()) {
            continue;
        }
        // Each session's span lies wholly inside one block, as later merges only widen it, so
        // exactly one group matches.
        const Block span = spanOf(*s);
        for (Group& g : groups) {
            if (!overlaps(g.block, span)) {
                continue;
            }
            auto same = std::find_if(g.sessions.begin(), g.sessions.end(),
                                     [&s](const Session& entry) { return entry.id == s->id; });
            if (same != g.sessions.end()) {
                // Only the periods are united; the other fields stay those of the first session.
                // {1, 2} and {2, 3} become {1, 2, 3}.
                same->time = unitedPeriods(same->time, s->time);
            } else {
                g.sessions.append(copyOf(*s, copy));
            }
        }
    }
    return groups;
}

QList<PlacedCard> _buildCourseScheduleByDayOfWeek(const QList<QList<SessionPtr>>& sessionsByDayOfWeek, int weekday,
                                                   double columnHeight, SessionCopy copy)
{
    QList<PlacedCard> cards;
    if (weekday < 0 || weekday >= sessionsByDayOfWeek.size()) {
        return cards;
    }
    const double row = columnHeight / kPeriods;
    for (Group& g : groupsOf(sessionsByDayOfWeek.at(weekday), copy)) {
        if (g.sessions.isEmpty()) {
            continue;
        }
        PlacedCard card;
        card.block = g.block;
        card.top = (g.block.item1 - 1) * row;
        card.bottom = (kPeriods - g.block.item2) * row;
        // The groups are a temporary of this loop, so the entries can be moved out instead of
        // copied.
        card.sessions = std::move(g.sessions);
        cards.append(std::move(card));
    }
    return cards;
}

}  // namespace CourseScheduleLayout
