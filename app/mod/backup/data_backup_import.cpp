// DataBackup::importBundle: the import of a backup file, and what becomes of the open runs it
// brings in.

#include "mod/backup/data_backup.h"

#include "database/database_helper.h"
#include "mod/backup/merge_queue.h"
#include "mod/database_mod_ext.h"
#include "mod/focus/focus_settling.h"
#include "model/focus_device.h"

#include <QSet>

namespace {

QSet<QString> heldSessionUids(DatabaseHelper& db)
{
    QSet<QString> uids;
    for (const FocusSession& s : db.getFocusSessions()) {
        uids.insert(s.uid);
    }
    return uids;
}

// The open sessions that the import stored and this store did not hold before it, in the
// bundle's order.
QList<FocusSession> broughtInOpen(DatabaseHelper& db, const QSet<QString>& heldBefore, const DataBundle& bundle)
{
    QList<FocusSession> out;
    QSet<QString> seen;
    for (const FocusSession& incoming : bundle.focusSessions) {
        if (incoming.endedAt || heldBefore.contains(incoming.uid) || seen.contains(incoming.uid)) {
            continue;
        }
        seen.insert(incoming.uid);
        std::optional<FocusSession> stored = db.getFocusSession(incoming.uid);
        if (stored && !stored->endedAt) {
            out.append(std::move(*stored));
        }
    }
    return out;
}

QCoro::Task<> takeOverImportedRuns(DatabaseHelper& db, const QSet<QString>& heldBefore, const DataBundle& bundle)
{
    const QList<FocusSession> open = broughtInOpen(db, heldBefore, bundle);
    if (open.isEmpty()) {
        co_return;
    }
    const QSet<QString> own = FocusDevice::ownOpenUids(db);
    const QSet<QString> named = FocusDevice::namedByOwnRecords(db);
    const QSet<QString> writersOwn = bundle.focusSenderOpenUids
        ? QSet<QString>(bundle.focusSenderOpenUids->cbegin(), bundle.focusSenderOpenUids->cend())
        : QSet<QString>();
    const bool writtenHere = !bundle.deviceId.isEmpty() && bundle.deviceId == db.getDeviceId();
    for (const FocusSession& s : open) {
        if (own.contains(s.uid)) {
            continue;
        }
        if (named.contains(s.uid) || (writtenHere && writersOwn.contains(s.uid))) {
            FocusDevice::noteSaved(db, s.uid, true);
            continue;
        }
        if (bundle.focusSenderOpenUids && !writersOwn.contains(s.uid)) {
            continue;
        }
        QCoro::Task<> settled = settleFocusSession(&db, s, false, focusRecordedEnd(s));
        co_await std::move(settled);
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
    MergeResult applied = result;
    QCoro::Task<bool> applying = applyMerge(db, taskList, std::move(result), bundle);
    co_await std::move(applying);
    QCoro::Task<> takingOver = takeOverImportedRuns(db, heldBefore, bundle);
    co_await std::move(takingOver);
    co_return applied;
}
