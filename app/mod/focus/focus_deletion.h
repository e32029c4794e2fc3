#pragma once

#include "model/focus_session.h"

#include <QCoroTask>

class DatabaseHelper;

// Deletes a recorded session from the statistics page. A settled task session (with an end
// time) with work time first gives that time back (an open session was never booked): the first task with its uid in the live list ("taskList") has its time
// spent lowered by it (not below zero) and is marked updated now; the task controller, when
// registered, then runs its pass, its last-update step (which stores the list, also when the
// pass changed nothing) and a refresh. A failing task update never stops the deletion. Then
// the session is removed from the store, its uid is remembered as deleted and a data change is
// signalled.
QCoro::Task<> deleteFocusSessionWithTask(DatabaseHelper* db, FocusSession session);
