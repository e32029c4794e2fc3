// The box store killed at any moment while its disk fills up, frees, turns read-only or refuses a
// single call: the files a killed process leaves behind open with every change reported done and
// nothing of a change reported failed, and the running box always shows what it reported done.

#include "quarn_test_support.h"

#include <quarn/quarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

using namespace quarn;
using namespace quarn::test;

namespace {

using KillOp = FaultFileSystem::Op;
using KillState = std::map<Key, Value>;

// One change made through the box and what it does, for the model of what must survive.
struct KillChange {
    Future<Void> done;
    std::vector<std::pair<Key, Value>> puts;
    std::vector<Key> deletes;
    bool clears = false;
};

// The values a key may hold in the files a kill leaves: what the changes reported done give it,
// or what a change still pending gives it (nullopt: no value).
struct KillValues {
    std::vector<std::optional<Value>> values;
    void insert(std::optional<Value> v)
    {
        if (!count(v)) {
            values.push_back(std::move(v));
        }
    }
    bool count(const std::optional<Value>& v) const
    {
        return std::find(values.begin(), values.end(), v) != values.end();
    }
};
using KillAllowed = std::map<Key, KillValues>;

struct KillSnapshot {
    std::string folder;
    KillAllowed allowed;
    KillState done;
    std::string call;
};

KillState killApplyDone(const std::vector<KillChange>& changes)
{
    KillState state;
    for (const auto& c : changes) {
        if (!c.done.isReady() || !c.done.result().ok()) {
            continue;
        }
        if (c.clears) {
            state.clear();
        }
        for (const auto& [k, v] : c.puts) {
            state[k] = v;
        }
        for (const auto& k : c.deletes) {
            state.erase(k);
        }
    }
    return state;
}

KillAllowed killAllowedNow(const std::vector<KillChange>& changes, KillState& done)
{
    done = killApplyDone(changes);
    KillAllowed allowed;
    for (const auto& [k, v] : done) {
        allowed[k].insert(v);
    }
    for (const auto& c : changes) {
        if (c.done.isReady()) {
            continue;
        }
        if (c.clears) {
            for (auto& [k, values] : allowed) {
                values.insert(std::nullopt);
            }
        }
        for (const auto& [k, v] : c.puts) {
            allowed[k].insert(v);
        }
        for (const auto& k : c.deletes) {
            allowed[k].insert(std::nullopt);
        }
    }
    for (auto& [k, values] : allowed) {
        if (!done.count(k)) {
            values.insert(std::nullopt);
        }
    }
    return allowed;
}

void killCopyFolder(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (entry.is_regular_file()) {
            std::filesystem::copy_file(entry.path(), std::filesystem::path(to) / entry.path().filename());
        }
    }
}

// Opens the box a kill left in `folder` on the real disk and reads it.
std::optional<KillState> killReadBack(const std::string& folder, std::string& error)
{
    InlineScheduler inline_;
    // The real disk without waiting for its flushes: nothing here is meant to outlive a power cut.
    FaultFileSystem fs;
    fs.skipDiskFlush = true;
    QuarnImpl store(inline_, fs);
    store.init(folder);
    auto opened = store.openBox("box");
    if (!opened.isReady() || !opened.result().ok()) {
        error = opened.isReady() ? opened.result().error().toString() : "pending";
        return std::nullopt;
    }
    KillState out;
    for (const auto& [k, v] : opened.result().value()->toMap()) {
        out[k] = *v;
    }
    opened.result().value()->close();
    return out;
}

// The changes with their outcomes and the last calls of the disk, for a failure message.
std::string killTrace(const std::vector<KillChange>& changes, const FaultFileSystem& fs)
{
    std::string out = "\n";
    for (const auto& c : changes) {
        out += c.clears ? "clear" : c.puts.empty() ? "del" : "put";
        for (const auto& [k, v] : c.puts) {
            out += " " + k.toString() + "=" + v.toString().substr(0, 10);
        }
        for (const auto& k : c.deletes) {
            out += " " + k.toString();
        }
        out += c.done.isReady() ? (c.done.result().ok() ? " ok" : " FAIL " + c.done.result().error().toString()) : " pending";
        out += "\n";
    }
    for (size_t i = fs.calls.size() > 80 ? fs.calls.size() - 80 : 0; i < fs.calls.size(); ++i) {
        out += fs.calls[i] + "; ";
    }
    return out;
}

