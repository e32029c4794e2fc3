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

    Result<std::shared_ptr<StorageBackendVm>> open(const std::string& name, const std::optional<std::string>& path);
    // Settles what an interrupted compaction left and returns the data file's path.
    Result<std::string> findQuarnFileAndCleanUp(const std::string& name, const std::string& path);
    Status deleteBox(const std::string& name, const std::optional<std::string>& path);

    FileSystem& fileSystem() { return m_fs; }

private:
    Status deleteFileIfExists(const std::string& file);

    FileSystem& m_fs;
    Scheduler* m_scheduler;
};

}  // namespace quarn
