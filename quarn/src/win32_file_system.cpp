// The box store's file system on Windows. Paths are UTF-8 and become UTF-16 at every call.
//
// Files are shared for reading and writing but never for deletion: a file one process holds open
// cannot be deleted or replaced under it, which is what the lock file relies on (a holder that
// closes deletes its lock file only if nobody opened it in the meantime).
#include "quarn/file_system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>

namespace quarn {

namespace {

// Two passes: the first asks for the length, the second fills the buffer. The byte count is passed
// in, so no terminator is counted or written. If the first pass fails, the result is an empty
// string.
std::wstring wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
    }
    return out;
}

// The -1 makes Windows count the terminator as well: "ab" gives length 3, and the last byte is cut
// off afterwards. Length 1 is therefore an empty text and 0 a failure, and both return an empty
// string.
std::string narrow(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string out(size_t(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(size_t(length - 1));
    return out;
}

// Windows allocates the message buffer here, so it has to go back through LocalFree. Inserts are
// ignored because no arguments are passed for placeholders in a message. The closing period and
// line break are trimmed so that the text fits inside the parentheses of ioError; a code without a
// message becomes, for example, "error 1234".
std::string describe(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer ? narrow(buffer) : std::string();
    if (buffer) {
        ::LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

// The code goes into the text and also into the error itself, so a caller can test the number
// without parsing the message.
QuarnError ioError(const std::string& what, const std::string& path, DWORD code)
{
    return QuarnError(QuarnError::Kind::Io,
                      what + ", path = '" + path + "' (OS Error: " + describe(code) + ", errno = "
                          + std::to_string(code) + ")",
                      int(code));
}

// Owns the mapped view: pointers taken from data() are good until this object is destroyed.
class MappedView : public MappedRegion {
public:
    MappedView(const void* address, size_t size) : m_address(address), m_size(size) {}
    ~MappedView() override { ::UnmapViewOfFile(m_address); }
    const uint8_t* data() const override { return static_cast<const uint8_t*>(m_address); }
    size_t size() const override { return m_size; }

private:
    const void* m_address;
    size_t m_size;
};

// Stands for an empty file. data() still points at a real byte, so callers get a non-null address
// along with size 0.
class EmptyRegion : public MappedRegion {
public:
    const uint8_t* data() const override { return &m_byte; }
    size_t size() const override { return 0; }

private:
    uint8_t m_byte = 0;
};

// Splits a 64-bit offset into the two halves Windows wants: 0x100000010 becomes OffsetHigh 1 and
// Offset 0x10. Reads and writes given such a position do not depend on the handle's file pointer.
OVERLAPPED at(int64_t offset)
{
    OVERLAPPED overlapped{};
    overlapped.Offset = DWORD(uint64_t(offset) & 0xffffffffu);
    overlapped.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    return overlapped;
}

// Owns one open handle and closes it once, either in close() or in the destructor. The path is
// kept for error messages.
class Win32File : public File {
public:
    Win32File(HANDLE handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    ~Win32File() override
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
    }

    // Reads up to count bytes and returns how many there were; reaching the end of the file is not
    // an error. For a 100-byte file, offset 90 and count 20 give 10.
    Result<size_t> readAt(int64_t offset, uint8_t* buffer, size_t count) override
    {
        size_t done = 0;
        while (done < count) {
            OVERLAPPED position = at(offset + int64_t(done));
            // ReadFile takes a 32-bit count, so a larger request goes in pieces of at most 1 GiB.
            const DWORD chunk = DWORD(std::min<size_t>(count - done, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(m_handle, buffer + done, chunk, &got, &position)) {
                const DWORD code = ::GetLastError();
                // With an explicit position, a read that starts at the end of the file is reported
                // as this error instead of as a success with 0 bytes. Both endings leave the loop
                // with what has been read so far.
                if (code == ERROR_HANDLE_EOF) {
                    break;
                }
                return ioError("Cannot read file", m_path, code);
            }
            if (got == 0) {
                break;
            }
            done += got;
        }
        return done;
    }

    // Success means that the whole range was written. After an error, earlier pieces may already
    // be in the file.
    Status writeAt(int64_t offset, const uint8_t* data, size_t count) override
    {
        size_t done = 0;
        while (done < count) {
            OVERLAPPED position = at(offset + int64_t(done));
            const DWORD chunk = DWORD(std::min<size_t>(count - done, 1u << 30));
            DWORD put = 0;
            if (!::WriteFile(m_handle, data + done, chunk, &put, &position)) {
                return ioError("Cannot write to file", m_path, ::GetLastError());
            }
            // A write that reports success without progress would otherwise repeat forever.
            if (put == 0) {
                return ioError("Cannot write to file", m_path, ERROR_WRITE_FAULT);
            }
            done += put;
        }
        return okStatus();
    }

    Result<std::unique_ptr<MappedRegion>> mapAll() override
    {
        auto len = length();
        if (!len) {
            return len.error();
        }
        if (len.value() == 0) {
            // A mapping of an empty file cannot be made.
            return std::unique_ptr<MappedRegion>(new EmptyRegion);
        }
        // The zero sizes make the mapping as large as the file is now, and the zero length below
        // makes the view reach to its end.
        HANDLE mapping = ::CreateFileMappingW(m_handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping) {
            return ioError("Cannot map file", m_path, ::GetLastError());
        }
        const void* address = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        // The code is taken before CloseHandle runs, since that call may overwrite it. It has
        // meaning only if address is null.
        const DWORD code = ::GetLastError();
        // The view keeps the mapping alive.
        ::CloseHandle(mapping);
        if (!address) {
            return ioError("Cannot map file", m_path, code);
        }
        return std::unique_ptr<MappedRegion>(new MappedView(address, size_t(len.value())));
    }

    // Sets the end of the file to length, which can also lengthen it. The fallback moves the file
    // pointer, but readAt and writeAt carry their own offsets and do not notice.
    Status truncate(int64_t length) override
    {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = length;
        if (!::SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &end, sizeof end)) {
            // Older systems: through the file position.
            LARGE_INTEGER position{};
            position.QuadPart = length;
            if (!::SetFilePointerEx(m_handle, position, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_handle)) {
                return ioError("Cannot truncate file", m_path, ::GetLastError());
            }
        }
        return okStatus();
    }

    Result<int64_t> length() override
    {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(m_handle, &size)) {
            return ioError("Cannot retrieve length of file", m_path, ::GetLastError());
        }
        return int64_t(size.QuadPart);
    }

    // FlushFileBuffers needs write access, so on a file opened with OpenMode::Read this returns an
    // error.
    Status sync() override
    {
        if (!::FlushFileBuffers(m_handle)) {
            return ioError("Cannot flush file", m_path, ::GetLastError());
        }
        return okStatus();
    }

    // Asks for an exclusive lock from offset 0 over the largest possible range, and returns at
    // once rather than waiting. The failures are kept apart for the caller: the lock is held
    // elsewhere, the file system has no locks, or some other I/O error. No method here unlocks, so
    // the lock lasts until the handle is closed.
    Status tryLock() override
    {
        OVERLAPPED whole{};
        if (!::LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                          &whole)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_LOCK_VIOLATION) {
                return QuarnError(QuarnError::Kind::Locked,
                                  "lock failed, path = '" + m_path + "' (the box is held by another process)",
                                  int(code));
            }
            if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
                return QuarnError::noLocks("lock failed, path = '" + m_path + "' (the file system takes no locks)",
                                           int(code));
            }
            return ioError("lock failed", m_path, code);
        }
        return okStatus();
    }

    Result<FileId> id() override
    {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(m_handle, &info)) {
            return ioError("Cannot stat file", m_path, ::GetLastError());
        }
        // The volume and the file index together name the file itself, so two paths to one file
        // give equal ids. The halves of the index are joined: high 1 and low 2 make 0x100000002.
        return FileId{info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }

    // May be called repeatedly; later calls succeed without doing anything. The member is cleared
    // before CloseHandle, so even after a failed close the destructor does not try the same handle
    // again.
    Status close() override
    {
        if (m_handle == INVALID_HANDLE_VALUE) {
            return okStatus();
        }
        HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle)) {
            return ioError("Cannot close file", m_path, ::GetLastError());
        }
        return okStatus();
    }

