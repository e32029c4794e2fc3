#include "quarn/backend_manager.h"

#include "quarn/debug_print.h"

namespace quarn {

namespace {

std::string dropTrailingSeparator(std::string path)
{
    if (path.size() > 1 && (path.back() == pathSeparator() || path.back() == '/')) {
        path.pop_back();
    }
    return path;
}

}  // namespace

Result<std::shared_ptr<StorageBackendVm>> BackendManager::open(const std::string& name,
                                                               const std::optional<std::string>& path)
{
    if (!path) {
        return QuarnError::quarn("You need to initialize Quarn or provide a path to store the box.");
    }
    const std::string dir = dropTrailingSeparator(*path);
    if (!m_fs.isDirectory(dir)) {
        auto made = m_fs.createDirectories(dir);
        if (!made) {
            return made.error();
        }
    }
    // The lock comes before every other file of the box: the clean-up deletes or renames a
    // compaction file, which a process that holds the box may be writing at this moment.
    auto backend = std::make_shared<StorageBackendVm>(m_fs, *m_scheduler, joinPath(dir, name + ".quarn"),
                                                      joinPath(dir, name + ".lock"));
    auto locked = backend->lock();
    if (!locked) {
        backend->closeInternal();
        return locked.error();
    }
    auto dataFile = findQuarnFileAndCleanUp(name, dir);
    if (!dataFile) {
        backend->closeInternal();
        return dataFile.error();
    }
    auto opened = backend->open();
    if (!opened) {
        backend->closeInternal();
        return opened.error();
    }
    return backend;
}

Result<std::string> BackendManager::findQuarnFileAndCleanUp(const std::string& name, const std::string& path)
{
    const std::string data = joinPath(path, name + ".quarn");
    const std::string compaction = joinPath(path, name + ".quarnc");
    if (m_fs.exists(data)) {
        // A compaction that did not reach its rename: the data file is whole, the copy is not.
        auto removed = deleteFileIfExists(compaction);
        if (!removed) {
            return removed.error();
        }
        return data;
    }
    if (m_fs.exists(compaction)) {
        // The rename was under way: the compaction file was complete (it is flushed first).
        debugPrint("Restoring compacted file.");
        auto renamed = m_fs.rename(compaction, data);
        if (!renamed) {
            return renamed.error();
        }
        return data;
    }
    auto created = m_fs.open(data, FileSystem::OpenMode::ReadWrite);
    if (!created) {
        return created.error();
    }
    created.value()->close();
    return data;
}

Status BackendManager::deleteFileIfExists(const std::string& file)
{
    if (m_fs.exists(file)) {
        return m_fs.remove(file);
    }
    return okStatus();
}

Status BackendManager::deleteBox(const std::string& name, const std::optional<std::string>& path)
{
    if (!path) {
        return QuarnError(QuarnError::Kind::Argument, "Must not be null (path)");
    }
    const std::string dir = dropTrailingSeparator(*path);
    if (!m_fs.isDirectory(dir)) {
        return okStatus();
    }
    // Only under the box's lock: the files of a box another process holds stay as they are.
    StorageBackendVm holder(m_fs, *m_scheduler, joinPath(dir, name + ".quarn"), joinPath(dir, name + ".lock"));
    auto locked = holder.lock();
    if (!locked) {
        return locked;
    }
    for (const char* ending : {".quarn", ".quarnc"}) {
        auto removed = deleteFileIfExists(joinPath(dir, name + ending));
        if (!removed) {
            holder.closeInternal();
            return removed;
        }
    }
    // Lets the lock go and deletes its file, in the order the file system allows.
    return holder.closeInternal();
}

}  // namespace quarn
