#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// The platform's secure key-value store of texts: every credential and key of the program lives
// here, never in a box. Operations complete later and may never complete at all (a keyring that
// does not answer), so callers bound their waits (see bounded_wait.h).
//
// Failures are thrown as SecureStoreError; an absent key is not a failure.
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
public:
    using Entries = QList<std::pair<QString, QString>>;

    virtual ~SecureStore() = default;

    // The text stored under the key, or none when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores the text, replacing what the key held.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the key; removing an absent key succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
    // Every entry the store holds for this program.
    virtual QCoro::Task<Entries> readAll() = 0;

    // The student starts a sign-in or logs out: a store that stopped asking the platform's
    // keyring after it refused (KeyringGuard) may ask it again. Nothing to do for the others.
    virtual void askAgain() {}
    // Whether the value last written under the key is kept in memory for this run only, since
    // the keyring refused it.
    virtual bool keptForThisRunOnly(const QString& key) const
    {
        Q_UNUSED(key);
        return false;
    }
};
