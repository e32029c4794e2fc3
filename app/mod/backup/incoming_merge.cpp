/*
 * Takes a received bundle into the local task list and database, in turn with other merges. A sync
 * first merges as a trial and returns early if nothing would change; otherwise, and for an import,
 * the current state is backed up, merged afresh and handed to DataBackup::applyMerge. After that
 * the two kinds part: an import hands over its open runs and returns, while a sync stores conflict
 * records and refreshes deadlines or reminders. The order matters, because each await lets the
 * list change under the merge.
 */
#include "mod/backup/incoming_merge.h"

#include "database/database_helper.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_merge.h"
#include "mod/backup/held_files.h"
#include "mod/backup/imported_runs.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "mod/backup/merge_queue.h"
#include "mod/backup/settings_exchange.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/focus_device.h"
#include "model/task_json.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QHash>
#include <QSet>

// There is no failure form here: a merge that fails throws out of the coroutine, so "ok" can be
// fixed. The members meant for the calling code (changed, settingsHere, result) stay out of the
// answer.
Json IncomingMerge::toMap() const
{
    Json out = Json::object();
    out["ok"] = true;
    out["summary"] = toStdString(summary);
    out["device"] = toStdString(device);
    out["conflicts"] = conflicts;
    return out;
}

namespace {

// Works on what the list and the database hold at the moment of the call and awaits nothing, so
// its result belongs to one state. After an await that result may be stale, which is why
// mergeBundleInto calls this again once the backup is written.
MergeResult mergeNow(DatabaseHelper& db, const TaskList& list, const DataBundle& bundle)
{
    const std::vector<Task>& items = list.items();
    MergeResult result = DataMerge::merge(bundle, QList<Task>(items.cbegin(), items.cend()), db.getFocusSessions(),
                                          DatabaseModExt::getTombstones(db));
    // A session deleted on either side stays deleted, even while the other side has not yet
    // heard of the deletion.
    const QStringList here = FocusDevice::deletedUids(db);
    // The union of both sides: with session a deleted here and b deleted in the bundle, neither a
    // nor b is left in the result. DataMerge is not given these uids, so the filter has to run on
    // its output.
    QSet<QString> deleted(here.cbegin(), here.cend());
    for (const QString& uid : bundle.focusDeletedUids) {
        deleted.insert(uid);
    }
    result.focusSessions.removeIf([&deleted](const FocusSession& s) { return deleted.contains(s.uid); });
    return result;
}

// Pairs the local and the incoming copy of each conflicting uid and keeps what they say
// differently. It may return fewer records than there are conflict uids, so the count shown to the
// user is taken from the result instead.
QList<LanSyncConflict> conflictRecords(const MergeResult& result, const QHash<QString, Task>& remembered,
                                       const DataBundle& bundle)
{
    QList<LanSyncConflict> records;
    if (result.conflictUids.isEmpty()) {
        return records;
    }
    // The pointers lead into bundle.tasks, so the map must not outlive this call or a change to
    // that list.
    QHash<QString, const Task*> incoming;
    for (const Task& t : bundle.tasks) {
        incoming.insert(t.uid, &t);  // the last copy of a uid, as the merge takes it
    }
    for (const QString& uid : result.conflictUids) {
        const auto local = remembered.constFind(uid);
        const Task* remote = incoming.value(uid, nullptr);
        if (local == remembered.cend() || !remote) {
            continue;
        }
        QList<ConflictField> fields = diffTasks(*local, *remote);
        // Copies can conflict and still read alike, for example when their start times differ only
        // in seconds; such a record would have nothing to settle.
        if (fields.isEmpty()) {
            continue;
        }
        LanSyncConflict record;
        record.uid = uid;
        // The incoming title comes first because that copy is the one now in the list; the local
        // one stands in when it is blank.
        const QString remoteTitle = remote->summary.trimmed();
        record.title = remoteTitle.isEmpty() ? local->summary.trimmed() : remoteTitle;
        record.fields = std::move(fields);
        record.detectedAt = Clock::now();
        record.local = std::make_shared<const Json>(TaskJson::taskToJson(*local));
        record.remote = std::make_shared<const Json>(TaskJson::taskToJson(*remote));
        records.append(std::move(record));
    }
    return records;
}

// The backup gets a list of its own, since the live one may change while the writing is awaited.
QList<Task> copyOfList(const TaskList& list)
{
    const std::vector<Task>& items = list.items();
    return QList<Task>(items.cbegin(), items.cend());
}

}  // namespace

