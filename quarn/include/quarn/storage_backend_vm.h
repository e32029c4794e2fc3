#pragma once

#include "quarn/file_system.h"
#include "quarn/frame.h"
#include "quarn/frame_helper.h"
#include "quarn/future.h"
#include "quarn/type_adapter.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Keeps one box's data file: finds its frames at opening and cuts a damaged tail, appends the
// frames of every change, rewrites the file without dead frames, empties, closes and deletes it,
// and holds the box's lock file while the box is open.
//
// Every queued operation runs on the scheduler after all operations called before it, one at a
// time, so appends, compactions, clears and closing happen in call order.
class StorageBackendVm : public std::enable_shared_from_this<StorageBackendVm> {
public:
    // How many side files of cut tails are kept per box.
    static constexpr int kKeptTailFiles = 3;

    StorageBackendVm(FileSystem& fs, Scheduler& scheduler, std::string dataPath, std::string lockPath);
    ~StorageBackendVm();

    const std::string& path() const { return m_dataPath; }
    const std::string& lockPath() const { return m_lockPath; }
    int64_t writeOffset() const { return m_writeOffset; }
    bool supportsCompaction() const { return true; }

    // Takes the exclusive lock on the lock file without waiting (the file is created when missing and
    // never emptied). The backend manager takes it before it touches any other file of the box.
    Status lock();
    bool holdsLock() const { return m_lockHeld; }
    // Opens the data file and sets the write offset to its length.
    Status open();
    // Takes the lock unless it is held already, reads every frame into `sink` and cuts a damaged
    // tail, keeping the cut bytes in a side file "<data file>.tail-<milliseconds>". When there is
    // no room for that file the box opens all the same and the bytes stay in the data file: an
    // append or compaction keeps them first and fails while it cannot, so they never go unkept.
    Status initialize(const TypeRegistry& registry, FrameSink& sink);

    // Encodes the batch when its turn comes and appends it.
    Future<Void> writeFrames(std::vector<FramePtr> frames);
    // Appends a batch encoded beforehand: `bytes` holds the frames back to back, each frame's
    // `length` already set.
    Future<Void> writeEncoded(std::vector<FramePtr> frames, std::shared_ptr<const std::string> bytes);
    // Rewrites the file with the given frames only.
    Future<Void> compact(std::vector<FramePtr> frames);
    // The same, with the frames taken when the compaction runs rather than when it is asked for:
    // a batch whose write fails in between has been taken back out of the index by then, and the
    // frame it restored is the one the new file must hold.
    using FrameSource = std::function<std::vector<FramePtr>()>;
    Future<Void> compact(FrameSource frames);
    Future<Void> clear();
    Future<Void> close();
    Future<Void> deleteFromDisk();

    // Closes the handles and, when this backend holds the lock, deletes the lock file.
    Status closeInternal();

private:
    Future<Void> enqueue(std::function<Status()> task);
    Status doWriteFrames(const std::vector<FramePtr>& frames);
    Status doAppend(const std::vector<FramePtr>& frames, std::string_view bytes);
    Status doCompact(std::vector<FramePtr> frames);
    // `view` holds the scanned bytes; it is released before the cut (Windows refuses to shorten a
    // file while a view of it is mapped).
    Status cutTail(int64_t offset, std::unique_ptr<MappedRegion> view);
    // Writes a side file with the bytes and drops the oldest beyond kKeptTailFiles; fails when the
    // file could not be written whole (it is then removed).
    Status keepTail(const uint8_t* tail, size_t length);
    // Keeps the bytes behind the last whole frame that the opening could not keep in a side file.
    Status keepUnkeptTail();
    // Replaces the data file by the complete compaction file `compacted`.
    Status replaceDataFile(std::unique_ptr<File> compacted, const std::string& compactPath, int64_t length);
    std::string compactionPath() const;

    FileSystem& m_fs;
    Scheduler& m_scheduler;
    std::string m_dataPath;
    std::string m_lockPath;
    std::unique_ptr<File> m_data;
    std::unique_ptr<File> m_lock;
    bool m_lockHeld = false;
    const TypeRegistry* m_registry = nullptr;
    int64_t m_writeOffset = 0;
    // Bytes behind m_writeOffset (a failed append that could not be cut off again, or a damaged
    // tail the opening left in place): the next append cuts them first.
    bool m_tailDirty = false;
    // The bytes behind m_writeOffset are a damaged tail found at opening that no side file holds.
    bool m_tailUnkept = false;
    bool m_compactionScheduled = false;
    Future<Void> m_scheduledCompaction;
};

}  // namespace quarn
