// DataBackup::importBundle: the import of a backup file, and what becomes of the open runs it
// brings in.

#include "mod/backup/data_backup.h"

#include "database/database_helper.h"
#include "mod/backup/imported_runs.h"
#include "mod/backup/incoming_merge.h"
#include "mod/focus/focus_settling.h"
#include "model/focus_device.h"

#include <QSet>

#include <chrono>

QSet<QString> ImportedRuns::heldNow(DatabaseHelper& db)
{
    QSet<QString> uids;
    for (const FocusSession& s : db.getFocusSessions()) {
        uids.insert(s.uid);
    }
    return uids;
}

ImportedRuns ImportedRuns::sortOut(DatabaseHelper& db, const QSet<QString>& heldBefore, const DataBundle& bundle,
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

QCoro::Task<> ImportedRuns::takeOver(DatabaseHelper& db, ImportedRuns runs)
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

QCoro::Task<MergeResult> DataBackup::importBundle(DatabaseHelper& db, TaskList& taskList, DataBundle bundle)
{
    IncomingMergeOptions options;
    options.import = true;
    QCoro::Task<IncomingMerge> merging = mergeBundleInto(db, taskList, std::move(bundle), options);
    const IncomingMerge merged = co_await std::move(merging);
    co_return merged.result;
}
