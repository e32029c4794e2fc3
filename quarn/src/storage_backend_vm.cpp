#include "quarn/storage_backend_vm.h"

#include "quarn/binary_writer_impl.h"
#include "quarn/debug_print.h"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

constexpr size_t kInitialWriteBuffer = 4096;
constexpr size_t kCompactionChunk = 64000;

std::string parentOf(const std::string& path)
{
    const auto sep = path.find_last_of(std::string("/") + pathSeparator());
    if (sep == std::string::npos) {
        return ".";
    }
    return sep == 0 ? path.substr(0, 1) : path.substr(0, sep);
}

std::string fileNameOf(const std::string& path)
{
    const auto sep = path.find_last_of(std::string("/") + pathSeparator());
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

QuarnError unexpectedEof()
{
    return QuarnError::quarn("Could not compact box: Unexpected EOF.");
}

// Streams the old data file through a fixed buffer during a compaction; larger only for a frame
// that does not fit. Gaps of dead frames are passed over without reading them.
class BufferedFileReader {
public:
    BufferedFileReader(File& file, int64_t fileLength) : m_file(file), m_fileLength(fileLength), m_buffer(kCompactionChunk) {}

    size_t remaining() const { return m_valid - m_pos; }
    int64_t offset() const { return m_fileRead - int64_t(remaining()); }

    // Makes at least `count` bytes available if the file still has them; returns how many are.
    Result<size_t> loadBytes(size_t count)
    {
        const size_t rem = remaining();
        if (rem >= count) {
            return rem;
        }
        if (m_buffer.size() < count) {
            std::vector<uint8_t> bigger(count);
            std::memcpy(bigger.data(), m_buffer.data() + m_pos, rem);
            m_buffer.swap(bigger);
        } else {
            std::memmove(m_buffer.data(), m_buffer.data() + m_pos, rem);
        }
        m_pos = 0;
        auto read = m_file.readAt(m_fileRead, m_buffer.data() + rem, m_buffer.size() - rem);
        if (!read) {
            return read.error();
        }
        m_valid = rem + read.value();
        m_fileRead += int64_t(read.value());
        return m_valid;
    }

    // Moves `count` bytes forward, reading past the buffer only to find the file long enough.
    Status skip(int64_t count)
    {
        if (count <= int64_t(remaining())) {
            m_pos += size_t(count);
            return okStatus();
        }
        const int64_t beyond = count - int64_t(remaining());
        if (m_fileRead + beyond > m_fileLength) {
            return unexpectedEof();
        }
        m_pos = m_valid = 0;
        m_fileRead += beyond;
        return okStatus();
    }

    const uint8_t* viewBytes(size_t count)
    {
        const uint8_t* p = m_buffer.data() + m_pos;
        m_pos += count;
        return p;
    }

private:
    File& m_file;
    int64_t m_fileLength;
    std::vector<uint8_t> m_buffer;
    size_t m_valid = 0;
    size_t m_pos = 0;
    int64_t m_fileRead = 0;
};

// Collects copied frames and writes them in chunks of at least 64000 bytes.
class BufferedFileWriter {
public:
    explicit BufferedFileWriter(File& file) : m_file(file) { m_builder.reserve(kCompactionChunk * 2); }

    Status write(const uint8_t* bytes, size_t count)
    {
        m_builder.insert(m_builder.end(), bytes, bytes + count);
        if (m_builder.size() >= kCompactionChunk) {
            return flush();
        }
        return okStatus();
    }

    Status flush()
    {
        if (m_builder.empty()) {
            return okStatus();
        }
        auto status = m_file.writeAt(m_written, m_builder.data(), m_builder.size());
        if (!status) {
            return status;
        }
        m_written += int64_t(m_builder.size());
        m_builder.clear();
        return okStatus();
    }

    int64_t written() const { return m_written; }

private:
    File& m_file;
    std::vector<uint8_t> m_builder;
    int64_t m_written = 0;
};

}  // namespace

StorageBackendVm::StorageBackendVm(FileSystem& fs, Scheduler& scheduler, std::string dataPath, std::string lockPath)
    : m_fs(fs), m_scheduler(scheduler), m_dataPath(std::move(dataPath)), m_lockPath(std::move(lockPath))
{
}

StorageBackendVm::~StorageBackendVm() = default;

