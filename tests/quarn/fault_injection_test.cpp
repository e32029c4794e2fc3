// The box store on a disk that fills up or turns read-only under it: writes, flushes, renames and
// opens fail with ENOSPC or EROFS at a chosen call or byte. Whatever fails, a change is reported
// failed exactly when it did not reach the file, every change reported done reads back after a
// reopen, and the box goes on once there is room again.

#include "quarn_test_support.h"

#include <quarn/quarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

using namespace quarn;
using namespace quarn::test;

namespace {

using Op = FaultFileSystem::Op;

// The frames of a data file that a later frame replaced or removed: what a box opened on it counts.
int64_t diskDeadFrames(const std::string& path)
{
    const auto bytes = readFile(path);
    MapSink sink;
    FrameHelper::framesFromBytes(bytes.data(), bytes.size(), sink, builtInRegistry());
    return sink.replaced;
}

size_t diskCallCount(const std::vector<std::string>& calls, const std::string& call)
{
    return size_t(std::count(calls.begin(), calls.end(), call));
}

// One box on a test disk, with the model of what it acknowledged: the changes whose futures
// reported success, applied in call order (the order the file receives them).
class DiskRun {
public:
    explicit DiskRun(std::string name = "box") : quarn(manual, fs), m_name(std::move(name))
    {
        quarn.init(dir.path());
        fs.setCapacity(dir.path(), std::nullopt);
        box = open();
    }

    std::shared_ptr<BoxImpl> open()
    {
        auto f = quarn.openBox(m_name);
        manual.runAll();
        if (!f.isReady() || !f.result().ok()) {
            ADD_FAILURE() << "opening failed: " << (f.isReady() ? f.result().error().toString() : "pending");
            return nullptr;
        }
        if (strategy) {
            f.result().value()->setCompactionStrategy(strategy);
        }
        return f.result().value();
    }

    void reopen()
    {
        box->close();
        manual.runAll();
        box = open();
    }

    Future<Void> put(const Key& key, const Value& value) { return putAll({{key, value}}); }

    Future<Void> putAll(std::vector<std::pair<Key, Value>> entries)
    {
        auto f = box->putAll(entries);
        m_changes.push_back({f, std::move(entries), {}});
        return f;
    }

    Future<Void> remove(const std::vector<Key>& keys)
    {
        // Only keys the index holds now get a deletion frame.
        std::vector<Key> written;
        for (const auto& k : keys) {
            if (box->containsKey(k).value()) {
                written.push_back(k);
            }
        }
        auto f = box->deleteAll(keys);
        m_changes.push_back({f, {}, written});
        return f;
    }

    // What every acknowledged change leaves, in call order.
    std::map<Key, Value> acknowledged() const
    {
        std::map<Key, Value> out;
        for (const auto& c : m_changes) {
            if (!c.done.isReady()) {
                ADD_FAILURE() << "a change is still pending";
                continue;
            }
            if (!c.done.result().ok()) {
                continue;
            }
            for (const auto& [k, v] : c.puts) {
                out[k] = v;
            }
            for (const auto& k : c.deletes) {
                out.erase(k);
            }
        }
        return out;
    }

    std::map<Key, Value> contents() const
    {
        std::map<Key, Value> out;
        for (const auto& [k, v] : box->toMap()) {
            out[k] = *v;
        }
        return out;
    }

    // The index shows what was acknowledged, counts only what is dead in the file, and a reopen
    // (with the disk whole again) reads the same.
    void expectEverythingAcknowledgedReadsBack()
    {
        manual.runAll();
        const auto expected = acknowledged();
        EXPECT_EQ(contents(), expected) << "the index after the changes settled";
        EXPECT_EQ(box->deletedEntries(), diskDeadFrames(box->path())) << "the deleted-entry count";
        fs.clearFaults();
        reopen();
        ASSERT_TRUE(box);
        EXPECT_EQ(contents(), expected) << "after a reopen";
    }

