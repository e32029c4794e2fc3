/*
 * Pins down the text of the keys made for a course's attachments and comments, and how a set of
 * such keys is kept as a JSON array in one option. The key tests call pure functions, while the
 * fixture tests register in-memory boxes with the Locator under "db", where the tombstone
 * functions look for their store. Each test then plants or inspects the option through its own
 * pointer to those boxes. Writes are asynchronous, so every one is driven to its end with runSync
 * before the next expectation reads the box.
 */
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_tombstone.h"
#include "mod/memory_key_value_box.h"
#include "model/course_mount.h"
#include "model/task_attachment.h"
#include "testserver/run_sync.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The boxes are public members, so a test can use writeCount() and failNextWrite() on the very
// objects the tested code writes to through the interface.
class MemoryBoxes final : public CourseMountBoxes {
public:
    KeyValueBox& courseMountBox() override { return mounts; }
    KeyValueBox& optionsBox() override { return options; }

    MemoryKeyValueBox mounts;
    MemoryKeyValueBox options;
};

class CourseMountTombstoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<MemoryBoxes>();
        // The pointer has to be taken before the move, which leaves owned null. From then on the
        // Locator owns the boxes and this is only a borrowed view, not to be used once
        // Locator::reset() has run.
        boxes = owned.get();
        Locator::put(std::unique_ptr<CourseMountBoxes>(std::move(owned)), QStringLiteral("db"));
    }
    void TearDown() override { Locator::reset(); }

    // Writes past the tombstone functions, so a test can plant text or types that those functions
    // would not produce themselves.
    void storeOption(quarn::Value v) { runSync(boxes->options.put(CourseMountTombstone::kOptionKey, std::move(v))); }
    std::string storedText() const
    {
        const auto v = boxes->options.get(CourseMountTombstone::kOptionKey);
        return v && v->as<std::string>() ? *v->as<std::string>() : std::string("<none>");
    }

    MemoryBoxes* boxes = nullptr;
};

QStringList keys(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* k : list) {
        out.append(QString::fromUtf8(k));
    }
    return out;
}

}  // namespace

TEST(CourseMountTombstoneKeys, Forms)
{
    EXPECT_EQ(CourseMountTombstone::attachmentKey(QStringLiteral("X"), QStringLiteral("/home/u/Documents/task_attachments/课件.pdf")),
              QStringLiteral("X|a|/home/u/Documents/task_attachments/课件.pdf"));
    // The name is trimmed at both ends, tab included, before it is joined to the size; the path
    // form above takes its path unchanged.
    EXPECT_EQ(CourseMountTombstone::attachmentIdentityKey(QStringLiteral("X"), QStringLiteral("  课件.pdf\t"), 20480),
              QStringLiteral("X|a2|课件.pdf@20480"));
    // A size of 0 is written out like any other, not treated as missing.
    EXPECT_EQ(CourseMountTombstone::attachmentIdentityKey(QStringLiteral("X"), QStringLiteral("空.txt"), 0),
              QStringLiteral("X|a2|空.txt@0"));
    // Comment content is kept as written, blanks included.
    EXPECT_EQ(CourseMountTombstone::commentKey(QStringLiteral("X"), QStringLiteral(" 重点 "), 1709514000000),
              QStringLiteral("X|c| 重点 @1709514000000"));
    EXPECT_EQ(CourseMountTombstone::commentKey(QStringLiteral("X"), QStringLiteral("旧"), -5),
              QStringLiteral("X|c|旧@-5"));
}

