/*
 * Exercises the on-disk half of a box against real files: opening, appending, compacting,
 * clearing, closing, deleting, and what an opening makes of damaged or half-finished files. Most
 * tests go through the fixture's open(), which initializes the backend into a MapSink, then write
 * frames and compare file bytes, offsets and folder contents. FaultFileSystem injects failures and
 * records the calls, so the order of steps can be checked too. A box is locked while open, so a
 * test has to close a backend before it can reopen the same path.
 */
#include "quarn_test_support.h"

#include <quarn/backend_manager.h>
#include <quarn/crc32.h>
#include <quarn/debug_print.h>
#include <quarn/frame_helper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace quarn;
using namespace quarn::test;

namespace {

class StorageBackendTest : public ::testing::Test {
protected:
    // The printer captures this, so it has to be taken out again in TearDown, before gtest
    // destroys the fixture; a line printed later would otherwise reach a dead object.
    void SetUp() override
    {
        setDebugPrinter([this](const std::string& line) { notices.push_back(line); });
    }
    void TearDown() override { setDebugPrinter(nullptr); }

    // Handed out by unique_ptr so that the sink keeps its address: initialize() is given a
    // reference to it.
    struct Opened {
        std::shared_ptr<StorageBackendVm> backend;
        MapSink sink;
        Status init = okStatus();
    };

    // A failed opening has two shapes. If the manager refuses, backend stays null and init holds
    // its error; if initialize() fails, init holds the error but backend is set and still has to
    // be closed. The manager is local, so the backend goes on being used after the manager is
    // gone.
    std::unique_ptr<Opened> open(FileSystem& fs, Scheduler& scheduler, std::optional<std::string> path = std::nullopt)
    {
        BackendManager manager(fs, scheduler);
        auto backend = manager.open("box", path ? *path : dir.path());
        auto opened = std::make_unique<Opened>();
        if (!backend) {
            // Refused before anything of the box was touched (its lock is held elsewhere).
            opened->init = backend.error();
            return opened;
        }
        opened->backend = backend.value();
        opened->init = opened->backend->initialize(builtInRegistry(), opened->sink);
        return opened;
    }
    std::unique_ptr<Opened> open() { return open(FileSystem::real(), inlineScheduler); }

    // Reads the result without waiting, which works only because the inline scheduler is expected
    // to finish the work before the call returns. With a ManualScheduler, call runAll() first.
    static Status run(const Future<Void>& f)
    {
        EXPECT_TRUE(f.isReady());
        return f.result();
    }

    // The frame is shared so that the test can keep a pointer and read the offset and length which
    // the write fills in.
    static FramePtr put(Key key, Value value) { return std::make_shared<Frame>(Frame::put(std::move(key), std::move(value))); }

    std::string data() const { return dir.file("box.quarn"); }

    TempDir dir;
    InlineScheduler inlineScheduler;
    std::vector<std::string> notices;
};

// Gives the position of the first match, or calls.size() when the call is missing. A missing
// left-hand call therefore makes an EXPECT_LT fail, but a missing right-hand one would let it
// pass, so the tests check such a call against calls.size() separately.
size_t indexOf(const std::vector<std::string>& calls, const std::string& call)
{
    return size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

}  // namespace

TEST_F(StorageBackendTest, OpeningCreatesTheFilesAndCloseRemovesTheLock)
{
    auto first = open();
    ASSERT_TRUE(first->init.ok());
    EXPECT_TRUE(first->sink.frames.empty());
    EXPECT_TRUE(fileExists(data()));
    // Opening writes no header: a new box is zero bytes long until its first frame.
    EXPECT_EQ(std::filesystem::file_size(data()), 0u);
    EXPECT_TRUE(fileExists(dir.file("box.lock")));

    // The lock is per opening: a second opening, even in this process, is refused as "held".
    auto second = open();
    ASSERT_FALSE(second->init.ok());
    EXPECT_TRUE(second->init.error().isLocked()) << second->init.error().toString();
    EXPECT_FALSE(second->backend) << "refused before a backend existed";
    EXPECT_TRUE(fileExists(dir.file("box.lock"))) << "an opening that never held the lock must not delete it";

    ASSERT_TRUE(run(first->backend->close()).ok());
    EXPECT_FALSE(fileExists(dir.file("box.lock")));
    // Opening a third time shows that the lock itself was given up, and not just its file deleted.
    auto third = open();
    EXPECT_TRUE(third->init.ok());
}

TEST_F(StorageBackendTest, HomePathRules)
{
    BackendManager manager(FileSystem::real(), inlineScheduler);
    auto none = manager.open("box", std::nullopt);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().toString(), "QuarnError: You need to initialize Quarn or provide a path to store the box.");

