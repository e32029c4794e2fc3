/*
 * Keeps key and value pairs in a list that is searched from the front. Both kinds of write pass
 * startWrite before they touch the list, so a refused write is counted but changes nothing.
 */
#include "mod/memory_key_value_box.h"

#include <algorithm>

namespace {

template <class List>
auto findKey(List& entries, const QString& key)
{
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
}

}  // namespace

std::shared_ptr<const quarn::Value> MemoryKeyValueBox::get(const QString& key) const
{
    const auto it = findKey(m_entries, key);
    return it == m_entries.end() ? nullptr : it->second;
}

void MemoryKeyValueBox::startWrite()
{
    ++m_writes;
    if (m_failNext) {
        // Cleared before the throw, so one failNextWrite refuses one write and the next goes
        // through.
        m_failNext = false;
        throw WriteFailed("write refused");
    }
}

QCoro::Task<> MemoryKeyValueBox::put(const QString& key, quarn::Value value)
{
    startWrite();
    // A fresh object for each put: a pointer handed out by an earlier get keeps the old value.
    auto stored = std::make_shared<const quarn::Value>(std::move(value));
    const auto it = findKey(m_entries, key);
    if (it == m_entries.end()) {
        m_entries.append({key, std::move(stored)});
    } else {
        // Replaced in place, so the key keeps its position in keys().
        it->second = std::move(stored);
    }
    co_return;
}

QCoro::Task<> MemoryKeyValueBox::remove(const QString& key)
{
    startWrite();
    const auto it = findKey(m_entries, key);
    if (it != m_entries.end()) {
        m_entries.erase(it);
    }
    co_return;
}

bool MemoryKeyValueBox::contains(const QString& key) const
{
    return get(key) != nullptr;
}

QList<QString> MemoryKeyValueBox::keys() const
{
    QList<QString> out;
    for (const auto& e : m_entries) {
        out.append(e.first);
    }
    return out;
}