// Two different files of one name and size in a course are two items: the later one's key is
// numbered, alike from the stored list and from the record, while every other key stays plain.
TEST(CourseMountTombstoneKeys, RepeatsOfANameAndSizeAreNumbered)
{
    struct File {
        const char* name;
        const char* path;
        std::int64_t size;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        QStringList expected;
    };
    // In the first case sizes 10 and 11 keep the two equal names apart, and the nameless file
    // falls back to its path key. In the second, " 作业.pdf" trims to the name of the first file and
    // becomes #1, and the file after it #2; the other name in between neither takes a number nor
    // restarts the count.
    const std::vector<Case> cases = {
        {"no repeats: the plain keys",
         {{"作业.pdf", "/p/1", 10}, {"作业.pdf", "/p/2", 11}, {"讲义.pdf", "/p/3", 10}, {"", "/p/4", 10}},
         keys({"X|a2|作业.pdf@10", "X|a2|作业.pdf@11", "X|a2|讲义.pdf@10", "X|a|/p/4"})},
        {"repeats numbered in list order, names trimmed",
         {{"作业.pdf", "/p/1", 10}, {"讲义.pdf", "/p/2", 10}, {" 作业.pdf", "/p/3", 10}, {"作业.pdf", "/p/4", 10}},
         keys({"X|a2|作业.pdf@10", "X|a2|讲义.pdf@10", "X|a2|作业.pdf@10#1", "X|a2|作业.pdf@10#2"})},
        // A path named twice is one file named twice.
        {"a repeated path key is not numbered",
         {{"", "/p/1", 10}, {" ", "/p/1", 10}},
         keys({"X|a|/p/1", "X|a|/p/1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same files are built twice, as stored JSON and as a CourseMount, because keys from
        // either side are compared with each other and must match to the character.
        Json list = Json::array();
        CourseMount mount(QStringLiteral("X"));
        for (const File& f : c.files) {
            list.push_back(Json{{"name", f.name}, {"path", f.path}, {"size", f.size}});
            mount.attachments.append(TaskAttachment::make(QString::fromUtf8(f.name), QString::fromUtf8(f.path), f.size));
        }
        EXPECT_EQ(CourseMountItemKeys::attachmentKeysOf(QStringLiteral("X"), list), c.expected);
        EXPECT_EQ(CourseMountItemKeys::attachmentKeysOf(mount), c.expected);
        // Only containment is checked: a set folds the repeated path key into one and has no order
        // to compare.
        const QSet<QString> held =
            CourseMountItemKeys::keysHeld({Json{{"courseId", "X"}, {"attachments", list}, {"comments", Json::array()}}});
        for (const QString& key : c.expected) {
            EXPECT_TRUE(held.contains(key)) << key.toStdString();
        }
    }

    // An entry that names no file is no item and takes no number from the others.
    const Json list = Json::array({Json{{"name", "作业.pdf"}, {"path", ""}, {"size", 10}}, 7,
                                   Json{{"name", "作业.pdf"}, {"path", "/p/1"}, {"size", 10}},
                                   Json{{"name", "作业.pdf"}, {"path", "/p/2"}, {"size", 10}}});
    // The result keeps one slot per list element, so the entry with an empty path and the bare 7
    // give empty strings and the later keys stay aligned with their files.
    EXPECT_EQ(CourseMountItemKeys::attachmentKeysOf(QStringLiteral("X"), list),
              QStringList({QString(), QString(), QStringLiteral("X|a2|作业.pdf@10"), QStringLiteral("X|a2|作业.pdf@10#1")}));
}

TEST_F(CourseMountTombstoneTest, ReadsOnlyAStoredJsonArray)
{
    struct Case {
        const char* what;
        std::optional<quarn::Value> stored;
        QStringList expected;
    };
    // Elements that are not strings come back as their JSON text, so null reads as "null" and 2.5
    // as "2.5". Of the two "b" entries the first keeps its place.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}},
        {"not text", quarn::Value(std::vector<std::string>{"a"}), {}},
        {"empty text", quarn::Value(""), {}},
        {"malformed", quarn::Value("[\"a\","), {}},
        {"not an array", quarn::Value(R"({"a":1})"), {}},
        {"text forms of the elements", quarn::Value(R"([1, "x"])"), keys({"1", "x"})},
        {"each once, in stored order", quarn::Value(R"(["b","a","b",true,null,2.5])"),
         keys({"b", "a", "true", "null", "2.5"})},
    };
    for (const Case& c : cases) {
        if (c.stored) {
            storeOption(*c.stored);
        } else {
            // Removing the option makes this case independent of what an earlier one stored.
            runSync(boxes->options.remove(CourseMountTombstone::kOptionKey));
        }
        EXPECT_EQ(CourseMountTombstone::all(), c.expected) << c.what;
    }

    // With no boxes registered the set reads as empty instead of throwing.
    Locator::reset();
    EXPECT_TRUE(CourseMountTombstone::all().isEmpty());
}

TEST_F(CourseMountTombstoneTest, RememberStoresTheWholeSetEveryTime)
{
    // An empty key returns before the store is written at all.
    runSync(CourseMountTombstone::remember(QString{}));
    EXPECT_EQ(boxes->options.writeCount(), 0);

    runSync(CourseMountTombstone::remember(QStringLiteral("X|a|/p")));
    runSync(CourseMountTombstone::remember(QStringLiteral("X|a2|课件.pdf@20480")));
    EXPECT_EQ(storedText(), R"(["X|a|/p","X|a2|课件.pdf@20480"])");

    // Unlike adopt, remember writes even when the key is already held: the count rises by one
    // while the text stays the same.
    const int writes = boxes->options.writeCount();
    runSync(CourseMountTombstone::remember(QStringLiteral("X|a|/p")));
    EXPECT_EQ(boxes->options.writeCount(), writes + 1);
    EXPECT_EQ(storedText(), R"(["X|a|/p","X|a2|课件.pdf@20480"])");
}

TEST_F(CourseMountTombstoneTest, AdoptStoresOnlyWhenTheSetGrew)
{
    storeOption(quarn::Value(R"(["a","b"])"));
    // Taken after storeOption, so planting the option does not count towards the expected writes.
    const int writes = boxes->options.writeCount();
    runSync(CourseMountTombstone::adopt(keys({"b", "", "a"})));
    EXPECT_EQ(boxes->options.writeCount(), writes);

    // The blank, the known "a" and the second "c" fall away; "c" and "d" are appended in the order
    // given, with a single write for both.
    runSync(CourseMountTombstone::adopt(keys({"c", "", "a", "c", "d"})));
    EXPECT_EQ(boxes->options.writeCount(), writes + 1);
    EXPECT_EQ(storedText(), R"(["a","b","c","d"])");

    // A damaged option starts a fresh set.
    storeOption(quarn::Value("[oops"));
    runSync(CourseMountTombstone::adopt(keys({"z"})));
    EXPECT_EQ(storedText(), R"(["z"])");
}

TEST_F(CourseMountTombstoneTest, WriteFailuresAndAMissingStoreAreSwallowed)
{
    boxes->options.failNextWrite();
    EXPECT_NO_THROW(runSync(CourseMountTombstone::remember(QStringLiteral("k"))));
    EXPECT_EQ(storedText(), "<none>");
    // Armed again because remember used up the first failure. That attempt stored nothing, so "k"
    // is still new to adopt and a write is really tried.
    boxes->options.failNextWrite();
    EXPECT_NO_THROW(runSync(CourseMountTombstone::adopt(keys({"k"}))));

    Locator::reset();
    EXPECT_NO_THROW(runSync(CourseMountTombstone::remember(QStringLiteral("k"))));
    EXPECT_NO_THROW(runSync(CourseMountTombstone::adopt(keys({"k"}))));
}
