/*
 * Opens real files and hands each out inside a wrapper that reports writes, truncations and
 * flushes to the file system object first, where they are logged and checked against queued faults
 * and flags; writes must also fit the disk limit. What passes goes on to the real file, while
 * reads, mappings and locks go straight there. The two share the path string, so a rename reaches
 * open handles. Wrappers hold a plain reference, so the file system must outlive them.
 */
#include "fault_file_system.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace quarn::test {

namespace {

std::string faultBaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class FaultFile : public File {
public:
    FaultFile(FaultFileSystem& fs, std::unique_ptr<File> inner, std::shared_ptr<std::string> path)
        : m_fs(fs), m_inner(std::move(inner)), m_name(std::move(path)), m_path(*m_name)
    {
    }

    Result<size_t> readAt(int64_t offset, uint8_t* buffer, size_t count) override
    {
        return m_inner->readAt(offset, buffer, count);
    }
    Status writeAt(int64_t offset, const uint8_t* data, size_t count) override
    {
        m_fs.record("write", m_path);
        if (auto fault = m_fs.takeFault(FaultFileSystem::Op::Write, m_path)) {
            if (fault->bytesBeforeFailure > 0) {
                // The cap keeps the read inside the caller's buffer when the fault asks for more
                // bytes than this write has.
                m_inner->writeAt(offset, data, std::min(fault->bytesBeforeFailure, count));
            }
            return FaultFileSystem::failure("Cannot write to file", m_path, fault->error);
        }
        auto length = m_inner->length();
        if (!length) {
            return length.error();
        }
        const size_t fits = m_fs.room(length.value(), offset, count);
        if (fits < count) {
            if (fits > 0) {
                m_inner->writeAt(offset, data, fits);
            }
            return FaultFileSystem::failure("Cannot write to file", m_path, ENOSPC);
        }
        return m_inner->writeAt(offset, data, count);
    }
    Result<std::unique_ptr<MappedRegion>> mapAll() override { return m_inner->mapAll(); }
    Status truncate(int64_t length) override
    {
        m_fs.record("truncate", m_path);
        if (m_fs.failTruncate) {
            return FaultFileSystem::failure("Cannot truncate file", m_path, EIO);
        }
        if (auto fault = m_fs.takeFault(FaultFileSystem::Op::Truncate, m_path)) {
            return FaultFileSystem::failure("Cannot truncate file", m_path, fault->error);
        }
        return m_inner->truncate(length);
    }
    Result<int64_t> length() override { return m_inner->length(); }
    Status sync() override
    {
        m_fs.record("sync", m_path);
        if (auto fault = m_fs.takeFault(FaultFileSystem::Op::Sync, m_path)) {
            return FaultFileSystem::failure("Cannot flush file", m_path, fault->error);
        }
        return m_fs.skipDiskFlush ? okStatus() : m_inner->sync();
    }
    Status tryLock() override { return m_inner->tryLock(); }
    Result<FileId> id() override { return m_inner->id(); }
    Status close() override
    {
        // The guard takes one off the open count per handle, even when close() is called twice or
        // the destructor follows.
        if (!m_closed) {
            m_closed = true;
            m_fs.record("close", m_path);
            m_fs.closed(m_path);
        }
        return m_inner->close();
    }
    ~FaultFile() override
    {
        if (!m_closed) {
            m_fs.closed(m_path);
        }
    }

private:
    bool m_closed = false;
    FaultFileSystem& m_fs;
    std::unique_ptr<File> m_inner;
    // The file's name now: a rename of the open file moves it, as the handle follows the file.
    std::shared_ptr<std::string> m_name;
    // Refers into the string m_name owns, so it must stay declared after it: members are
    // initialised in declaration order.
    const std::string& m_path;
};

// The size test comes first because the subtraction would wrap round for a shorter text. An empty
// suffix matches every path, and ".quarn" does not match "box.quarnc".
bool pathEndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

QuarnError FaultFileSystem::failure(const std::string& what, const std::string& path, int error)
{
    return QuarnError(QuarnError::Kind::Io,
                      what + ", path = '" + path + "' (injected: " + std::strerror(error) + ", errno = "
                          + std::to_string(error) + ")",
                      error);
}

void FaultFileSystem::inject(Fault fault)
{
    m_faults.push_back(std::move(fault));
}

void FaultFileSystem::clearFaults()
{
    m_faults.clear();
    readOnly = false;
    failTruncate = false;
    m_capacity.reset();
}

void FaultFileSystem::setCapacity(const std::string& folder, std::optional<int64_t> bytes)
{
    // Kept even without a limit, so a test can read used() first and then set a limit relative to
    // it.
    m_capacityFolder = folder;
    m_capacity = bytes;
}

int64_t FaultFileSystem::used() const
{
    int64_t total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_capacityFolder, ec)) {
        if (entry.is_regular_file(ec)) {
            total += int64_t(entry.file_size(ec));
        }
    }
    return total;
}

size_t FaultFileSystem::room(int64_t length, int64_t offset, size_t count) const
{
    if (!m_capacity) {
        return count;
    }
    // With a limit of 100, 90 bytes used and a file of 50, free is 10 and the file may reach 60:
    // of 30 bytes written at offset 40, 20 fit. A limit below what is used counts as no free room,
    // yet overwriting still fits.
    const int64_t free = std::max<int64_t>(0, *m_capacity - used());
    // Bytes up to the file's end overwrite what it has; beyond it each byte takes room.
    const int64_t end = length + free;
    if (offset + int64_t(count) <= end) {
        return count;
    }
    return size_t(std::max<int64_t>(0, end - offset));
}

