#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

enum class FocusPhaseName { working, resting, paused };

// The wall clock's distance from the installed clock's time since boot, now.
std::chrono::microseconds focusClockOffset();
// Whether a distance moved by more than reading the two clocks can account for: the wall clock
// was set.
bool focusClockStepped(std::chrono::microseconds from, std::chrono::microseconds to);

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
    // The machine's start (Clock::bootId) the copy was written in and the time since boot at
    // phaseSince: a replay in the same start counts the time away on it, which a wall clock set
    // meanwhile does not change. Empty and none in copies written without them.
    QString bootId;
    std::optional<Duration> bootAt;
    // The wall clock's distance from the time since boot that the session's start was read with,
    // in that same start; none when the start was read in another (before the machine started
    // again) or is not known to be.
    std::optional<Duration> startOffset;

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
    // segmentLeftMs and rounds when known, then bootId, bootAtUs and startOffsetUs when known
    // (copies that do not know them read the rest as ever; the hold of time away that earlier
    // builds wrote, heldUs and the like, is not read: that time was the machine's off time). The
    // two times are written with the zone's offset; times without one (older copies) are read as
    // local.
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

// What a replay at start-up makes of an anchor: the anchor replayed over the time away, and how far
// the session's start moves to be read with today's wall clock. The time away counts on the time
// since boot when the machine did not start again since the anchor was written (a sleep counts, as
// it does while the page runs); after the machine started again (or when the starts cannot be
// told apart) the time away was the machine being off, no focus: the run counts to its last
// record and goes on from there.
struct FocusReplay {
    FocusAnchor advanced;
    // Where the replay stopped, in the anchor's wall-clock terms (phaseSince + the time counted).
    DateTime at;
    std::int64_t roundsDone = 0;
    // The wall clock's move since the session's start was read (add it to that start), when the
    // start was read in this start of the machine.
    std::optional<std::chrono::microseconds> startShift;
};
FocusReplay replayFocusAnchor(const FocusAnchor& anchor, const DateTime& wallNow, std::chrono::microseconds bootNow,
                              const QString& bootId);

// The anchor under "focusAnchor" in the options box of the store registered as "db". Every
// failure is swallowed.
namespace FocusAnchorStore {
void save(const FocusAnchor& anchor);
std::optional<FocusAnchor> load();
void clear();
}  // namespace FocusAnchorStore
