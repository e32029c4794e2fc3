// The host's Win32 steps and the box store's Windows file layer with real Win32 calls: the probe
// of the Windows tree (tests/host/win32_probe) runs under wine, in a private prefix and on a
// private X server, and writes what it saw; these tests read it. Without the Windows tree, wine
// or Xvfb every test is skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string findProgram(const std::vector<std::string>& candidates)
{
    for (const auto& candidate : candidates) {
        if (candidate.find('/') != std::string::npos) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            continue;
        }
        const char* path = std::getenv("PATH");
        std::string rest = path ? path : "";
        size_t start = 0;
        while (start <= rest.size()) {
            const size_t end = std::min(rest.find(':', start), rest.size());
            const std::string full = rest.substr(start, end - start) + "/" + candidate;
            if (end > start && ::access(full.c_str(), X_OK) == 0) {
                return full;
            }
            start = end + 1;
        }
    }
    return {};
}

// Runs a command (no shell) with extra environment entries and waits for it.
int run(const std::vector<std::string>& command, const std::vector<std::string>& environment)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& entry : environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        std::vector<char*> argv;
        for (const auto& part : command) {
            argv.push_back(const_cast<char*>(part.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Windows path wine gives a Unix path (its Z: drive is the root).
std::string windowsPath(const fs::path& path)
{
    std::string out = "Z:" + path.string();
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// A private copy of a cached fresh prefix: making one takes wine about 25 s, copying the cache
// (hard links, the registry files copied for real since wine rewrites them) a fraction of one.
bool makePrefix(const std::string& wine, const fs::path& cache, const fs::path& prefix, std::string& why)
{
    const std::vector<std::string> quiet = {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="};
    if (!fs::exists(cache / "system.reg")) {
        const fs::path building = cache.string() + ".new-" + std::to_string(::getpid());
        std::vector<std::string> env = quiet;
        env.push_back("WINEPREFIX=" + building.string());
        if (run({wine, "wineboot", "--init"}, env) != 0) {
            why = "wineboot failed";
            return false;
        }
        run({fs::path(wine).parent_path() / "wineserver", "-w"}, env);
        std::error_code ec;
        fs::rename(building, cache, ec);
        if (ec) {
            fs::remove_all(building, ec);
        }
    }
    std::error_code ec;
    fs::copy(cache, prefix, fs::copy_options::recursive | fs::copy_options::create_hard_links
                                | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        why = "cannot copy the prefix: " + ec.message();
        return false;
    }
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
        fs::remove(prefix / name, ec);
        fs::copy_file(cache / name, prefix / name, ec);
    }
    return true;
}

class Win32Probe : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string probe = MIRAVET_WIN32_PROBE;
        const std::string wine = findProgram({"/usr/lib/wine/wine64", "wine64", "wine"});
        const std::string xvfb = findProgram({"xvfb-run"});
        if (probe.empty() || !fs::exists(probe)) {
            s_skip = "the Windows tree was not built (no MinGW-w64 compiler)";
            return;
        }
        if (wine.empty() || xvfb.empty()) {
            s_skip = "wine64 or xvfb-run is not installed";
            return;
        }
        char pattern[] = "/tmp/win32-probe-XXXXXX";
        if (!::mkdtemp(pattern)) {
            s_skip = "no temporary folder";
            return;
        }
        s_dir = pattern;
        const fs::path prefix = s_dir / "prefix";
        std::string why;
        if (!makePrefix(wine, MIRAVET_WINE_CACHE, prefix, why)) {
            s_skip = why;
            return;
        }
        fs::create_directories(s_dir / "box");
        const std::vector<std::string> env = {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
                                              "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="};
        // A screen larger than the widest window asked for: wine keeps windows within the screen.
        run({xvfb, "-a", "-s", "-screen 0 1920x1200x24", wine, probe, "all", windowsPath(s_dir / "out.txt"),
             windowsPath(s_dir / "box")},
            env);
        run({fs::path(wine).parent_path() / "wineserver", "-k"}, env);
        std::ifstream in(s_dir / "out.txt");
        for (std::string line; std::getline(in, line);) {
            s_lines.push_back(line);
        }
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!s_dir.empty()) {
            fs::remove_all(s_dir, ec);
        }
    }

    void SetUp() override
    {
        if (!s_skip.empty()) {
            GTEST_SKIP() << s_skip;
        }
        ASSERT_FALSE(s_lines.empty()) << "the probe wrote nothing";
        ASSERT_EQ(s_lines.back(), "done") << "the probe stopped early";
    }

    // The lines that start with `topic` and a blank, without that start.
    static std::vector<std::string> lines(const std::string& topic)
    {
        std::vector<std::string> out;
        for (const auto& line : s_lines) {
            if (line.rfind(topic + " ", 0) == 0) {
                out.push_back(line.substr(topic.size() + 1));
            }
        }
        return out;
    }

    static inline std::string s_skip;
    static inline fs::path s_dir;
    static inline std::vector<std::string> s_lines;
};

using Lines = std::vector<std::string>;

TEST_F(Win32Probe, ArgumentsComeFromTheWideCommandLineAsUtf8)
{
    // A lone surrogate is no text: an empty argument keeps its place.
    EXPECT_EQ(lines("args"), (Lines{"count 5", "[--lan]", "[a b]", "[]", "[待办]", "[]"}));
}

TEST_F(Win32Probe, TitleBarFollowsOnlyAReadableLightThemeNumber)
{
    EXPECT_EQ(lines("theme"), (Lines{"absent nothing", "0 1", "1 0", "2 0", "text nothing", "change-followed"}));
}

TEST_F(Win32Probe, HiddenWindowIsPlacedForTheMonitorDpi)
{
    EXPECT_EQ(lines("place"), (Lines{"96 40 30 1050 680 hidden asked 40 30 1050 680",
                                     "120 50 37 1312 850 hidden asked 50 37 1312 850",
                                     "144 60 45 1575 1020 hidden asked 60 45 1575 1020"}));
}

TEST_F(Win32Probe, NoConsoleFromAShellAndComStartsFirst)
{
    EXPECT_EQ(lines("console"), (Lines{"outcome none", "alloc 0", "window 0"}));
    EXPECT_EQ(lines("com"), (Lines{"first 0x0", "second 0x1"}));
}

TEST_F(Win32Probe, ResourcesReadBack)
{
    EXPECT_EQ(lines("version"), (Lines{"FileVersion 1.5.0-miravet.1+11", "ProductVersion 1.5.0-miravet.1+11",
                                       "FileDescription velkaro", "InternalName velkaro", "ProductName velkaro",
                                       "OriginalFilename velkaro.exe"}));
    const Lines manifest = lines("manifest");
    ASSERT_EQ(manifest.size(), 1u);
    for (const char* item : {
             R"(level="asInvoker" uiAccess="false")",
             ">PerMonitorV2</dpiAwareness>",
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // Windows 8.1
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // Windows 8
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // Windows 7
         }) {
        EXPECT_NE(manifest[0].find(item), std::string::npos) << item;
    }
    EXPECT_EQ(lines("icon"), (Lines{"16 16 32 present", "24 24 32 present", "32 32 32 present", "48 48 32 present",
                                    "64 64 32 present", "128 128 32 present", "256 256 32 present"}));
}

TEST_F(Win32Probe, BoxStoreLocksCompactsAndClosesOnWindowsFiles)
{
    // 60 keys, 9 deleted, one more after the compaction; then a cut-short write behind them.
    EXPECT_EQ(lines("box"), (Lines{"compact ok", "child locked", "close ok", "child opened 52", "reopen 52 same",
                                   "recovered 52 same", "after-cut 53", "lock-file gone", "compaction-file gone"}));
}

}  // namespace
