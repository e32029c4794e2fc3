#pragma once

#include "mod/focus/focus_anchor.h"
#include "model/focus_device.h"
#include "model/focus_session.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

class DatabaseHelper;

namespace quarn {
class Value;
}

// A focus run the user left without ending it, to be resumed later. At most one exists.
struct SuspendedFocus {
    SuspendedFocus() = default;
    SuspendedFocus(QString uid, std::chrono::microseconds remaining, bool wasResting, DateTime at)
        : uid(std::move(uid)), remaining(remaining), wasResting(wasResting), at(at)
    {
    }

    // The session's uid.
    QString uid;
    // Time left in the segment that was running.
    std::chrono::microseconds remaining{0};
    // That segment was a rest.
    bool wasResting = false;
    // When the run was suspended.
    DateTime at;
    // The start of the machine it was suspended in, and the wall clock's distance from the time
    // since boot that the session's start was read with in it (none when that start was read
    // in another): a resume in the same start moves the session's start by the clock's change.
    QString bootId;
    std::optional<std::chrono::microseconds> startOffset;

    friend bool operator==(const SuspendedFocus&, const SuspendedFocus&) = default;
};

// The suspended run under "suspendedFocus" in the options box: a map of the box store (not JSON
// text) with "uid" (text), "remainingSeconds" (whole seconds), "wasResting" (boolean) and "at"
// (milliseconds since the epoch), then when known "bootId" (text) and "startOffsetUs" (a hold of
// time away that earlier builds wrote, "heldUs" and the like, is not read: that time was the
// machine's off time). Reads are tolerant: a missing, damaged or wrongly typed value is no
// suspended run (or, of the keys after "at", not known), and never throws.
namespace FocusSuspendStore {

inline constexpr const char* kKey = FocusDevice::kSuspendedKey;

std::optional<SuspendedFocus> suspendedFocus(DatabaseHelper& db);
// Replaces any earlier one; completes when the box has written it (a failed write throws
// DatabaseError).
QCoro::Task<> saveSuspendedFocus(DatabaseHelper& db, SuspendedFocus s);
QCoro::Task<> clearSuspendedFocus(DatabaseHelper& db);
// The stored session the suspended run belongs to; none without a suspended run or that session,
// and none when that session has an end time: a settled session is never resumed or settled again.
std::optional<FocusSession> suspendedSession(DatabaseHelper& db);
// Whether the suspended run names a stored session that has already been settled (a crash between
// settling a run and removing its suspended run leaves that behind).
bool namesEndedSession(DatabaseHelper& db, const SuspendedFocus& s);
// Removes a suspended run that names a settled session; true when it did. Books nothing.
QCoro::Task<bool> dropEndedSuspendedRun(DatabaseHelper& db);

// The stored form and back. A map without a non-empty text "uid" is none; "remainingSeconds"
// that is not an integer, or below 1, reads as 0; "at" that is not a positive integer reads as
// `now`; "wasResting" is true only for the boolean true.
quarn::Value toStored(const SuspendedFocus& s);
std::optional<SuspendedFocus> fromStored(const quarn::Value& stored, const DateTime& now);

}  // namespace FocusSuspendStore