    // Neither a nor b exists yet, so this opening must succeed in a folder that is still missing,
    // and the trailing slash must not be doubled in the paths.
    auto nested = manager.open("box", dir.file("a/b/"));
    ASSERT_TRUE(nested.ok()) << nested.error().toString();
    EXPECT_EQ(nested.value()->path(), dir.file("a/b/box.quarn"));
    EXPECT_EQ(nested.value()->lockPath(), dir.file("a/b/box.lock"));

    // Deleting a box that has no files counts as success; only the missing path below is an
    // argument error.
    EXPECT_TRUE(manager.deleteBox("nothing", dir.path()).ok());
    auto noPath = manager.deleteBox("box", std::nullopt);
    ASSERT_FALSE(noPath.ok());
    EXPECT_EQ(noPath.error().kind(), QuarnError::Kind::Argument);
}

TEST_F(StorageBackendTest, AppendsGetConsecutiveOffsets)
{
    auto o = open();
    // One frame goes in first so that the batch starts above 0; offsets counted from the start of
    // the batch instead of the file would then fail the checks.
    ASSERT_TRUE(run(o->backend->writeFrames({put("x", 1)})).ok());
    const int64_t start = o->backend->writeOffset();
    std::vector<FramePtr> batch = {put("a", "one"), put(7, ValueList{1, 2}), std::make_shared<Frame>(Frame::deletion("x"))};
    ASSERT_TRUE(run(o->backend->writeFrames(batch)).ok());
    // Each frame starts where the one before it ends. With a start of 20 and lengths of 10 and 30,
    // the three offsets would be 20, 30 and 60. A deletion is appended like any other frame.
    EXPECT_EQ(batch[0]->offset, start);
    EXPECT_EQ(batch[1]->offset, start + *batch[0]->length);
    EXPECT_EQ(batch[2]->offset, start + *batch[0]->length + *batch[1]->length);
    EXPECT_EQ(o->backend->writeOffset(), int64_t(std::filesystem::file_size(data())));
}

