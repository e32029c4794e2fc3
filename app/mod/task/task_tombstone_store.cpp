#include "mod/task/task_tombstone_store.h"

#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_box_writes.h"
#include "model/task.h"
#include "model/task_uid.h"
#include "utils/change_stamp.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

QCoro::Task<void> writeTombstones(QStringList uids, QHash<QString, DateTime> changedAt)
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    co_await DatabaseModExt::addTombstones(db, std::move(uids), std::move(changedAt));
}

QCoro::Task<void> keepTombstones(QList<TaskTombstone> added)
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    QList<TaskTombstone> all = DatabaseModExt::getTombstones(db);
    for (const TaskTombstone& t : added) {
        const auto same = std::find_if(all.begin(), all.end(), [&t](const TaskTombstone& o) { return o.uid == t.uid; });
        if (same == all.end()) {
            all.append(t);
        } else if (same->deletedAt < t.deletedAt) {
            *same = t;
        }
    }
    co_await DatabaseModExt::setTombstones(db, std::move(all));
}

}  // namespace

void TaskTombstoneStore::leave(QList<TaskTombstone> tombstones)
{
    if (!tombstones.isEmpty()) {
        TaskBoxWrites::start([tombstones]() { return keepTombstones(tombstones); }, QStringLiteral("写入任务墓碑"));
    }
}

bool TaskTombstoneStore::removeDeleted(TaskList& list, QHash<QString, DateTime>* ended)
{
    QList<const Task*> deleted;
    for (const Task& task : list.items()) {
        if (task.status == TaskStatus::deleted) {
            deleted.append(&task);
        }
    }
    if (deleted.isEmpty()) {
        return false;
    }
    return remove(list, deleted, true, ended);
}

bool TaskTombstoneStore::remove(TaskList& list, const QList<const Task*>& tasks, bool endsRepeats,
                                QHash<QString, DateTime>* ended)
{
    if (tasks.isEmpty()) {
        return false;
    }
    const QSet<const Task*> candidates(tasks.cbegin(), tasks.cend());
    // The occurrences of repeats that something in the list follows (made by their tick).
    QSet<QString> followed;
    if (endsRepeats) {
        for (const Task& t : list.items()) {
            if (t.type != TaskType::fixedlegacy && t.fromUid && !t.fromUid->isEmpty()) {
                followed.insert(*t.fromUid);
            }
        }
    }
    // The series of the occurrences, an earlier build's chains too.
    SeriesChains series = SeriesChains::among(list.items());
    QStringList uids;
    // The version each deletion replaces: the deletion is stamped after it.
    QHash<QString, DateTime> changedAt;
    for (const Task* task : tasks) {
        if (task->uid.isEmpty()) {
            continue;
        }
        // A past copy leaves word for its occurrence, not for its uid: the computers that rolled
        // the activity each made a copy of that occurrence under a uid of their own, and every
        // one of them goes (a merge drops a copy not changed after the word).
        const QString uid = task->type != TaskType::fixedlegacy ? task->uid
            : task->fromUid && !task->fromUid->isEmpty() ? TaskTombstone::ofOccurrence(*task->fromUid, task->startTime)
                                                         : QString();
        if (!uid.isEmpty() && !changedAt.contains(uid)) {
            changedAt.insert(uid, task->sortableUpdatedAt());
            uids.append(uid);
        }
        // The occurrence a tick made is gone: the repeat does not go on from that tick again.
        if (endsRepeats && task->type != TaskType::fixedlegacy && task->fromUid && !task->fromUid->isEmpty()) {
            const QString word = TaskTombstone::ofFollower(*task->fromUid);
            if (!changedAt.contains(word)) {
                changedAt.insert(word, task->sortableUpdatedAt());
                uids.append(word);
            }
        }
        // An occurrence nothing follows here (the open one, whatever its status now) is where the
        // repeat ends: one another computer made from it, by a tick before this deletion, goes too.
        if (endsRepeats && task->type != TaskType::fixedlegacy && task->repeatType != TaskRepeatType::norepeat
            && !followed.contains(task->uid)) {
            const QString word = TaskTombstone::ofFollower(task->uid);
            if (!changedAt.contains(word)) {
                changedAt.insert(word, task->sortableUpdatedAt());
                uids.append(word);
            }
            // Another computer may have gone on to an occurrence of this day, or a later one,
            // from another occurrence of the series (a twin of the one before, or an earlier one
            // ticked late): the series ends on this day there too.
            const QString end = TaskTombstone::ofSeriesEnd(series.of(task->uid), task->occurrenceDate());
            if (!changedAt.contains(end)) {
                changedAt.insert(end, task->sortableUpdatedAt());
                uids.append(end);
            }
        }
    }
    if (ended) {
        // Stamped as the write stamps them (just after the version deleted, at the latest now).
        const DateTime now = Clock::now();
        for (const QString& uid : std::as_const(uids)) {
            if (uid.endsWith(QStringLiteral("~next")) || TaskTombstone::seriesEndOf(uid)) {
                ended->insert(uid, ChangeStamp::after(changedAt.value(uid), now));
            }
        }
    }
    if (!uids.isEmpty()) {
        TaskBoxWrites::start([uids, changedAt]() { return writeTombstones(uids, changedAt); }, QStringLiteral("写入任务墓碑"));
    }
    // What stays keeps the series of the chains the removed occurrences were part of.
    series.record(list.items(), [&candidates](const Task& t) { return !candidates.contains(&t); });
    // The list is walked from its end, so the items not yet looked at keep their addresses.
    list.removeWhere([&candidates](const Task& task) { return candidates.contains(&task); });
    return true;
}
