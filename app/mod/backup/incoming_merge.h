#pragma once

#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "model/shared_values.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

class DatabaseHelper;

struct IncomingMergeOptions {
    // A backup file the student imports, rather than a bundle of a sync: the before-import
    // backup must be written or nothing is, the merge runs even when it changes nothing, the
    // open runs it brings are sorted out (DataBackup::importBundle), no conflict record is kept,
    // the task upkeep is the caller's, and settings and list items without a stamp are judged by
    // the bundle's time instead of by what was last exchanged.
    bool import = false;
};

// What a merge of a received bundle did.
struct IncomingMerge {
    QString summary;
    // The sender's device id.
    QString device;
    // Locally edited tasks the bundle replaced (whether or not a record was kept for each).
    int conflicts = 0;
    // Whether the list or any store changed; a merge that changes nothing writes nothing.
    bool changed = false;
    // The settings and the course-id mapping as they stand here once the merge is written
    // (SettingsExchange::valuesOf): what the sender's settings now meet.
    QMap<QString, Json> settingsHere;
    // The merge result applied (for an import; a sync that changes nothing gives its first one).
    MergeResult result;

    // {"ok": true, "summary", "device", "conflicts"}: the answer the local-network server sends.
    Json toMap() const;
};

// The one path of every bundle that comes in: an imported backup file, a WebDAV pull, a LAN pull
// and a bundle pushed to this device's LAN server. It waits for its turn in the merge queue;
// notes the changes made here first (ChangeLedger), so that a setting or list item changed while
// the bundle was fetched or waited is judged as the change it is; decides on a first merge
// whether anything would change (and a sync stops there when nothing would); writes the
// before-import backup of the state it is about to replace; merges again on the list and the
// stores as they are then and applies the result at once (sessions deleted on either side stay
// deleted; every task, tombstone, focus record, setting, library tag, tag colour and mapping row
// by its own change stamps); keeps conflict records for locally edited tasks a sync replaced; and
// runs the task upkeep after a sync. Failures after the backup reach the caller; what was stored
// before them stays.
QCoro::Task<IncomingMerge> mergeBundleInto(DatabaseHelper& db, TaskList& list, DataBundle bundle,
                                           IncomingMergeOptions options = {});
// The same with the gateway "db" and the list "taskList" (a missing one throws
// Locator::NotFound).
QCoro::Task<IncomingMerge> mergeIncomingBundle(DataBundle bundle, IncomingMergeOptions options = {});