// A write that fails after part of the batch reached the file must not strand later appends
// behind the junk: every later value survives a reopen.
TEST_F(StorageBackendTest, FailedWriteIsCutBackSoLaterPutsSurvive)
{
    // The second pass also makes the cut fail, so the junk is still in the file when the write
    // returns. The next write then has to get rid of it before appending.
    for (bool truncateFailsFirst : {false, true}) {
        SCOPED_TRACE(truncateFailsFirst ? "cut fails at first" : "cut works");
        TempDir local;
        FaultFileSystem fs;
        {
            auto o = open(fs, inlineScheduler, local.path());
            ASSERT_TRUE(o->init.ok());
            ASSERT_TRUE(run(o->backend->writeFrames({put("a", 1)})).ok());
            const int64_t before = o->backend->writeOffset();

            fs.failNextWrite(".quarn", 7);
            fs.failTruncate = truncateFailsFirst;
            auto lost = put("lost", std::string(100, 'z'));
            auto failed = run(o->backend->writeFrames({lost}));
            ASSERT_FALSE(failed.ok());
            EXPECT_EQ(failed.error().osError(), ENOSPC);
            // An offset of -1 marks a frame that is not in the file, so a failed write must leave
            // it that way; compaction relies on it to pass such frames over.
            EXPECT_EQ(lost->offset, -1);
            EXPECT_EQ(o->backend->writeOffset(), before);
            // Lets cuts work again, so that the next write can remove what the failed one left.
            fs.failTruncate = false;

            auto b = put("b", 2);
            ASSERT_TRUE(run(o->backend->writeFrames({b, put("c", 3)})).ok());
            // b takes the very place where the lost frame would have begun, and the file ends
            // exactly at the write offset, so no junk remains before or behind the new frames.
            EXPECT_EQ(b->offset, before);
            EXPECT_EQ(int64_t(std::filesystem::file_size(local.file("box.quarn"))), o->backend->writeOffset());
            run(o->backend->close());
        }
        // The inner scope has closed the first backend by now; without that, this opening would be
        // refused because of the lock.
        auto reopened = open(FileSystem::real(), inlineScheduler, local.path());
        ASSERT_TRUE(reopened->init.ok());
        EXPECT_EQ(reopened->sink.frames.size(), 3u);
        EXPECT_EQ(*reopened->sink.frames.at("c")->value, Value(3));
        EXPECT_EQ(reopened->sink.frames.count("lost"), 0u);
    }
}

TEST_F(StorageBackendTest, CompactionKeepsLiveFramesAndFlushesBeforeTheRename)
{
    FaultFileSystem fs;
    auto o = open(fs, inlineScheduler);
    ASSERT_TRUE(o->init.ok());
    auto other = put("other", "stays");
    // Three of the four frames are dead: k is put, replaced and deleted. The caller names the live
    // frames, so compact() gets only other (plus one it must ignore).
    ASSERT_TRUE(run(o->backend->writeFrames({put("k", 1), put("k", 2), std::make_shared<Frame>(Frame::deletion("k")), other})).ok());
    auto notYetWritten = put("pending", 1); // offset -1: passed over

    // indexOf finds the first match, so calls left over from the opening and the write would spoil
    // the order checks below.
    fs.calls.clear();
    ASSERT_TRUE(run(o->backend->compact({other, notYetWritten})).ok());
    EXPECT_EQ(readFile(data()), encodeFrames({Frame::put("other", "stays")}));
    // Compaction also moves the offset in the caller's frame: other lay behind three frames and
    // now starts the file.
    EXPECT_EQ(other->offset, 0);
    EXPECT_EQ(notYetWritten->offset, -1);
    EXPECT_FALSE(fileExists(dir.file("box.quarnc")));

    const auto& calls = fs.calls;
    // The new file must be written and synced before it takes the box's name. If the rename came
    // first, a power loss could leave that name on a file whose bytes never reached the disk.
    const size_t sync = indexOf(calls, "sync box.quarnc");
    const size_t rename = indexOf(calls, "rename box.quarnc box.quarn");
    ASSERT_LT(sync, calls.size());
    ASSERT_LT(rename, calls.size());
    EXPECT_LT(sync, rename);
    EXPECT_LT(indexOf(calls, "write box.quarnc"), sync);

    auto later = put("later", true);
    ASSERT_TRUE(run(o->backend->writeFrames({later})).ok());
    // other now fills the file from 0 to its length, so the next append starts there. An append to
    // the old file or at the old offset would show up here.
    EXPECT_EQ(later->offset, *other->length);
    run(o->backend->close());
    auto reopened = open();
    ASSERT_TRUE(reopened->init.ok());
    EXPECT_EQ(reopened->sink.frames.size(), 2u);
    // Nothing was replaced while loading, because each key is in the file just once after the
    // compaction.
    EXPECT_EQ(reopened->sink.replaced, 0);
}

