#pragma once

#include <QByteArray>

#include <cstdint>

// The time zone the process reads local times in, kept to the system's while it runs.
//
// At start the process pins TZ to the system zone's id (when TZ was not given): the C library
// then keeps its zone data rather than checking /etc/localtime again on every conversion. A
// pinned TZ never sees the system's zone change (timedatectl set-timezone replaces the link
// /etc/localtime), so the program looks once a second whether the files that name the system's
// zone changed and, when they did, pins the zone a program started now would pin, making the C
// library and Qt read their zone data again. A TZ given at start is the user's choice and stays.
namespace SystemTimeZone {

// Pins TZ to the system zone's id when TZ is not set. Call once at start, before local times are
// converted.
void pin();

// Follows a change of the system's zone since the last look: true when the zone the process
// reads local times in changed (and generation() moved on). Does nothing when TZ was given at
// start. Cheap when nothing changed (a few file-status calls).
bool follow();

// The system zone's id as a program started now would pin it: the zoneinfo name /etc/localtime
// links to, else the first line of /etc/timezone; empty when neither names a zone Qt knows.
QByteArray systemZoneId();

// Moves on whenever the process's zone changes under a TZ that did not change (its data was
// read again, or a zone it follows without TZ changed): what caches local times keys on it
// besides TZ itself.
std::uint64_t generation();

// TZ and generation() together: equal keys convert every instant to the same local time.
QByteArray zoneKey();

}  // namespace SystemTimeZone
