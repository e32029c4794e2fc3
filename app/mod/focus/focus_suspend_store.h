#pragma once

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
    // The session's uid.
    QString uid;
    // Time left in the segment that was running.
    std::chrono::microseconds remaining{0};
    // That segment was a rest.
    bool wasResting = false;
    // When the run was suspended.
    DateTime at;

    friend bool operator==(const SuspendedFocus&, const SuspendedFocus&) = default;
};

// The suspended run under "suspendedFocus" in the options box: a map of the box store (not JSON
// text) with "uid" (text), "remainingSeconds" (whole seconds), "wasResting" (boolean) and "at"
// (milliseconds since the epoch). Reads are tolerant: a missing, damaged or wrongly typed value is
// no suspended run, and never throws.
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
