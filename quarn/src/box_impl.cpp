/*
 * Keeps an index of frames in memory in step with a file behind a storage backend. A change is
 * encoded first, then entered in the keystore as a transaction, then written; the result of the
 * write commits or cancels it. Reads are answered from the index. A successful write may start a
 * compaction, which backs off after failures. Pending callbacks hold a shared pointer to the box,
 * so it has to be owned by a shared_ptr, and closing clears m_open before the backend is told to
 * close.
 */
#include "quarn/box_impl.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/binary_writer_impl.h"
#include "quarn/quarn_impl.h"

#include <algorithm>

namespace quarn {

namespace {

QuarnError closedError()
{
    return QuarnError::quarn("Box has already been closed.");
}

}  // namespace

// Both conditions must hold, so small boxes are left alone. With 61 deleted, 400 entries give
// 0.1525 and compact, while 500 give 0.122 and do not. With no entries the quotient is infinite
// and passes.
bool defaultCompactionStrategy(int64_t entries, int64_t deletedEntries)
{
    return deletedEntries > 60 && double(deletedEntries) / double(entries) > 0.15;
}

BoxImpl::BoxImpl(QuarnImpl& quarn, std::string name, std::shared_ptr<StorageBackendVm> backend)
    : m_quarn(quarn), m_name(std::move(name)), m_backend(std::move(backend)), m_keystore(quarn.scheduler())
{
}

Status BoxImpl::checkOpen() const
{
    if (!m_open) {
        return closedError();
    }
    return okStatus();
}

Status BoxImpl::initialize()
{
    return m_backend->initialize(m_quarn, m_keystore);
}

void BoxImpl::rewriteIfRecovered()
{
    // A rewrite that fails (no room) leaves the file as it is, which opens the same way again.
    if (m_open && m_backend->needsRewrite()) {
        // Not compact(), which would return early when there are no deleted entries.
        rewrite();
    }
}

const StorageBackendVm::Recovery& BoxImpl::recovery() const
{
    return m_backend->recovery();
}

Future<Void> BoxImpl::put(Key key, Value value)
{
    std::vector<std::pair<Key, Value>> entries;
    entries.emplace_back(std::move(key), std::move(value));
    return putAll(std::move(entries));
}

// All entries travel as one batch: they are encoded together and commit or cancel together.
Future<Void> BoxImpl::putAll(std::vector<std::pair<Key, Value>> entries)
{
    std::vector<FramePtr> frames;
    frames.reserve(entries.size());
    for (auto& [key, value] : entries) {
        frames.push_back(std::make_shared<Frame>(Frame::put(std::move(key), std::move(value))));
    }
    return writeBatch(std::move(frames));
}

Future<Void> BoxImpl::deleteKey(Key key)
{
    return deleteAll({std::move(key)});
}

Future<Void> BoxImpl::deleteAll(std::vector<Key> keys)
{
    // Checked here as well as in writeBatch(), because the loop below already consults the index.
    if (!m_open) {
        return Future<Void>::ready(closedError());
    }
    std::vector<FramePtr> frames;
    for (auto& key : keys) {
        // A key the index does not hold gets no deletion record. If none is left, writeBatch()
        // receives an empty batch and succeeds at once.
        if (m_keystore.get(key)) {
            frames.push_back(std::make_shared<Frame>(Frame::deletion(std::move(key))));
        }
    }
    return writeBatch(std::move(frames));
}

// Encodes the entry into a temporary writer to find out whether it can be stored. Neither index
// nor file changes.
Status BoxImpl::check(const Key& key, const Value& value) const
{
    if (auto problem = key.check()) {
        return QuarnError(QuarnError::Kind::Quarn, QuarnError::Cause::KeyNotStorable, *problem);
    }
    try {
        BinaryWriterImpl writer(m_quarn);
        writer.writeKey(key);
        writer.write(value);
        // The 8 bytes are the length word and the checksum that writeFrame() would add.
        if (writer.size() > 0xFFFFFFFFu - 8) {
            return QuarnError::quarn("Cannot write a frame of more than 4294967295 bytes.");
        }
    } catch (const QuarnException& e) {
        return e.error();
    } catch (const std::bad_alloc&) {
        return QuarnError::quarn("Out of memory while writing the box.");
    }
    return okStatus();
}

// The order matters: everything that can be refused is refused before beginTransaction(), so such
// an error leaves index and file as they were. Later failures come from the backend and are undone
// by cancelTransaction().
Future<Void> BoxImpl::writeBatch(std::vector<FramePtr> frames)
{
    if (!m_open) {
        return Future<Void>::ready(closedError());
    }
    // A key the file cannot hold is refused before the index changes.
    for (const auto& frame : frames) {
        if (auto problem = frame->key.check()) {
            return Future<Void>::ready(QuarnError(QuarnError::Kind::Quarn, QuarnError::Cause::KeyNotStorable, *problem));
        }
    }
    if (frames.empty()) {
        return Future<Void>::ready(okStatus());
    }
    auto bytes = std::make_shared<std::string>();
    // One writer takes the whole batch, so a single value that cannot be encoded fails all of it,
    // with nothing sent to the backend.
    try {
        BinaryWriterImpl writer(m_quarn);
        for (const auto& frame : frames) {
            const size_t start = writer.size();
            const int replacedBefore = writer.replacedTexts();
            frame->length = int64_t(writer.writeFrame(*frame));
            if (writer.replacedTexts() != replacedBefore) {
                // Malformed UTF-8 was written with U+FFFD in its place: the index holds what the
                // file holds, so the value does not change at the next opening.
                const auto encoded = writer.toBytes().substr(start, size_t(*frame->length));
                BinaryReaderImpl reader(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), m_quarn);
                // Just the value is taken from the decoded frame, so the offset passed here has no
                // effect.
                if (auto decoded = reader.readFrame(-1)) {
                    frame->value = std::move(decoded->value);
                }
            }
        }
        bytes->assign(writer.toBytes());
    } catch (const QuarnException& e) {
        return Future<Void>::ready(e.error());
    } catch (const std::bad_alloc&) {
        return Future<Void>::ready(QuarnError::quarn("Out of memory while writing the box."));
    }
    // When the keystore opens no transaction, the encoded bytes are dropped and the caller gets
    // success.
    if (!m_keystore.beginTransaction(frames)) {
        return Future<Void>::ready(okStatus());
    }
    Future<Void> done;
    // Keeps the box alive until the backend answers, even if it is closed and unregistered
    // meanwhile.
    auto self = shared_from_this();
    // From here on the transaction is open, and the callback must end it on either path, by commit
    // or by cancel.
    m_backend->writeEncoded(std::move(frames), std::move(bytes)).then([self, done](const Status& written) {
        if (!written.ok()) {
            self->m_keystore.cancelTransaction();
            done.complete(written);
            return;
        }
        self->m_keystore.commitTransaction();
        // The batch is in the file whatever becomes of the compaction it may start: a rewrite
        // that fails (a full disk) leaves the old file whole, and is the box's own business.
        self->performCompactionIfNeeded().then([done](const Status&) { done.complete(okStatus()); });
    });
    return done;
}