std::string StorageBackendVm::compactionPath() const
{
    std::string base = m_dataPath;
    const std::string ending = ".quarn";
    if (base.size() >= ending.size() && base.compare(base.size() - ending.size(), ending.size(), ending) == 0) {
        base.resize(base.size() - ending.size());
    }
    return base + ".quarnc";
}

Status StorageBackendVm::open()
{
    auto file = m_fs.open(m_dataPath, FileSystem::OpenMode::ReadWrite);
    if (!file) {
        return file.error();
    }
    auto length = file.value()->length();
    if (!length) {
        return length.error();
    }
    m_data = std::move(file.value());
    m_writeOffset = length.value();
    return okStatus();
}

Status StorageBackendVm::dataFile()
{
    if (m_data) {
        return okStatus();
    }
    if (m_closed || !m_registry) {
        return QuarnError::quarn("Box has already been closed.");
    }
    // The data file could not be opened again behind a compaction (under Windows' rules every
    // handle closes for the rename): open it now. Bytes behind the last whole frame stay marked.
    const int64_t offset = m_writeOffset;
    auto opened = open();
    if (!opened) {
        return opened;
    }
    if (m_writeOffset > offset) {
        m_tailDirty = true;
    }
    m_writeOffset = std::min(m_writeOffset, offset);
    return okStatus();
}

Status StorageBackendVm::lock()
{
    if (m_lockHeld) {
        return okStatus();
    }
    // A holder that closes deletes the lock file while it still holds the lock. Whoever locked that
    // file in the meantime holds a lock on a name that no longer leads to it: check the path still
    // names the locked file, and lock anew when it does not.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Never emptied on opening: the file may be another process's held lock.
        auto file = m_fs.open(m_lockPath, FileSystem::OpenMode::ReadWrite);
        if (!file) {
            return file.error();
        }
        auto handle = std::move(file.value());
        auto locked = handle->tryLock();
        if (!locked) {
            handle->close();
            return locked;
        }
        auto lockedId = handle->id();
        auto pathId = m_fs.fileId(m_lockPath);
        if (lockedId && pathId && lockedId.value() == pathId.value()) {
            m_lock = std::move(handle);
            m_lockHeld = true;
            return okStatus();
        }
        handle->close();
    }
    return QuarnError(QuarnError::Kind::Locked, "lock failed, path = '" + m_lockPath + "' (the lock file keeps changing)");
}

Status StorageBackendVm::initialize(const TypeRegistry& registry, FrameSink& sink)
{
    if (m_registry) {
        return QuarnError::quarn("The backend has already been initialized.");
    }
    if (!m_data) {
        return QuarnError::quarn("Box has already been closed.");
    }
    m_registry = &registry;
    auto locked = lock();
    if (!locked) {
        return locked;
    }
    auto mapped = m_data->mapAll();
    if (!mapped) {
        return mapped.error();
    }
    std::unique_ptr<MappedRegion> view = std::move(mapped.value());
    const uint8_t* bytes = view->data();
    const size_t got = view->size();
    int64_t damagedAt = -1;
    try {
        damagedAt = FrameHelper::framesFromBytes(bytes, got, sink, registry);
    } catch (const QuarnException& e) {
        return e.error();
    } catch (const std::bad_alloc&) {
        return QuarnError::quarn("Out of memory while reading the box.");
    }
    if (damagedAt >= 0) {
        debugPrint("Recovering corrupted box.");
        return recoverTail(damagedAt, std::move(view), registry, sink);
    }
    m_writeOffset = int64_t(got);
    return okStatus();
}

Status StorageBackendVm::recoverTail(int64_t offset, std::unique_ptr<MappedRegion> view, const TypeRegistry& registry,
                                     FrameSink& sink)
{
    const size_t size = view->size();
    m_recovery.damagedAt = offset;
    m_recovery.damagedBytes = int64_t(size) - offset;
    // Frames written after the damaged one are acknowledged changes: they are taken in after
    // every frame before it, as they stand in the file.
    std::vector<Frame> behind;
    try {
        behind = FrameHelper::framesBehindDamage(view->data(), size, offset, registry);
    } catch (const std::bad_alloc&) {
        behind.clear();
    }
    int64_t end = offset;
    for (Frame& frame : behind) {
        end = frame.offset + *frame.length;
        sink.insertFromFile(std::make_shared<Frame>(std::move(frame)));
    }
    m_recovery.recoveredFrames = int(behind.size());
    // Every byte from the damage on is kept beside the box before any of it leaves the data file.
    const bool kept = keepTail(view->data() + offset, size - size_t(offset)).ok();
    view.reset();
    m_writeOffset = end;
    if (!kept) {
        // No room for the side file (a full disk): the box opens all the same. The damaged bytes
        // stay in the data file; the next append or compaction keeps them first (and fails while
        // it cannot), and only then may they go.
        m_unkeptFrom = offset;
        m_unkeptTo = int64_t(size);
        m_tailDirty = end < int64_t(size);
        return okStatus();
    }
    // What follows the last whole frame is cut off; damaged bytes between recovered frames stay
    // until the compaction the box asks for (needsRewrite) leaves them out.
    if (end < int64_t(size) && !m_data->truncate(end)) {
        m_tailDirty = true;
    }
    return okStatus();
}

