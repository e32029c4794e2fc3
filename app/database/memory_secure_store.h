#pragma once

#include "database/secure_store.h"

#include <QMap>
#include <QSet>

#include <coroutine>
#include <vector>

// A secure store held in memory, for tests and for runs without a keyring. It can be told to fail
// or to stop answering, so that callers' time-outs and failure paths can be exercised.
class MemorySecureStore final : public SecureStore {
public:
    enum class Behaviour {
        Normal,
        Fail,   // every operation throws SecureStoreError
        Hang,   // every operation waits forever (until release())
    };

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<Entries> readAll() override;

    // How every operation behaves; setWriteBehaviour overrides it for writes and removals.
    void setBehaviour(Behaviour b) { m_behaviour = b; }
    Behaviour behaviour() const { return m_behaviour; }
    void setWriteBehaviour(std::optional<Behaviour> b) { m_writeBehaviour = b; }
    // Writes (not removals) of one key fail, or removals of it: a store that breaks between two
    // steps of a caller.
    void failWritesOf(const QString& key) { m_failingWrites.insert(key); }
    void failRemovalsOf(const QString& key) { m_failingRemovals.insert(key); }

    // Direct access for set-up and checks, bypassing the behaviour.
    void set(const QString& key, const QString& value) { m_entries.insert(key, value); }
    std::optional<QString> peek(const QString& key) const;
    bool contains(const QString& key) const { return m_entries.contains(key); }
    const QMap<QString, QString>& entries() const { return m_entries; }

    // Counts of operations started, by kind.
    int reads() const { return m_reads; }
    int writes() const { return m_writes; }
    int removes() const { return m_removes; }

    // Lets every hung operation go on: they then fail, or with answer() carry on as a store that
    // was slow to answer (a person answering the keyring's prompt).
    void release();
    void answer();
    int hungCount() const { return int(m_hung.size()); }

private:
    struct HangAwaiter {
        MemorySecureStore* store;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { store->m_hung.push_back(h); }
        void await_resume() const noexcept {}
    };
    QCoro::Task<> gate(Behaviour b);

    Behaviour m_behaviour = Behaviour::Normal;
    std::optional<Behaviour> m_writeBehaviour;
    QMap<QString, QString> m_entries;
    QSet<QString> m_failingWrites;
    QSet<QString> m_failingRemovals;
    std::vector<std::coroutine_handle<>> m_hung;
    bool m_answering = false;
    int m_reads = 0;
    int m_writes = 0;
    int m_removes = 0;
};
