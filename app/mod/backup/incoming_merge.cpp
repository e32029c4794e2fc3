#include "mod/backup/incoming_merge.h"

#include "database/database_helper.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_merge.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "mod/backup/merge_queue.h"
#include "mod/database_mod_ext.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "model/task_json.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QHash>
#include <QSet>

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

MergeResult mergeNow(DatabaseHelper& db, const TaskList& list, const DataBundle& bundle,
                     const std::optional<DateTime>& localExportedAt)
{
    const std::vector<Task>& items = list.items();
    MergeResult result = DataMerge::merge(bundle, QList<Task>(items.cbegin(), items.cend()), db.getFocusSessions(),
                                          DatabaseModExt::getTombstones(db), localExportedAt);
    // A session deleted on either side stays deleted, even while the other side has not yet
    // heard of the deletion.
    const QStringList here = FocusDevice::deletedUids(db);
    QSet<QString> deleted(here.cbegin(), here.cend());
    for (const QString& uid : bundle.focusDeletedUids) {
        deleted.insert(uid);
    }
    result.focusSessions.removeIf([&deleted](const FocusSession& s) { return deleted.contains(s.uid); });
    return result;
}

QList<LanSyncConflict> conflictRecords(const MergeResult& result, const QHash<QString, Task>& remembered,
                                       const DataBundle& bundle)
{
    QList<LanSyncConflict> records;
    if (result.conflictUids.isEmpty()) {
        return records;
    }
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
        if (fields.isEmpty()) {
            continue;
        }
        LanSyncConflict record;
        record.uid = uid;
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

}  // namespace

QCoro::Task<IncomingMerge> mergeIncomingBundle(DataBundle bundle, std::optional<DateTime> localExportedAt,
                                               IncomingMergeOptions options)
{
    MergeQueue::Turn turn = co_await MergeQueue::next();
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    // The hold is decided again where the merge decides what to write; the last answer counts.
    bool held = options.holdSettings;
    ApplyOptions apply;
    apply.holdSettings = options.holdSettings;
    if (options.holdSettingsNow) {
        apply.holdSettingsNow = [&options, &held] {
            held = options.holdSettings || options.holdSettingsNow();
            return held;
        };
    }

    IncomingMerge out;
    out.device = bundle.deviceId;

    // A first merge decides whether anything would change at all.
    SyncSecrets::Map localSecrets;
    const bool settingsApply = !localExportedAt || bundle.exportedAt > *localExportedAt;
    if (settingsApply && !options.holdSettings && !bundle.secrets.isEmpty()) {
        localSecrets = co_await db.getSyncSecrets();
    }
    {
        const MergeResult first = mergeNow(db, list, bundle, localExportedAt);
        out.summary = first.summary();
        out.conflicts = static_cast<int>(first.conflictUids.size());
        const bool changes = DataBackup::changesAnything(db, list, first, bundle, localSecrets, apply);
        out.settingsHeld = first.applySettings && held;
        if (!changes) {
            co_return out;
        }
    }

    // The backup holds the state this merge replaces; the merge goes on whatever its outcome.
    {
        const std::vector<Task>& items = list.items();
        QCoro::Task<std::optional<QString>> backingUp =
            DataBackup::writeLocalBackup(db, QList<Task>(items.cbegin(), items.cend()));
        const std::optional<QString> backup = co_await std::move(backingUp);
        Q_UNUSED(backup);
    }

    // From here to the list's replacement inside applyMerge nothing is awaited.
    QHash<QString, Task> remembered;
    for (const Task& t : list.items()) {
        remembered.insert(t.uid, t);
    }
    MergeResult result = mergeNow(db, list, bundle, localExportedAt);
    out.summary = result.summary();
    out.conflicts = static_cast<int>(result.conflictUids.size());
    const bool applies = result.applySettings;
    QList<LanSyncConflict> records = conflictRecords(result, remembered, bundle);
    remembered.clear();
    QCoro::Task<bool> applying = DataBackup::applyMerge(db, list, std::move(result), bundle, apply);
    out.changed = co_await std::move(applying);
    out.settingsHeld = applies && held;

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
        if (TaskController* controller = Locator::tryFind<TaskController>()) {
            controller->updateDeadlineList();
            controller->updateDeadlineListTime();
        } else {
            syncTaskReminders(list);
        }
    }
    co_return out;
}
