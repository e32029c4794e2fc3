#pragma once

#include "mod/backup/data_bundle.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class DatabaseHelper;

// Whether this device's settings and secrets changed since they last went out or came in.
//
// A sync merge that applies the other side's settings would undo a setting changed here that has
// not reached the other side yet. So each sync service remembers the revision of this device's
// "settings" and "secrets" as of its last successful push, or of its last merge that applied
// incoming ones; while the current revision differs, incoming settings are held back, and the
// local ones go out with the next push. A device that never synced adopts the other's.
//
// The WebDAV sync and the LAN sync share the one remembered value.
class SyncSettingsRevision {
public:
    static constexpr const char* kKey = "syncSettingsRevision";

    // The revision of the bundle's "settings" and "secrets".
    static QString of(const DataBundle& bundle);
    static std::optional<QString> remembered(DatabaseHelper& db);
    // Never fails: a failing write leaves the old value.
    static QCoro::Task<void> remember(DatabaseHelper& db, QString revision);
    // Hold incoming settings back while this device's differ from those last exchanged.
    static bool holdIncoming(DatabaseHelper& db, const DataBundle& local);
};