private:
    HANDLE m_handle;
    std::string m_path;
};

// Returns INVALID_FILE_ATTRIBUTES when the path cannot be queried. That value has every bit set,
// the directory bit included, so callers must compare against it before testing single bits.
DWORD attributesOf(const std::string& path)
{
    return ::GetFileAttributesW(wide(path).c_str());
}

class Win32FileSystem : public FileSystem {
public:
    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override
    {
        DWORD access = GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        // Read needs an existing file. ReadWrite creates a missing one and keeps the contents of
        // one that is there; ReadWriteTruncate creates it or empties it.
        switch (mode) {
        case OpenMode::Read: break;
        case OpenMode::ReadWrite:
            access |= GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::ReadWriteTruncate:
            access |= GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            break;
        }
        HANDLE handle = ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return ioError("Cannot open file", path, ::GetLastError());
        }
        return std::unique_ptr<File>(new Win32File(handle, path));
    }

    // True for files alone; a directory at this path counts as not existing.
    bool exists(const std::string& path) override
    {
        const DWORD attributes = attributesOf(path);
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    bool isDirectory(const std::string& path) override
    {
        const DWORD attributes = attributesOf(path);
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    // Makes the parents first by calling itself on the path up to the last separator: for a\b\c it
    // handles a, then a\b, then the whole. It stops at a directory that exists, at an empty path
    // or at a leading separator.
    Status createDirectories(const std::string& path) override
    {
        if (path.empty() || isDirectory(path)) {
            return okStatus();
        }
        const auto slash = path.find_last_of("\\/");
        if (slash != std::string::npos && slash > 0) {
            auto parent = createDirectories(path.substr(0, slash));
            if (!parent) {
                return parent;
            }
        }
        if (!::CreateDirectoryW(wide(path).c_str(), nullptr)) {
            const DWORD code = ::GetLastError();
            // Someone else may create the directory between the check above and this call, so
            // finding it already there is no failure.
            if (code != ERROR_ALREADY_EXISTS) {
                return ioError("Creation failed", path, code);
            }
        }
        return okStatus();
    }

    // Replaces an existing target. Copying is not allowed as a substitute, so a move to another
    // volume fails.
    Status rename(const std::string& from, const std::string& to) override
    {
        if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ioError("Cannot rename file to '" + to + "'", from, ::GetLastError());
        }
        return okStatus();
    }

    Status remove(const std::string& path) override
    {
        if (!::DeleteFileW(wide(path).c_str())) {
            return ioError("Cannot delete file", path, ::GetLastError());
        }
        return okStatus();
    }

    // Asks for the attributes alone and shares deletion too, so this brief opening gets in the way
    // of others as little as possible. The local Win32File closes the handle on return. Without
    // the flag for directories, a directory path gives an error.
    Result<FileId> fileId(const std::string& path) override
    {
        HANDLE handle = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return ioError("Cannot stat file", path, ::GetLastError());
        }
        Win32File file(handle, path);
        return file.id();
    }

    // A rename through MoveFileExW with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
    Status syncDirectory(const std::string&) override { return okStatus(); }

    Result<std::vector<std::string>> list(const std::string& path) override
    {
        WIN32_FIND_DATAW entry{};
        HANDLE find = ::FindFirstFileW(wide(joinPath(path, "*")).c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            // A directory normally yields at least "." and ".."; where not even those are found,
            // the listing is simply empty.
            if (code == ERROR_FILE_NOT_FOUND) {
                return std::vector<std::string>();
            }
            return ioError("Directory listing failed", path, code);
        }
        std::vector<std::string> names;
        do {
            const std::string name = narrow(entry.cFileName);
            // What remains are bare names, of files and subdirectories alike, in the order the
            // file system gives them.
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
        return names;
    }

    int64_t nowMillis() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    // Follows from opening files without shared deletion: a file must be closed before another can
    // be renamed over it.
    bool replacesOpenFiles() const override { return false; }
};

}  // namespace

// Created at the first call and shared by all callers; the language makes that first creation
// thread-safe.
FileSystem& FileSystem::real()
{
    static Win32FileSystem fs;
    return fs;
}

}  // namespace quarn
