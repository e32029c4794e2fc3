#pragma once

#include "mod/backup/item_merge.h"

#include <QMap>
#include <QString>

#include <functional>

class DataBundle;
class DatabaseHelper;

// The value of each setting (and of the whole course-id mapping) as last exchanged with another
// device: taken from it or found equal in a merge, or sent to it and taken there (a WebDAV push,
// a LAN push the peer says it took). Shared by the WebDAV and LAN sync, kept in the options box
// under "syncSettingsExchanged" as JSON text {name: value}.
//
// It decides a setting that a bundle carries without a stamp (a bundle of an older copy, or a
// setting its device has not changed since it began to keep stamps): taken while the setting
// here still holds what was last exchanged, held back while it holds a change made here since.
// A device that never exchanged settings takes the other's. Before this was kept per setting,
// one revision of all settings was kept ("syncSettingsRevision"): until the first exchange
// after that, a setting counts as unchanged while all of them are.
class SettingsExchange {
public:
    static constexpr const char* kKey = "syncSettingsExchanged";
    static constexpr const char* kLegacyKey = "syncSettingsRevision";

    SettingsExchange() = delete;

    // The settings and the mapping of these items, as they are exchanged.
    static QMap<QString, Json> valuesOf(const ItemMap& items);
    // Whether a setting (ItemMerge::kMapping for the mapping) holds here, in `local`, what was
    // last exchanged. `incoming` is the bundle judged (an older copy's secrets entered the
    // revision kept before).
    static std::function<bool(const QString&)> settled(DatabaseHelper& db, const ItemMap& local, const DataBundle& incoming);
    // Notes these values as exchanged (the others stay as they were).
    static void remember(DatabaseHelper& db, const QMap<QString, Json>& values);
};
