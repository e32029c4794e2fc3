/*
 * Implements the file system interface on POSIX calls. One shared object without state of its own
 * opens files and manages folders, and each opened file owns its descriptor until it is closed or
 * destroyed. Reads and writes pass explicit offsets, so no file position has to be kept in step
 * between calls. Failed calls are returned as error values that carry errno. Whole-file reading
 * hands back a region that hides whether the bytes are mapped or sit in a heap buffer.
 */
#include "quarn/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace quarn {

namespace {

// Takes the error number as a parameter, so the calls that build the text cannot alter the code
// being reported.
QuarnError ioError(const std::string& what, const std::string& path, int err)
{
    return QuarnError(QuarnError::Kind::Io, what + ", path = '" + path + "' (OS Error: " + std::strerror(err)
                                                + ", errno = " + std::to_string(err) + ")",
                      err);
}

// Owns the mapping: pointers from data() end with this object, but closing the file's descriptor
// does not invalidate them.
class MappedFile : public MappedRegion {
public:
    MappedFile(void* address, size_t size) : m_address(address), m_size(size) {}
    ~MappedFile() override
    {
        if (m_address) {
            ::munmap(m_address, m_size);
        }
    }
    const uint8_t* data() const override { return static_cast<const uint8_t*>(m_address); }
    size_t size() const override { return m_size; }

private:
    void* m_address;
    size_t m_size;
};

class BufferRegion : public MappedRegion {
public:
    // The bytes start uninitialised; mapAll fills them and then cuts the size to what was really
    // read. An empty file still gets one byte of storage.
    explicit BufferRegion(size_t size) : m_bytes(new uint8_t[size == 0 ? 1 : size]), m_size(size) {}
    uint8_t* bytes() { return m_bytes.get(); }
    // Lowers only the reported size; the allocation stays as it was.
    void shrink(size_t size) { m_size = size; }
    const uint8_t* data() const override { return m_bytes.get(); }
    size_t size() const override { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size;
};

class PosixFile : public File {
public:
    PosixFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~PosixFile() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // Loops because pread may deliver less than was asked. A result below count means the end of
    // the file, not an error: 100 bytes asked at offset 950 of a 1000-byte file give 50.
    Result<size_t> readAt(int64_t offset, uint8_t* buffer, size_t count) override
    {
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(m_fd, buffer + done, count - done, off_t(offset + int64_t(done)));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return ioError("Cannot read file", m_path, errno);
            }
            if (n == 0) {
                break;
            }
            done += size_t(n);
        }
        return done;
    }

    // Repeats until all bytes are written, as pwrite may take only part of them. After an error,
    // the earlier part may already be in the file.
    Status writeAt(int64_t offset, const uint8_t* data, size_t count) override
    {
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(m_fd, data + done, count - done, off_t(offset + int64_t(done)));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return ioError("Cannot write to file", m_path, errno);
            }
            // A write without progress sets no errno, so EIO stands in for it; retrying could loop
            // forever.
            if (n == 0) {
                return ioError("Cannot write to file", m_path, EIO);
            }
            done += size_t(n);
        }
        return okStatus();
    }

    Result<std::unique_ptr<MappedRegion>> mapAll() override
    {
        auto len = length();
        if (!len) {
            return len.error();
        }
        const auto size = size_t(len.value());
        // mmap rejects a length of zero, so an empty file goes straight to the buffer.
        if (size > 0) {
            // The file must not be cut shorter while the region is in use: touching a mapped page
            // beyond the new end raises SIGBUS.
            void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_fd, 0);
            if (address != MAP_FAILED) {
                ::madvise(address, size, MADV_SEQUENTIAL);
                return std::unique_ptr<MappedRegion>(new MappedFile(address, size));
            }
        }
        // No mapping (an empty file, or a file system that cannot map): read it whole.
        auto buffer = std::make_unique<BufferRegion>(size);
        auto read = readAt(0, buffer->bytes(), size);
        if (!read) {
            return read.error();
        }
        // The file may have shrunk since its length was taken, so the read can come back short.
        buffer->shrink(read.value());
        return std::unique_ptr<MappedRegion>(std::move(buffer));
    }

    Status truncate(int64_t length) override
    {
        if (::ftruncate(m_fd, off_t(length)) != 0) {
            return ioError("Cannot truncate file", m_path, errno);
        }
        return okStatus();
    }

    Result<int64_t> length() override
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            return ioError("Cannot retrieve length of file", m_path, errno);
        }
        return int64_t(st.st_size);
    }

    Status sync() override
    {
        // fdatasync flushes the contents and the metadata needed to read them back, such as a
        // changed size, but may leave out timestamps.
        if (::fdatasync(m_fd) != 0) {
            return ioError("Cannot flush file", m_path, errno);
        }
        return okStatus();
    }

    // Never waits for the holder. A flock lock belongs to the open file description, so a second
    // open of the same file conflicts with it even within one process, and closing the last
    // descriptor for it releases the lock.
    Status tryLock() override
    {
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EWOULDBLOCK) {
                return QuarnError(QuarnError::Kind::Locked,
                                  "lock failed, path = '" + m_path + "' (the box is held by another process)", errno);
            }
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
                // A network file system without its lock service answers every lock so: nobody
                // holds the box, but nothing would keep a second process from writing it.
                return QuarnError::noLocks("lock failed, path = '" + m_path + "' (the file system takes no locks)",
                                           errno);
            }
            return ioError("lock failed", m_path, errno);
        }
        return okStatus();
    }

    Result<FileId> id() override
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            return ioError("Cannot stat file", m_path, errno);
        }
        // Device and inode together identify the file itself, so different paths or hard links to
        // it give the same id.
        return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    }

    Status close() override
    {
        if (m_fd < 0) {
            return okStatus();
        }
        const int fd = m_fd;
        // Cleared before the call, so that neither a second close nor the destructor can close a
        // number the system may have given to another file by then.
        m_fd = -1;
        // On Linux the descriptor is already released when close reports EINTR, so this counts as
        // closed and must not be retried.
        if (::close(fd) != 0 && errno != EINTR) {
            return ioError("Cannot close file", m_path, errno);
        }
        return okStatus();
    }