int64_t killDeadFrames(const std::string& path)
{
    const auto bytes = readFile(path);
    MapSink sink;
    FrameHelper::framesFromBytes(bytes.data(), bytes.size(), sink, builtInRegistry());
    return sink.replaced;
}

}  // namespace

// Random changes (several pending at once), compactions, clears and reopenings on a disk that
// fails in every way the store meets, with a kill taken at random calls. Every kill's files read
// back a state made of the changes reported done (and perhaps some still pending), never of one
// reported failed; after every settling the box shows exactly what was reported done.
TEST(FaultKill, KilledAtAnyCallTheFilesHoldWhatWasReportedDone)
{
    int snapshotsChecked = 0;
    for (unsigned seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        TempDir dir;
        TempDir kills;
        ManualScheduler manual;
        FaultFileSystem fs;
        fs.skipDiskFlush = true;
        fs.windowsRules = seed % 3 == 0;
        fs.setCapacity(dir.path(), std::nullopt);
        QuarnImpl quarn(manual, fs);
        quarn.init(dir.path());
        const auto strategy = [](int64_t entries, int64_t deleted) { return deleted > 3 && deleted * 2 > entries; };

        std::vector<KillChange> changes;
        std::vector<KillSnapshot> snapshots;
        std::shared_ptr<BoxImpl> box;
        const auto openBox = [&]() {
            for (int attempt = 0; attempt < 2 && !box; ++attempt) {
                auto f = quarn.openBox("box");
                manual.runAll();
                if (f.isReady() && f.result().ok()) {
                    box = f.result().value();
                    box->setCompactionStrategy(strategy);
                } else {
                    // A disk that refuses the opening (no room for the lock file, say) opens
                    // nothing; with room again it must.
                    fs.clearFaults();
                }
            }
            ASSERT_TRUE(box) << "the box did not open with the disk whole";
        };
        openBox();
        if (HasFatalFailure()) {
            return;
        }
        fs.beforeCall = [&]() {
            if (rng() % 10 != 0) {
                return;
            }
            KillSnapshot s;
            s.folder = kills.file(std::to_string(snapshots.size()));
            s.call = fs.calls.empty() ? "" : fs.calls.back();
            killCopyFolder(dir.path(), s.folder);
            s.allowed = killAllowedNow(changes, s.done);
            snapshots.push_back(std::move(s));
        };

        int counter = 0;
        const auto key = [&]() -> Key {
            return pick(3) == 0 ? Key(uint32_t(pick(4))) : Key("k" + std::to_string(pick(6)));
        };
        const auto value = [&]() -> Value {
            ++counter;
            return pick(4) == 0 ? Value(std::string(size_t(20 + pick(300)), char('a' + counter % 26))) : Value(counter);
        };
        const auto settleAndCheck = [&]() {
            manual.runAll();
            KillState shown;
            for (const auto& [k, v] : box->toMap()) {
                shown[k] = *v;
            }
            EXPECT_EQ(shown, killApplyDone(changes)) << "the box shows what was reported done" << killTrace(changes, fs);
            EXPECT_EQ(box->deletedEntries(), killDeadFrames(box->path())) << "the deleted-entry count" << killTrace(changes, fs);
        };

        for (int step = 0; step < 60; ++step) {
            switch (pick(10)) {
            case 0:
                fs.setCapacity(dir.path(), fs.used() + pick(400));
                break;
            case 1:
                fs.setCapacity(dir.path(), std::nullopt);
                break;
            case 2:
            case 3: {
                static const KillOp ops[] = {KillOp::Write, KillOp::Sync, KillOp::Rename, KillOp::Open, KillOp::Truncate};
                static const char* suffixes[] = {".quarn", ".quarnc", ".lock", ""};
                FaultFileSystem::Fault f;
                f.op = ops[pick(5)];
                f.suffix = suffixes[pick(4)];
                f.error = pick(2) ? ENOSPC : EROFS;
                f.bytesBeforeFailure = size_t(pick(3) == 0 ? pick(12) : pick(400));
                f.skip = pick(3);
                f.count = pick(4) == 0 ? -1 : 1;
                fs.inject(f);
                break;
            }
            case 4:
                fs.readOnly = pick(3) == 0;
                break;
            default:
                break;
            }
            for (int c = 0, n = 1 + pick(3); c < n; ++c) {
                switch (pick(12)) {
                case 0:
                case 1: {
                    std::vector<Key> keys{key(), key()};
                    KillChange change;
                    for (const auto& k : keys) {
                        if (box->containsKey(k).value()) {
                            change.deletes.push_back(k);
                        }
                    }
                    change.done = box->deleteAll(keys);
                    changes.push_back(std::move(change));
                    break;
                }
                case 2:
                case 3: {
                    KillChange change;
                    for (int i = 0, m = 1 + pick(5); i < m; ++i) {
                        change.puts.emplace_back(key(), value());
                    }
                    change.done = box->putAll(change.puts);
                    changes.push_back(std::move(change));
                    break;
                }
                case 4:
                    box->compact();
                    break;
                case 5:
                    if (pick(4) == 0) {
                        KillChange change;
                        change.clears = true;
                        auto cleared = box->clear();
                        Future<Void> done;
                        cleared.then([done](const Result<int64_t>& r) {
                            done.complete(r.ok() ? okStatus() : Status(r.error()));
                        });
                        change.done = done;
                        changes.push_back(std::move(change));
                    }
                    break;
                case 6:
                    if (pick(3) == 0) {
                        // A reopening on the disk as it is now (pending changes settle first).
                        box->close();
                        manual.runAll();
                        box.reset();
                        if (pick(3) == 0) {
                            // A write cut short by a power cut behind the last whole frame.
                            auto bytes = readFile(dir.file("box.quarn"));
                            for (int i = 0, m = 1 + pick(30); i < m; ++i) {
                                bytes.push_back(uint8_t(rng()));
                            }
                            writeFile(dir.file("box.quarn"), bytes);
                        }
                        openBox();
                        if (HasFatalFailure()) {
                            return;
                        }
                    }
                    break;
                default: {
                    KillChange change;
                    change.puts.emplace_back(key(), value());
                    change.done = box->put(change.puts.front().first, change.puts.front().second);
                    changes.push_back(std::move(change));
                    break;
                }
                }
            }
            for (int i = pick(4); i > 0; --i) {
                manual.runOne();
            }
            if (pick(6) == 0) {
                settleAndCheck();
            }
            if (HasFailure()) {
                break;
            }
        }
        fs.beforeCall = nullptr;
        if (!HasFailure()) {
            settleAndCheck();
            fs.clearFaults();
            auto put = box->put("after", "room");
            changes.push_back({put, {{"after", "room"}}, {}, false});
            settleAndCheck();
            box->close();
            manual.runAll();
            std::string error;
            auto last = killReadBack(dir.path(), error);
            ASSERT_TRUE(last) << error;
            EXPECT_EQ(*last, killApplyDone(changes)) << "a reopening after everything settled";
        }

        for (const auto& s : snapshots) {
            SCOPED_TRACE("killed before '" + s.call + "'");
            std::string error;
            auto read = killReadBack(s.folder, error);
            ASSERT_TRUE(read) << "the files of a kill did not open: " << error;
            for (const auto& [k, v] : *read) {
                auto it = s.allowed.find(k);
                EXPECT_TRUE(it != s.allowed.end() && it->second.count(v))
                    << "key " << k.toString() << " holds " << v.toString() << ", which no change reported done or pending gave it";
            }
            for (const auto& [k, v] : s.done) {
                if (!read->count(k)) {
                    EXPECT_TRUE(s.allowed.at(k).count(std::nullopt))
                        << "key " << k.toString() << " reported done as " << v.toString() << " is gone";
                }
            }
            ++snapshotsChecked;
            if (HasFailure()) {
                return;
            }
        }
    }
    EXPECT_GT(snapshotsChecked, 500);
}
