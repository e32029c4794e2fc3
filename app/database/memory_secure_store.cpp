/*
 * Each coroutine operation is counted, then passes through gate, which lets it go on, throws or
 * parks it before the map is touched. Failed and hung operations therefore count too, and a failed
 * one changes nothing.
 */
#include "database/memory_secure_store.h"

QCoro::Task<> MemorySecureStore::gate(Behaviour b)
{
    if (b == Behaviour::Hang) {
        co_await HangAwaiter{this};
        if (!m_answering) {
            throw SecureStoreError("secure store released after hanging");
        }
        co_return;
    }
    if (b == Behaviour::Fail) {
        throw SecureStoreError("secure store unavailable");
    }
}

std::optional<QString> MemorySecureStore::peek(const QString& key) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    return *it;
}

void MemorySecureStore::answer()
{
    // release resumes the parked operations before it returns, so each gate still sees the flag
    // set.
    m_answering = true;
    release();
    m_answering = false;
}

void MemorySecureStore::release()
{
    // Emptied before resuming, because a resumed caller may hang again and append to m_hung during
    // the loop.
    auto hung = std::move(m_hung);
    m_hung.clear();
    for (auto h : hung) {
        h.resume();
    }
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    ++m_reads;
    co_await gate(m_behaviour);
    co_return peek(key);
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    ++m_writes;
    // A key marked as failing throws even under Hang; otherwise the write behaviour, if set,
    // overrides the general one.
    const Behaviour behaviour = m_failingWrites.contains(key) ? Behaviour::Fail : m_writeBehaviour.value_or(m_behaviour);
    co_await gate(behaviour);
    m_entries.insert(key, value);
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    ++m_removes;
    const Behaviour behaviour = m_failingRemovals.contains(key) ? Behaviour::Fail : m_writeBehaviour.value_or(m_behaviour);
    co_await gate(behaviour);
    m_entries.remove(key);
}

QCoro::Task<SecureStore::Entries> MemorySecureStore::readAll()
{
    ++m_reads;
    co_await gate(m_behaviour);
    Entries out;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        out.append({it.key(), it.value()});
    }
    co_return out;
}
