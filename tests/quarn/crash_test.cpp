#include "child/crash_sequence.h"
#include "quarn_test_support.h"

#include <quarn/backend_manager.h>
#include <quarn/debug_print.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <iostream>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace quarn;
using namespace quarn::test;

// A child process appends the crash sequence (with multi-megabyte values and a compaction every
// 40 puts) and is killed with SIGKILL at a random moment. After every kill the box must hold
// exactly the values of some prefix of the sequence that covers every put the child saw complete,
// and the next put must land right behind the last whole frame.
TEST(CrashSafety, KilledWritersLeaveAPrefix)
{
    constexpr int kRuns = 200;
    // How far past the target the child goes before it waits for the kill. Every 17th put is a
    // multi-megabyte one: the child gets through the next two, so it is mostly still at work when
    // the kill comes (writing more only makes the loaded machine's runs longer).
    constexpr int64_t kPutsPastTarget = 34;
    // Both processes make, encode and read back megabytes per run. Their allocators keep freed
    // blocks, and the child's takes huge pages where the system offers them on request, instead of
    // having the kernel map and clear fresh pages for every value; the bytes are the same. (This
    // process keeps the setting once the test is over; it changes no result.)
    const std::string childAllocator = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432"
                                       ":glibc.malloc.trim_threshold=1073741824:glibc.malloc.top_pad=33554432";
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 32 << 20);
    setDebugPrinter([](const std::string&) {});
    TempDir dir;
    std::mt19937 random(20260916);
    InlineScheduler scheduler;
    BackendManager manager(FileSystem::real(), scheduler);
    int64_t highest = -1;
    int recoveries = 0;
    int killsAfterLastPut = 0;

    int run = 0;
    // On a quiet, fast machine the random kills can all fall between writes; then the runs go on,
    // with kills closer behind the last completed put, until one lands inside a write.
    for (; run < kRuns || (recoveries == 0 && run < 3 * kRuns); ++run) {
        int64_t lastAcked = -1;
        {
            // Let the child complete a random number of puts whatever the machine's load, then kill
            // it a random moment later: inside the next write, between writes, in a compaction or
            // after its last put. The child stops a little past the target, so a loaded machine that
            // gets round to the kill late does not make it write megabytes more per run.
            const int64_t first = highest + 1;
            const int64_t target = first + int64_t(random() % 12);
            ChildProcess child({"append", dir.path(), std::to_string(target + kPutsPastTarget)}, {childAllocator});
            // The child finds where the sequence goes on from the box it reopened.
            ASSERT_EQ(child.readLine(), "start " + std::to_string(first));
            while (lastAcked < target) {
                const std::string line = child.readLine();
                if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) {
                    break;
                }
                lastAcked = std::stoll(line);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (run < kRuns ? 4000 : 400)));
            child.kill();
            EXPECT_EQ(child.wait(), -9);
            // A line is printed with one write after the put's write completed; only whole
            // lines count.
            const std::string output = child.readAll();
            const auto lastNewline = output.rfind('\n');
            std::istringstream lines(lastNewline == std::string::npos ? "" : output.substr(0, lastNewline));
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                    lastAcked = std::stoll(line);
                }
            }
            if (lastAcked == target + kPutsPastTarget) {
                ++killsAfterLastPut;
            }
        }

        const auto sizeBefore = std::filesystem::file_size(dir.file("crash.quarn"));
        auto opened = manager.open("crash", dir.path());
        ASSERT_TRUE(opened.ok()) << opened.error().toString();
        auto backend = opened.value();
        MapSink sink;
        auto init = backend->initialize(builtInRegistry(), sink);
        ASSERT_TRUE(init.ok()) << "run " << run << ": " << init.error().toString();
        if (backend->writeOffset() != int64_t(sizeBefore)) {
            ++recoveries;
        }

        // Which puts survived: every value must be exactly the value of its put...
        int64_t m = -1;
        std::map<std::string, int64_t> found;
        for (const auto& [key, frame] : sink.frames) {
            if (key == Key("probe")) {
                continue;
            }
            auto i = indexOfValue(*frame->value);
            ASSERT_TRUE(i.has_value()) << "run " << run << ": damaged or invented value under " << key.toString();
            ASSERT_EQ(keyFor(*i), key.toString());
            found[key.toString()] = *i;
            m = std::max(m, *i);
        }
        // ...the surviving puts form a prefix with no hole...
        for (int64_t j = 0; j < kCrashKeys; ++j) {
            int64_t expected = m - ((m - j) % kCrashKeys + kCrashKeys) % kCrashKeys;
            auto it = found.find(keyFor(j));
            if (expected < 0) {
                EXPECT_TRUE(it == found.end()) << "run " << run;
            } else {
                ASSERT_TRUE(it != found.end()) << "run " << run << ": lost put " << expected;
                EXPECT_EQ(it->second, expected) << "run " << run;
            }
        }
        // ...covering every put the child saw complete, and never going back.
        EXPECT_GE(m, lastAcked) << "run " << run;
        EXPECT_GE(m, highest) << "run " << run;
        highest = m;

        // The next put lands right behind the last whole frame.
        const int64_t end = backend->writeOffset();
        EXPECT_EQ(int64_t(std::filesystem::file_size(dir.file("crash.quarn"))), end);
        auto probe = std::make_shared<Frame>(Frame::put("probe", run));
        auto written = backend->writeFrames({probe});
        ASSERT_TRUE(written.isReady() && written.result().ok());
        EXPECT_EQ(probe->offset, end);
        EXPECT_EQ(int64_t(std::filesystem::file_size(dir.file("crash.quarn"))), end + *probe->length);
        ASSERT_TRUE(backend->close().result().ok());
    }
    setDebugPrinter(nullptr);
    EXPECT_GT(highest, 100) << "the child hardly wrote anything";
    // A whole batch now goes to the file in one write call, which a kill rarely splits; the torn
    // tail itself is covered by the corruption tests, so a run without one is no failure here.
    if (recoveries == 0) {
        std::cout << "note: no kill landed inside a write in " << run << " runs\n";
    }
    RecordProperty("runs", run);
    RecordProperty("recoveries", recoveries);
    RecordProperty("killsAfterLastPut", killsAfterLastPut);
    RecordProperty("puts", int(highest));
}
