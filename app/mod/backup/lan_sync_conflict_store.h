#pragma once

#include "mod/backup/lan_sync_conflict.h"

#include <QCoroTask>
#include <QList>

class DatabaseHelper;

// The conflict records of the gateway registered as "db": one JSON text, a list of record
// objects, under the option "lanSyncConflicts". A stored list (not text) is read too.
class LanSyncConflictStore {
public:
    static constexpr const char* kOptionKey = "lanSyncConflicts";

    // Stored order; empty on any failure or without a registered gateway.
    static QList<LanSyncConflict> load();
    static QList<LanSyncConflict> load(DatabaseHelper& db);
    // Replaces the stored list; failures are ignored.
    static QCoro::Task<> save(QList<LanSyncConflict> records);
    static QCoro::Task<> save(DatabaseHelper& db, QList<LanSyncConflict> records);
};
