#include "quarn/keystore.h"

#include <algorithm>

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

std::vector<FramePtr> Keystore::fileFrames() const
{
    if (m_pending.empty()) {
        return frames();
    }
    std::map<Key, FramePtr> inFile = m_index;
    std::set<Key> settled;
    // The oldest pending batch that touches a key knows what the file holds for it: the frame it
    // displaced, or nothing when the key is new.
    for (const auto& t : m_pending) {
        for (const auto& key : t.addedSet) {
            if (settled.insert(key).second) {
                auto displaced = t.deleted.find(key);
                if (displaced != t.deleted.end()) {
                    inFile[key] = displaced->second;
                } else {
                    inFile.erase(key);
                }
            }
        }
        for (const auto& [key, frame] : t.deleted) {
            if (settled.insert(key).second) {
                inFile[key] = frame;
            }
        }
    }
    std::vector<FramePtr> out;
    out.reserve(inFile.size());
    for (const auto& [key, frame] : inFile) {
        out.push_back(frame);
    }
    return out;
}

void Keystore::resetDeletedEntries()
{
    m_deletedEntries = 0;
    for (const auto& t : m_pending) {
        m_deletedEntries += t.replaced;
    }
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
    std::set<const Frame*> own;
    for (const auto& frame : frames) {
        if (!frame->deleted) {
            t.addedSet.insert(frame->key);
        }
        if (auto previous = insert(frame, true)) {
            ++t.replaced;
            // The first frame from outside the batch that it displaced is the one to restore; a
            // key the batch writes twice displaces its own first frame, which never was in the file
            // should the write fail.
            if (!own.count(previous.get())) {
                t.deleted.try_emplace(frame->key, std::move(previous));
            }
        }
        own.insert(frame.get());
    }
    if (t.addedSet.empty() && t.deleted.empty()) {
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
    // Nothing of the batch reached the file, so nothing it displaced became dead there.
    m_deletedEntries -= t.replaced;

    for (auto& [key, frame] : t.deleted) {
        bool handedOn = false;
        for (auto& later : m_pending) {
            if (later.deleted.count(key)) {
                // A later batch replaced this batch's frame: it now displaces the restored one,
                // and restores it should it fail as well.
                later.deleted[key] = frame;
                handedOn = true;
                break;
            }
            if (later.addedSet.count(key)) {
                // A later batch put the key back after this one removed it: its write now
                // displaces the restored frame.
                later.deleted[key] = frame;
                ++later.replaced;
                ++m_deletedEntries;
                handedOn = true;
                break;
            }
        }
        if (!handedOn) {
            m_index[key] = frame;
            publish(key, frame->value);
        }
    }

    for (const auto& key : t.addedSet) {
        const bool overrode = t.deleted.count(key) > 0;
        bool touchedLater = false;
        for (auto& later : m_pending) {
            if (later.deleted.count(key)) {
                if (!overrode) {
                    // The later batch replaced a value that never reached the file.
                    later.deleted.erase(key);
                    --later.replaced;
                    --m_deletedEntries;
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
    m_deletedEntries = std::max<int64_t>(0, m_deletedEntries);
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
        t.replaced = 0;
    }
    return removed;
}

void Keystore::close()
{
    m_closed = true;
    m_listeners.clear();
}

}  // namespace quarn
