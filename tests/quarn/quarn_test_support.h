#pragma once

#include <quarn/file_system.h>
#include <quarn/frame_helper.h>
#include <quarn/type_registry_impl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quarn::test {

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);
std::vector<uint8_t> hexBytes(const std::string& hex);

// A key index in its simplest form: the latest frame of every key.
class MapSink : public FrameSink {
public:
    void insertFromFile(FramePtr frame) override;
    std::map<Key, FramePtr> frames;
    int replaced = 0;
};

TypeRegistryImpl& builtInRegistry();

// Encodes frames back to back, as a data file holds them.
std::vector<uint8_t> encodeFrames(const std::vector<Frame>& frames);

// Wraps the real file system: records every call that changes the disk, and fails the writes a
// test asks it to fail.
class FaultFileSystem : public FileSystem {
public:
    // The next write to a file whose name ends with `suffix` writes only `bytesBeforeFailure` bytes
    // and then fails.
    void failNextWrite(std::string suffix, size_t bytesBeforeFailure);
    // Of the next writes to such a file, lets `skip` through and fails the `count` after them
    // without writing anything.
    void failWrites(std::string suffix, int skip, int count);
    // Truncations fail while this is set.
    bool failTruncate = false;
    // Windows' rules for open files: a rename onto or from an open file and the deletion of an
    // open file are refused (and the store is told so through replacesOpenFiles()).
    bool windowsRules = false;
    // "open x.quarnc", "write x.quarn", "sync x.quarnc", "rename x.quarnc x.quarn", ...
    std::vector<std::string> calls;

    Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override;
    bool exists(const std::string& path) override { return real().exists(path); }
    bool isDirectory(const std::string& path) override { return real().isDirectory(path); }
    Status createDirectories(const std::string& path) override { return real().createDirectories(path); }
    Status rename(const std::string& from, const std::string& to) override;
    Status remove(const std::string& path) override;
    Result<FileId> fileId(const std::string& path) override { return real().fileId(path); }
    Status syncDirectory(const std::string& path) override;
    Result<std::vector<std::string>> list(const std::string& path) override { return real().list(path); }
    int64_t nowMillis() override { return real().nowMillis(); }
    bool replacesOpenFiles() const override { return !windowsRules; }

    // Used by the files it opens.
    void closed(const std::string& path);
    bool takeWriteFault(const std::string& path, size_t& bytesBeforeFailure);
    void record(const std::string& call, const std::string& path);

private:
    Status refusedWhileOpen(const std::string& path, const std::string& what);

    std::map<std::string, int> m_open;
    std::string m_faultSuffix;
    size_t m_faultBytes = 0;
    bool m_faultArmed = false;
    int m_faultSkip = 0;
    int m_faultCount = 0;
};

// A second process running tests/quarn/child with the given arguments and this process's
// environment, with the "NAME=value" entries of `environment` added or replacing; its standard
// output is read through a pipe and its standard input is a pipe the test can close.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    // Reads one line of the child's output (blocking); empty at end of output.
    std::string readLine();
    // Everything the child wrote, after it ended.
    std::string readAll();
    void closeInput();
    void kill();
    // Exit code, or -signal when killed.
    int wait();

private:
    int m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    std::string m_buffered;
};

}  // namespace quarn::test
