#pragma once

#include "quarn/file_system.h"
#include "quarn/frame.h"
#include "quarn/frame_helper.h"
#include "quarn/future.h"
#include "quarn/type_adapter.h"

#include <functional>
#include <memory>
#include <string>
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

    // Opens the data file and sets the write offset to its length.
    Status open();
    // Takes the lock, reads every frame into `sink` and cuts a damaged tail (keeping the cut bytes in
    // a side file "<data file>.tail-<milliseconds>").
    Status initialize(const TypeRegistry& registry, FrameSink& sink);

    Future<Void> writeFrames(std::vector<FramePtr> frames);
    Future<Void> compact(std::vector<FramePtr> frames);
    Future<Void> clear();
    Future<Void> close();
    Future<Void> deleteFromDisk();

    // Closes the handles and, when this backend holds the lock, deletes the lock file.
    Status closeInternal();

private:
    Future<Void> enqueue(std::function<Status()> task);
    Status doWriteFrames(const std::vector<FramePtr>& frames);
    Status doCompact(std::vector<FramePtr> frames);
    Status takeLock();
    Status cutTail(int64_t offset, const uint8_t* tail, size_t tailLength);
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
    // A failed append whose bytes could not be cut off again: the next append cuts them first.
    bool m_tailDirty = false;
    bool m_compactionScheduled = false;
};

}  // namespace quarn
