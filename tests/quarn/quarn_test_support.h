#pragma once

#include "fault_file_system.h"

#include <quarn/file_system.h>
#include <quarn/frame_helper.h>
#include <quarn/type_registry_impl.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarn {

// Readable values and keys in failure messages; a long value shows its start and its length.
inline void PrintTo(const Value& value, std::ostream* os)
{
    const std::string text = value.toString();
    if (text.size() > 80) {
        *os << text.substr(0, 40) << "... (" << text.size() << " characters)";
    } else {
        *os << text;
    }
}

inline void PrintTo(const Key& key, std::ostream* os)
{
    *os << key.toString();
}

}  // namespace quarn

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
