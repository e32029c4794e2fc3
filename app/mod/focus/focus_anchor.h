#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

enum class FocusPhaseName { working, resting, paused };

// A saved copy of a running focus page's clock, replayed after a crash over the time the program
// was away. Immutable: every change makes a new one.
class FocusAnchor {
public:
    using Duration = std::chrono::microseconds;

    QString uid;
    DateTime startedAt;
    FocusPhaseName phase = FocusPhaseName::working;
    DateTime phaseSince;
    Duration workedBefore{0};
    Duration restedBefore{0};
    std::int64_t workMinutes = 60;
    std::int64_t restMinutes = 15;
    // What was left of the current segment at phaseSince (the page writes its copy in the middle
    // of a segment); none in copies written without it, which count the segment as starting at
    // phaseSince.
    std::optional<Duration> segmentLeft;
    // Work segments finished up to phaseSince; none in copies written without it.
    std::optional<std::int64_t> rounds;

    // The time counted from phaseSince up to `at` never goes below zero (a clock set back counts
    // nothing) nor beyond the end of the current segment (only a replay crosses segments).
    Duration worked(const DateTime& at) const;
    Duration rested(const DateTime& at) const;
    // What is left of the current segment at `at`: never negative, never more than its length.
    Duration currentSegmentRemaining(const DateTime& at) const;
    // A fresh segment of the new phase from `at`, the figures carried over.
    FocusAnchor switchingTo(FocusPhaseName to, const DateTime& at) const;
    // The length of the current phase's segment (the work length while paused).
    Duration segmentLength() const;
    // segmentLeft within 0 … segmentLength(), the whole segment when not known.
    Duration leftAtSince() const;

    // Keys: uid, startedAt, phase, phaseSince, workedMs, restedMs, workMinutes, restMinutes, then
    // segmentLeftMs and rounds when known (copies that do not know them read the rest as ever).
    Json toJson() const;
    // Null when the uid or the start is missing or unreadable, or a figure is of the wrong kind.
    static std::optional<FocusAnchor> fromJson(const Json& map);

    friend bool operator==(const FocusAnchor&, const FocusAnchor&) = default;
};

// The anchor replayed up to now: the segment in which now falls, with the work and rest before it
// counted as an uninterrupted run would have (at most 2000 segment steps). `roundsDone`, when
// given, receives the number of work segments that ended in the replay (also added to `rounds`
// when the anchor knows it). A now before phaseSince replays nothing.
FocusAnchor advanceFocusAnchor(const FocusAnchor& anchor, const DateTime& now, std::int64_t* roundsDone = nullptr);

// The anchor under "focusAnchor" in the options box of the store registered as "db". Every
// failure is swallowed.
namespace FocusAnchorStore {
void save(const FocusAnchor& anchor);
std::optional<FocusAnchor> load();
void clear();
}  // namespace FocusAnchorStore
