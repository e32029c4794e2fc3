// The second process of the box store's tests.
//
//   quarn_child append <dir> <last> appends the crash sequence to box "crash" up to put <last>,
//                                   printing the index of every put whose write completed, and
//                                   then waits to be killed (until its input closes)
//   quarn_child hold <dir> <name>   opens a box's files and holds them until its input closes;
//                                   prints "ok" or "error <kind> <message>"
//   quarn_child check-kinds <dir>   opens box "kinds" through the store and prints "same" when it
//                                   holds exactly the entries of everyKind(), else what differs
//   quarn_child dump <dir> <name>   opens a box through the store and prints "key=value" per entry
//                                   in key order, then "end"
#include "../../common/helper_main.h"

#include "crash_sequence.h"
#include "every_kind.h"

#include <quarn/backend_manager.h>
#include <quarn/quarn.h>
#include <quarn/type_registry_impl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace quarn;

namespace {

class LiveFrames : public FrameSink {
public:
    void insertFromFile(FramePtr frame) override { apply(std::move(frame)); }
    void apply(FramePtr frame)
    {
        if (frame->deleted) {
            frames.erase(frame->key);
        } else {
            frames[frame->key] = std::move(frame);
        }
    }
    std::map<Key, FramePtr> frames;
};

void say(const std::string& line)
{
    const std::string out = line + "\n";
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(1, out.data() + done, out.size() - done);
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

void waitForInputToClose()
{
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

int append(const std::string& dir, int64_t last)
{
    InlineScheduler scheduler;
    TypeRegistryImpl registry;
    registry.registerInternalAdapters();
    BackendManager manager(FileSystem::real(), scheduler);
    auto opened = manager.open("crash", dir);
    if (!opened) {
        say("error " + opened.error().toString());
        return 2;
    }
    auto backend = opened.value();
    LiveFrames live;
    if (auto init = backend->initialize(registry, live); !init) {
        say("error " + init.error().toString());
        return 2;
    }
    int64_t next = 0;
    for (const auto& [key, frame] : live.frames) {
        if (auto i = test::indexOfValue(*frame->value)) {
            next = std::max(next, *i + 1);
        }
    }
    say("start " + std::to_string(next));
    for (int64_t i = next; i <= last; ++i) {
        auto frame = std::make_shared<Frame>(Frame::put(test::keyFor(i), test::valueFor(i)));
        auto written = backend->writeFrames({frame});
        if (!written.isReady() || !written.result().ok()) {
            say("error write");
            return 3;
        }
        live.apply(frame);
        say(std::to_string(i));
        if (i % 40 == 39) {
            std::vector<FramePtr> frames;
            for (const auto& [key, f] : live.frames) {
                frames.push_back(f);
            }
            auto compacted = backend->compact(frames);
            if (!compacted.isReady() || !compacted.result().ok()) {
                say("error compact");
                return 3;
            }
        }
    }
    // However late the test gets round to the kill, the box holds no more than it asked for.
    waitForInputToClose();
    return 0;
}

int hold(const std::string& dir, const std::string& name)
{
    InlineScheduler scheduler;
    TypeRegistryImpl registry;
    registry.registerInternalAdapters();
    BackendManager manager(FileSystem::real(), scheduler);
    auto opened = manager.open(name, dir);
    if (!opened) {
        say("error " + std::to_string(int(opened.error().kind())) + " " + opened.error().message());
        return 2;
    }
    LiveFrames live;
    if (auto init = opened.value()->initialize(registry, live); !init) {
        say("error " + std::to_string(int(init.error().kind())) + " " + init.error().message());
        opened.value()->closeInternal();
        return 2;
    }
    say("ok");
    waitForInputToClose();
    opened.value()->closeInternal();
    return 0;
}

int checkKinds(const std::string& dir)
{
    Quarn().init(dir);
    auto opened = Quarn().openBox("kinds");
    if (!opened.isReady() || !opened.result().ok()) {
        say("error " + opened.result().error().toString());
        return 2;
    }
    auto box = opened.result().value();
    const auto expected = test::everyKind();
    const auto stored = box->toMap();
    std::vector<std::pair<Key, Value>> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string problems;
    if (stored.size() != expected.size()) {
        problems += " count " + std::to_string(stored.size());
    }
    for (size_t i = 0; i < std::min(stored.size(), sortedExpected.size()); ++i) {
        if (!(stored[i].first == sortedExpected[i].first)) {
            problems += " key " + stored[i].first.toString();
        } else if (!(*stored[i].second == sortedExpected[i].second)) {
            problems += " value of " + stored[i].first.toString() + ": " + stored[i].second->toString();
        }
    }
    box->close();
    say(problems.empty() ? "same" : "differs:" + problems);
    return 0;
}

int dump(const std::string& dir, const std::string& name)
{
    Quarn().init(dir);
    auto opened = Quarn().openBox(name);
    if (!opened.isReady() || !opened.result().ok()) {
        say("error " + opened.result().error().toString());
        return 2;
    }
    auto box = opened.result().value();
    for (const auto& [key, value] : box->toMap()) {
        say(key.toString() + "=" + (value ? value->toString() : "<none>"));
    }
    box->close();
    say("end");
    return 0;
}

}  // namespace

static int quarnChildMain(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "append") == 0) {
        return append(argv[2], std::stoll(argv[3]));
    }
    if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) {
        return hold(argv[2], argv[3]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "check-kinds") == 0) {
        return checkKinds(argv[2]);
    }
    if (argc >= 4 && std::strcmp(argv[1], "dump") == 0) {
        return dump(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: quarn_child append <dir> <last> | hold <dir> <name> | check-kinds <dir> | dump <dir> <name>\n");
    return 1;
}

MIRAVET_HELPER_MAIN("quarn_child", quarnChildMain);
