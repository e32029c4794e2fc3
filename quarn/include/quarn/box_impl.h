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

    Future<Void> put(Key key, Value value);
    // One frame per entry, in the order given, written as one batch.
    Future<Void> putAll(std::vector<std::pair<Key, Value>> entries);
    Future<Void> deleteKey(Key key);
    // Deletion frames for the keys the box holds; keys it does not hold produce nothing.
    Future<Void> deleteAll(std::vector<Key> keys);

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
    Future<int64_t> clear();
    Future<Void> compact();
    Future<Void> close();
    Future<Void> deleteFromDisk();

    // Called once by the store when it opens the box: reads every frame of the file.
    Status initialize();
    Status checkOpen() const;

    void listen(Keystore::Listener listener) { m_keystore.listen(std::move(listener)); }
    int64_t deletedEntries() const { return m_keystore.deletedEntries(); }
    void setCompactionStrategy(CompactionStrategy strategy) { m_strategy = std::move(strategy); }
    const Keystore& keystore() const { return m_keystore; }

private:
    Future<Void> writeBatch(std::vector<FramePtr> frames);
    Future<Void> performCompactionIfNeeded();

    QuarnImpl& m_quarn;
    std::string m_name;
    std::shared_ptr<StorageBackendVm> m_backend;
    Keystore m_keystore;
    CompactionStrategy m_strategy = defaultCompactionStrategy;
    bool m_open = true;
};

}  // namespace quarn
