#pragma once

#include "forwarding_file_system.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// Wraps the real file system, as a test disk that fills up or turns read-only: records every call
// that changes the disk, and fails the calls a test asks it to fail, with the error the operating
// system gives (ENOSPC, EROFS, ...).
class FaultFileSystem : public ForwardingFileSystem {
public:
    enum class Op { Open, Write, Sync, Rename, Truncate };
    // Fails calls of one kind on paths ending with `suffix` ("" for every path; with `anywhere`,
    // paths holding it): lets `skip` of them through, then fails `count` (-1: all that follow)
    // with `error`. A failing write first writes `bytesBeforeFailure` of its bytes (never all of
    // them), as a disk that fills up in the middle of a write does. Opens fail only when they may write: a file is
    // always readable.
    struct Fault {
        Op op = Op::Write;
        std::string suffix;
        bool anywhere = false;
        int skip = 0;
        int count = 1;
        int error = ENOSPC;
        size_t bytesBeforeFailure = 0;
    };
    void inject(Fault fault);
    void clearFaults();
    // A disk of `bytes` for the files directly in `folder`: a write that would make them take more
    // writes what fits and fails with ENOSPC. No limit when none is given.
    void setCapacity(const std::string& folder, std::optional<int64_t> bytes);
    // The bytes the files directly in the capacity's folder take now.
    int64_t used() const;
    // While set, every call that would change the disk fails with EROFS, as on a file system
    // remounted read-only.
    bool readOnly = false;

    // The next write to a file whose name ends with `suffix` writes only `bytesBeforeFailure` bytes
    // and then fails.
    void failNextWrite(std::string suffix, size_t bytesBeforeFailure);
    // Of the next writes to such a file, lets `skip` through and fails the `count` after them
    // without writing anything.
    void failWrites(std::string suffix, int skip, int count);
    // Truncations fail while this is set.
    bool failTruncate = false;
    // Flushes to the disk report success without waiting for it (injected sync faults still
    // apply): for tests that compact hundreds of times and never cut the power.
    bool skipDiskFlush = false;
    // Windows' rules for open files: a rename onto or from an open file and the deletion of an
    // open file are refused (and the store is told so through replacesOpenFiles()).
    bool windowsRules = false;
    // "open x.quarnc", "write x.quarn", "sync x.quarnc", "rename x.quarnc x.quarn", ...
    std::vector<std::string> calls;
    // Called before every call is made, with the disk as it stands: where a process killed just
    // then would leave its files.
    std::function<void()> beforeCall;

    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override;
    Status createDirectories(const std::string& path) override;
    Status rename(const std::string& from, const std::string& to) override;
    Status remove(const std::string& path) override;
    Status syncDirectory(const std::string& path) override;
    bool replacesOpenFiles() const override { return !windowsRules; }

    // Used by the files it opens.
    void closed(const std::string& path);
    // The injected failure of this call, if any.
    std::optional<Fault> takeFault(Op op, const std::string& path);
    // How many of `count` bytes written at `offset` into a file of `length` bytes fit on the disk.
    size_t room(int64_t length, int64_t offset, size_t count) const;
    void record(const std::string& call, const std::string& path);
    static QuarnError failure(const std::string& what, const std::string& path, int error);

private:
    Status refusedWhileOpen(const std::string& path, const std::string& what);

    std::map<std::string, int> m_open;
    std::vector<std::weak_ptr<std::string>> m_names;
    std::vector<Fault> m_faults;
    std::string m_capacityFolder;
    std::optional<int64_t> m_capacity;
};

}  // namespace quarn::test
