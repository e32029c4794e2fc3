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
#include <optional>
#include <memory>
#include <vector>

namespace {

// The tasks the student deleted whose tombstones are not on the disk yet, of one store (by its
// tombstone box): their write is under way, or the disk refused it and the change waits to be
// written again. Until they are, the list is stored with these tasks in it, marked deleted, so
// that the disk never holds the list without them while it holds no word of their deletion (a
// program killed then would bring them back from the other computers); a start on such a list
// removes them again and leaves their tombstones.
struct DeletionsOwed {
    std::weak_ptr<quarn::BoxImpl> box;
    int writing = 0;
    std::vector<Task> tasks;
    // Whether a stored list holds them: once they are on the disk, it is stored again without.
    bool stored = false;
};

std::vector<DeletionsOwed>& owedByStore()
{
    static std::vector<DeletionsOwed> owed;
    return owed;
}

// The entry of the store whose tombstone box is `box`; none when it has none and `make` is
// false. Entries of closed stores go.
DeletionsOwed* owedOf(const std::shared_ptr<quarn::BoxImpl>& box, bool make)
{
    std::vector<DeletionsOwed>& all = owedByStore();
    std::erase_if(all, [](const DeletionsOwed& o) { return o.box.expired(); });
    for (DeletionsOwed& o : all) {
        if (o.box.lock() == box) {
            return &o;
        }
    }
    if (!make || !box) {
        return nullptr;
    }
    all.push_back(DeletionsOwed{box, 0, {}, false});
    return &all.back();
}

// The tombstone box of `db`; none before the store is open.
std::shared_ptr<quarn::BoxImpl> tombstoneBoxOf(DatabaseHelper& db)
{
    try {
        return db.tombstoneBox();
    } catch (const DatabaseError&) {
        return nullptr;
    }
}

// Forgets the tasks owed once no write of their tombstones is under way and none is kept.
void settleOwed(DeletionsOwed& owed)
{
    if (owed.writing > 0 || owed.tasks.empty()) {
        return;
    }
    if (const std::shared_ptr<quarn::BoxImpl> box = owed.box.lock(); box && DatabaseModExt::tombstonesOnDisk(*box)) {
        owed.tasks.clear();
    }
}

// `owedBox`, when set, is the tombstone box of the store whose DeletionsOwed count this write.
QCoro::Task<void> writeTombstones(QStringList uids, QHash<QString, DateTime> changedAt,
                                  std::weak_ptr<quarn::BoxImpl> owedBox)
{
    const auto done = [&owedBox] {
        if (const std::shared_ptr<quarn::BoxImpl> box = owedBox.lock()) {
            if (DeletionsOwed* owed = owedOf(box, false)) {
                --owed->writing;
                settleOwed(*owed);
            }
        }
    };
    try {
        DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
        co_await DatabaseModExt::addTombstones(db, std::move(uids), std::move(changedAt));
    } catch (...) {
        done();
        throw;
    }
    done();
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

// The newest stamp a task carries (its change time and the stamps of its tick and its rule): a
// deletion of it is stamped after it, so the deletion wins over every version this computer saw.
DateTime newestStamp(const Task& task)
{
    DateTime newest = task.sortableUpdatedAt();
    for (const std::optional<DateTime>& stamp : {task.createdAt, task.doneChangedAt, task.repeatChangedAt}) {
        if (stamp && newest < *stamp) {
            newest = *stamp;
        }
    }
    return newest;
}

}  // namespace

QList<Task> TaskTombstoneStore::deletionsNotOnDisk(DatabaseHelper& db)
{
    DeletionsOwed* owed = owedByStore().empty() ? nullptr : owedOf(tombstoneBoxOf(db), false);
    if (!owed) {
        return {};
    }
    settleOwed(*owed);
    owed->stored = !owed->tasks.empty();
    return QList<Task>(owed->tasks.cbegin(), owed->tasks.cend());
}

bool TaskTombstoneStore::storedListOwesDeletions(DatabaseHelper& db)
{
    DeletionsOwed* owed = owedByStore().empty() ? nullptr : owedOf(tombstoneBoxOf(db), false);
    if (!owed || !owed->stored) {
        return false;
    }
    settleOwed(*owed);
    return owed->tasks.empty();
}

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
    // The newest version of what each word deletes that this computer holds: the word is stamped
    // after it (and at the latest now), so the student's deletion wins over every version the
    // student saw here, however far ahead the clock that stamped them ran.
    QHash<QString, DateTime> changedAt;
    const auto leave = [&uids, &changedAt](const QString& word, const DateTime& seen) {
        const auto at = changedAt.find(word);
        if (at == changedAt.end()) {
            changedAt.insert(word, seen);
            uids.append(word);
        } else if (*at < seen) {
            *at = seen;
        }
    };
    // What the words of ended repeats delete besides the task: the occurrences the list holds of
    // each series by their day, and the occurrences made from each ticked one (the other
    // computers' twins), with their newest stamps. Worked out only when such a word is left.
    std::optional<QHash<QString, QList<std::pair<QDate, DateTime>>>> seriesDays;
    std::optional<QHash<QString, DateTime>> followers;
    const auto ensureIndexes = [&]() {
        if (seriesDays) {
            return;
        }
        seriesDays.emplace();
        followers.emplace();
        for (const Task& t : list.items()) {
            if (t.type == TaskType::fixedlegacy) {
                continue;
            }
            const DateTime stamp = newestStamp(t);
            if (t.repeatType != TaskRepeatType::norepeat) {
                (*seriesDays)[series.of(t.uid)].append({t.occurrenceDate(), stamp});
            }
            if (t.fromUid && !t.fromUid->isEmpty()) {
                DateTime& newest = (*followers)[*t.fromUid];
                if (newest < stamp) {
                    newest = stamp;
                }
            }
        }
    };
    for (const Task* task : tasks) {
        if (task->uid.isEmpty()) {
            continue;
        }
        const DateTime stamp = newestStamp(*task);
        // A past copy leaves word for its occurrence, not for its uid: the computers that rolled
        // the activity each made a copy of that occurrence under a uid of their own, and every
        // one of them goes (a merge drops a copy not changed after the word).
        const QString uid = task->type != TaskType::fixedlegacy ? task->uid
            : task->fromUid && !task->fromUid->isEmpty() ? TaskTombstone::ofOccurrence(*task->fromUid, task->startTime)
                                                         : QString();
        if (!uid.isEmpty()) {
            leave(uid, stamp);
        }
        // The occurrence a tick made is gone: the repeat does not go on from that tick again.
        if (endsRepeats && task->type != TaskType::fixedlegacy && task->fromUid && !task->fromUid->isEmpty()) {
            ensureIndexes();
            leave(TaskTombstone::ofFollower(*task->fromUid), std::max(stamp, followers->value(*task->fromUid, stamp)));
        }
        // An occurrence nothing follows here (the open one, whatever its status now) is where the
        // repeat ends: one another computer made from it, by a tick before this deletion, goes too.
        if (endsRepeats && task->type != TaskType::fixedlegacy && task->repeatType != TaskRepeatType::norepeat
            && !followed.contains(task->uid)) {
            leave(TaskTombstone::ofFollower(task->uid), stamp);
            // Another computer may have gone on to an occurrence of this day, or a later one,
            // from another occurrence of the series (a twin of the one before, or an earlier one
            // ticked late): the series ends on this day there too.
            ensureIndexes();
            const QString seriesUid = series.of(task->uid);
            const QDate day = task->occurrenceDate();
            DateTime newest = stamp;
            for (const auto& [date, seen] : seriesDays->value(seriesUid)) {
                if (!(date < day) && newest < seen) {
                    newest = seen;
                }
            }
            leave(TaskTombstone::ofSeriesEnd(seriesUid, day), newest);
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
        // A deletion the student made is stored with the list until its tombstones are on the
        // disk (DeletionsOwed). Occurrences taken back are not: a start redoes that from the
        // tick taken back, and a deletion would end their repeat.
        DatabaseHelper* db = endsRepeats ? Locator::tryFind<DatabaseHelper>(SharedTags::db) : nullptr;
        const std::shared_ptr<quarn::BoxImpl> box = db ? tombstoneBoxOf(*db) : nullptr;
        DeletionsOwed* owed = box ? owedOf(box, true) : nullptr;
        if (owed) {
            for (const Task* task : tasks) {
                if (task->uid.isEmpty() || (task->type == TaskType::fixedlegacy && (!task->fromUid || task->fromUid->isEmpty()))) {
                    continue;
                }
                Task marked = *task;
                marked.status = TaskStatus::deleted;
                std::erase_if(owed->tasks, [&marked](const Task& t) { return t.uid == marked.uid; });
                owed->tasks.push_back(std::move(marked));
            }
            ++owed->writing;
        }
        const std::weak_ptr<quarn::BoxImpl> owedBox = owed ? box : nullptr;
        TaskBoxWrites::start([uids, changedAt, owedBox]() { return writeTombstones(uids, changedAt, owedBox); },
                             QStringLiteral("写入任务墓碑"));
    }
    // What stays keeps the series of the chains the removed occurrences were part of.
    series.record(list.items(), [&candidates](const Task& t) { return !candidates.contains(&t); });
    // The list is walked from its end, so the items not yet looked at keep their addresses.
    list.removeWhere([&candidates](const Task& task) { return candidates.contains(&task); });
    return true;
}
