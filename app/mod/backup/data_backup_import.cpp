// DataBackup::importBundle: the import of a backup file, and what becomes of the open runs it
// brings in.

#include "mod/backup/data_backup.h"

#include "database/database_helper.h"
#include "mod/backup/merge_queue.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_settling.h"
#include "model/focus_device.h"

#include <QSet>

#include <chrono>

namespace {

QSet<QString> heldSessionUids(DatabaseHelper& db)
{
    QSet<QString> uids;
    for (const FocusSession& s : db.getFocusSessions()) {
        uids.insert(s.uid);
    }
    return uids;
}

// What becomes of the open runs the merge would store that this store did not hold before,
// decided before anything is written.
struct ImportedRuns {
    // To join this install's open runs once stored.
    QStringList own;
    // To be settled here once stored, in the merged order.
    QStringList toSettle;
};

ImportedRuns sortOutOpenRuns(DatabaseHelper& db, const QSet<QString>& heldBefore, const DataBundle& bundle,
                             MergeResult& result)
{
    ImportedRuns runs;
    const QStringList deletedList = FocusDevice::deletedUids(db);
    const QSet<QString> deletedHere(deletedList.cbegin(), deletedList.cend());
    // Before any session from elsewhere is stored, as the merge does: a store from before the own
    // list takes its own runs now.
    const QSet<QString> own = FocusDevice::ownOpenUids(db);
    const QSet<QString> named = FocusDevice::namedByOwnRecords(db);
    const QSet<QString> writersOwn = bundle.focusSenderOpenUids
        ? QSet<QString>(bundle.focusSenderOpenUids->cbegin(), bundle.focusSenderOpenUids->cend())
        : QSet<QString>();
    const bool writtenHere = !bundle.deviceId.isEmpty() && bundle.deviceId == db.getDeviceId();
    result.focusSessions.removeIf([&](const FocusSession& s) {
        if (s.endedAt || heldBefore.contains(s.uid)) {
            return false;
        }
        if (deletedHere.contains(s.uid)) {
            // Ended once already, here or elsewhere: a sync would not bring it back either.
            return true;
        }
        if (own.contains(s.uid)) {
            return false;
        }
        if (named.contains(s.uid) || (writtenHere && writersOwn.contains(s.uid))) {
            runs.own.append(s.uid);
            return false;
        }
        if (bundle.focusSenderOpenUids && !writersOwn.contains(s.uid)) {
            return false;
        }
        if (std::chrono::duration_cast<std::chrono::seconds>(s.focusedTime) < kFocusMinimumKept) {
            // Settled, it would be deleted, and the deletion would reach the computer that may
            // still be running it and remove its record however long it runs: not taken.
            return true;
        }
        runs.toSettle.append(s.uid);
        return false;
    });
    return runs;
}

QCoro::Task<> takeOverImportedRuns(DatabaseHelper& db, const ImportedRuns& runs)
{
    for (const QString& uid : runs.own) {
        FocusDevice::noteSaved(db, uid, true);
    }
    for (const QString& uid : runs.toSettle) {
        const std::optional<FocusSession> stored = db.getFocusSession(uid);
        if (stored && !stored->endedAt) {
            QCoro::Task<> settled = settleFocusSession(&db, *stored, false, focusRecordedEnd(*stored));
            co_await std::move(settled);
        }
    }
}

QList<Task> listCopy(const TaskList& list)
{
    const std::vector<Task>& items = list.items();
    return QList<Task>(items.cbegin(), items.cend());
}

}  // namespace

QCoro::Task<MergeResult> DataBackup::importBundle(DatabaseHelper& db, TaskList& taskList, DataBundle bundle)
{
    MergeQueue::Turn turn = co_await MergeQueue::next();
    QCoro::Task<std::optional<QString>> backingUp = writeLocalBackup(db, listCopy(taskList));
    const std::optional<QString> backup = co_await std::move(backingUp);
    Q_UNUSED(backup);
    // From here to the list's replacement inside applyMerge nothing is awaited.
    const QSet<QString> heldBefore = heldSessionUids(db);
    MergeResult result =
        DataMerge::merge(bundle, listCopy(taskList), db.getFocusSessions(), DatabaseModExt::getTombstones(db));
    const ImportedRuns runs = sortOutOpenRuns(db, heldBefore, bundle, result);
    MergeResult applied = result;
    QCoro::Task<bool> applying = applyMerge(db, taskList, std::move(result), bundle);
    co_await std::move(applying);
    QCoro::Task<> takingOver = takeOverImportedRuns(db, runs);
    co_await std::move(takingOver);
    co_return applied;
}
