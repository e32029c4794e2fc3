// Tag colours and the tag manager's state on a real store; the sheets themselves are tested in
// tests/task_screens.

#include "mod/database_mod_ext.h"
#include "mod/task/task_tags.h"
#include "task_test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Clears the locator on both sides of a test, so a test meets a store only if it calls store()
// itself. TearDown runs before `run` is destroyed, so the locator lets go of the helper while it
// still exists.
class TaskTagsTest : public ::testing::Test {
protected:
    void SetUp() override { Locator::reset(); }
    void TearDown() override { Locator::reset(); }
    // Opens the database on the first call and registers it; later calls hand back the same
    // helper. A test that does not call it runs with no store.
    DatabaseHelper& store()
    {
        if (!run.db) {
            registerStore(run.start());
        }
        return *run.db;
    }
    // Pumps the event loop until the pending saves are done. The limit of 200 rounds turns a save
    // that does not finish into a failure instead of a hang. The ASSERT leaves just this helper,
    // so the calling test runs on.
    static void settle(TagManagerState& manager)
    {
        for (int i = 0; i < 200 && manager.pendingSaves() > 0; ++i) {
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(manager.pendingSaves(), 0);
    }

    DbRun run;
};

TEST_F(TaskTagsTest, StoredColourElsePaletteByHash)
{
    struct Case {
        QString tag;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), 0xFFAF52DE},
        {QStringLiteral("作业"), 0xFF007AFF},
        {QString(), 0xFF007AFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        EXPECT_EQ(tagColorOf(c.tag), c.colour);  // no store: the palette
    }
    // The first store() call of this test: from here on the lookup can find a stored colour.
    runTask(DatabaseModExt::setTagColor(store(), QStringLiteral("abc"), 0xFF123456));
    EXPECT_EQ(tagColorOf(QStringLiteral("abc")), 0xFF123456u);
    EXPECT_EQ(tagColorOf(QStringLiteral("作业")), 0xFF007AFFu);
    // Saving an empty set drops the colour stored for abc, which falls back to its palette value
    // from the table above.
    runTask(DatabaseModExt::setTagColors(store(), {}));
    EXPECT_EQ(tagColorOf(QStringLiteral("abc")), 0xFFAF52DEu);
}

TEST_F(TaskTagsTest, PickerOffersLibraryTagsTheTaskLacks)
{
    // The offer keeps the library's order. A tag the task has but the library lacks, as in the
    // next check, adds nothing.
    EXPECT_EQ(tagPickerOffer({"论文", "实验", "社团"}, {"实验"}), (QStringList{"论文", "社团"}));
    EXPECT_TRUE(tagPickerOffer({"论文"}, {"论文", "别的"}).isEmpty());
    EXPECT_EQ(tagPickerSubmit(QStringLiteral("  实验 ")), QStringLiteral("实验"));
    EXPECT_TRUE(tagPickerSubmit(QStringLiteral("   ")).isEmpty());
}

TEST_F(TaskTagsTest, ManagerWritesEveryRealChangeAndTellsTheCaller)
{
    runTask(DatabaseModExt::setTagLibrary(store(), {"实验", "社团"}));
    int changes = 0;
    TagManagerState manager([&changes] { ++changes; });
    EXPECT_EQ(manager.tags(), (QStringList{"实验", "社团"}));

    EXPECT_EQ(manager.add(QStringLiteral("  论文 ")), QString());
    settle(manager);
    EXPECT_EQ(DatabaseModExt::getTagLibrary(store()), (QStringList{"实验", "社团", "论文"}));
    EXPECT_EQ(changes, 1);

    EXPECT_EQ(manager.add(QStringLiteral("论文")), QString());  // a duplicate only clears the input
    EXPECT_EQ(manager.add(QStringLiteral("   ")), QStringLiteral("   "));  // a blank one stays
    settle(manager);
    EXPECT_EQ(changes, 1);

    // Takes index 2 to the front: 实验, 社团, 论文 becomes 论文, 实验, 社团.
    manager.move(2, 0);
    manager.move(1, 1);  // no change
    settle(manager);
    EXPECT_EQ(DatabaseModExt::getTagLibrary(store()), (QStringList{"论文", "实验", "社团"}));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(TagManagerState().tags(), (QStringList{"论文", "实验", "社团"}));  // what reopening shows

    // Removing keeps the colour; adding the tag again shows it.
    manager.pickColor(QStringLiteral("实验"), 0xFF34C759);
    settle(manager);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(manager.colorVersion(), 1);
    manager.remove(QStringLiteral("实验"));
    settle(manager);
    EXPECT_EQ(DatabaseModExt::getTagLibrary(store()), (QStringList{"论文", "社团"}));
    manager.add(QStringLiteral("实验"));
    settle(manager);
    EXPECT_EQ(tagColorOf(QStringLiteral("实验")), 0xFF34C759u);
    EXPECT_EQ(manager.savedTags(), (QStringList{"论文", "社团", "实验"}));
    // Five signals in total: the first add, the real move, the colour, the removal and the second
    // add.
    EXPECT_EQ(changes, 5);
}

TEST_F(TaskTagsTest, WithoutAStoreEditsStayOnScreen)
{
    int changes = 0;
    TagManagerState manager([&changes] { ++changes; });
    EXPECT_TRUE(manager.tags().isEmpty());
    manager.add(QStringLiteral("论文"));
    manager.add(QStringLiteral("实验"));
    // The list lives in the manager alone here: 论文, 实验 becomes 实验, 论文, and the removal then leaves
    // 实验.
    manager.move(0, 1);
    manager.remove(QStringLiteral("论文"));
    settle(manager);
    EXPECT_EQ(manager.tags(), QStringList{"实验"});
    EXPECT_EQ(changes, 0);
    // A colour pick stores nothing but still tells the caller.
    manager.pickColor(QStringLiteral("实验"), 0xFF34C759);
    settle(manager);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tagColorOf(QStringLiteral("实验")), tagPaletteColorOf(QStringLiteral("实验")));
}

}  // namespace
