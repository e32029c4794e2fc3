#include "child/every_kind.h"
#include "quarn_test_support.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace quarn;
using namespace quarn::test;

namespace {

// A record type no adapter is registered for: a put of it is refused.
struct Unregistered : Object {
};

Value unregistered()
{
    return Value(std::shared_ptr<const Object>(std::make_shared<Unregistered>()));
}

class BoxTest : public ::testing::Test {
protected:
    BoxTest() : quarn(manual, fs) { quarn.init(dir.path()); }

    std::shared_ptr<BoxImpl> openBox(const std::string& name = "box")
    {
        auto f = quarn.openBox(name);
        manual.runAll();
        EXPECT_TRUE(f.isReady() && f.result().ok()) << (f.isReady() ? f.result().error().toString() : "pending");
        return f.result().value();
    }

    std::shared_ptr<BoxImpl> reopen(std::shared_ptr<BoxImpl> box)
    {
        const std::string name = box->name();
        box->close();
        manual.runAll();
        return openBox(name);
    }

    static Value valueOf(const std::shared_ptr<BoxImpl>& box, const Key& key)
    {
        auto v = box->get(key);
        EXPECT_TRUE(v.ok());
        return v.ok() && v.value() ? *v.value() : Value("<absent>");
    }

    TempDir dir;
    ManualScheduler manual;
    FaultFileSystem fs;
    QuarnImpl quarn;
};

// A list nested one level deeper than any reader accepts.
Value tooDeep()
{
    Value v(1);
    for (int i = 0; i <= BinaryReaderImpl::kMaxDepth; ++i) {
        v = Value(ValueList{std::move(v)});
    }
    return v;
}

}  // namespace

TEST_F(BoxTest, ChangesAreVisibleAtOnceAndTakenBackWhenTheirWriteFails)
{
    auto box = openBox();
    auto put = box->put("a", 1);
    EXPECT_EQ(valueOf(box, "a"), Value(1)) << "visible before the write ran";
    manual.runAll();
    ASSERT_TRUE(put.result().ok());
    const auto fileBefore = readFile(box->path());

    fs.failNextWrite(".quarn", 0);
    auto failing = box->put("a", 2);
    EXPECT_EQ(valueOf(box, "a"), Value(2)) << "visible until its write fails";
    manual.runAll();
    ASSERT_FALSE(failing.result().ok());
    EXPECT_EQ(failing.result().error().kind(), QuarnError::Kind::Io);
    EXPECT_EQ(valueOf(box, "a"), Value(1));
    EXPECT_EQ(readFile(box->path()), fileBefore);

    fs.failNextWrite(".quarn", 0);
    auto fresh = box->put("new", 3);
    manual.runAll();
    EXPECT_FALSE(fresh.result().ok());
    EXPECT_FALSE(box->containsKey("new").value());
}

// A value the file cannot hold is refused before the index changes: the put fails at once, no
// listener hears of it, and neither the index nor the file changes, whatever else the batch held.
TEST_F(BoxTest, RefusedPutsChangeNothing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Key, Value>> batch;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no adapter", {{"a", unregistered()}},
         "QuarnError: Cannot write, unknown type: Unregistered. Did you forget to register an adapter?"},
        {"no adapter for a new key", {{"new", unregistered()}},
         "QuarnError: Cannot write, unknown type: Unregistered. Did you forget to register an adapter?"},
        {"too deep", {{"a", tooDeep()}}, "QuarnError: Cannot write, value nested more than 512 levels deep."},
        {"a date-time no reader takes", {{"a", Value(DateTime{9'000'000'000'000'000'000, true})}},
         "Invalid argument(s): DateTime is outside valid range: 9000000000000000"},
        {"one bad value in a batch", {{"b", 2}, {"a", unregistered()}, {"c", 3}},
         "QuarnError: Cannot write, unknown type: Unregistered. Did you forget to register an adapter?"},
    };
    auto box = openBox();
    box->put("a", 1);
    manual.runAll();
    int events = 0;
    box->listen([&](const BoxEvent&) { ++events; });
    const auto fileBefore = readFile(box->path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = box->putAll(c.batch);
        ASSERT_TRUE(refused.isReady()) << "refused at once";
        EXPECT_EQ(refused.result().error().toString(), c.error);
        EXPECT_EQ(box->toMap().size(), 1u);
        EXPECT_EQ(valueOf(box, "a"), Value(1));
        manual.runAll();
        EXPECT_EQ(events, 0);
        EXPECT_EQ(readFile(box->path()), fileBefore);
        EXPECT_EQ(box->deletedEntries(), 0);
    }
}