Status StorageBackendVm::keepTail(const uint8_t* tail, size_t length)
{
    int64_t stamp = m_fs.nowMillis();
    std::string sidePath;
    do {
        sidePath = m_dataPath + ".tail-" + std::to_string(stamp++);
    } while (m_fs.exists(sidePath));
    auto side = m_fs.open(sidePath, FileSystem::OpenMode::ReadWriteTruncate);
    if (!side) {
        return side.error();
    }
    Status saved = side.value()->writeAt(0, tail, length);
    if (saved) {
        saved = side.value()->sync();
    }
    side.value()->close();
    if (!saved) {
        m_fs.remove(sidePath);
        return saved;
    }

    m_recovery.sidePath = sidePath;

    // Side files of frames cut short (nothing in them can be read) are dropped beyond the newest
    // few; one that holds an intact frame may hold the only copy of an acknowledged change (an
    // earlier build cut such frames off) and stays.
    const std::string dir = parentOf(m_dataPath);
    const std::string prefix = fileNameOf(m_dataPath) + ".tail-";
    if (auto names = m_fs.list(dir)) {
        std::vector<std::pair<int64_t, std::string>> tails;
        for (const auto& name : names.value()) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                try {
                    tails.emplace_back(std::stoll(name.substr(prefix.size())), name);
                } catch (const std::exception&) {
                }
            }
        }
        std::sort(tails.begin(), tails.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        int unreadable = 0;
        for (const auto& [stamp, name] : tails) {
            const std::string path = joinPath(dir, name);
            if (holdsIntactFrame(path) || ++unreadable <= kKeptTailFiles) {
                continue;
            }
            m_fs.remove(path);
        }
    }
    return okStatus();
}

bool StorageBackendVm::holdsIntactFrame(const std::string& path)
{
    auto file = m_fs.open(path, FileSystem::OpenMode::Read);
    if (!file) {
        // Unreadable now: kept, since nothing says it holds nothing.
        return true;
    }
    auto view = file.value()->mapAll();
    const bool holds = !view || FrameHelper::holdsIntactFrame(view.value()->data(), view.value()->size());
    file.value()->close();
    return holds;
}

Status StorageBackendVm::keepUnkeptTail()
{
    if (m_unkeptFrom < 0 || !m_data) {
        return okStatus();
    }
    // Nothing has touched these bytes since the opening: every change that would goes through here
    // first.
    std::vector<uint8_t> tail(size_t(std::max<int64_t>(0, m_unkeptTo - m_unkeptFrom)));
    auto read = m_data->readAt(m_unkeptFrom, tail.data(), tail.size());
    if (!read) {
        return read.error();
    }
    tail.resize(read.value());
    auto kept = keepTail(tail.data(), tail.size());
    if (!kept) {
        return kept;
    }
    m_unkeptFrom = m_unkeptTo = -1;
    return okStatus();
}

void StorageBackendVm::breakFrameAt(int64_t offset)
{
    auto length = m_data->length();
    if (!length || length.value() <= offset) {
        return;
    }
    // A length field of 0 is damage to a reader. Only bytes the file holds are overwritten, which
    // takes no room on the disk.
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    m_data->writeAt(offset, zeros, size_t(std::min<int64_t>(4, length.value() - offset)));
}

Future<Void> StorageBackendVm::enqueue(std::function<Status()> task)
{
    Future<Void> done;
    auto self = shared_from_this();
    m_scheduler.post([self, task = std::move(task), done] {
        Status result = okStatus();
        try {
            result = task();
        } catch (const QuarnException& e) {
            result = e.error();
        } catch (const std::exception& e) {
            result = QuarnError::quarn(e.what());
        }
        done.complete(std::move(result));
    });
    return done;
}