private:
    int m_fd;
    std::string m_path;
};

class PosixFileSystem : public FileSystem {
public:
    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override
    {
        // Keeps the descriptor from passing to programs started through exec, where it would also
        // keep the file's lock alive.
        int flags = O_CLOEXEC;
        switch (mode) {
        case OpenMode::Read: flags |= O_RDONLY; break;
        case OpenMode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
        case OpenMode::ReadWriteTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        }
        int fd = -1;
        // Private to the user: box files hold the student record, cached university pages and
        // focus sessions. The mode applies only to files created here.
        do {
            fd = ::open(path.c_str(), flags, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return ioError("Cannot open file", path, errno);
        }
        return std::unique_ptr<File>(new PosixFile(fd, path));
    }

    // stat follows symbolic links, so a link to a regular file counts; a folder, or a path that
    // cannot be examined, gives false.
    bool exists(const std::string& path) override
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    bool isDirectory(const std::string& path) override
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // Works from the outermost missing folder inwards: for "/a/b/c" with nothing there, it creates
    // "/a", then "/a/b", then the full path. The recursion ends at a folder that exists or at a
    // path with no parent left to cut off.
    Status createDirectories(const std::string& path) override
    {
        if (path.empty() || isDirectory(path)) {
            return okStatus();
        }
        const auto slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            auto parent = createDirectories(path.substr(0, slash));
            if (!parent) {
                return parent;
            }
        }
        // Private to the user, as the files in it are.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return ioError("Creation failed", path, errno);
        }
        return okStatus();
    }

    // Replaces an existing target file in one step, so other processes see either the old or the
    // new one. Both paths must lie on the same file system.
    Status rename(const std::string& from, const std::string& to) override
    {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return ioError("Cannot rename file to '" + to + "'", from, errno);
        }
        return okStatus();
    }

    // Removes the name only; descriptors and mappings already open keep the contents until they
    // are gone.
    Status remove(const std::string& path) override
    {
        if (::unlink(path.c_str()) != 0) {
            return ioError("Cannot delete file", path, errno);
        }
        return okStatus();
    }

    Result<FileId> fileId(const std::string& path) override
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            return ioError("Cannot stat file", path, errno);
        }
        return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    }

    // Makes created, renamed or deleted entries of the folder durable, which syncing a file alone
    // does not guarantee.
    Status syncDirectory(const std::string& path) override
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return ioError("Cannot open folder", path, errno);
        }
        const int rc = ::fsync(fd);
        // Saved at once because the close below may overwrite errno; it has meaning only when rc
        // is not 0.
        const int err = errno;
        ::close(fd);
        if (rc != 0) {
            return ioError("Cannot flush folder", path, err);
        }
        return okStatus();
    }

    // Gives bare names without the folder, subfolders included, in whatever order the system
    // returns them.
    Result<std::vector<std::string>> list(const std::string& path) override
    {
        DIR* dir = ::opendir(path.c_str());
        if (!dir) {
            return ioError("Directory listing failed", path, errno);
        }
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
        return names;
    }

    // Reads the wall clock, which can jump backwards when the system time is adjusted.
    int64_t nowMillis() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

FileSystem& FileSystem::real()
{
    // Created on the first call and shared by all callers; C++ guarantees that concurrent first
    // calls construct it once.
    static PosixFileSystem fs;
    return fs;
}

}  // namespace quarn