Future<Void> BoxImpl::performCompactionIfNeeded()
{
    // A box closed while this write was pending has nothing left to compact.
    if (!m_open || !m_strategy(int64_t(m_keystore.length()), m_keystore.deletedEntries())) {
        return Future<Void>::ready(okStatus());
    }
    // After a failed rewrite the next try waits until more has died since: a disk that was full a
    // moment ago is not asked for a copy of the whole file after every put.
    if (m_keystore.deletedEntries() < m_compactionRetryAt) {
        return Future<Void>::ready(okStatus());
    }
    Future<Void> done;
    auto self = shared_from_this();
    compact().then([self, done](const Status& compacted) {
        if (!compacted.ok()) {
            // The first failure waits for kCompactionBackOff further deleted entries, the second
            // for twice that, the third for four times. The cap ends the doubling and keeps the
            // shift small.
            const int doublings = std::min(self->m_compactionFailures, kCompactionBackOffDoublings);
            ++self->m_compactionFailures;
            // Counted from the present number of deleted entries, not from zero: with 100 deleted
            // now and a wait of 50, the next try comes at 150.
            self->m_compactionRetryAt = self->m_keystore.deletedEntries() + (kCompactionBackOff << doublings);
        }
        done.complete(compacted);
    });
    return done;
}

Future<Void> BoxImpl::compact()
{
    if (!m_open) {
        return Future<Void>::ready(closedError());
    }
    // Without deleted entries a rewrite has nothing to drop. rewriteIfRecovered() avoids this
    // shortcut by calling rewrite() directly.
    if (m_keystore.deletedEntries() == 0) {
        return Future<Void>::ready(okStatus());
    }
    return rewrite();
}

Future<Void> BoxImpl::rewrite()
{
    Future<Void> done;
    auto self = shared_from_this();
    std::weak_ptr<BoxImpl> weak = self;
    // The frames are passed as a function and not as a list, which leaves the moment they are
    // collected to the backend.
    m_backend->compact([weak] {
        auto box = weak.lock();
        return box ? box->m_keystore.fileFrames() : std::vector<FramePtr>();
    }).then([self, done](const Status& compacted) {
        // On failure the counters stay, so the deleted entries still count towards the next
        // compaction.
        if (compacted.ok()) {
            self->m_keystore.resetDeletedEntries();
            self->endCompactionPutOff();
        }
        done.complete(compacted);
    });
    return done;
}