Future<Void> StorageBackendVm::writeFrames(std::vector<FramePtr> frames)
{
    return enqueue([this, frames = std::move(frames)] { return doWriteFrames(frames); });
}

Future<Void> StorageBackendVm::writeEncoded(std::vector<FramePtr> frames, std::shared_ptr<const std::string> bytes)
{
    return enqueue([this, frames = std::move(frames), bytes = std::move(bytes)] { return doAppend(frames, *bytes); });
}

Status StorageBackendVm::doWriteFrames(const std::vector<FramePtr>& frames)
{
    if (!m_registry || m_closed) {
        return QuarnError::quarn("Box has already been closed.");
    }
    BinaryWriterImpl writer(*m_registry, kInitialWriteBuffer);
    for (const auto& frame : frames) {
        frame->length = int64_t(writer.writeFrame(*frame));
    }
    return doAppend(frames, writer.toBytes());
}

Status StorageBackendVm::doAppend(const std::vector<FramePtr>& frames, std::string_view bytes)
{
    if (auto data = dataFile(); !data) {
        return data;
    }
    if (m_tailDirty) {
        // Frames a flipped bit cut off at opening go nowhere before a side file holds them.
        auto kept = keepUnkeptTail();
        if (!kept) {
            return kept;
        }
        auto cut = m_data->truncate(m_writeOffset);
        if (!cut) {
            return cut;
        }
        m_tailDirty = false;
    }
    auto written = m_data->writeAt(m_writeOffset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!written) {
        // Part of the batch may have reached the file: cut it off again, or the next append would
        // land behind the junk and be lost at the next opening.
        if (!m_data->truncate(m_writeOffset)) {
            m_tailDirty = true;
            // Whole frames of the batch may lie there: until the next append cuts them, a reader
            // must stop where the batch begins, or an opening (after a crash, say) would bring
            // back part of a change reported failed.
            breakFrameAt(m_writeOffset);
        }
        return written;
    }
    for (const auto& frame : frames) {
        frame->offset = m_writeOffset;
        m_writeOffset += *frame->length;
    }
    return okStatus();
}

Future<Void> StorageBackendVm::compact(std::vector<FramePtr> frames)
{
    return compact(FrameSource([frames = std::move(frames)] { return frames; }));
}

Future<Void> StorageBackendVm::compact(FrameSource frames)
{
    // One already waiting copies the frames as they are when it runs: a second request shares its
    // outcome (its caller must not take a compaction that then fails for one that succeeded).
    if (m_compactionScheduled) {
        return m_scheduledCompaction;
    }
    m_compactionScheduled = true;
    m_scheduledCompaction = enqueue([this, frames = std::move(frames)] {
        auto result = doCompact(frames());
        m_compactionScheduled = false;
        return result;
    });
    return m_scheduledCompaction;
}

Status StorageBackendVm::doCompact(std::vector<FramePtr> frames)
{
    if (auto data = dataFile(); !data) {
        return data;
    }
    std::sort(frames.begin(), frames.end(), [](const FramePtr& a, const FramePtr& b) { return a->offset < b->offset; });
    if (auto kept = keepUnkeptTail(); !kept) {
        return kept;
    }

    auto oldLength = m_data->length();
    if (!oldLength) {
        return oldLength.error();
    }
    const std::string compactPath = compactionPath();
    auto opened = m_fs.open(compactPath, FileSystem::OpenMode::ReadWriteTruncate);
    if (!opened) {
        return opened.error();
    }
    std::unique_ptr<File> compacted = std::move(opened.value());
    auto abandon = [&](Status status) {
        compacted->close();
        m_fs.remove(compactPath);
        return status;
    };

    BufferedFileReader reader(*m_data, oldLength.value());
    BufferedFileWriter writer(*compacted);
    for (const auto& frame : frames) {
        // Not in the file yet: its pending append follows this compaction.
        if (frame->offset == -1) {
            continue;
        }
        if (frame->offset < reader.offset()) {
            return abandon(QuarnError::quarn("Could not compact box: frames overlap."));
        }
        if (frame->offset != reader.offset()) {
            auto skipped = reader.skip(frame->offset - reader.offset());
            if (!skipped) {
                return abandon(skipped);
            }
        }
        const auto length = size_t(*frame->length);
        if (reader.remaining() < length) {
            auto loaded = reader.loadBytes(length);
            if (!loaded) {
                return abandon(loaded.error());
            }
            if (loaded.value() < length) {
                return abandon(unexpectedEof());
            }
        }
        auto copied = writer.write(reader.viewBytes(length), length);
        if (!copied) {
            return abandon(copied);
        }
    }
    auto flushed = writer.flush();
    if (!flushed) {
        return abandon(flushed);
    }
    // The new file must be on the disk before it takes the data file's name, or a power cut could
    // leave an empty box behind the rename.
    auto synced = compacted->sync();
    if (!synced) {
        return abandon(synced);
    }
    auto replaced = replaceDataFile(std::move(compacted), compactPath, writer.written());
    if (!replaced) {
        return replaced;
    }

    int64_t offset = 0;
    for (const auto& frame : frames) {
        if (frame->offset == -1) {
            continue;
        }
        frame->offset = offset;
        offset += *frame->length;
    }
    return okStatus();
}

