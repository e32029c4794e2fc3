#pragma once

#include <quarn/file_system.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

// The real file system, call for call: a test's file system derives from it and replaces only
// the calls it changes.
class ForwardingFileSystem : public FileSystem {
public:
    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override { return real().open(path, mode); }
    bool exists(const std::string& path) override { return real().exists(path); }
    bool isDirectory(const std::string& path) override { return real().isDirectory(path); }
    Status createDirectories(const std::string& path) override { return real().createDirectories(path); }
    Status rename(const std::string& from, const std::string& to) override { return real().rename(from, to); }
    Status remove(const std::string& path) override { return real().remove(path); }
    Result<FileId> fileId(const std::string& path) override { return real().fileId(path); }
    Status syncDirectory(const std::string& path) override { return real().syncDirectory(path); }
    Result<std::vector<std::string>> list(const std::string& path) override { return real().list(path); }
    int64_t nowMillis() override { return real().nowMillis(); }
};

}  // namespace quarn::test
