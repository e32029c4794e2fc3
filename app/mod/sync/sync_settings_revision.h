#pragma once

#include "mod/backup/data_bundle.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class DatabaseHelper;

// Whether this device's settings changed since they last went out or came in.
//
// A sync merge that applies the other side's settings would undo a setting changed here that has
// not reached the other side yet. So each sync service remembers the revision of this device's
// "settings" as of its last successful push, or of its last merge that applied incoming ones;
// while the current revision differs, incoming settings are held back, and the local ones go out
// with the next push. A device that never synced adopts the other's.
//
// Secrets are not part of the revision: this device sends none, and one that arrives from an
// older copy only fills a value this device lacks, so it can neither undo a change made here nor
// be told apart from "changed here". Counting them held an older peer's every later setting back
// until this device pushed.
//
// The WebDAV sync and the LAN sync share the one remembered value.
class SyncSettingsRevision {
public:
    static constexpr const char* kKey = "syncSettingsRevision";

    // The revision of the bundle's "settings".
    static QString of(const DataBundle& bundle);
    static std::optional<QString> remembered(DatabaseHelper& db);
    // Never fails: a failing write leaves the old value.
    static QCoro::Task<void> remember(DatabaseHelper& db, QString revision);
    // Hold incoming settings back while this device's differ from those last exchanged.
    //
    // Copies before this one remembered the settings together with the secrets of the bundle
    // exchanged. Such a value still counts as unchanged when this device's settings match it with
    // no secrets (the last exchange was a push, or a bundle without secrets) or with the secrets
    // of `incoming` (a pull from an older copy, whose secrets rarely change): the first exchange
    // after an update does not hold the peer's settings back for that alone.
    static bool holdIncoming(DatabaseHelper& db, const DataBundle& local, const DataBundle* incoming = nullptr);

    // The revision a copy before this one remembered for these settings and secrets.
    static QString withSecrets(const DataBundle& settings, const SyncSecrets::Map& secrets);
};
