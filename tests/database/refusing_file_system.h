#pragma once

#include "quarn/forwarding_file_system.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

// The real file system under the store, except that while it refuses, every write and sync fails
// the way a full (ENOSPC) or read-only (EROFS) disk fails it: a write puts its first half into
// the file and then fails, as a disk that fills up in the middle of a write does. Opening,
// renaming and cutting a file back still work, so the store can tidy up after itself.
class RefusingFileSystem final : public quarn::test::ForwardingFileSystem {
public:
    // Every later write and sync fails with `osError` until allow().
    void refuse(int osError = ENOSPC) { m_refusing = osError; }
    void allow()
    {
        m_refusing = 0;
        m_largest = SIZE_MAX;
    }
    // A disk with a little room left: writes of more than `bytes` fail as on a full disk, smaller
    // ones and syncs go through.
    void refuseLargerThan(size_t bytes)
    {
        m_refusing = 0;
        m_largest = bytes;
    }
    bool refusing() const { return m_refusing != 0; }
    // Writes and syncs refused so far.
    int refusals() const { return m_refusals; }

    quarn::Result<std::unique_ptr<quarn::File>> open(const std::string& path, OpenMode mode) override
    {
        auto inner = real().open(path, mode);
        if (!inner) {
            return inner.error();
        }
        return std::unique_ptr<quarn::File>(new File(std::move(inner.value()), *this));
    }

private:
    class File final : public quarn::File {
    public:
        File(std::unique_ptr<quarn::File> inner, RefusingFileSystem& fs) : m_inner(std::move(inner)), m_fs(fs) {}
        quarn::Result<size_t> readAt(int64_t o, uint8_t* b, size_t n) override { return m_inner->readAt(o, b, n); }
        quarn::Status writeAt(int64_t o, const uint8_t* d, size_t n) override
        {
            if (!m_fs.m_refusing && n <= m_fs.m_largest) {
                return m_inner->writeAt(o, d, n);
            }
            if (n > 1) {
                m_inner->writeAt(o, d, n / 2);
            }
            return m_fs.refusal();
        }
        quarn::Result<std::unique_ptr<quarn::MappedRegion>> mapAll() override { return m_inner->mapAll(); }
        quarn::Status truncate(int64_t l) override { return m_inner->truncate(l); }
        quarn::Result<int64_t> length() override { return m_inner->length(); }
        quarn::Status sync() override { return m_fs.m_refusing ? m_fs.refusal() : m_inner->sync(); }
        quarn::Status tryLock() override { return m_inner->tryLock(); }
        quarn::Result<quarn::FileId> id() override { return m_inner->id(); }
        quarn::Status close() override { return m_inner->close(); }

    private:
        std::unique_ptr<quarn::File> m_inner;
        RefusingFileSystem& m_fs;
    };

    quarn::QuarnError refusal()
    {
        ++m_refusals;
        return quarn::QuarnError(quarn::QuarnError::Kind::Io,
                                 m_refusing == EROFS ? "Read-only file system" : "No space left on device",
                                 m_refusing ? m_refusing : ENOSPC);
    }

    int m_refusing = 0;
    size_t m_largest = SIZE_MAX;
    int m_refusals = 0;
};
