/*
 * Drives a QuarnImpl through opening, finding and deleting boxes and through registering adapters,
 * and checks the returned results and the files left in a temporary folder. The scheduler given to
 * the store sets the pace: under ManualScheduler an opening stays pending until runAll(), while
 * under InlineScheduler the tests read the result straight after the call. Box names match
 * whatever their case, and the files carry the lowercase name.
 */
#include "quarn_test_support.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/crc32.h>
#include <quarn/quarn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

struct Shape : Object {
};
struct Circle : Shape {
};

// Stores a record as a single byte that carries nothing, so one template serves several types and
// a test varies just the number and the type.
template <class T>
class TagAdapter : public RecordAdapter<T> {
public:
    explicit TagAdapter(int id) : RecordAdapter<T>(id) {}

protected:
    std::shared_ptr<const T> readRecord(BinaryReaderImpl& reader) const override
    {
        // Takes up the one byte writeRecord puts down; left unread, it would be taken for the
        // start of whatever follows.
        reader.readByte();
        return std::make_shared<T>();
    }
    void writeRecord(BinaryWriterImpl& writer, const T&) const override { writer.writeByte(0); }
};

// The parameter type turns a pointer to Circle into a pointer to Object before the Value is made,
// so an adapter lookup has to go by the object's runtime type.
Value record(std::shared_ptr<const Object> o)
{
    return Value(std::move(o));
}

}  // namespace

TEST(QuarnImpl, ConcurrentOpeningsShareOneOpening)
{
    TempDir dir;
    ManualScheduler manual;
    FaultFileSystem fs;
    QuarnImpl quarn(manual, fs);
    quarn.init(dir.path());
    auto first = quarn.openBox("dbUser");
    auto second = quarn.openBox("dbUser");
    EXPECT_FALSE(quarn.isBoxOpen("dbUser"));
    manual.runAll();
    ASSERT_TRUE(first.result().ok());
    ASSERT_TRUE(second.result().ok());
    EXPECT_EQ(first.result().value(), second.result().value());
    // Equal pointers alone would not rule out a second attempt that was thrown away; a single open
    // of the lock file shows that the second call joined the first.
    EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "open dbuser.lock"), 1);

    // No runAll() follows: a box that is already open comes back in a ready future, even under
    // another spelling.
    auto upper = quarn.openBox("DBUser");
    ASSERT_TRUE(upper.isReady());
    EXPECT_EQ(upper.result().value(), first.result().value());
    EXPECT_TRUE(quarn.isBoxOpen("DBUSER"));
    EXPECT_EQ(first.result().value()->name(), "dbuser");
    EXPECT_TRUE(fileExists(dir.file("dbuser.quarn")));
    EXPECT_EQ(quarn.box("DbUser").value(), first.result().value());
}

