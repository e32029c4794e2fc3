#include "child/every_kind.h"
#include "quarn_test_support.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace quarn;
using namespace quarn::test;

namespace {

// A record type no adapter is registered for: its writes fail when their turn comes.
struct Unregistered : Object {
};

Value unregistered()
{
    return Value(std::shared_ptr<const Object>(std::make_shared<Unregistered>()));
}

class BoxTest : public ::testing::Test {
protected:
    BoxTest() : quarn(manual) { quarn.init(dir.path()); }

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
    QuarnImpl quarn;
};

}  // namespace

TEST_F(BoxTest, ChangesAreVisibleAtOnceAndTakenBackWhenTheirWriteFails)
{
    auto box = openBox();
    auto put = box->put("a", 1);
    EXPECT_EQ(valueOf(box, "a"), Value(1)) << "visible before the write ran";
    manual.runAll();
    ASSERT_TRUE(put.result().ok());
    const auto fileBefore = readFile(box->path());

    auto failing = box->put("a", unregistered());
    EXPECT_EQ(box->get("a").value()->kind(), Value::Kind::Object);
    manual.runAll();
    ASSERT_FALSE(failing.result().ok());
    EXPECT_EQ(failing.result().error().toString(),
              "QuarnError: Cannot write, unknown type: Unregistered. Did you forget to register an adapter?");
    EXPECT_EQ(valueOf(box, "a"), Value(1));
    EXPECT_EQ(readFile(box->path()), fileBefore);

    auto fresh = box->put("new", unregistered());
    manual.runAll();
    EXPECT_FALSE(fresh.result().ok());
    EXPECT_FALSE(box->containsKey("new").value());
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
        auto first = box->put("k", c.firstFails ? unregistered() : Value("first"));
        auto second = box->put("k", c.secondFails ? unregistered() : Value("second"));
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
    auto failing = box->put("a", unregistered());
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
