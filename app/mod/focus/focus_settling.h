#pragma once

#include "model/focus_session.h"

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <optional>

class DatabaseHelper;

// Shortest work a settled session keeps; a shorter one is deleted.
inline constexpr std::chrono::seconds kFocusMinimumKept{10};

// Closes a session. With 10 s of work or more (whole seconds): ends it at `endedAt` (now when
// not given) with the given completion flag, saves it (which labels it as this device's) and,
// when it is linked to a task and holds work, books the work time on that task of the live list
// and stores the list; a failure of that booking is ignored, the session stays settled. With
// less work: deletes it (which remembers its uid as deleted) and books nothing. Without a store
// (null) the save and the deletion are skipped. A failed save or deletion is passed on, and then
// nothing is booked.
//
// A session is settled once: when the store already holds it with an end (settled here before,
// or elsewhere and brought in by a merge), nothing is saved, deleted or booked, unless this copy
// holds more work than the stored one. Only the page that ran the run can (it went on after a
// computer that imported a backup settled the run from the record the backup held): its record
// is then saved, ended after the stored one so that every merge keeps it, and only the work
// beyond the stored copy's is booked, the stored copy's having been booked when it was settled.
QCoro::Task<> settleFocusSession(DatabaseHelper* store, FocusSession session, bool completed,
                                 std::optional<DateTime> endedAt = std::nullopt);

// The end of a run as its record alone tells it: its start, its work and its rest, as a run
// that went on without a pause would have ended (negative figures count nothing; never past the
// year 9999). Every copy of the program gives the same end for the same record.
DateTime focusRecordedEnd(const FocusSession& session);

// The unfinished sessions started on this install (FocusDevice::ownOpenUids), newest start first.
// Another computer's open session may still be running there, labelled "电脑" like ours: it is
// neither settled, nor adopted, nor booked here.
QList<FocusSession> openFocusSessionsOfThisDevice(DatabaseHelper& db);

// Turns unfinished sessions of this device left behind into one resumable suspended run: nothing
// when a suspended run exists, no session is unfinished or there is no store. Otherwise the newest
// becomes the suspended run, at its start, with what is left of its current work segment (at
// least a minute), and every other one is settled as not completed. Gives the adopted session.
QCoro::Task<std::optional<FocusSession>> adoptStaleFocusSessions(DatabaseHelper* store);

// What adoption leaves of a session's work segment: the work length less the work done in the
// current segment (whole seconds); a minute without a work length; never under a minute.
std::chrono::seconds focusRemainingAfter(std::chrono::microseconds worked, std::int64_t workMinutes);
