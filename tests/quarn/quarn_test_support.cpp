/*
 * Gives the tests temporary folders, whole-file reads and writes, encoded frames, a map of the
 * latest frames, and a child process to talk to. Frames are encoded against one shared registry of
 * built-in adapters. A ChildProcess spawns in its constructor, passes its output through a buffer
 * that readLine() and readAll() share, and is killed and reaped by its destructor unless wait()
 * has already done so.
 */
#include "quarn_test_support.h"

#include <quarn/binary_writer_impl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace quarn::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so the pattern must be
    // writable and afterwards holds the real path.
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps a failed removal from throwing out of a destructor,
    // which would end the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// Anything that is not a hex digit is skipped, so spaces may group the bytes, and a last digit
// without a partner is dropped: "0A 1" gives the single byte 0x0A.
std::vector<uint8_t> hexBytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A deletion of a present key also counts in `replaced`; one of an unknown key changes nothing.
// Putting a, b and a again, then deleting b, leaves just a, with `replaced` at 2.
void MapSink::insertFromFile(FramePtr frame)
{
    auto it = frames.find(frame->key);
    if (it != frames.end()) {
        ++replaced;
        if (frame->deleted) {
            frames.erase(it);
        } else {
            it->second = frame;
        }
    } else if (!frame->deleted) {
        frames.emplace(frame->key, frame);
    }
}

TypeRegistryImpl& builtInRegistry()
{
    // Built on the first call and shared by all callers, so an adapter that one test adds stays
    // for the later tests in the process.
    static TypeRegistryImpl registry = [] {
        TypeRegistryImpl r;
        r.registerInternalAdapters();
        return r;
    }();
    return registry;
}

std::vector<uint8_t> encodeFrames(const std::vector<Frame>& frames)
{
    BinaryWriterImpl writer(builtInRegistry());
    for (const auto& f : frames) {
        writer.writeFrame(f);
    }
    const auto bytes = writer.toBytes();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}


















ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    int out[2];
    int in[2];
    // Close-on-exec keeps the child from inheriting the original descriptors: holding the write
    // end of its own input, it would never see that input end. The copies made by dup2 below do
    // not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<std::string> all = {QUARN_CHILD};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so that an entry for "PATH=" does not also suppress an inherited
        // "PATHX=".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; })) {
            variables.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, QUARN_CHILD, &actions, nullptr, argv.data(), envp.data());
    // The child has its own copies by now. The parent's copy of the output's write end must go, or
    // reading would never reach the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (rc != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    m_pid = pid;
    m_out = out[0];
    m_in = in[1];
}

ChildProcess::~ChildProcess()
{
    closeInput();
    if (m_pid > 0) {
        kill();
        wait();
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
}

// One read may bring several lines; what follows the first newline stays in m_buffered for the
// next call. A last line without a newline is returned once the output ends.
std::string ChildProcess::readLine()
{
    while (true) {
        const auto nl = m_buffered.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buffered.substr(0, nl);
            m_buffered.erase(0, nl + 1);
            return line;
        }
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::string rest = std::move(m_buffered);
            m_buffered.clear();
            return rest;
        }
        m_buffered.append(buf, size_t(n));
    }
}

std::string ChildProcess::readAll()
{
    // Begins with what readLine() read ahead but did not return, so no output is lost between the
    // two.
    std::string all = std::move(m_buffered);
    m_buffered.clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return all;
        }
        all.append(buf, size_t(n));
    }
}

void ChildProcess::closeInput()
{
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
}

void ChildProcess::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
    }
}

int ChildProcess::wait()
{
    // The child has already been reaped, so a repeated call returns 0, not the earlier result.
    if (m_pid <= 0) {
        return 0;
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (WIFSIGNALED(status)) {
        // Exit codes are never negative, so the sign tells the two apart: a child ended by SIGKILL
        // gives -9.
        return -WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

}  // namespace quarn::test
