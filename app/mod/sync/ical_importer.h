#pragma once

#include "mod/sync/ical_event.h"
#include "mod/sync/ical_import_plan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

class Task;

// Turns the text of an iCalendar file into new tasks.
//
// The reader is a small line reader on purpose: it takes summary, uid, start, end, description
// and location of each VEVENT and nothing else (no time-zone definitions, repeat rules or
// alarms), and it reads those fields exactly as every other installation of the program does,
// because the stable uid of an event without UID is made from them. It never refuses a file:
// what it cannot read is skipped, and an event is dropped only when it has neither a title nor
// a readable date.
//
//   Lines: split at CR LF, LF and CR; empty lines dropped; a line starting with a space or a
//     tab continues the one before without that character (a first line stays as it is).
//   Events: between BEGIN:VEVENT and END:VEVENT (any case); a property line is NAME[;params]:value
//     split at its first colon outside double quotes (a quoted parameter value may hold colons),
//     the name compared in upper case; the first line of a name in an event wins. Components
//     nested in an event (an alarm, say) are skipped whole, BEGIN to END: their lines are never
//     the event's.
//   Texts: "\n" and "\N" become a line break, "\,", "\;" and "\\" their character, read left to
//     right in one pass; any other backslash stays as written.
//   Dates: YYYYMMDD, optionally "T" HHMM[SS], optionally "Z". A date alone (or VALUE=DATE) is
//     23:59 local time on that day; a time with "Z" is a UTC instant shown in local time; any
//     other time is local wall time (a TZID parameter is not interpreted). Anything else — an
//     impossible day included — is no date.
//
// A repeating event imports once, as its first occurrence.
class IcalImporter {
public:
    IcalImporter() = delete;

    // The events of the text, in file order.
    static QList<IcalEvent> parseIcal(QStringView text);
    // "ical-" and the 30-bit one-at-a-time hash, in lower-case hex, of the event's UID, or (with
    // no UID) of summary "|" start "|" end in local ISO-8601 form.
    static QString localUidFor(const IcalEvent& event);
    // A new task for the event: an activity when it has a start and a later end, a reminder at
    // the start when it has a start only (or an end not after it), a deadline when it has an end
    // only, and a memo at 23:59 today with neither. An all-day end is exclusive: the task ends
    // at 23:59 of the day before, so a one-day event is a reminder at 23:59 of its day.
    static Task toTask(const IcalEvent& event);
    // The tasks of the events whose stable uid is neither in `existingUids` nor taken by an
    // earlier event of the same list; the others' titles ("(无标题)" for none) are skipped.
    static IcalImportPlan plan(const QList<IcalEvent>& events, const QSet<QString>& existingUids);

    // ---- the reader's steps, for tests ----
    static QStringList unfold(QStringView text);
    static QString unescape(QStringView text);
    // The date of a DTSTART or DTEND value under its head ("DTSTART;VALUE=DATE"); `dateOnly`
    // tells whether the value was read as a day alone.
    static std::optional<DateTime> readDate(QStringView value, QStringView head, bool* dateOnly = nullptr);
    // The 30-bit hash itself (0 becomes 1).
    static quint32 hash30(QStringView key);
};