// Windows refuses to replace or delete an open file: there the data handles close before the
// compaction's rename and the lock ends before its file is deleted.
TEST_F(StorageBackendTest, UnderWindowsRulesHandlesCloseBeforeTheRenameAndTheLockBeforeItsDeletion)
{
    FaultFileSystem fs;
    fs.windowsRules = true;
    auto o = open(fs, inlineScheduler);
    ASSERT_TRUE(o->init.ok());
    auto other = put("other", "stays");
    ASSERT_TRUE(run(o->backend->writeFrames({put("k", 1), other})).ok());

    fs.calls.clear();
    ASSERT_TRUE(run(o->backend->compact({other})).ok());
    EXPECT_EQ(readFile(data()), encodeFrames({Frame::put("other", "stays")}));
    const auto& calls = fs.calls;
    const size_t rename = indexOf(calls, "rename box.quarnc box.quarn");
    ASSERT_LT(rename, calls.size());
    // The chain is sync, close the new file, rename, open the box again. The old data handle must
    // be closed before the rename as well, since either open handle would make it fail under these
    // rules.
    EXPECT_LT(indexOf(calls, "sync box.quarnc"), indexOf(calls, "close box.quarnc"));
    EXPECT_LT(indexOf(calls, "close box.quarnc"), rename);
    EXPECT_LT(indexOf(calls, "close box.quarn"), rename);
    EXPECT_LT(rename, indexOf(calls, "open box.quarn"));

    auto later = put("later", true);
    ASSERT_TRUE(run(o->backend->writeFrames({later})).ok());
    EXPECT_EQ(later->offset, *other->length);

    // calls is a reference to fs.calls, so from here on it shows only what close() does.
    fs.calls.clear();
    ASSERT_TRUE(run(o->backend->close()).ok());
    EXPECT_LT(indexOf(calls, "close box.lock"), indexOf(calls, "remove box.lock"));
    // Needed beside the order check above, which would also pass if the lock file were never
    // removed.
    EXPECT_LT(indexOf(calls, "remove box.lock"), calls.size());
    EXPECT_FALSE(fileExists(dir.file("box.lock")));

    auto reopened = open();
    ASSERT_TRUE(reopened->init.ok());
    EXPECT_EQ(reopened->sink.frames.size(), 2u);
    EXPECT_EQ(reopened->sink.replaced, 0);
}

TEST_F(StorageBackendTest, UnderWindowsRulesARefusedRenameOrDeleteLosesNothing)
{
    FaultFileSystem fs;
    fs.windowsRules = true;
    auto o = open(fs, inlineScheduler);
    ASSERT_TRUE(o->init.ok());
    auto kept = put("kept", 1);
    ASSERT_TRUE(run(o->backend->writeFrames({put("gone", 1), kept})).ok());
    const auto before = readFile(data());

    // Another handle on the data file refuses the rename: the old file stays and stays in use.
    auto reader = fs.open(data(), FileSystem::OpenMode::Read);
    ASSERT_TRUE(reader.ok());
    // The rename is refused after the new file has been prepared, so the failure has to remove
    // that file and leave the old bytes as they were.
    EXPECT_FALSE(run(o->backend->compact({kept})).ok());
    reader.value()->close();
    EXPECT_EQ(readFile(data()), before);
    EXPECT_FALSE(fileExists(dir.file("box.quarnc")));
    // The failed compaction must leave the backend usable: this append has to go to the old file,
    // right at its end.
    auto after = put("after", 2);
    ASSERT_TRUE(run(o->backend->writeFrames({after})).ok());
    EXPECT_EQ(after->offset, int64_t(before.size()));

    // Another process took the lock file between the unlock and the delete: the file is theirs.
    auto taken = fs.open(dir.file("box.lock"), FileSystem::OpenMode::ReadWrite);
    ASSERT_TRUE(taken.ok());
    // Closing still succeeds although the lock file cannot be deleted.
    EXPECT_TRUE(run(o->backend->close()).ok());
    EXPECT_TRUE(fileExists(dir.file("box.lock")));
    taken.value()->close();

    // The lock file is still there, yet the box opens: what refuses an opening is a held lock, not
    // the mere presence of the file. All three frames load, including gone, since the compaction
    // that would have dropped it never took effect.
    auto reopened = open();
    ASSERT_TRUE(reopened->init.ok());
    EXPECT_EQ(reopened->sink.frames.size(), 3u);
}

