#pragma once

#include "database/secure_store.h"

#include <QString>
#include <QStringList>

// The platform's keyring (Secret Service on Linux, Credential Store on Windows) through
// qtkeychain, under one service name. Never falls back to clear-text files.
//
// A keyring cannot list its entries, so the names of the keys this program has written are kept
// in a small registry file (key names only, no values); readAll reads those keys. A key found
// absent on reading is dropped from the registry.
class KeychainSecureStore final : public SecureStore {
public:
    // `registryPath`: the file of key names; empty picks "secure_store_keys.json" in the
    // program's data folder.
    explicit KeychainSecureStore(QString service = QStringLiteral("Miravet"), QString registryPath = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<Entries> readAll() override;

    // The keys the registry names, in the order they were first written.
    QStringList knownKeys();

private:
    void loadRegistry();
    void remember(const QString& key);
    void forget(const QString& key);
    void saveRegistry();

    QString m_service;
    QString m_registryPath;
    QStringList m_keys;
    bool m_loaded = false;
};