// The bundle is taken by value so that the coroutine owns it through its awaits. The database and
// the list are held by reference and must outlive the coroutine.
QCoro::Task<IncomingMerge> mergeBundleInto(DatabaseHelper& db, TaskList& list, DataBundle bundle,
                                           IncomingMergeOptions options)
{
    // A named local, so that the turn lives until the coroutine ends and spans all the awaits
    // below.
    MergeQueue::Turn turn = co_await MergeQueue::next();
    ApplyOptions apply;
    apply.sync = !options.import;

    IncomingMerge out;
    out.device = bundle.deviceId;
    // A file held here keeps its path here, whatever path the sender keeps its copy under: it
    // is not fetched again, nor sent under another name.
    HeldFiles::keepLocalPaths(bundle, list.items(), db);

    if (!options.import) {
        // A first merge decides whether anything would change at all.
        SyncSecrets::Map localSecrets;
        // Without secrets in the bundle there is nothing to compare them with, so the read is
        // skipped and the map stays empty.
        if (!bundle.secrets.isEmpty()) {
            QCoro::Task<SyncSecrets::Map> reading = db.getSyncSecrets();
            localSecrets = co_await std::move(reading);
        }
        out.result = mergeNow(db, list, bundle);
        out.summary = out.result.summary();
        out.conflicts = static_cast<int>(out.result.conflictUids.size());
        if (!DataBackup::changesAnything(db, list, out.result, bundle, localSecrets, apply)) {
            // Nothing to write; what both sides hold alike still counts as exchanged.
            const ItemMap here = ChangeLedger::noteLocalChanges(db);
            const QMap<QString, Json> values = SettingsExchange::valuesOf(here);
            const QMap<QString, Json> there = SettingsExchange::valuesOf(ItemMerge::itemsOf(bundle));
            // Only equal values may be remembered as exchanged. If a setting is 10 on both sides
            // it goes in; if it is 10 here and 15 there it stays out, so that the difference is
            // not recorded as settled.
            QMap<QString, Json> alike;
            for (auto it = there.cbegin(); it != there.cend(); ++it) {
                if (values.value(it.key()) == it.value()) {
                    alike.insert(it.key(), it.value());
                }
            }
            SettingsExchange::remember(db, alike);
            out.settingsHere = values;
            co_return out;
        }
    }

    // The backup holds the state this merge replaces. A sync goes on whatever its outcome; an
    // import promises it, and without one replaces nothing.
    {
        int osError = 0;
        QCoro::Task<std::optional<QString>> backingUp = DataBackup::writeLocalBackup(db, copyOfList(list), &osError);
        const std::optional<QString> backup = co_await std::move(backingUp);
        // Thrown before applyMerge, so a failed import leaves the list as it was. For a sync the
        // missing backup is passed over.
        if (!backup && options.import) {
            throw DataBackupError(DiskTrouble::importWithoutBackup(osError), osError);
        }
    }

    // From here to the list's replacement inside applyMerge nothing is awaited.
    QHash<QString, Task> remembered;
    // The local side of the conflict records, indexed by uid. An import keeps no such records and
    // leaves it empty.
    if (!options.import) {
        for (const Task& t : list.items()) {
            remembered.insert(t.uid, t);
        }
    }
    // Read before the merge is applied, so that sortOut can tell what was held beforehand.
    const QSet<QString> heldBefore = options.import ? ImportedRuns::heldNow(db) : QSet<QString>();
    MergeResult result = mergeNow(db, list, bundle);
    ImportedRuns runs;
    if (options.import) {
        runs = ImportedRuns::sortOut(db, heldBefore, bundle, result);
    }
    // Copied after sortOut has had the result and before the result is moved into applyMerge. The
    // conflict records below must be built before that move too.
    out.result = result;
    out.summary = result.summary();
    out.conflicts = static_cast<int>(result.conflictUids.size());
    QList<LanSyncConflict> records = options.import ? QList<LanSyncConflict>() : conflictRecords(result, remembered, bundle);
    remembered.clear();
    QCoro::Task<bool> applying = DataBackup::applyMerge(db, list, std::move(result), bundle, apply);
    out.changed = co_await std::move(applying);
    // Read after applyMerge, so these are the values with the bundle's settings already taken in.
    out.settingsHere = SettingsExchange::valuesOf(ChangeLedger::noteLocalChanges(db));

    if (options.import) {
        QCoro::Task<> takingOver = ImportedRuns::takeOver(db, std::move(runs));
        co_await std::move(takingOver);
        co_return out;
    }

    // Reached only when applyMerge did not throw, so no record is stored for a replacement that
    // failed. A new record takes the place of an older one for the same task: with A and B stored
    // and B and C fresh, the store ends up with A, the new B, and C.
    if (!records.isEmpty()) {
        QSet<QString> fresh;
        for (const LanSyncConflict& r : records) {
            fresh.insert(r.uid);
        }
        QList<LanSyncConflict> stored = LanSyncConflictStore::load(db);
        stored.removeIf([&fresh](const LanSyncConflict& r) { return fresh.contains(r.uid); });
        stored.append(records);
        QCoro::Task<> saving = LanSyncConflictStore::save(db, std::move(stored));
        co_await std::move(saving);
    }

    if (out.changed) {
        // The controller may not be registered; the reminders are then brought in line with the
        // list directly.
        if (TaskController* controller = Locator::tryFind<TaskController>()) {
            controller->updateDeadlineList();
            controller->updateDeadlineListTime();
        } else {
            syncTaskReminders(list);
        }
    }
    co_return out;
}

QCoro::Task<IncomingMerge> mergeIncomingBundle(DataBundle bundle, IncomingMergeOptions options)
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    QCoro::Task<IncomingMerge> merging = mergeBundleInto(db, list, std::move(bundle), options);
    IncomingMerge out = co_await std::move(merging);
    co_return out;
}