TEST_F(StorageBackendTest, TwoCompactionsAskedBeforeTheFirstRunsCopyOnce)
{
    FaultFileSystem fs;
    ManualScheduler manual;
    auto o = open(fs, manual);
    ASSERT_TRUE(o->init.ok());
    auto a = put("a", 1);
    // The write is asked for before the compactions, so a has to be in the file by the time the
    // copy is made.
    o->backend->writeFrames({a, put("b", 1)});
    auto first = o->backend->compact({a});
    auto second = o->backend->compact({a});
    EXPECT_FALSE(second.isReady()) << "the second shares the outcome of the one waiting";
    manual.runAll();
    ASSERT_TRUE(first.isReady() && first.result().ok());
    ASSERT_TRUE(second.isReady() && second.result().ok());
    // The compaction file is opened once for each copy, so a count of 2 would mean that the second
    // request ran on its own.
    EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "open box.quarnc"), 1);
    EXPECT_EQ(readFile(data()), encodeFrames({Frame::put("a", 1)}));
}

TEST_F(StorageBackendTest, CompactionOfFramesTheFileDoesNotHoldFailsCleanly)
{
    auto o = open();
    auto a = put("a", 1);
    ASSERT_TRUE(run(o->backend->writeFrames({a})).ok());
    const auto before = readFile(data());
    auto ghost = put("ghost", 1);
    // An offset other than -1 makes the frame count as written. Position 1000 lies far past the
    // end of a file holding one small frame, so the copy runs out of bytes.
    ghost->offset = 1000;
    ghost->length = 20;
    auto failed = run(o->backend->compact({a, ghost}));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().toString(), "QuarnError: Could not compact box: Unexpected EOF.");
    EXPECT_EQ(readFile(data()), before);
    EXPECT_FALSE(fileExists(dir.file("box.quarnc")));
    // After the failure the backend must still append to the untouched file at its old end.
    auto b = put("b", 2);
    ASSERT_TRUE(run(o->backend->writeFrames({b})).ok());
    EXPECT_EQ(b->offset, int64_t(before.size()));
}

TEST_F(StorageBackendTest, ClearAndDelete)
{
    auto o = open();
    ASSERT_TRUE(run(o->backend->writeFrames({put("a", 1)})).ok());
    ASSERT_TRUE(run(o->backend->clear()).ok());
    EXPECT_EQ(std::filesystem::file_size(data()), 0u);
    auto next = put("b", 1);
    ASSERT_TRUE(run(o->backend->writeFrames({next})).ok());
    // Clearing resets the write offset along with the file; a stale offset would put this frame
    // somewhere behind 0.
    EXPECT_EQ(next->offset, 0);

    // A leftover compaction file shows the difference between the two ways to delete: the backend
    // removes its data and lock files and leaves this one, while the manager's deleteBox below
    // removes it too.
    writeFile(dir.file("box.quarnc"), {1, 2, 3});
    ASSERT_TRUE(run(o->backend->deleteFromDisk()).ok());
    EXPECT_FALSE(fileExists(data()));
    EXPECT_FALSE(fileExists(dir.file("box.lock")));
    EXPECT_TRUE(fileExists(dir.file("box.quarnc")));

    BackendManager manager(FileSystem::real(), inlineScheduler);
    ASSERT_TRUE(manager.deleteBox("box", dir.path() + "/").ok());
    EXPECT_FALSE(fileExists(dir.file("box.quarnc")));
}

