#pragma once

#include "quarn/future.h"
#include "quarn/keystore.h"
#include "quarn/storage_backend_vm.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class QuarnImpl;

// Whether a box should rewrite its file: more than 60 entries replaced or removed since the last
// compaction, and more of them than 15 % of the live entries.
bool defaultCompactionStrategy(int64_t entries, int64_t deletedEntries);

// A named, persistent map from keys to values. Every value lives in memory; every change is
// visible at once, appended to the box's file in call order, and taken back out of the index when
// its write fails. A batch is encoded before the index changes: a value the file cannot hold (no
// adapter, nested too deep) is refused with nothing changed and no event sent.
class BoxImpl : public std::enable_shared_from_this<BoxImpl> {
public:
    using CompactionStrategy = std::function<bool(int64_t entries, int64_t deletedEntries)>;

    BoxImpl(QuarnImpl& quarn, std::string name, std::shared_ptr<StorageBackendVm> backend);

    const std::string& name() const { return m_name; }
    bool isOpen() const { return m_open; }
    bool lazy() const { return false; }
    const std::string& path() const { return m_backend->path(); }

    // Each write completes once its batch is appended (and once a compaction that the append
    // made due has ended), and fails exactly when the batch did not reach the file.
    Future<Void> put(Key key, Value value);
    // One frame per entry, in the order given, written as one batch.
    Future<Void> putAll(std::vector<std::pair<Key, Value>> entries);
    Future<Void> deleteKey(Key key);
    // Deletion frames for the keys the box holds; keys it does not hold produce nothing.
    Future<Void> deleteAll(std::vector<Key> keys);

    // Why a put of `value` under `key` would be refused for what it holds (a key the file cannot
    // hold, a value no adapter writes, one nested too deep or beyond what a reader takes), or ok:
    // the put's own encoding, into a buffer that is dropped. Changes nothing.
    Status check(const Key& key, const Value& value) const;

    // The key's value; nullptr when the box does not hold the key (a stored null is a Value).
    Result<std::shared_ptr<const Value>> get(const Key& key) const;
    Result<Value> get(const Key& key, Value defaultValue) const;
    Result<bool> containsKey(const Key& key) const;
    Result<std::vector<std::shared_ptr<const Value>>> values() const;
    Result<std::vector<Key>> keys() const;
    // Every key and value in key order; answers even when the box is closed.
    std::vector<std::pair<Key, std::shared_ptr<const Value>>> toMap() const;
    Result<size_t> length() const;
    Result<bool> isNotEmpty() const;

    // Empties the index at once and the file in call order; answers the number of entries removed.
    // When the file cannot be emptied (a read-only disk), the index shows again what it holds.
    Future<int64_t> clear();
    // Rewrites the file now (whatever an earlier failed automatic compaction put off) and reports
    // its own failure.
    Future<Void> compact();
    Future<Void> close();
    Future<Void> deleteFromDisk();

    // Called once by the store when it opens the box: reads every frame of the file. Touches
    // nothing but this box and its files, so it may run on another thread (Offloader).
    Status initialize();
    // Called by the store once the opened box is its own, on the store's thread: a file whose
    // intact frames were found behind damaged bytes is rewritten without those bytes (a side file
    // keeps them), so that the next opening reads it whole.
    void rewriteIfRecovered();
    // What the opening found behind the last whole frame of the file (damage, frames taken in
    // from behind it, the side file that keeps the damaged bytes).
    const StorageBackendVm::Recovery& recovery() const;
    Status checkOpen() const;

    void listen(Keystore::Listener listener) { m_keystore.listen(std::move(listener)); }
    int64_t deletedEntries() const { return m_keystore.deletedEntries(); }
    void setCompactionStrategy(CompactionStrategy strategy) { m_strategy = std::move(strategy); }
    const Keystore& keystore() const { return m_keystore; }

private:
    // How many more entries must die after a failed automatic compaction before the next try; it
    // doubles with every further failure in a row, up to 16 times as many.
    static constexpr int64_t kCompactionBackOff = 61;
    static constexpr int kCompactionBackOffDoublings = 4;

    Future<Void> writeBatch(std::vector<FramePtr> frames);
    // Rewrites the file with the frames of the live keys.
    Future<Void> rewrite();
    // Never fails the write that asked for it: a failed compaction only puts off the next one.
    Future<Void> performCompactionIfNeeded();
    // A file rewritten or emptied holds nothing dead: the next compaction is due as usual.
    void endCompactionPutOff();

    QuarnImpl& m_quarn;
    std::string m_name;
    std::shared_ptr<StorageBackendVm> m_backend;
    Keystore m_keystore;
    CompactionStrategy m_strategy = defaultCompactionStrategy;
    bool m_open = true;
    // The automatic compaction waits until the deleted-entry count reaches this again.
    int64_t m_compactionRetryAt = 0;
    int m_compactionFailures = 0;
};

}  // namespace quarn