// Malformed UTF-8 is written with U+FFFD in its place; the box holds that text from the start, so
// what a reader gets does not change at the next opening.
TEST_F(BoxTest, MalformedTextIsHeldAsItIsWritten)
{
    auto box = openBox();
    const std::string written = "ok \xff\xfe end";
    const std::string held = "ok \xEF\xBF\xBD\xEF\xBF\xBD end";
    box->putAll({{"text", Value(written)}, {"list", Value(ValueList{Value(written), Value(2)})}});
    EXPECT_EQ(valueOf(box, "text"), Value(held)) << "before the write ran";
    EXPECT_EQ(valueOf(box, "list"), Value(ValueList{Value(held), Value(2)}));
    manual.runAll();
    box = reopen(box);
    EXPECT_EQ(valueOf(box, "text"), Value(held));
    EXPECT_EQ(valueOf(box, "list"), Value(ValueList{Value(held), Value(2)}));
}

// Two puts of one key queued together; the first or both fail when their turn comes.
TEST_F(BoxTest, QueuedPutsOfOneKeyRevertInOrder)
{
    struct Case {
        const char* name;
        bool firstFails;
        bool secondFails;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"first fails, second succeeds", true, false, Value("second")},
        {"both fail", true, true, Value("before")},
        {"first succeeds, second fails", false, true, Value("first")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = openBox(std::string("queued") + std::to_string(&c - cases.data()));
        box->put("k", "before");
        manual.runAll();
        if (c.firstFails) {
            fs.failWrites(".quarn", 0, c.secondFails ? 2 : 1);
        } else {
            fs.failWrites(".quarn", 1, 1);
        }
        auto first = box->put("k", "first");
        auto second = box->put("k", "second");
        manual.runAll();
        EXPECT_EQ(first.result().ok(), !c.firstFails);
        EXPECT_EQ(second.result().ok(), !c.secondFails);
        EXPECT_EQ(valueOf(box, "k"), c.expected);
        box = reopen(box);
        EXPECT_EQ(valueOf(box, "k"), c.expected) << "after a reopen";
    }
}

TEST_F(BoxTest, FailedFileWriteIsTakenBackAndLaterPutsStay)
{
    FaultFileSystem fs;
    InlineScheduler inlineScheduler;
    QuarnImpl store(inlineScheduler, fs);
    store.init(dir.path());
    auto box = store.openBox("faulty").result().value();
    ASSERT_TRUE(box->put("a", "old").result().ok());
    fs.failNextWrite(".quarn", 3);
    auto failed = box->put("a", "new");
    ASSERT_FALSE(failed.result().ok());
    EXPECT_EQ(failed.result().error().kind(), QuarnError::Kind::Io);
    EXPECT_EQ(*box->get("a").value(), Value("old"));
    ASSERT_TRUE(box->put("b", "later").result().ok());
    box->close();
    box = store.openBox("faulty").result().value();
    EXPECT_EQ(*box->get("a").value(), Value("old"));
    EXPECT_EQ(*box->get("b").value(), Value("later"));
}

