#pragma once

#include "quarn/file_system.h"
#include "quarn/future.h"
#include "quarn/storage_backend_vm.h"

#include <memory>
#include <optional>
#include <string>

namespace quarn {

// Builds backends from a box name and the home folder, and deletes the files of boxes that are
// not open. Files of box n in folder h: h/n.quarn (data), h/n.quarnc (compaction), h/n.lock.
class BackendManager {
public:
    BackendManager(FileSystem& fs, Scheduler& scheduler) : m_fs(fs), m_scheduler(&scheduler) {}
    void setScheduler(Scheduler& scheduler) { m_scheduler = &scheduler; }

    // Takes the box's lock first and only then settles leftovers and opens the data file, so a box
    // held by another process fails with a `Locked` error and keeps every file as it is.
    Result<std::shared_ptr<StorageBackendVm>> open(const std::string& name, const std::optional<std::string>& path);
    // Settles what an interrupted compaction left and returns the data file's path. Only under the
    // box's lock.
    Result<std::string> findQuarnFileAndCleanUp(const std::string& name, const std::string& path);
    // Deletes the files of a box that is not open, under its lock: a box another process holds
    // fails with a `Locked` error and loses nothing.
    Status deleteBox(const std::string& name, const std::optional<std::string>& path);

    FileSystem& fileSystem() { return m_fs; }

private:
    Status deleteFileIfExists(const std::string& file);

    FileSystem& m_fs;
    Scheduler* m_scheduler;
};

}  // namespace quarn
