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

    Duration worked(const DateTime& at) const;
    Duration rested(const DateTime& at) const;
    // The current segment's length less the time spent in it; zero when negative.
    Duration currentSegmentRemaining(const DateTime& at) const;
    FocusAnchor switchingTo(FocusPhaseName to, const DateTime& at) const;
    // The length of the current phase's segment (the work length while paused).
    Duration segmentLength() const;

    // Keys: uid, startedAt, phase, phaseSince, workedMs, restedMs, workMinutes, restMinutes.
    Json toJson() const;
    // Null when the uid or the start is missing or unreadable, or a figure is of the wrong kind.
    static std::optional<FocusAnchor> fromJson(const Json& map);

    friend bool operator==(const FocusAnchor&, const FocusAnchor&) = default;
};

// The anchor replayed up to now: the segment in which now falls, with the work and rest before it
// counted as an uninterrupted run would have (at most 2000 segment steps).
FocusAnchor advanceFocusAnchor(const FocusAnchor& anchor, const DateTime& now);

// The anchor under "focusAnchor" in the options box of the store registered as "db". Every
// failure is swallowed.
namespace FocusAnchorStore {
void save(const FocusAnchor& anchor);
std::optional<FocusAnchor> load();
void clear();
}  // namespace FocusAnchorStore