    TempDir dir;
    ManualScheduler manual;
    FaultFileSystem fs;
    QuarnImpl quarn;
    // Given to the box at every opening when set.
    BoxImpl::CompactionStrategy strategy;
    std::shared_ptr<BoxImpl> box;

private:
    struct Change {
        Future<Void> done;
        std::vector<std::pair<Key, Value>> puts;
        std::vector<Key> deletes;
    };
    std::string m_name;
    std::vector<Change> m_changes;
};

FaultFileSystem::Fault diskFault(Op op, std::string suffix, int error, size_t bytesBeforeFailure = 0)
{
    FaultFileSystem::Fault f;
    f.op = op;
    f.suffix = std::move(suffix);
    f.error = error;
    f.bytesBeforeFailure = bytesBeforeFailure;
    return f;
}

// A box whose next replacing write makes a compaction due: one large live value, so that the
// compaction file needs far more room than an append, and 60 replaced versions of a small key "c".
void diskCompactionDue(DiskRun& run)
{
    run.put("big", std::string(20000, 'b'));
    for (int i = 0; i <= 60; ++i) {
        run.put("c", i);
    }
    run.manual.runAll();
    ASSERT_EQ(run.box->deletedEntries(), 60);
}

// A data file whose last frame was cut short by a crash: two whole frames and half of a third.
void diskCutShortBox(const TempDir& dir)
{
    auto bytes = encodeFrames({Frame::put("a", 1), Frame::put("b", "two")});
    auto third = encodeFrames({Frame::put("c", std::string(40, 'c'))});
    bytes.insert(bytes.end(), third.begin(), third.begin() + 20);
    writeFile(dir.file("box.quarn"), bytes);
}

void diskPutNew(DiskRun& run)
{
    run.put("k", "new");
}

bool diskHasTailFile(const TempDir& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("box.quarn.tail-", 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each row fails one call of the disk under one kind of change; the change reports exactly what
// reached the file, and a reopen reads every acknowledged record.
TEST(FaultInjection, EveryAcknowledgedRecordReadsBackAfterAFailingDisk)
{
    struct Row {
        const char* name;
        std::function<void(DiskRun&)> arm;
        std::function<void(DiskRun&)> change;
        // What "k" holds once the change has settled.
        const char* k;
    };
    const std::vector<Row> rows = {
        {"put, no room at the first byte",
         [](DiskRun& run) { run.fs.inject(diskFault(Op::Write, ".quarn", ENOSPC)); }, diskPutNew, "old"},
        {"put, the disk fills in the middle of the frame",
         [](DiskRun& run) { run.fs.setCapacity(run.dir.path(), run.fs.used() + 7); }, diskPutNew, "old"},
        {"put, the disk fills and the cut back is refused",
         [](DiskRun& run) {
             run.fs.inject(diskFault(Op::Write, ".quarn", ENOSPC, 9));
             run.fs.inject(diskFault(Op::Truncate, ".quarn", EROFS));
         },
         [](DiskRun& run) {
             run.put("k", "lost");
             run.manual.runAll();
             // The next append cuts the stray bytes first.
             run.put("after", 1);
         },
         "old"},
        {"put on a read-only disk", [](DiskRun& run) { run.fs.readOnly = true; }, diskPutNew, "old"},
        {"delete, no room for the deletion frame",
         [](DiskRun& run) { run.fs.inject(diskFault(Op::Write, ".quarn", ENOSPC)); },
         [](DiskRun& run) { run.remove({"k"}); }, "old"},
        {"batch put, the disk fills in the middle of the batch",
         [](DiskRun& run) { run.fs.setCapacity(run.dir.path(), run.fs.used() + 30); },
         [](DiskRun& run) { run.putAll({{"x", std::string(20, 'x')}, {"k", "new"}, {"y", std::string(20, 'y')}}); },
         "old"},
        {"batch put on a read-only disk", [](DiskRun& run) { run.fs.readOnly = true; },
         [](DiskRun& run) { run.putAll({{"x", 1}, {"k", "new"}}); }, "old"},
        {"compaction, no room for the compaction file",
         [](DiskRun& run) {
             diskCompactionDue(run);
             run.fs.setCapacity(run.dir.path(), run.fs.used() + 200);
         },
         diskPutNew, "new"},
        {"compaction, the compaction file cannot be created",
         [](DiskRun& run) {
             diskCompactionDue(run);
             run.fs.inject(diskFault(Op::Open, ".quarnc", ENOSPC));
         },
         diskPutNew, "new"},
        {"compaction, flushing the compaction file fails",
         [](DiskRun& run) {
             diskCompactionDue(run);
             run.fs.inject(diskFault(Op::Sync, ".quarnc", ENOSPC));
         },
         diskPutNew, "new"},
        {"compaction, the rename is refused",
         [](DiskRun& run) {
             diskCompactionDue(run);
             run.fs.inject(diskFault(Op::Rename, ".quarn", EROFS));
         },
         diskPutNew, "new"},
        {"compaction asked for explicitly on a full disk",
         [](DiskRun& run) {
             diskCompactionDue(run);
             run.fs.setCapacity(run.dir.path(), run.fs.used());
         },
         [](DiskRun& run) {
             auto compacted = run.box->compact();
             run.manual.runAll();
             EXPECT_FALSE(compacted.result().ok()) << "an explicit compaction reports its own failure";
             EXPECT_EQ(compacted.result().error().osError(), ENOSPC);
             run.fs.setCapacity(run.dir.path(), std::nullopt);
             diskPutNew(run);
         },
         "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DiskRun run;
        run.putAll({{"k", "old"}, {"other", 7}});
        run.manual.runAll();
        row.arm(run);
        const size_t before = run.box->deletedEntries();
        row.change(run);
        run.manual.runAll();
        ASSERT_TRUE(run.box);
        EXPECT_EQ(run.acknowledged().at("k"), Value(row.k));
        EXPECT_FALSE(fileExists(run.dir.file("box.quarnc"))) << "no compaction file is left behind";
        if (std::string(row.k) == "old") {
            EXPECT_EQ(run.box->deletedEntries(), int64_t(before)) << "a change that failed made nothing dead";
        }
        run.expectEverythingAcknowledgedReadsBack();
        if (HasFatalFailure()) {
            return;
        }
        // Room again: the box carries on.
        run.put("later", "written");
        run.expectEverythingAcknowledgedReadsBack();
        EXPECT_EQ(run.contents().at("later"), Value("written"));
    }
}

// A box whose last frame a crash cut short opens on a full or read-only disk with every whole
// frame; the cut bytes go to a side file once there is room, before the next append replaces them.
TEST(FaultInjection, CutShortBoxOpensWithoutRoomForItsSideFile)
{
    struct Row {
        const char* name;
        std::function<void(FaultFileSystem&, const TempDir&)> arm;
    };
    const std::vector<Row> rows = {
        {"no room at all", [](FaultFileSystem& fs, const TempDir& dir) { fs.setCapacity(dir.path(), fs.used()); }},
        {"the side file cannot be created", [](FaultFileSystem& fs, const TempDir&) {
             auto f = diskFault(Op::Open, ".tail-", ENOSPC);
             f.anywhere = true;
             fs.inject(f);
         }},
        {"flushing the side file fails", [](FaultFileSystem& fs, const TempDir&) {
             auto f = diskFault(Op::Sync, ".tail-", ENOSPC);
             f.anywhere = true;
             fs.inject(f);
         }},
        {"the cut is refused", [](FaultFileSystem& fs, const TempDir&) { fs.inject(diskFault(Op::Truncate, ".quarn", EROFS)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        diskCutShortBox(dir);
        const auto cutShort = readFile(dir.file("box.quarn"));
        ManualScheduler manual;
        FaultFileSystem fs;
        fs.setCapacity(dir.path(), std::nullopt);
        QuarnImpl quarn(manual, fs);
        quarn.init(dir.path());
        row.arm(fs, dir);

        auto opened = quarn.openBox("box");
        manual.runAll();
        ASSERT_TRUE(opened.result().ok()) << opened.result().error().toString();
        auto box = opened.result().value();
        EXPECT_EQ(box->length().value(), 2u);
        EXPECT_EQ(*box->get("b").value(), Value("two"));

        // Still no room: the append fails, and the bytes it would have replaced are still there.
        fs.setCapacity(dir.path(), 0);
        auto full = box->put("d", 4);
        manual.runAll();
        EXPECT_FALSE(full.result().ok());

        fs.clearFaults();
        auto put = box->put("d", 4);
        manual.runAll();
        ASSERT_TRUE(put.result().ok()) << put.result().error().toString();
        EXPECT_TRUE(diskHasTailFile(dir)) << "the cut bytes were kept once there was room";
        box->close();
        manual.runAll();

        QuarnImpl again(manual, FileSystem::real());
        again.init(dir.path());
        auto reopened = again.openBox("box");
        manual.runAll();
        ASSERT_TRUE(reopened.result().ok());
        EXPECT_EQ(reopened.result().value()->length().value(), 3u);
        EXPECT_EQ(*reopened.result().value()->get("d").value(), Value(4));
        EXPECT_EQ(readFile(dir.file("box.quarn")).size(),
                  cutShort.size() - 20 + encodeFrames({Frame::put("d", 4)}).size())
            << "the next append went where the whole frames end";
        reopened.result().value()->close();
        manual.runAll();
    }
}

// On a disk with room for appends but not for a copy of the file, the automatic compaction fails:
// every put still reports its own write, the rewrite is tried again only after back-off, and a
// compaction once there is room leaves nothing but the live frames.
TEST(FaultInjection, FailedCompactionIsPutOffAndNeverFailsAPut)
{
    DiskRun run;
    diskCompactionDue(run);
    run.fs.setCapacity(run.dir.path(), run.fs.used() + 10000);
    run.fs.calls.clear();
    int failed = 0;
    for (int i = 0; i < 200; ++i) {
        auto f = run.put("c", 1000 + i);
        run.manual.runAll();
        failed += f.result().ok() ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
    // Due at 61 dead entries; tried again at 122 and at 244.
    EXPECT_EQ(diskCallCount(run.fs.calls, "open box.quarnc"), 3u);
    EXPECT_EQ(run.box->deletedEntries(), diskDeadFrames(run.box->path()));
    EXPECT_EQ(run.box->deletedEntries(), 260);

    // Room again: the next try comes at its turn, at 488, and succeeds.
    run.fs.setCapacity(run.dir.path(), std::nullopt);
    run.fs.calls.clear();
    for (int i = 0; i < 228; ++i) {
        run.put("c", 2000 + i);
    }
    run.manual.runAll();
    EXPECT_EQ(diskCallCount(run.fs.calls, "rename box.quarnc box.quarn"), 1u);
    EXPECT_EQ(readFile(run.box->path()),
              encodeFrames({Frame::put("big", std::string(20000, 'b')), Frame::put("c", 2227)}));
    EXPECT_EQ(run.box->deletedEntries(), 0);
    run.expectEverythingAcknowledgedReadsBack();
}

// Puts that fail for want of room leave the deleted-entry count as it was, so the first put that
// fits afterwards does not start a rewrite of a file that has nothing dead.
TEST(FaultInjection, FailedPutsCountNothingDead)
{
    DiskRun run;
    run.put("k", 0);
    run.manual.runAll();
    run.fs.setCapacity(run.dir.path(), run.fs.used());
    for (int i = 0; i < 100; ++i) {
        run.put("k", i + 1);
    }
    run.manual.runAll();
    EXPECT_EQ(run.box->deletedEntries(), 0);
    run.fs.setCapacity(run.dir.path(), std::nullopt);
    run.fs.calls.clear();
    run.put("k", 500);
    run.manual.runAll();
    EXPECT_EQ(diskCallCount(run.fs.calls, "open box.quarnc"), 0u);
    run.expectEverythingAcknowledgedReadsBack();
}

// A compaction queued ahead of a put of the same key runs while that put is still pending; the put
// then fails. The rewritten file must still hold the value the failed put would have replaced.
TEST(FaultInjection, CompactionAheadOfAPendingPutKeepsTheValueThePutReplaces)
{
    DiskRun run;
    run.strategy = [](int64_t, int64_t deleted) { return deleted > 0; };
    run.box->setCompactionStrategy(run.strategy);
    run.putAll({{"k", "kept"}, {"x", 1}});
    run.manual.runAll();
    run.put("x", 2);  // its success queues a compaction
    run.manual.runOne();  // the write runs; the compaction is queued behind it
    run.fs.failNextWrite(".quarn", 0);
    run.put("k", "lost");  // queued behind the compaction
    run.remove({"x"});  // and a deletion that then succeeds
    run.manual.runAll();
    EXPECT_EQ(run.contents().at("k"), Value("kept"));
    run.expectEverythingAcknowledgedReadsBack();
    EXPECT_EQ(run.contents(), (std::map<Key, Value>{{"k", Value("kept")}}));
}

// Random changes on a disk that fills, frees, turns read-only and fails single calls, with
// several changes pending at once: the invariants hold after every settling and every reopen.
TEST(FaultInjection, RandomChangesOnAFailingDiskLoseNothingAcknowledged)
{
    for (unsigned seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        DiskRun run;
        run.fs.skipDiskFlush = true;
        // Eager, so that compactions fall among the failures.
        run.strategy = [](int64_t entries, int64_t deleted) { return deleted > 3 && deleted * 2 > entries; };
        run.box->setCompactionStrategy(run.strategy);
        int counter = 0;
        const auto key = [&]() -> Key { return pick(3) == 0 ? Key(uint32_t(pick(4))) : Key("k" + std::to_string(pick(6))); };
        const auto value = [&]() -> Value {
            ++counter;
            return pick(4) == 0 ? Value(std::string(size_t(50 + pick(400)), char('a' + counter % 26))) : Value(counter);
        };
        for (int step = 0; step < 80; ++step) {
            switch (pick(10)) {
            case 0:
                run.fs.setCapacity(run.dir.path(), run.fs.used() + pick(300));
                break;
            case 1:
                run.fs.setCapacity(run.dir.path(), std::nullopt);
                break;
            case 2: {
                static const Op ops[] = {Op::Write, Op::Sync, Op::Rename, Op::Open, Op::Truncate};
                static const char* suffixes[] = {".quarn", ".quarnc"};
                auto f = diskFault(ops[pick(5)], suffixes[pick(2)], pick(2) ? ENOSPC : EROFS, size_t(pick(12)));
                f.skip = pick(3);
                run.fs.inject(f);
                break;
            }
            case 3:
                run.fs.readOnly = pick(3) == 0;
                break;
            default:
                break;
            }
            const int changes = 1 + pick(3);
            for (int c = 0; c < changes; ++c) {
                switch (pick(6)) {
                case 0:
                    run.remove({key(), key()});
                    break;
                case 1: {
                    std::vector<std::pair<Key, Value>> batch;
                    for (int i = 0, n = 1 + pick(4); i < n; ++i) {
                        batch.emplace_back(key(), value());
                    }
                    run.putAll(std::move(batch));
                    break;
                }
                case 2:
                    run.box->compact();
                    break;
                default:
                    run.put(key(), value());
                    break;
                }
            }
            // Let some of the queued work run, sometimes all of it.
            for (int i = pick(4); i > 0; --i) {
                run.manual.runOne();
            }
            if (pick(8) == 0) {
                run.manual.runAll();
                EXPECT_EQ(run.contents(), run.acknowledged());
                EXPECT_EQ(run.box->deletedEntries(), diskDeadFrames(run.box->path()));
            }
            if (pick(20) == 0) {
                run.expectEverythingAcknowledgedReadsBack();
            }
            if (HasFailure()) {
                return;
            }
        }
        run.expectEverythingAcknowledgedReadsBack();
        run.put("after", "room");
        run.expectEverythingAcknowledgedReadsBack();
        if (HasFailure()) {
            return;
        }
    }
}
