#pragma once

#include "utils/date_time.h"

#include <QString>

#include <chrono>
#include <optional>

// Books time spent on a task from outside the task pages (the focus timer), following the task
// controller's contract for an edit, so the change is stored and not only shown.
namespace TaskTimeBooking {

// Adds `spent` to the time spent on the first task with this uid in the live list ("taskList")
// and marks it updated now. Then, when a task controller is registered: its upkeep pass, its
// last-update time (which stores the whole list, also when the pass changed nothing) and a
// refresh of its list; without a controller only the list is refreshed. False, with nothing
// changed, when there is no live list or no such task. Passes on what the controller throws.
//
// `ranFrom` is when the run began: a run on a repeating activity that began on an occurrence the
// roll has left since is booked on that occurrence's past copy, not on the one the activity is
// on now.
bool addTimeSpent(const QString& taskUid, std::chrono::microseconds spent,
                  std::optional<DateTime> ranFrom = std::nullopt);

}  // namespace TaskTimeBooking
