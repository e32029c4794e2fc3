/*
 * Saves course mounts and a tombstone through a real database helper, restarts the storage and
 * reads them back through newly built stores. The restart shows that the data reached the storage
 * and was not merely held in memory.
 */
#include "database/db_test_env.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "testserver/run_sync.h"
#include "utils/locator.h"

#include <gtest/gtest.h>

// Course mounts and their tombstones through the database helper's own boxes, read back after
// a restart of the storage.
namespace {

class CourseMountDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { registerHelper(run.start()); }
    void TearDown() override { Locator::reset(); }

    void registerHelper(DatabaseHelper& db)
    {
        // The locator does not own the helper here: the run does.
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), QStringLiteral("db"));
    }
    // The locator holds a bare pointer to the helper, so it is cleared before the restart and then
    // given the helper that the restart returns.
    void restart()
    {
        Locator::reset();
        registerHelper(run.restart());
    }

    DbRun run;
};

}  // namespace

TEST_F(CourseMountDatabaseTest, MountsAndTombstonesSurviveARestart)
{
    ASSERT_NE(CourseMountBoxes::registered(), nullptr);
    int changeSignals = 0;
    // Looks up the registered box at each call, so a read after restart() goes to the new helper's
    // box and not to the old one.
    const auto store = [&] {
        return CourseMountStore(CourseMountBoxes::registered()->courseMountBox(), [&] { ++changeSignals; });
    };

    // In zones such as Berlin this local time falls in the hour skipped that night. The same
    // instant, down to its 120 milliseconds, must come back.
    const DateTime written = DateTime::local(2024, 3, 31, 2, 30, 5, 120);
    CourseMount mount(QStringLiteral("2024-2025春夏线性代数"));
    mount.attachments.append(TaskAttachment::make(QStringLiteral("课件.pdf"), QStringLiteral("/d/课件.pdf"), 20480));
    mount.comments.append(TaskComment(QStringLiteral("第三章"), written));
    runSync(store().saveCourseMount(mount));
    runSync(store().saveCourseMount(CourseMount(QStringLiteral("gone"))));
    runSync(CourseMountTombstone::remember(
        CourseMountTombstone::attachmentIdentityKey(mount.courseId, QStringLiteral("旧.pdf"), 3)));
    // One signal for each of the two saves; the tombstone does not go through this callback.
    EXPECT_EQ(changeSignals, 2);

    restart();

    const CourseMount back = store().courseMount(mount.courseId);
    ASSERT_EQ(back.attachments.size(), 1);
    EXPECT_EQ(back.attachments[0]->name, QStringLiteral("课件.pdf"));
    EXPECT_EQ(back.attachments[0]->path, QStringLiteral("/d/课件.pdf"));
    EXPECT_EQ(back.attachments[0]->size, 20480);
    ASSERT_EQ(back.comments.size(), 1);
    EXPECT_EQ(back.comments[0].content, QStringLiteral("第三章"));
    EXPECT_EQ(back.comments[0].time, written);
    EXPECT_EQ(CourseMountTombstone::all(), QStringList{QStringLiteral("2024-2025春夏线性代数|a2|旧.pdf@3")});

    // Emptying a mount removes its key from the box.
    runSync(store().saveCourseMount(CourseMount(mount.courseId)));
    restart();
    // Reads the box directly, because courseMount() gives an empty mount for a missing key as well
    // as for a stored empty one.
    EXPECT_EQ(DatabaseHelper::read(run.db->courseMountBox(), mount.courseId), nullptr);
    EXPECT_TRUE(store().courseMount(mount.courseId).isEmpty());
}