std::optional<FaultFileSystem::Fault> FaultFileSystem::takeFault(Op op, const std::string& path)
{
    // Made up on the spot, so queued faults keep their counts. Flushes are left to the queue
    // below.
    if (readOnly && op != Op::Sync) {
        Fault f;
        f.op = op;
        f.error = EROFS;
        return f;
    }
    std::optional<Fault> hit;
    for (auto& f : m_faults) {
        const bool matches = f.anywhere ? path.find(f.suffix) != std::string::npos : pathEndsWith(path, f.suffix);
        if (f.op != op || !matches || f.count == 0) {
            continue;
        }
        // Each matching fault counts the call, even after another has been chosen: with skips of 0
        // and 1, the first call fails by the first fault and lowers the other's skip, so the
        // second call fails too.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        // A count of -1 is not lowered, so that fault keeps firing until the list is cleared; one
        // that reaches 0 stays in the list but is passed over above.
        if (f.count > 0) {
            --f.count;
        }
        if (!hit) {
            hit = f;
        }
    }
    return hit;
}

void FaultFileSystem::failNextWrite(std::string suffix, size_t bytesBeforeFailure)
{
    Fault f;
    f.op = Op::Write;
    f.suffix = std::move(suffix);
    f.bytesBeforeFailure = bytesBeforeFailure;
    inject(std::move(f));
}

// With skip 2 and count 3, matching writes 1 and 2 pass, 3 to 5 fail and the sixth passes.
void FaultFileSystem::failWrites(std::string suffix, int skip, int count)
{
    Fault f;
    f.op = Op::Write;
    f.suffix = std::move(suffix);
    f.skip = skip;
    f.count = count;
    inject(std::move(f));
}

void FaultFileSystem::record(const std::string& call, const std::string& path)
{
    calls.push_back(call + " " + faultBaseName(path));
}

Result<std::unique_ptr<File>> FaultFileSystem::open(const std::string& path, OpenMode mode)
{
    record("open", path);
    // Opens for reading bypass the queue and so use up no Open fault.
    if (mode != OpenMode::Read) {
        if (auto fault = takeFault(Op::Open, path)) {
            return failure("Cannot open file", path, fault->error);
        }
    }
    auto inner = real().open(path, mode);
    if (!inner) {
        return inner.error();
    }
    ++m_open[path];
    auto name = std::make_shared<std::string>(path);
    m_names.push_back(name);
    return std::unique_ptr<File>(new FaultFile(*this, std::move(inner.value()), name));
}

void FaultFileSystem::closed(const std::string& path)
{
    // The entry goes at zero because refusedWhileOpen() tests whether the path is present, not its
    // number.
    if (--m_open[path] <= 0) {
        m_open.erase(path);
    }
}

Status FaultFileSystem::refusedWhileOpen(const std::string& path, const std::string& what)
{
    if (windowsRules && m_open.count(path)) {
        return QuarnError(QuarnError::Kind::Io, what + ", path = '" + path + "' (injected: the file is open)", 32);
    }
    return okStatus();
}

Status FaultFileSystem::rename(const std::string& from, const std::string& to)
{
    calls.push_back("rename " + faultBaseName(from) + " " + faultBaseName(to));
    // Matched on the new name: a fault for ".quarn" hits the move of "box.quarnc" to "box.quarn".
    if (auto fault = takeFault(Op::Rename, to)) {
        return failure("Cannot rename file", from, fault->error);
    }
    for (const auto& path : {from, to}) {
        if (auto refused = refusedWhileOpen(path, "Cannot rename file"); !refused) {
            return refused;
        }
    }
    auto renamed = real().rename(from, to);
    if (renamed) {
        // Handles open on the file go with it to its new name.
        std::erase_if(m_names, [](const std::weak_ptr<std::string>& n) { return n.expired(); });
        for (const auto& weak : m_names) {
            if (auto name = weak.lock(); name && *name == from) {
                *name = to;
            }
        }
        if (auto it = m_open.find(from); it != m_open.end()) {
            // Added, not assigned: handles may still be open on the replaced file under this name,
            // so one on each side gives 2.
            m_open[to] += it->second;
            m_open.erase(from);
        }
    }
    return renamed;
}

Status FaultFileSystem::remove(const std::string& path)
{
    record("remove", path);
    // Op has no kind for deletions, so the queued faults are not consulted here.
    if (readOnly) {
        return failure("Cannot delete file", path, EROFS);
    }
    if (auto refused = refusedWhileOpen(path, "Cannot delete file"); !refused) {
        return refused;
    }
    return real().remove(path);
}

Status FaultFileSystem::createDirectories(const std::string& path)
{
    // An existing folder needs no change on disk, so the request is passed on even while
    // read-only.
    if (readOnly && !real().isDirectory(path)) {
        return failure("Cannot create directory", path, EROFS);
    }
    return real().createDirectories(path);
}

Status FaultFileSystem::syncDirectory(const std::string& path)
{
    calls.push_back("syncdir");
    return skipDiskFlush ? okStatus() : real().syncDirectory(path);
}

}  // namespace quarn::test