TEST_F(BoxTest, KeysIterateIntegersFirstThenTextsByUtf16)
{
    auto box = openBox();
    box->putAll({{10, 1}, {2, 1}, {"b", 1}, {"a", 1}, {"ab", 1}, {"\xEF\xBF\xBF", 1}, {"\xF0\x9F\x98\x80", 1}, {"Z", 1}});
    manual.runAll();
    // U+1F600 is a surrogate pair in UTF-16 and sorts before U+FFFF.
    const std::vector<Key> expected = {2, 10, "Z", "a", "ab", "b", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"};
    EXPECT_EQ(box->keys().value(), expected);
    box = reopen(box);
    EXPECT_EQ(box->keys().value(), expected);
    std::vector<Key> mapped;
    for (const auto& [key, value] : box->toMap()) {
        mapped.push_back(key);
    }
    EXPECT_EQ(mapped, expected);
}

TEST_F(BoxTest, ReadsAndDeletes)
{
    auto box = openBox();
    box->putAll({{"x", nullptr}, {"y", 2}});
    manual.runAll();
    EXPECT_EQ(box->get("absent", "fallback").value(), Value("fallback"));
    EXPECT_EQ(box->get("absent").value(), nullptr);
    EXPECT_EQ(box->get("x", "fallback").value(), Value()) << "a stored null is a value";
    EXPECT_EQ(box->length().value(), 2u);

    const auto size = std::filesystem::file_size(box->path());
    int checks = 0;
    box->setCompactionStrategy([&](int64_t, int64_t) { ++checks; return false; });
    auto nothing = box->deleteAll({"absent", "missing"});
    EXPECT_TRUE(nothing.isReady() && nothing.result().ok());
    manual.runAll();
    EXPECT_EQ(std::filesystem::file_size(box->path()), size);
    EXPECT_EQ(checks, 0);

    box->deleteAll({"x", "absent"});
    manual.runAll();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(box->containsKey("x").value());
    EXPECT_EQ(reopen(box)->keys().value(), std::vector<Key>{"y"});
}

TEST_F(BoxTest, RefusesKeysTheFileCannotHold)
{
    auto box = openBox();
    for (const Key& key : {Key(int64_t(-1)), Key(int64_t(1) << 32), Key(std::string(256, 'x'))}) {
        auto f = box->put(key, 1);
        ASSERT_TRUE(f.isReady());
        EXPECT_FALSE(f.result().ok());
        EXPECT_FALSE(box->containsKey(key).value());
    }
}

// Frames written after a damaged one are acknowledged changes: the box opens with them, the file is
// rewritten whole without the damaged bytes (a side file keeps those), and the next opening finds
// nothing to recover.
TEST_F(BoxTest, FramesBehindDamageComeBackAndTheFileIsRewrittenWhole)
{
    auto box = openBox();
    box->put("a", 1);
    box->put("b", 2);
    box->put("c", 3);
    box->put("a", 4);
    manual.runAll();
    const std::string path = box->path();
    box->close();
    manual.runAll();
    auto bytes = readFile(path);
    const size_t b = encodeFrames({Frame::put("a", 1)}).size();
    bytes[b + 6] ^= 0x20; // the key of "b"
    writeFile(path, bytes);

    box = openBox();
    EXPECT_EQ(box->recovery().damagedAt, int64_t(b));
    EXPECT_EQ(box->recovery().recoveredFrames, 2);
    EXPECT_EQ(valueOf(box, "a"), Value(4));
    EXPECT_EQ(valueOf(box, "c"), Value(3));
    EXPECT_EQ(valueOf(box, "b"), Value("<absent>"));
    EXPECT_EQ(readFile(path), encodeFrames({Frame::put("c", 3), Frame::put("a", 4)}));
    EXPECT_EQ(readFile(box->recovery().sidePath), std::vector<uint8_t>(bytes.begin() + b, bytes.end()));

    box = reopen(box);
    EXPECT_EQ(box->recovery().damagedAt, -1);
    EXPECT_EQ(valueOf(box, "a"), Value(4));
}

// A flipped bit that lengthens a frame's length field makes that frame end inside the frames
// written after it: none of them is passed over, and a key deleted after it stays deleted.
TEST_F(BoxTest, ALengthFieldLengthenedByAFlippedBitPassesNoLaterChangeOver)
{
    auto box = openBox();
    box->put("a", 1);
    box->put("b", std::string(40, 'x'));
    box->deleteKey("a");
    box->put("c", 3);
    manual.runAll();
    const std::string path = box->path();
    box->close();
    manual.runAll();
    auto bytes = readFile(path);
    const size_t b = encodeFrames({Frame::put("a", 1)}).size();
    bytes[b] ^= 0x01; // the low bit of b's length: one byte more, into the deletion behind it
    writeFile(path, bytes);

    box = openBox();
    EXPECT_EQ(box->recovery().damagedAt, int64_t(b));
    EXPECT_EQ(box->recovery().recoveredFrames, 2);
    EXPECT_EQ(valueOf(box, "a"), Value("<absent>"));
    EXPECT_EQ(valueOf(box, "c"), Value(3));

    box = reopen(box);
    EXPECT_EQ(valueOf(box, "a"), Value("<absent>"));
    EXPECT_EQ(valueOf(box, "c"), Value(3));
}

TEST(CompactionRule, Table)
{
    struct Case {
        int64_t entries;
        int64_t deleted;
        bool compacts;
    };
    for (const auto& c : std::vector<Case>{{100, 61, true}, {1000, 100, false}, {400, 60, false}, {0, 61, true}, {0, 60, false}}) {
        EXPECT_EQ(defaultCompactionStrategy(c.entries, c.deleted), c.compacts) << c.entries << " / " << c.deleted;
    }
}

TEST_F(BoxTest, SeventyVersionsCompactAtTheFirstWrite)
{
    std::vector<Frame> frames;
    for (int i = 0; i < 70; ++i) {
        frames.push_back(Frame::put("k", i));
    }
    writeFile(dir.file("versions.quarn"), encodeFrames(frames));
    auto box = openBox("versions");
    EXPECT_EQ(box->length().value(), 1u);
    EXPECT_EQ(box->deletedEntries(), 69);
    box->put("other", true);
    manual.runAll();
    EXPECT_EQ(box->deletedEntries(), 0);
    EXPECT_EQ(readFile(box->path()), encodeFrames({Frame::put("k", 69), Frame::put("other", true)}));
}

TEST_F(BoxTest, ClearEmptiesTheIndexAtOnce)
{
    auto box = openBox();
    box->putAll({{"a", 1}, {"b", 2}});
    box->put("a", 3);
    manual.runAll();
    EXPECT_EQ(box->deletedEntries(), 1);
    auto cleared = box->clear();
    EXPECT_EQ(box->length().value(), 0u);
    manual.runAll();
    EXPECT_EQ(cleared.result().value(), 2);
    EXPECT_EQ(box->deletedEntries(), 0);
    EXPECT_EQ(std::filesystem::file_size(box->path()), 0u);
}

// A put made while the clear's cut waits in the queue lands after the cut and stays.
TEST_F(BoxTest, PutDuringAPendingClearSurvivesAReopen)
{
    auto box = openBox();
    box->put("a", 1);
    manual.runAll();
    auto cleared = box->clear();
    auto put = box->put("a", 2);
    EXPECT_EQ(valueOf(box, "a"), Value(2));
    manual.runAll();
    ASSERT_TRUE(cleared.result().ok());
    ASSERT_TRUE(put.result().ok());
    EXPECT_EQ(valueOf(box, "a"), Value(2));
    box = reopen(box);
    EXPECT_EQ(valueOf(box, "a"), Value(2));
    EXPECT_EQ(box->length().value(), 1u);
}

// A put pending at the clear that then fails must not bring back the value from before the clear.
TEST_F(BoxTest, FailingPutPendingAtAClearLeavesTheBoxEmpty)
{
    auto box = openBox();
    box->put("a", 1);
    manual.runAll();
    fs.failNextWrite(".quarn", 0);
    auto failing = box->put("a", 2);
    auto cleared = box->clear();
    manual.runAll();
    EXPECT_FALSE(failing.result().ok());
    EXPECT_EQ(cleared.result().value(), 1);
    EXPECT_EQ(box->length().value(), 0u);
    box = reopen(box);
    EXPECT_EQ(box->length().value(), 0u);
}

TEST_F(BoxTest, ClosedBoxRefusesItsOperations)
{
    auto box = openBox();
    box->put("a", 1);
    manual.runAll();
    ASSERT_TRUE(box->close().isReady() || (manual.runAll(), true));
    manual.runAll();
    const std::string closed = "QuarnError: Box has already been closed.";
    EXPECT_EQ(box->get("a").error().toString(), closed);
    EXPECT_EQ(box->length().error().toString(), closed);
    EXPECT_EQ(box->put("a", 2).result().error().toString(), closed);
    EXPECT_EQ(box->clear().result().error().toString(), closed);
    EXPECT_EQ(box->compact().result().error().toString(), closed);
    EXPECT_TRUE(box->close().result().ok()) << "closing again does nothing";
    EXPECT_EQ(box->toMap().size(), 1u) << "toMap still answers from the index";
    EXPECT_FALSE(quarn.isBoxOpen("box"));
    EXPECT_FALSE(fileExists(dir.file("box.lock")));
}

TEST_F(BoxTest, ASecondProcessReadsEveryKindBack)
{
    auto box = openBox("kinds");
    box->putAll(everyKind());
    manual.runAll();
    box->close();
    manual.runAll();
    ChildProcess reader({"check-kinds", dir.path()});
    EXPECT_EQ(reader.readLine(), "same");
    EXPECT_EQ(reader.wait(), 0);
}

// A compaction asked for while a later put is still pending takes its frames when it runs: the put
// fails in between, its key gets its old frame back, and that frame is the one the compacted file
// holds. A second process reads the box back.
TEST_F(BoxTest, PutFailingBeforeAPendingCompactionLeavesTheOldValueInTheCompactedFile)
{
    auto box = openBox("compacting");
    box->putAll({{"k", "old"}, {"x", 1}});
    box->put("x", 2);
    manual.runAll();
    ASSERT_EQ(box->deletedEntries(), 1);
    box->setCompactionStrategy([](int64_t, int64_t deleted) { return deleted > 0; });

    fs.failWrites(".quarn", 1, 1);
    auto first = box->put("y", 1);  // its success asks for the compaction
    auto second = box->put("k", "new");  // queued before the compaction; its write fails
    fs.calls.clear();
    manual.runAll();
    ASSERT_TRUE(first.result().ok()) << first.result().error().toString();
    ASSERT_FALSE(second.result().ok());
    ASSERT_NE(std::find(fs.calls.begin(), fs.calls.end(), "rename compacting.quarnc compacting.quarn"), fs.calls.end())
        << "the compaction ran";
    EXPECT_EQ(valueOf(box, "k"), Value("old"));
    EXPECT_EQ(readFile(box->path()),
              encodeFrames({Frame::put("k", "old"), Frame::put("x", 2), Frame::put("y", 1)}));
    box->close();
    manual.runAll();

    ChildProcess reader({"dump", dir.path(), "compacting"});
    EXPECT_EQ(reader.readLine(), "k=old");
    EXPECT_EQ(reader.readLine(), "x=2");
    EXPECT_EQ(reader.readLine(), "y=1");
    EXPECT_EQ(reader.readLine(), "end");
    EXPECT_EQ(reader.wait(), 0);
}