TEST(QuarnImpl, AFailedOpeningReachesEveryWaiterAndTheNextStartsAfresh)
{
    TempDir dir;
    ManualScheduler manual;
    QuarnImpl quarn(manual);

    auto early = quarn.openBox("box");
    manual.runAll();
    ASSERT_FALSE(early.result().ok());
    EXPECT_EQ(early.result().error().toString(), "QuarnError: You need to initialize Quarn or provide a path to store the box.");

    quarn.init(dir.path());
    auto bad = encodeFrames({Frame::put("a", 1)});
    bad[7] = 40; // an adapter number nobody registered, in an intact frame
    // The frame is 20 bytes: the checksum sits in bytes 16 to 19, lowest byte first, and covers
    // the 16 before it. Without a new one after the change, the frame would count as damaged and
    // be cut off instead of failing the opening.
    const uint32_t crc = Crc32::compute(bad.data(), 0, bad.size() - 4);
    for (int i = 0; i < 4; ++i) {
        bad[bad.size() - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    }
    writeFile(dir.file("box.quarn"), bad);
    auto a = quarn.openBox("box");
    auto b = quarn.openBox("BOX");
    manual.runAll();
    ASSERT_FALSE(a.result().ok());
    ASSERT_FALSE(b.result().ok());
    EXPECT_EQ(a.result().error(), b.result().error());
    EXPECT_EQ(a.result().error().message(), "Cannot read, unknown typeId: 40. Did you forget to register an adapter?");
    EXPECT_FALSE(quarn.isBoxOpen("box"));
    EXPECT_FALSE(fileExists(dir.file("box.lock")));

    writeFile(dir.file("box.quarn"), encodeFrames({Frame::put("a", 1)}));
    // The failure is not remembered: with a readable file in place, the same name opens normally.
    auto again = quarn.openBox("box");
    manual.runAll();
    ASSERT_TRUE(again.result().ok());
    EXPECT_EQ(*again.result().value()->get("a").value(), Value(1));
}

TEST(QuarnImpl, BoxLookups)
{
    TempDir dir;
    InlineScheduler scheduler;
    QuarnImpl quarn(scheduler);
    quarn.init(dir.path());
    EXPECT_EQ(quarn.box("never").error().toString(), "QuarnError: Box not found. Did you forget to call Quarn.openBox()?");
    EXPECT_EQ(quarn.getBoxWithoutCheckInternal("never"), nullptr);
    EXPECT_EQ(quarn.resolveQuarnList(QuarnList{"never", {1}}).error().message(),
              "To use this list, you have to open the box \"never\" first.");
    auto box = quarn.openBox("linked").result().value();
    EXPECT_TRUE(quarn.resolveQuarnList(QuarnList{"linked", {1}}).ok()) << "absent keys are skipped";
    box->put(1, "x");
    // Key 1 now holds a text, which the list cannot take, so what was skipped while absent becomes
    // an error.
    EXPECT_FALSE(quarn.resolveQuarnList(QuarnList{"linked", {1}}).ok());
}

TEST(QuarnImpl, AdapterRegistration)
{
    InlineScheduler scheduler;
    QuarnImpl quarn(scheduler);
    struct Case {
        int id;
        std::string error;
        // The number the adapter is found under: its own plus 32, or -1 where registration is
        // refused and this field is not read. 0 becomes 32 and 223 becomes 255, the largest a byte
        // can hold; 224 would need 256.
        int stored;
    };
    const std::vector<Case> cases = {
        {224, "QuarnError: TypeId 224 not allowed.", -1},
        {-1, "QuarnError: TypeId -1 not allowed.", -1},
        {0, "", 32},
        {223, "", 255},
        {6, "", 38},
    };
    for (const auto& c : cases) {
        auto status = quarn.registerAdapter(std::make_shared<TagAdapter<Shape>>(c.id));
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.id;
            ASSERT_NE(quarn.findAdapterForTypeId(c.stored), nullptr);
            EXPECT_EQ(quarn.findAdapterForTypeId(c.stored)->adapter->typeId(), c.id);
        } else {
            EXPECT_EQ(status.error().toString(), c.error);
        }
    }
    auto firstSix = quarn.findAdapterForTypeId(38)->adapter;
    auto duplicate = quarn.registerAdapter(std::make_shared<TagAdapter<Circle>>(6));
    EXPECT_EQ(duplicate.error().toString(), "QuarnError: There is already a TypeAdapter for typeId 6.");
    EXPECT_EQ(quarn.findAdapterForTypeId(38)->adapter, firstSix);
    // Lookups take the shifted number, so 6 finds nothing although id 6 is registered. The
    // built-in adapter 18 is kept unshifted.
    EXPECT_EQ(quarn.findAdapterForTypeId(6), nullptr);
    EXPECT_EQ(quarn.findAdapterForTypeId(18)->adapter->typeId(), 18);
}

TEST(QuarnImpl, AdapterForAValue)
{
    InlineScheduler scheduler;
    QuarnImpl quarn(scheduler);
    struct Stranger : Object {
    };
    EXPECT_EQ(quarn.findAdapterForValue(record(std::make_shared<Stranger>())), nullptr);
    ASSERT_TRUE(quarn.registerAdapter(std::make_shared<TagAdapter<Shape>>(1)).ok());
    // A subtype is written by its base's adapter until an adapter for exactly its type exists.
    EXPECT_EQ(quarn.findAdapterForValue(record(std::make_shared<Circle>()))->typeId, 33);
    ASSERT_TRUE(quarn.registerAdapter(std::make_shared<TagAdapter<Circle>>(2)).ok());
    EXPECT_EQ(quarn.findAdapterForValue(record(std::make_shared<Circle>()))->typeId, 34);
    EXPECT_EQ(quarn.findAdapterForValue(record(std::make_shared<Shape>()))->typeId, 33);
    EXPECT_EQ(quarn.findAdapterForValue(DateTimeWithoutTZ{0})->typeId, 16);
    EXPECT_EQ(quarn.findAdapterForValue(DateTime{0, true})->typeId, 18);
    EXPECT_EQ(quarn.findAdapterForValue(Value(1)), nullptr);
}