// What a kill during a compaction leaves, and what the next opening makes of it.
TEST_F(StorageBackendTest, OpeningSettlesAnInterruptedCompaction)
{
    // The two differ by the outdated a = 1, so the bytes found afterwards tell which file won.
    const auto full = encodeFrames({Frame::put("a", 1), Frame::put("a", 2), Frame::put("b", 3)});
    const auto compacted = encodeFrames({Frame::put("a", 2), Frame::put("b", 3)});
    struct Case {
        const char* name;
        bool dataFile;
        bool compactionFile;
        std::vector<std::string> notices;
        std::vector<uint8_t> expected;
    };
    // The data file wins whenever it exists, whether the compaction file beside it is whole or cut
    // in half. The compaction file is used only when it is alone, and in each case it is gone
    // after the opening.
    const std::vector<Case> cases = {
        {"only the compaction file", false, true, {"Restoring compacted file."}, compacted},
        {"both files", true, true, {}, full},
        {"a half-written compaction file beside the data file", true, true, {}, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        notices.clear();
        if (c.dataFile) {
            writeFile(local.file("box.quarn"), full);
        }
        if (c.compactionFile) {
            auto bytes = compacted;
            // The half-written case is recognised by the word "half" in its name, so renaming it
            // would turn it into the case before it.
            if (c.dataFile && std::string(c.name).find("half") != std::string::npos) {
                bytes.resize(bytes.size() / 2);
            }
            writeFile(local.file("box.quarnc"), bytes);
        }
        auto o = open(FileSystem::real(), inlineScheduler, local.path());
        ASSERT_TRUE(o->init.ok());
        EXPECT_EQ(notices, c.notices);
        EXPECT_FALSE(fileExists(local.file("box.quarnc")));
        EXPECT_EQ(readFile(local.file("box.quarn")), c.expected);
        // This holds in each case, because the full file has a = 1 before a = 2 and the later
        // frame wins.
        EXPECT_EQ(*o->sink.frames.at("a")->value, Value(2));
    }
}

// Every byte from a damaged frame on is kept beside the box before any of it leaves the data file;
// the intact frames behind the damage are taken into the box (changes made after the damaged
// one); whatever follows the last whole frame is cut, so the next append lands right there.
TEST_F(StorageBackendTest, DamageIsKeptAsideAndTheFramesBehindItTakenBack)
{
    const auto good = encodeFrames({Frame::put("a", 1), Frame::put("b", 2)});
    const auto c = encodeFrames({Frame::put("c", 3)});
    const auto d = encodeFrames({Frame::put("d", 4)});
    struct Row {
        const char* name;
        std::vector<uint8_t> tail; // what follows the good frames
        std::vector<std::string> keys;
        int recovered;
        int64_t nextAppend;
    };
    auto flippedC = c;
    // One flipped bit leaves the frame as long as before but breaks its checksum.
    flippedC[6] ^= 0x01;
    auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // If each frame took 20 bytes, the good part would end at 40. In the first row d is taken back
    // and the next append goes to 80. In the second nothing whole follows the damage, so the file
    // is cut back to 40. In the third the two junk bytes stay in the middle and only the last byte
    // is cut, which gives 82.
    const std::vector<Row> rows = {
        {"a flipped bit in c, d intact behind it", concat(flippedC, d), {"a", "b", "d"}, 1,
         int64_t(good.size() + c.size() + d.size())},
        {"c cut short", std::vector<uint8_t>(c.begin(), c.end() - 3), {"a", "b"}, 0, int64_t(good.size())},
        {"d intact behind junk", concat(concat(flippedC, {0x42, 0x42}), concat(d, {0x01})), {"a", "b", "d"}, 1,
         int64_t(good.size() + c.size() + 2 + d.size())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty folder, so that no side file or box from the row before
        // can take part.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        writeFile(data(), concat(good, row.tail));
        notices.clear();
        auto o = open();
        ASSERT_TRUE(o->init.ok());
        EXPECT_EQ(notices, std::vector<std::string>{"Recovering corrupted box."});
        std::vector<std::string> keys;
        for (const auto& [key, frame] : o->sink.frames) {
            keys.push_back(key.toString());
        }
        EXPECT_EQ(keys, row.keys);
        const auto& recovery = o->backend->recovery();
        // The damage is counted from the end of the good frames to the end of the file, so
        // damagedBytes includes an intact d as well.
        EXPECT_EQ(recovery.damagedAt, int64_t(good.size()));
        EXPECT_EQ(recovery.damagedBytes, int64_t(row.tail.size()));
        EXPECT_EQ(recovery.recoveredFrames, row.recovered);
        // A rewrite is needed only if frames were taken back, because then the damaged bytes still
        // lie between good frames. With nothing to take back, the tail is already cut off.
        EXPECT_EQ(o->backend->needsRewrite(), row.recovered > 0);
        ASSERT_FALSE(recovery.sidePath.empty());
        EXPECT_EQ(readFile(recovery.sidePath), row.tail);
        EXPECT_EQ(o->backend->writeOffset(), row.nextAppend);
        auto next = put("e", 5);
        ASSERT_TRUE(run(o->backend->writeFrames({next})).ok());
        EXPECT_EQ(next->offset, row.nextAppend);
        EXPECT_EQ(int64_t(readFile(data()).size()), row.nextAppend + *next->length) << "no stray bytes before the append";
        run(o->backend->close());

        // The next opening takes the same frames (and the append) from the file as it stands.
        auto again = open();
        ASSERT_TRUE(again->init.ok());
        EXPECT_EQ(again->sink.frames.count("e"), 1u);
        EXPECT_EQ(again->sink.frames.count("d"), row.recovered > 0 ? 1u : 0u);
        run(again->backend->close());
    }
}

// Side files that hold nothing readable (frames cut short) are dropped beyond the newest three;
// one that holds an intact frame is never deleted, whenever it was written.
TEST_F(StorageBackendTest, SideFilesHoldingIntactFramesAreNeverPruned)
{
    const auto good = encodeFrames({Frame::put("a", 1)});
    auto withIntact = encodeFrames({Frame::put("b", 2), Frame::put("c", 3)});
    withIntact[6] ^= 0x01; // "b" damaged, "c" intact behind it
    // Written by an earlier build, which cut such a tail off the box.
    writeFile(data() + ".tail-1", withIntact);
    const auto cut = encodeFrames({Frame::put("z", std::string(30, 'z'))});
    for (int round = 0; round < 5; ++round) {
        auto bytes = good;
        // The last four bytes of a frame are its checksum, so without them this tail holds nothing
        // readable. Each round therefore adds one side file that may be dropped.
        bytes.insert(bytes.end(), cut.begin(), cut.end() - 4);
        writeFile(data(), bytes);
        auto o = open();
        ASSERT_TRUE(o->init.ok());
        run(o->backend->close());
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const auto name = entry.path().filename().string();
        if (name.rfind("box.quarn.tail-", 0) == 0) {
            kept.push_back(name);
        }
    }
    // Five rounds leave five cut tails, of which the newest kKeptTailFiles stay; the extra one is
    // .tail-1, kept for its intact c although it is the oldest.
    EXPECT_EQ(kept.size(), size_t(StorageBackendVm::kKeptTailFiles) + 1);
    EXPECT_EQ(readFile(data() + ".tail-1"), withIntact);
}

TEST_F(StorageBackendTest, UnreadableIntactFrameFailsTheOpeningAndLeavesTheFile)
{
    auto bytes = encodeFrames({Frame::put("a", 1)});
    bytes[7] = 13; // no value has type 13; fix the checksum so the frame is intact
    // The checksum covers all but the last four bytes and is stored lowest byte first, so
    // 0x11223344 becomes 44 33 22 11. Without this step the frame would count as damaged and be
    // recovered from, and the opening would not fail.
    const uint32_t crc = Crc32::compute(bytes.data(), 0, bytes.size() - 4);
    for (int i = 0; i < 4; ++i) {
        bytes[bytes.size() - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    writeFile(data(), bytes);
    auto o = open();
    ASSERT_FALSE(o->init.ok());
    EXPECT_EQ(o->init.error().message(), "Cannot read, unknown typeId: 13. Did you forget to register an adapter?");
    EXPECT_EQ(readFile(data()), bytes);
    // initialize() failed after the lock was taken, so the backend exists and has to be closed for
    // the lock to go.
    o->backend->closeInternal();
    EXPECT_FALSE(fileExists(dir.file("box.lock"))) << "the lock this opening took is released with its file";
}

TEST_F(StorageBackendTest, AnotherProcessCannotOpenAHeldBox)
{
    ChildProcess holder({"hold", dir.path(), "box"});
    // Waiting for this line ensures that the child has the lock before the opening below is tried.
    ASSERT_EQ(holder.readLine(), "ok");
    auto refused = open();
    ASSERT_FALSE(refused->init.ok());
    EXPECT_TRUE(refused->init.error().isLocked());
    EXPECT_FALSE(refused->backend);

    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0);
    auto accepted = open();
    EXPECT_TRUE(accepted->init.ok());

    // accepted is still alive and holds the box, so now the child is the one refused.
    ChildProcess second({"hold", dir.path(), "box"});
    EXPECT_EQ(second.readLine(), "error " + std::to_string(int(QuarnError::Kind::Locked)) + " " +
                                     "lock failed, path = '" + dir.file("box.lock") + "' (the box is held by another process)");
}

// While another process holds a box, an opening or a deletion of it in this one leaves every file
// of the box exactly as it is: the holder's compaction file is not cleaned up or restored, the
// lock file is not emptied, no file is replaced.
TEST_F(StorageBackendTest, HeldBoxKeepsEveryFileAsItIs)
{
    // The inode is compared too, so a file replaced by another with the same bytes is noticed.
    struct Snapshot {
        std::vector<uint8_t> bytes;
        uint64_t inode = 0;
        bool operator==(const Snapshot&) const = default;
    };
    auto snapshot = [&] {
        std::map<std::string, Snapshot> out;
        for (const char* name : {"box.quarn", "box.quarnc", "box.lock"}) {
            // A file that does not exist has no id and is left out of the map, so one that appears
            // or vanishes also changes the snapshot.
            if (auto id = FileSystem::real().fileId(dir.file(name))) {
                out[name] = {readFile(dir.file(name)), id.value().inode};
            }
        }
        return out;
    };
    for (const bool withDataFile : {true, false}) {
        SCOPED_TRACE(withDataFile ? "data and compaction file" : "compaction file alone");
        ChildProcess holder({"hold", dir.path(), "box"});
        ASSERT_EQ(holder.readLine(), "ok");
        // The holder's compaction under way, and a lock file that says something.
        writeFile(dir.file("box.quarnc"), encodeFrames({Frame::put("new", 1)}));
        writeFile(dir.file("box.lock"), {'p', 'i', 'd'});
        // With the compaction file alone, an opening that did not respect the lock would restore
        // it under the data file's name.
        if (!withDataFile) {
            std::filesystem::remove(dir.file("box.quarn"));
        }
        const auto before = snapshot();
        ASSERT_EQ(before.size(), withDataFile ? 3u : 2u);

        auto refused = open();
        ASSERT_FALSE(refused->init.ok());
        EXPECT_TRUE(refused->init.error().isLocked()) << refused->init.error().toString();
        BackendManager manager(FileSystem::real(), inlineScheduler);
        auto deleted = manager.deleteBox("box", dir.path());
        ASSERT_FALSE(deleted.ok());
        EXPECT_TRUE(deleted.error().isLocked());
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(std::find(notices.begin(), notices.end(), "Restoring compacted file.") == notices.end());

        holder.closeInput();
        EXPECT_EQ(holder.wait(), 0);
        // Removed so that the next round's holder does not find it and restore or delete it.
        std::filesystem::remove(dir.file("box.quarnc"));
    }
}
