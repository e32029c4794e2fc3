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
    // How many side files of cut tails that hold no intact frame (a frame cut short by a crash,
    // say) are kept per box. A side file that holds an intact frame is never deleted.
    static constexpr int kKeptTailFiles = 3;

    // What the opening found behind the last whole frame, for the layer above to tell the person.
    struct Recovery {
        // Where the first damaged or cut-short frame began; -1 when every byte read.
        int64_t damagedAt = -1;
        // The bytes from there to the end of the file.
        int64_t damagedBytes = 0;
        // Intact frames found behind the damage and taken into the box (changes made after the
        // damaged one).
        int recoveredFrames = 0;
        // The side file that holds the bytes from `damagedAt` on; empty while none could be
        // written (the bytes then stay in the data file until one can).
        std::string sidePath;
    };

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
    // Takes the lock unless it is held already and reads every frame into `sink`. At a damaged or
    // cut-short frame it keeps the bytes from there on in a side file
    // "<data file>.tail-<milliseconds>", takes the intact frames it finds behind the damage into
    // `sink` too (later changes), and cuts what is left of the tail. When there is no room for
    // the side file the box opens all the same and the bytes stay in the data file: an append or
    // compaction keeps them first and fails while it cannot, so they never go unkept.
    Status initialize(const TypeRegistry& registry, FrameSink& sink);
    const Recovery& recovery() const { return m_recovery; }
    // Intact frames were taken in from behind damaged bytes, which still lie between them in the
    // data file: a compaction rewrites the file without them.
    bool needsRewrite() const { return m_recovery.recoveredFrames > 0; }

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
    // The open data file: opened again when a compaction could not open it behind its rename;
    // fails when the box is closed or the file cannot be opened now.
    Status dataFile();
    Status doWriteFrames(const std::vector<FramePtr>& frames);
    Status doAppend(const std::vector<FramePtr>& frames, std::string_view bytes);
    Status doCompact(std::vector<FramePtr> frames);
    // `view` holds the scanned bytes; it is released before the cut (Windows refuses to shorten a
    // file while a view of it is mapped).
    Status recoverTail(int64_t offset, std::unique_ptr<MappedRegion> view, const TypeRegistry& registry,
                       FrameSink& sink);
    // Writes a side file with the bytes and drops the oldest side files that hold no intact frame
    // beyond kKeptTailFiles; fails when the file could not be written whole (it is then removed).
    Status keepTail(const uint8_t* tail, size_t length);
    // Keeps the damaged bytes the opening could not keep in a side file.
    Status keepUnkeptTail();
    // Whether a side file holds an intact frame (true too when it cannot be read now).
    bool holdsIntactFrame(const std::string& path);
    // Zeroes the length field of the frame at `offset` (as far as the file holds it), so that a
    // reader takes no frame from there on; best effort.
    void breakFrameAt(int64_t offset);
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
    // Bytes [m_unkeptFrom, m_unkeptTo) of the data file are damage found at opening that no side
    // file holds (m_unkeptFrom -1 when there are none). They stay in the file until one does.
    int64_t m_unkeptFrom = -1;
    int64_t m_unkeptTo = -1;
    Recovery m_recovery;
    bool m_compactionScheduled = false;
    bool m_closed = false;
    Future<Void> m_scheduledCompaction;
};

}  // namespace quarn
