#pragma once

#include "services/refresh_coordination_log.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// A file-system failure of the lock files or the lease: the folder cannot be made, a file cannot
// be created, read, written, touched or deleted. Callers tell these apart from every other
// failure, which always passes on.
class RefreshLockFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The state that every running instance of the program shares, as small files in one folder:
// one lock file per account, naming the refresh run that holds it, and one foreground lease
// file, saying that a program window is in the foreground.
//
// Mutual exclusion rests on exclusive creation of the lock file; a holder proves ownership by
// its refresh id, a lease owner by its owner id, and nothing is deleted unless its content is
// still what was read just before. The modification time is the only sign of life other
// processes read: the holder advances it every few seconds, and a lock unchanged for more than
// 30 s is taken to be abandoned.
//
// The file work is quick local I/O and runs synchronously on the calling thread; only the wait
// between two attempts is a real pause.
class RefreshCoordinationStore {
public:
    static constexpr std::chrono::seconds staleAfter{30};
    static constexpr std::chrono::seconds leaseLifetime{30};
    static constexpr std::chrono::seconds heartbeatInterval{5};
    static constexpr std::chrono::milliseconds waitStep{100};

    // The folder "velkaro_refresh_locks" of the per-user temporary folder.
    RefreshCoordinationStore();
    // A store over another folder (tests, and helper processes that share a test's folder).
    explicit RefreshCoordinationStore(QString lockFolder);

    // The per-user folder, made and checked; RefreshLockFileError when it is refused.
    static QString defaultLockFolder();

    // The folder this store works in (for the default store made and checked on each call, and
    // so RefreshLockFileError when it is refused).
    QString folder() const;
    // Process id and the microseconds since the epoch at the store's creation, joined by "-".
    QString ownerId() const { return m_ownerId; }

    // "scholar-" + the first 16 characters of the account key + ".lock"; the file is not touched.
    QString lockFile(const QString& accountKey) const;
    // "foreground.lease"; the file is not touched.
    QString foregroundLeaseFile() const;

    // The lock file when it was taken; none when another holder has it (an abandoned lock is
    // removed on the way, and the next attempt can take it). Only "the file already exists"
    // counts as held: any other failure to create the file, and a failure to make the folder or
    // write the content, throws RefreshLockFileError.
    std::optional<QString> tryAcquire(const QString& accountKey, RefreshOrigin origin, const QString& refreshId);
    // Advances the lock's modification time when the lock names this refresh id. Never throws
    // for file-system failures or a malformed lock.
    void renewIfOwned(const QString& lockFile, const QString& refreshId);
    // Deletes the lock when it names this refresh id and has not changed since it was read.
    // Never throws for file-system failures or a malformed lock.
    void releaseIfOwned(const QString& lockFile, const QString& refreshId);

    // Whether some window set the lease within the last 30 s (a time in the future counts too).
    // A lease older than that is deleted by the reader.
    bool hasActiveForeground();
    // Writes the lease (true), or drops it when this store set it (false). Writing failures and a
    // folder that cannot be made throw RefreshLockFileError.
    void setForegroundActive(bool active);

    // The pause between two attempts to take a lock.
    QCoro::Task<void> wait();

private:
    void makeFolder();
    void removeIfStale(const QString& lockFile);

    QString m_lockFolder;  // empty: the per-user folder
    QString m_ownerId;
};
