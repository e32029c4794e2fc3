#pragma once

#include "model/task.h"
#include "utils/date_time.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <vector>

// Reminders that came due while the program was not running. The reminder service of this desktop
// lives in the program, so a reminder whose moment passes while the program is closed (or the
// machine is off) is shown by no one; the first reminder pass after a start shows each of them
// once, saying it was missed and when it was due.
//
// What "while the program was not running" means is kept in the options box under "reminderWatch"
// (a map, this computer's alone: no bundle carries it):
//   - "at", "bootId", "bootUs": when the program was last seen running: the wall clock then, and
//     the machine's start and its time since boot then. Written at the first pass, at least once a
//     minute after it, whenever a reminder is shown and as the program quits, so a crash or a kill
//     costs at most the last minute. The moments passed since are those after the wall clock's
//     reading then; in the same start of the machine also those after the time since boot says
//     the mark was written (a clock that ran ahead then and was set right meanwhile); after the
//     machine started again only the wall clock can tell.
//   - "shown": the reminders shown in the last eight days (the payload, "@" and the moment in
//     milliseconds), written before each is handed to the desktop: what was shown in that last
//     minute, or before a clock set back brought its moment after the program's last mark, is not
//     shown again.
// A start looks back at most seven days; the first start of a store that has no record looks back
// not at all (it cannot know when the program last ran). A second copy of the program never gets
// here: it ends before it opens the store (the single-instance check), and the store's boxes are
// held by the copy that runs.
//
// Only a process that began the watch (the program's start-up) writes anything.
class MissedReminders {
public:
    MissedReminders() = delete;

    static constexpr const char* kKey = "reminderWatch";
    static constexpr std::chrono::hours kLookBack{7 * 24};
    static constexpr std::chrono::seconds kAliveEvery{60};

    // One reminder of a task or step, as the desktop would have shown it at its moment.
    struct Reminder {
        // The task's uid, or "sub:" + task uid + ":" + step uid: what the notice opens.
        QString payload;
        DateTime moment;
        // The reminder's own title and text ("截止于 …", or the step's details).
        QString title;
        QString body;
    };

    // The reminders of `tasks` whose moments fall after `after` and not after `until`, earliest
    // first: every task's and open step's reminder that a pass would have scheduled, also of the
    // later occurrences of a repeating activity (the list as stored, before the upkeep rolled
    // it on). A past copy reminds of nothing; a deadline failed since counts its reminders up to
    // its end.
    static std::vector<Reminder> dueBetween(const std::vector<Task>& tasks, std::int64_t defaultLead,
                                            const DateTime& after, const DateTime& until);

    // Start-up, once the store is open and the task list read, before the upkeep's first pass:
    // keeps the list as stored for that pass, which shows what of it was missed.
    static void begin(std::vector<Task> tasks);
    // The first pass after begin(): the reminders of the kept list that came due since the
    // program last ran, up to `now` and not shown already; they are marked shown (and the
    // program seen running now) before they are returned. Empty at every other call.
    static std::vector<Reminder> take(const DateTime& now);
    // The program is running at `now` (every pass; written at most once a minute).
    static void noteAlive(const DateTime& now);
    // The program is quitting: seen running up to now (once its first pass has run).
    static void noteQuitting();
    // A reminder of `payload` for `moment` is being shown.
    static void noteShown(const QString& payload, const DateTime& moment);

    // The notice of a missed reminder: its title, and its text with the time it was due before
    // the reminder's own.
    static QString missedBody(const Reminder& reminder);
    // The notification id of a missed notice: apart from the live reminder of the same item,
    // which the first pass cancels.
    static int idOf(const Reminder& reminder);

    // Forgets everything (tests; a test's "start" begins again).
    static void reset();
};
