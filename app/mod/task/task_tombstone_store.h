#pragma once

#include "model/shared_values.h"
#include "model/task_tombstone.h"

#include <QHash>
#include <QList>

class DatabaseHelper;
class Task;

// Takes tasks out of the live list and leaves a tombstone for each, so that a merge on another
// device deletes them there too. A past copy of an activity (fixedlegacy) leaves one for its
// occurrence instead (TaskTombstone::ofOccurrence); tasks without a uid, and past copies that name
// no activity, get none. An occurrence a ticked repeat went on to (a task with fromUid that is not
// a past copy) also leaves word that the repeat ends at the task it followed
// (TaskTombstone::ofFollower), unless it is taken back rather than deleted; an occurrence of a
// repeat that nothing in the list follows (the open one) leaves that word for itself, and word that
// its series ends on its day (TaskTombstone::ofSeriesEnd), whichever occurrence another computer
// went on from. The tombstones are written in the background through the store registered as "db";
// a failed write is not reported, and the tasks leave the list in any case. Until the tombstones
// of what the student deleted are on the disk, the list is stored with those tasks in it, marked
// deleted (deletionsNotOnDisk): a program killed before then finds them deleted at its start and
// removes them again, leaving their tombstones.
class TaskTombstoneStore {
public:
    TaskTombstoneStore() = delete;

    // Removes every task marked deleted; whether anything was removed. `ended`, when given, is
    // told the words of ended repeats left (uid and the deletion's stamp), while they are still
    // being written.
    static bool removeDeleted(TaskList& list, QHash<QString, DateTime>* ended = nullptr);
    // Removes the given tasks (pointers into the list's own items: a task is the same object,
    // not an equal one); false when `tasks` is empty, else true. The list tells its observers
    // once.
    // `endsRepeats` false takes back occurrences without ending their repeats (a tick taken back,
    // a clock set back): the ticked task goes on again once it is ticked or over anew.
    static bool remove(TaskList& list, const QList<const Task*>& tasks, bool endsRepeats = true,
                       QHash<QString, DateTime>* ended = nullptr);
    // Keeps these tombstones as they are (an earlier one of a uid gives way to a later one), for
    // the merges of other devices; written in the background like the others.
    static void leave(QList<TaskTombstone> tombstones);
    // The tasks removed from the list of the store `db` as deleted whose tombstones are not on
    // the disk yet (their write is under way, or kept after the disk refused it), marked deleted:
    // the list is stored with them. From then on storedListOwesDeletions tells when the list is
    // to be stored again without them.
    static QList<Task> deletionsNotOnDisk(DatabaseHelper& db);
    // Whether the list stored last holds deleted tasks whose tombstones are on the disk now.
    static bool storedListOwesDeletions(DatabaseHelper& db);
};
