#pragma once

#include "quarn/frame.h"
#include "quarn/frame_helper.h"
#include "quarn/future.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace quarn {

// One change as listeners see it: a key and its new value (none for a deletion).
struct BoxEvent {
    Key key;
    std::shared_ptr<const Value> value;
    bool operator==(const BoxEvent& other) const;
};

// A box's key index: the current frame of every key, in key order (integer keys before text
// keys), plus the queue of batches whose file write has not finished yet, so that a failed write
// can be taken back out of the index even while later batches are still pending.
class Keystore : public FrameSink {
public:
    using Listener = std::function<void(const BoxEvent&)>;

    explicit Keystore(Scheduler& scheduler) : m_scheduler(scheduler) {}

    size_t length() const { return m_index.size(); }
    // The live frames in key order.
    std::vector<FramePtr> frames() const;
    // In key order, the frame of every key as the data file holds it once every write queued so
    // far has run: for a key a pending batch changed, the frame that batch displaced (none when
    // the key is new to the file). What a compaction must copy: a pending batch whose write fails
    // later puts that frame back into the index, so it has to be in the rewritten file.
    std::vector<FramePtr> fileFrames() const;
    // The key's current frame, or nullptr.
    FramePtr get(const Key& key) const;
    const std::map<Key, FramePtr>& index() const { return m_index; }

    // Applies one frame; returns the frame it replaced or removed, or nullptr.
    FramePtr insert(FramePtr frame, bool notify = true);
    void insertFromFile(FramePtr frame) override { insert(std::move(frame), false); }

    // Applies a batch and queues its transaction; false when it neither wrote nor removed anything.
    bool beginTransaction(const std::vector<FramePtr>& frames);
    void commitTransaction();
    // Takes back the oldest pending batch (its write failed), and the replacements it counted:
    // the frames it displaced were never made dead in the file.
    void cancelTransaction();
    size_t pendingTransactions() const { return m_pending.size(); }

    // Empties the index (events for every former key, in key order), sets the deleted-entry count
    // to 0 and forgets what pending batches would restore, so a failing write queued before the
    // clear cannot bring back a value from before it. Returns the number of entries removed.
    size_t clear();

    // The frames in the data file that a later frame replaced or removed, counting the batches
    // still pending as written.
    int64_t deletedEntries() const { return m_deletedEntries; }
    // After a compaction: the rewritten file holds no dead frame, but the batches still pending
    // will make the frames they displaced dead when they are written.
    void resetDeletedEntries();

    // Events are delivered later, through the scheduler.
    void listen(Listener listener) { m_listeners.push_back(std::move(listener)); }
    void close();

private:
    struct KeyTransaction {
        std::set<Key> addedSet;
        std::map<Key, FramePtr> deleted;
        // What the batch added to the deleted-entry count.
        int64_t replaced = 0;
    };

    void publish(const Key& key, std::shared_ptr<const Value> value);

    Scheduler& m_scheduler;
    std::map<Key, FramePtr> m_index;
    std::deque<KeyTransaction> m_pending;
    int64_t m_deletedEntries = 0;
    std::vector<Listener> m_listeners;
    bool m_closed = false;
};

}  // namespace quarn