// Both fields go back together. A threshold left from before would hold up compaction although the
// deleted entries are counted afresh.
void BoxImpl::endCompactionPutOff()
{
    m_compactionFailures = 0;
    m_compactionRetryAt = 0;
}

// A closed box gives an error, while a missing key gives success with a null pointer, so callers
// have to test both.
Result<std::shared_ptr<const Value>> BoxImpl::get(const Key& key) const
{
    if (!m_open) {
        return closedError();
    }
    auto frame = m_keystore.get(key);
    return frame ? frame->value : std::shared_ptr<const Value>();
}

Result<Value> BoxImpl::get(const Key& key, Value defaultValue) const
{
    auto found = get(key);
    if (!found) {
        return found.error();
    }
    // Hands out a copy of the stored value, so the caller can change it without touching the
    // index.
    return found.value() ? *found.value() : std::move(defaultValue);
}

Result<bool> BoxImpl::containsKey(const Key& key) const
{
    if (!m_open) {
        return closedError();
    }
    return m_keystore.get(key) != nullptr;
}

// Follows the order of the index, as keys() does, so positions in the two lists match as long as
// the box does not change between the calls.
Result<std::vector<std::shared_ptr<const Value>>> BoxImpl::values() const
{
    if (!m_open) {
        return closedError();
    }
    std::vector<std::shared_ptr<const Value>> out;
    out.reserve(m_keystore.length());
    for (const auto& [key, frame] : m_keystore.index()) {
        out.push_back(frame->value);
    }
    return out;
}

Result<std::vector<Key>> BoxImpl::keys() const
{
    if (!m_open) {
        return closedError();
    }
    std::vector<Key> out;
    out.reserve(m_keystore.length());
    for (const auto& [key, frame] : m_keystore.index()) {
        out.push_back(key);
    }
    return out;
}

std::vector<std::pair<Key, std::shared_ptr<const Value>>> BoxImpl::toMap() const
{
    std::vector<std::pair<Key, std::shared_ptr<const Value>>> out;
    out.reserve(m_keystore.length());
    for (const auto& [key, frame] : m_keystore.index()) {
        out.emplace_back(key, frame->value);
    }
    return out;
}

Result<size_t> BoxImpl::length() const
{
    if (!m_open) {
        return closedError();
    }
    return m_keystore.length();
}

Result<bool> BoxImpl::isNotEmpty() const
{
    if (!m_open) {
        return closedError();
    }
    return m_keystore.length() > 0;
}

Future<int64_t> BoxImpl::clear()
{
    if (!m_open) {
        return Future<int64_t>::ready(closedError());
    }
    // The index empties now, so puts made while the cut waits in the queue land after it and stay.
    const auto removed = int64_t(m_keystore.clear());
    Future<int64_t> done;
    auto self = shared_from_this();
    // The callback carries the count taken at the time of the call, so puts made while the cut is
    // pending do not alter the result.
    m_backend->clear().then([self, done, removed](const Status& cut) {
        if (cut.ok()) {
            self->m_keystore.commitTransaction();
            // Without this, a wait set by an earlier failed rewrite would still apply to the
            // emptied box.
            self->endCompactionPutOff();
            done.complete(removed);
        } else {
            // The file still holds every record: the index shows them again.
            self->m_keystore.cancelTransaction();
            done.complete(cut.error());
        }
    });
    return done;
}

// A second call succeeds at once and does not wait for the backend to finish the first.
Future<Void> BoxImpl::close()
{
    if (!m_open) {
        return Future<Void>::ready(okStatus());
    }
    // Cleared first, so calls that arrive while the backend is still closing are refused, and a
    // pending write starts no compaction.
    m_open = false;
    m_keystore.close();
    auto self = shared_from_this(); // unregistering drops the store's reference
    m_quarn.unregisterBox(m_name);
    return m_backend->close();
}

// Also works on a box that is already closed: the index and the registration are then left alone,
// and just the backend is asked to delete.
Future<Void> BoxImpl::deleteFromDisk()
{
    // Taken before unregisterBox(), which may drop the last other reference while members are
    // still needed below.
    auto self = shared_from_this();
    if (m_open) {
        m_open = false;
        m_keystore.close();
        m_quarn.unregisterBox(m_name);
    }
    return m_backend->deleteFromDisk();
}

}  // namespace quarn
