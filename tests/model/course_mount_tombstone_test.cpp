#include "mod/course_mount_boxes.h"
#include "mod/course_mount_tombstone.h"
#include "mod/memory_key_value_box.h"
#include "testserver/run_sync.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        boxes = owned.get();
        Locator::put(std::unique_ptr<CourseMountBoxes>(std::move(owned)), QStringLiteral("db"));
    }
    void TearDown() override { Locator::reset(); }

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
    EXPECT_EQ(CourseMountTombstone::attachmentIdentityKey(QStringLiteral("X"), QStringLiteral("  课件.pdf\t"), 20480),
              QStringLiteral("X|a2|课件.pdf@20480"));
    EXPECT_EQ(CourseMountTombstone::attachmentIdentityKey(QStringLiteral("X"), QStringLiteral("空.txt"), 0),
              QStringLiteral("X|a2|空.txt@0"));
    // Comment content is kept as written, blanks included.
    EXPECT_EQ(CourseMountTombstone::commentKey(QStringLiteral("X"), QStringLiteral(" 重点 "), 1709514000000),
              QStringLiteral("X|c| 重点 @1709514000000"));
    EXPECT_EQ(CourseMountTombstone::commentKey(QStringLiteral("X"), QStringLiteral("旧"), -5),
              QStringLiteral("X|c|旧@-5"));
}

TEST_F(CourseMountTombstoneTest, ReadsOnlyAStoredJsonArray)
{
    struct Case {
        const char* what;
        std::optional<quarn::Value> stored;
        QStringList expected;
    };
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
            runSync(boxes->options.remove(CourseMountTombstone::kOptionKey));
        }
        EXPECT_EQ(CourseMountTombstone::all(), c.expected) << c.what;
    }

    Locator::reset();
    EXPECT_TRUE(CourseMountTombstone::all().isEmpty());
}

TEST_F(CourseMountTombstoneTest, RememberStoresTheWholeSetEveryTime)
{
    runSync(CourseMountTombstone::remember(QString{}));
    EXPECT_EQ(boxes->options.writeCount(), 0);

    runSync(CourseMountTombstone::remember(QStringLiteral("X|a|/p")));
    runSync(CourseMountTombstone::remember(QStringLiteral("X|a2|课件.pdf@20480")));
    EXPECT_EQ(storedText(), R"(["X|a|/p","X|a2|课件.pdf@20480"])");

    const int writes = boxes->options.writeCount();
    runSync(CourseMountTombstone::remember(QStringLiteral("X|a|/p")));
    EXPECT_EQ(boxes->options.writeCount(), writes + 1);
    EXPECT_EQ(storedText(), R"(["X|a|/p","X|a2|课件.pdf@20480"])");
}

TEST_F(CourseMountTombstoneTest, AdoptStoresOnlyWhenTheSetGrew)
{
    storeOption(quarn::Value(R"(["a","b"])"));
    const int writes = boxes->options.writeCount();
    runSync(CourseMountTombstone::adopt(keys({"b", "", "a"})));
    EXPECT_EQ(boxes->options.writeCount(), writes);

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
    boxes->options.failNextWrite();
    EXPECT_NO_THROW(runSync(CourseMountTombstone::adopt(keys({"k"}))));

    Locator::reset();
    EXPECT_NO_THROW(runSync(CourseMountTombstone::remember(QStringLiteral("k"))));
    EXPECT_NO_THROW(runSync(CourseMountTombstone::adopt(keys({"k"}))));
}