TEST(QuarnImpl, DeletingBoxesFromDisk)
{
    TempDir dir;
    InlineScheduler scheduler;
    QuarnImpl quarn(scheduler);
    quarn.init(dir.path());
    // Both files are made by hand, so the store deletes a box it has never opened, and "Closed"
    // still leads to the lowercase files.
    writeFile(dir.file("closed.quarn"), encodeFrames({Frame::put("a", 1)}));
    writeFile(dir.file("closed.quarnc"), {});
    ASSERT_TRUE(quarn.deleteBoxFromDisk("Closed").result().ok());
    EXPECT_FALSE(fileExists(dir.file("closed.quarn")));
    EXPECT_FALSE(fileExists(dir.file("closed.quarnc")));
    EXPECT_FALSE(quarn.isBoxOpen("closed"));

    auto box = quarn.openBox("open").result().value();
    box->put("a", 1);
    ASSERT_TRUE(quarn.deleteBoxFromDisk("open").result().ok());
    EXPECT_FALSE(quarn.isBoxOpen("open"));
    EXPECT_FALSE(box->isOpen());
    EXPECT_FALSE(fileExists(dir.file("open.quarn")));
    EXPECT_FALSE(fileExists(dir.file("open.lock")));
    EXPECT_EQ(quarn.openBox("open").result().value()->length().value(), 0u);
}

namespace {

// Runs each opening's file work on a thread of its own and keeps what hands the box back until
// the test runs it, as the program's event loop would.
class ThreadOffloader : public Offloader {
public:
    // Joining at once means the work is finished when run() returns: tests need no waiting, and
    // m_done is touched by the calling thread alone.
    void run(std::function<void()> work, std::function<void()> done) override
    {
        std::thread(std::move(work)).join();
        m_done.push_back(std::move(done));
    }
    void handBack()
    {
        // The list is taken out first, so a callback that starts another opening can add to m_done
        // without disturbing this loop; that entry waits for the next handBack().
        auto done = std::move(m_done);
        m_done.clear();
        for (auto& d : done) {
            d();
        }
    }

private:
    std::vector<std::function<void()>> m_done;
};

}  // namespace

// With an offloader the file is read on its thread, and the box becomes the store's (its future
// completes, a second opening joins it, a damaged file is rewritten) only once the store's own
// thread takes it back.
TEST(QuarnImpl, OffloadedOpeningIsTheStoresOnlyOnceHandedBack)
{
    TempDir dir;
    {
        InlineScheduler inline_;
        QuarnImpl writer(inline_);
        writer.init(dir.path());
        auto box = writer.openBox("notes").result().value();
        box->put("a", 1);
        box->put("b", 2);
        box->put("c", 3);
        box->close();
    }
    // A flipped bit in the first frame: the later two are found behind it.
    const std::string path = dir.path() + "/notes.quarn";
    auto bytes = readFile(path);
    // Byte 6 is the key's letter: 0x61 becomes 0x65 and the checksum no longer fits. The length in
    // bytes 0 to 3 is untouched and still leads to the next frame, at byte 20.
    bytes[6] ^= 0x04;
    writeFile(path, bytes);

    InlineScheduler scheduler;
    ThreadOffloader offloader;
    QuarnImpl quarn(scheduler);
    quarn.init(dir.path());
    quarn.setOffloader(&offloader);
    auto first = quarn.openBox("notes");
    auto joined = quarn.openBox("notes");
    // The file work is already done by now, since run() joins its thread; just the handing back is
    // outstanding.
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(quarn.isBoxOpen("notes"));
    EXPECT_EQ(readFile(path).size(), bytes.size()) << "not rewritten before it is handed back";
    offloader.handBack();
    ASSERT_TRUE(first.isReady() && first.result().ok()) << first.result().error().toString();
    // One handBack() completes both futures, because the second call joined the first opening.
    EXPECT_EQ(joined.result().value(), first.result().value());
    EXPECT_TRUE(quarn.isBoxOpen("notes"));
    auto box = first.result().value();
    EXPECT_EQ(box->recovery().recoveredFrames, 2);
    EXPECT_FALSE(box->get("a").value());
    EXPECT_EQ(*box->get("c").value(), Value(3));
    EXPECT_LT(readFile(path).size(), bytes.size()) << "rewritten without the damaged frame";
    box->close();
}
