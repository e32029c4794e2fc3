#pragma once

#include <QString>

#include <chrono>

// Books time spent on a task from outside the task pages (the focus timer), following the task
// controller's contract for an edit, so the change is stored and not only shown.
namespace TaskTimeBooking {

// Adds `spent` to the time spent on the first task with this uid in the live list ("taskList")
// and marks it updated now. Then, when a task controller is registered: its upkeep pass, its
// last-update time (which stores the whole list, also when the pass changed nothing) and a
// refresh of its list; without a controller only the list is refreshed. False, with nothing
// changed, when there is no live list or no such task. Passes on what the controller throws.
bool addTimeSpent(const QString& taskUid, std::chrono::microseconds spent);

}  // namespace TaskTimeBooking
