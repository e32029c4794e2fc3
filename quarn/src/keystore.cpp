#include "quarn/keystore.h"

namespace quarn {

bool BoxEvent::operator==(const BoxEvent& other) const
{
    if (!(key == other.key)) {
        return false;
    }
    if (!value || !other.value) {
        return !value && !other.value;
    }
    return *value == *other.value;
}

std::vector<FramePtr> Keystore::frames() const
{
    std::vector<FramePtr> out;
    out.reserve(m_index.size());
    for (const auto& [key, frame] : m_index) {
        out.push_back(frame);
    }
    return out;
}

FramePtr Keystore::get(const Key& key) const
{
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : it->second;
}

void Keystore::publish(const Key& key, std::shared_ptr<const Value> value)
{
    if (m_closed || m_listeners.empty()) {
        return;
    }
    BoxEvent event{key, std::move(value)};
    auto listeners = m_listeners;
    m_scheduler.post([listeners, event] {
        for (const auto& l : listeners) {
            l(event);
        }
    });
}

FramePtr Keystore::insert(FramePtr frame, bool notify)
{
    FramePtr previous;
    if (frame->deleted) {
        auto it = m_index.find(frame->key);
        if (it != m_index.end()) {
            previous = std::move(it->second);
            m_index.erase(it);
        }
    } else {
        auto [it, inserted] = m_index.try_emplace(frame->key, frame);
        if (!inserted) {
            previous = std::move(it->second);
            it->second = frame;
        }
    }
    if (previous) {
        ++m_deletedEntries;
    }
    if (notify && (!frame->deleted || previous)) {
        publish(frame->key, frame->value);
    }
    return previous;
}

bool Keystore::beginTransaction(const std::vector<FramePtr>& frames)
{
    KeyTransaction t;
    for (const auto& frame : frames) {
        if (!frame->deleted) {
            t.added.push_back(frame->key);
            t.addedSet.insert(frame->key);
        }
        if (auto previous = insert(frame, true)) {
            // The first frame the batch displaced is the one to restore.
            t.deleted.try_emplace(frame->key, std::move(previous));
        }
    }
    if (t.added.empty() && t.deleted.empty()) {
        return false;
    }
    m_pending.push_back(std::move(t));
    return true;
}

void Keystore::commitTransaction()
{
    if (!m_pending.empty()) {
        m_pending.pop_front();
    }
}

void Keystore::cancelTransaction()
{
    if (m_pending.empty()) {
        return;
    }
    KeyTransaction t = std::move(m_pending.front());
    m_pending.pop_front();

    for (auto& [key, frame] : t.deleted) {
        bool handedOn = false;
        for (auto& later : m_pending) {
            if (later.deleted.count(key) || later.addedSet.count(key)) {
                // A later batch touched the key too: it restores this frame should it fail as well.
                later.deleted[key] = frame;
                handedOn = true;
                break;
            }
        }
        if (!handedOn) {
            m_index[key] = frame;
            publish(key, frame->value);
        }
    }

    for (const auto& key : t.added) {
        const bool overrode = t.deleted.count(key) > 0;
        bool touchedLater = false;
        for (auto& later : m_pending) {
            if (later.deleted.count(key)) {
                if (!overrode) {
                    // The later batch replaced a value that never reached the file.
                    later.deleted.erase(key);
                }
                touchedLater = true;
                break;
            }
            if (later.addedSet.count(key)) {
                touchedLater = true;
                break;
            }
        }
        if (!touchedLater && !overrode) {
            if (m_index.erase(key) > 0) {
                publish(key, nullptr);
            }
        }
    }
}

size_t Keystore::clear()
{
    const size_t removed = m_index.size();
    auto former = std::move(m_index);
    m_index.clear();
    for (const auto& [key, frame] : former) {
        publish(key, nullptr);
    }
    m_deletedEntries = 0;
    for (auto& t : m_pending) {
        t.deleted.clear();
    }
    return removed;
}

void Keystore::close()
{
    m_closed = true;
    m_listeners.clear();
}

}  // namespace quarn
