#pragma once

#include "mod/backup/data_bundle.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

struct IncomingMergeOptions {
    // Leave the bundle's settings and secrets alone this time (the sync services decide when).
    bool holdSettings = false;
    // Asked, when given, at the moment the merge decides what to write (it may first wait for its
    // turn behind another merge): true holds the settings back as well.
    std::function<bool()> holdSettingsNow;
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
    // The bundle's settings would have been applied but were held back (as last decided).
    bool settingsHeld = false;

    // {"ok": true, "summary", "device", "conflicts"}: the answer the local-network server sends.
    Json toMap() const;
};

// The one entry for bundles from the WebDAV folder and from peers on the local network: waits
// for its turn in the merge queue; decides on a first merge whether anything would change (and
// stops there when nothing would); writes the before-import backup of the state it is about to
// replace; merges again on the list as it is then and applies the result at once (sessions
// deleted on either side stay deleted); keeps conflict records for locally edited tasks the
// bundle replaced; and runs the task upkeep. Uses the gateway "db" and the list "taskList" (a
// missing one throws Locator::NotFound). Failures after the backup reach the caller; what was
// stored before them stays.
//
// localExportedAt: when this device last sent its own bundle to the sender (the local-network
// server passes it); settings and secrets are applied only from a bundle made after it.
QCoro::Task<IncomingMerge> mergeIncomingBundle(DataBundle bundle,
                                               std::optional<DateTime> localExportedAt = std::nullopt,
                                               IncomingMergeOptions options = {});
