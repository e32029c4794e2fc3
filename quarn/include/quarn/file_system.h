#pragma once

#include "quarn/quarn_error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

// Identity of a file on its device, so that a path can be checked to still name an open file.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// A read-only view of a whole file's bytes.
class MappedRegion {
public:
    virtual ~MappedRegion() = default;
    virtual const uint8_t* data() const = 0;
    virtual size_t size() const = 0;
};

// An open file. Positioned reads and writes: the store never relies on a shared file position.
class File {
public:
    virtual ~File() = default;
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    virtual Result<size_t> readAt(int64_t offset, uint8_t* buffer, size_t count) = 0;
    // Writes all `count` bytes at `offset`, or fails; a failure may leave part of them written.
    virtual Status writeAt(int64_t offset, const uint8_t* data, size_t count) = 0;
    // The whole file as one read-only view (memory-mapped where the platform can), for the scan
    // at opening. The file must not shrink while the view lives.
    virtual Result<std::unique_ptr<MappedRegion>> mapAll() = 0;
    virtual Status truncate(int64_t length) = 0;
    virtual Result<int64_t> length() = 0;
    // Forces the file's data to the disk.
    virtual Status sync() = 0;
    // Takes an exclusive lock on the whole file without waiting; a lock held elsewhere fails at
    // once with a `Locked` error. The lock ends when the file is closed.
    virtual Status tryLock() = 0;
    virtual Result<FileId> id() = 0;
    virtual Status close() = 0;
};

// Every operating-system call of the store goes through this seam, so that tests can record the
// order of calls and inject failures.
class FileSystem {
public:
    enum class OpenMode {
        Read,              // existing file, reading only
        ReadWrite,         // created when missing, contents kept
        ReadWriteTruncate, // created when missing, emptied when present
    };

    virtual ~FileSystem() = default;
    virtual Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;
    virtual Status createDirectories(const std::string& path) = 0;
    // Replaces `to` when it exists.
    virtual Status rename(const std::string& from, const std::string& to) = 0;
    virtual Status remove(const std::string& path) = 0;
    virtual Result<FileId> fileId(const std::string& path) = 0;
    // Makes the folder's entries (a rename into it) durable.
    virtual Status syncDirectory(const std::string& path) = 0;
    // Names of the entries directly in a folder.
    virtual Result<std::vector<std::string>> list(const std::string& path) = 0;
    virtual int64_t nowMillis() = 0;
    // Whether a file that is open can be replaced by a rename or deleted. POSIX allows both, and the
    // store relies on it to keep the box's files whole at every moment: the compaction file is
    // renamed over the open data file, and the lock file is deleted while its lock is still held.
    // Windows refuses both (or defers the delete until the last handle closes), so there the
    // data handles close before the rename and the lock ends before its file is deleted.
    virtual bool replacesOpenFiles() const { return true; }

    // The operating system's file system.
    static FileSystem& real();
};

// Joins a folder and a name with the platform's separator, dropping trailing separators of the
// folder.
std::string joinPath(const std::string& dir, const std::string& name);
char pathSeparator();

}  // namespace quarn
