#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The secrets a data bundle from an older copy may carry between the student's devices: the AI
// key, the map key and the WebDAV address, user name and password. Never the account password.
// This program sends none; one received only fills a value this device lacks.
class SyncSecrets {
public:
    // Pairs in order; a key appears at most once in what filter gives.
    using Map = QList<std::pair<QString, QString>>;

    // "ai.apiKey", "nav.amapKey", "sync.webdav.url", "sync.webdav.username", "sync.webdav.password".
    static const QStringList& keys();
    static bool isSyncSecretKey(const QString& key) { return keys().contains(key); }

    // The entries of `input`, in its order, whose key is a sync-secret key and whose value is not
    // empty. A key given twice keeps its last value in the place of its first.
    static Map filter(const Map& input);
};