Status StorageBackendVm::replaceDataFile(std::unique_ptr<File> compacted, const std::string& compactPath,
                                         int64_t length)
{
    if (m_fs.replacesOpenFiles()) {
        // The compaction file's handle becomes the data handle: it follows the file through the
        // rename, so the box is never without an open data file.
        auto renamed = m_fs.rename(compactPath, m_dataPath);
        if (!renamed) {
            compacted->close();
            m_fs.remove(compactPath);
            return renamed;
        }
        m_fs.syncDirectory(parentOf(m_dataPath));
        m_data->close();
        m_data = std::move(compacted);
        m_writeOffset = length;
        m_tailDirty = false;
        return okStatus();
    }
    // The data file cannot be replaced while it is open: every handle on both files closes first,
    // and the data file opens anew behind the rename. The compaction file is complete on the disk,
    // so a crash in between leaves one of the two whole files that the next opening settles.
    const int64_t oldOffset = m_writeOffset;
    compacted->close();
    compacted.reset();
    m_data->close();
    m_data.reset();
    auto renamed = m_fs.rename(compactPath, m_dataPath);
    if (!renamed) {
        m_fs.remove(compactPath);
    } else {
        m_fs.syncDirectory(parentOf(m_dataPath));
    }
    // The old file after a refused rename (bytes behind its last whole frame stay marked for the
    // next append to cut), else the new one. One that cannot be opened now is opened by the next
    // operation: the compaction itself is done once the rename is.
    open();
    if (!renamed) {
        m_writeOffset = oldOffset;
        return renamed;
    }
    m_writeOffset = length;
    m_tailDirty = false;
    return okStatus();
}

Future<Void> StorageBackendVm::clear()
{
    return enqueue([this]() -> Status {
        if (auto data = dataFile(); !data) {
            return data;
        }
        // Emptying the box drops its damaged tail too; a copy is kept when there is room.
        keepUnkeptTail();
        auto cut = m_data->truncate(0);
        if (!cut) {
            return cut;
        }
        m_writeOffset = 0;
        m_tailDirty = false;
        return okStatus();
    });
}

Status StorageBackendVm::closeInternal()
{
    m_closed = true;
    Status result = okStatus();
    if (m_data) {
        auto closed = m_data->close();
        if (!closed) {
            result = closed;
        }
        m_data.reset();
    }
    if (m_lock && !m_fs.replacesOpenFiles()) {
        // The file cannot go while it is held: the lock ends first. Whoever takes it in between
        // holds the file open, which refuses the delete; the file is then theirs and stays.
        const bool held = m_lockHeld;
        m_lock->close();
        m_lock.reset();
        m_lockHeld = false;
        if (held && m_fs.exists(m_lockPath)) {
            m_fs.remove(m_lockPath);
        }
    }
    if (m_lock) {
        // Deleted while the lock is still held, so nobody can lock this file and then find it gone.
        if (m_lockHeld && m_fs.exists(m_lockPath)) {
            auto removed = m_fs.remove(m_lockPath);
            if (!removed && result) {
                result = removed;
            }
        }
        m_lock->close();
        m_lock.reset();
        m_lockHeld = false;
    }
    return result;
}

Future<Void> StorageBackendVm::close()
{
    return enqueue([this] { return closeInternal(); });
}

Future<Void> StorageBackendVm::deleteFromDisk()
{
    return enqueue([this]() -> Status {
        auto closed = closeInternal();
        if (m_fs.exists(m_dataPath)) {
            auto removed = m_fs.remove(m_dataPath);
            if (!removed) {
                return removed;
            }
        }
        return closed;
    });
}

}  // namespace quarn
