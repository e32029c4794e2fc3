/*
 * Drives DataBackup against a database opened with a scratch home folder. Some tests gather a
 * bundle from the stores and compare its members; others write bundles to disk and look at paths,
 * contents and permissions. The fixture redirects HOME, installs a standing clock and registers
 * the database with Locator before a test body runs, then undoes this afterwards. fill() gives the
 * stores known values, which the tests expect to meet again in a DataBundle or in a decoded file.
 * Since the clock moves only when a test advances it, stamps and file names can be compared
 * exactly.
 */
#include "common/data_folder.h"
#include "common/qt_print.h"

#include "database/db_test_env.h"
#include "database/secret_table.h"
#include "mod/backup/data_backup.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_course_mount_boxes.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The 250 ms leave room in the second: half a second later it is still 14:03:09, which the file
// name test relies on.
const DateTime kBackupNow = DateTime::local(2026, 5, 6, 14, 3, 9, 250);

// The program's storage on a scratch folder, registered as "db", with its Documents folder in a
// scratch home and a clock that stands still.
class DataBackupTest : public ::testing::Test {
protected:
    // HOME and the clock are replaced before run.start(), so whatever the start reads of them is
    // already the scratch value. With XDG_CONFIG_HOME unset, the XDG convention falls back to
    // .config under HOME, so a developer's own user directory settings cannot move Documents out
    // of the scratch home.
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        Clock::install(&clock);
        Locator::reset();
        run.start();
        // run owns the database, so the shared pointer gets a deleter that does nothing; an
        // ordinary one would delete it a second time.
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    }
    // Runs before the members are destroyed, so neither Locator nor Clock is left pointing at an
    // object that is about to go.
    void TearDown() override
    {
        Locator::reset();
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
        // SetUp() left the variable unset, and qgetenv() gives an empty array for an unset one, so
        // in that case there is nothing to put back.
        if (!m_savedConfig.isEmpty()) {
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        }
    }
    DatabaseHelper& db() { return *run.db; }
    // The export files' folder (Documents) and the before-import backup's (the data folder).
    QString folder() const { return home.path() + QStringLiteral("/Documents/velkaro_backup"); }
    QString localFolder() const { return dataFolderOfHome(home.path()) + QStringLiteral("/velkaro_backup"); }

    // Gives the stores values that the tests can recognise. The order of saving and the one open
    // session matter to the expectations in CurrentBundleTakesEveryMemberFromItsStore.
    void fill()
    {
        runTask(DatabaseModExt::setTombstones(db(), {TaskTombstone(QStringLiteral("gone"), kBackupNow.addDays(-1))}));
        runTask(DatabaseModExt::setTagLibrary(db(), {QStringLiteral("学习"), QStringLiteral("社团")}));
        runTask(DatabaseModExt::setTagColors(db(), {{QStringLiteral("学习"), 0xFF4CAF50u}}));
        runTask(DatabaseModExt::setAlarmTheme(db(), QStringLiteral("sea")));
        FocusSession older(QStringLiteral("s-old"), std::nullopt, QStringLiteral("英语"), kBackupNow.addDays(-2), 25, 5,
                           std::nullopt);
        // Only the older session gets an end. s-new stays open and is therefore the run the bundle
        // must name as started here.
        older.endedAt = older.startedAt + 25min;
        FocusSession newer(QStringLiteral("s-new"), std::nullopt, QStringLiteral("高数"), kBackupNow.addDays(-1), 45, 10,
                           std::nullopt);
        // Saved oldest first, the reverse of the order expected in the bundle, so the test would
        // notice if sessions came out merely as they were saved.
        runTask(db().saveFocusSession(older));
        runTask(db().saveFocusSession(newer));
        // The label is for a session that is not stored here; the bundle is still expected to
        // carry it.
        FocusDevice::adopt(db(), {{QStringLiteral("s-far"), QStringLiteral("手机")}});
        FocusDevice::rememberDeleted(db(), QStringLiteral("s-gone"));
        db().setFocusWorkMinutes(45);
        db().setFocusRestMinutes(10);
        db().setFocusRestNotify(false);
        db().setReminderLeadMinutes(20);
        runTask(db().setBrightnessMode(BrightnessMode::dark));
        runTask(db().setCourseIdMappingList({CourseIdMap{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("注")}}));
        DatabaseCourseMountBoxes boxes(db());
        CourseMountStore store(boxes.courseMountBox(), [] {});
        // PHY is saved before CHEM, yet the bundle lists CHEM first, which tells the box's order
        // from the order of saving.
        runTask(store.saveCourseMount(CourseMount(QStringLiteral("PHY"), {},
                                                  {TaskComment(QStringLiteral("实验课带护目镜"), kBackupNow)})));
        runTask(store.saveCourseMount(CourseMount(
            QStringLiteral("CHEM"), {TaskAttachment::make(QStringLiteral("表.pdf"), QStringLiteral("/x/表.pdf"), 9)})));
        runTask(CourseMountTombstone::remember(QStringLiteral("PHY|c|旧@1")));
        // Credentials have to be in the store, or finding none in a bundle or file would prove
        // nothing.
        runTask(db().setSyncSecret(QStringLiteral("sync.webdav.url"), QStringLiteral("https://dav.example.cn/")));
        runTask(db().setSyncSecret(QStringLiteral("sync.webdav.password"), QStringLiteral("p\"w")));
    }

    // A file that cannot be opened gives an empty array. DataBundle::decode refuses empty text, so
    // the assertion on the decoded bundle fails before a "does not contain" check could pass on
    // nothing.
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: the database run goes first, then the clock, and the
    // home folder last.
    ScratchDir home;
    ManualClock clock{kBackupNow};
    DbRun run;

private:
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

TEST_F(DataBackupTest, CurrentBundleTakesEveryMemberFromItsStore)
{
    fill();
    const DataBundle b = runTask(DataBackup::currentBundle(db(), {taskNamed(QStringLiteral("t1"))}));
    EXPECT_EQ(b.exportedAt, kBackupNow);
    EXPECT_FALSE(b.deviceId.isEmpty());
    EXPECT_EQ(b.deviceId, db().getDeviceId());
    EXPECT_EQ(uidsOf(b.tasks), QStringList{QStringLiteral("t1")});
    ASSERT_EQ(b.tombstones.size(), 1);
    EXPECT_EQ(b.tombstones[0].uid, QStringLiteral("gone"));
    EXPECT_EQ(b.tags, (QStringList{QStringLiteral("学习"), QStringLiteral("社团")}));
    // 0xFF4CAF50 is 4283215696, more than a signed 32-bit number holds, so the colour has to
    // travel as a 64-bit value.
    EXPECT_EQ(b.tagColors, (QMap<QString, std::int64_t>{{QStringLiteral("学习"), 0xFF4CAF50}}));
    EXPECT_EQ(b.alarmTheme, QStringLiteral("sea"));
    EXPECT_EQ(b.reminderMode, 0);
    ASSERT_EQ(b.focusSessions.size(), 2);
    EXPECT_EQ(b.focusSessions[0].uid, QStringLiteral("s-new"));
    EXPECT_EQ(b.focusSessions[1].uid, QStringLiteral("s-old"));
    EXPECT_EQ(b.focusSessionDevices, FocusDevice::labels(db()));
    EXPECT_EQ(b.focusSessionDevices.value(QStringLiteral("s-far")), QStringLiteral("手机"));
    EXPECT_EQ(b.focusDeletedUids, QStringList{QStringLiteral("s-gone")});
    EXPECT_EQ(b.focusWorkMinutes, 45);
    EXPECT_EQ(b.focusRestMinutes, 10);
    EXPECT_EQ(b.focusRestNotify, false);
    EXPECT_EQ(b.reminderLeadMinutes, 20);
    // The bundle carries the mode as a number; the dark mode set by fill() comes out as 2.
    EXPECT_EQ(b.brightnessMode, 2);
    ASSERT_EQ(b.courseIdMapping.size(), 1u);
    EXPECT_EQ(b.courseIdMapping[0].dump(), R"({"id1":"A1","id2":"A2","comment":"注"})");
    EXPECT_EQ(b.courseMountDeleted, QStringList{QStringLiteral("PHY|c|旧@1")});
    // In the box's order, the course id first.
    ASSERT_EQ(b.courseMounts.size(), 2u);
    EXPECT_EQ(b.courseMounts[1].dump(),
              R"({"courseId":"PHY","attachments":[],"comments":[{"content":"实验课带护目镜","time":)" +
                  std::to_string(kBackupNow.millisecondsSinceEpoch()) + "}]}");
    EXPECT_EQ(b.courseMounts[0].dump(),
              R"({"courseId":"CHEM","attachments":[{"name":"表.pdf","path":"/x/表.pdf","size":9}],"comments":[]})");
    // No secret leaves the device, whatever the stores hold.
    EXPECT_TRUE(b.secrets.isEmpty());
    // Of the open sessions, the ones this install started are said to be its own.
    EXPECT_EQ(b.focusSenderOpenUids, QStringList{QStringLiteral("s-new")});
    // The first bundle knows no time of the values it finds; a change made since is stamped.
    ASSERT_TRUE(b.changedAt);
    EXPECT_TRUE(b.changedAt->isEmpty());
    // One minute on, the library goes from 学习, 社团 to 学习, 考试. 学习 is in both and gets no stamp,
    // while the tag that left and the tag that came both get the new time. Of the settings only
    // the work minutes change, from 45 to 50, so only they are stamped.
    clock.advance(std::chrono::minutes(1));
    db().setFocusWorkMinutes(50);
    runTask(DatabaseModExt::setTagLibrary(db(), {QStringLiteral("学习"), QStringLiteral("考试")}));
    const DataBundle later = runTask(DataBackup::currentBundle(db(), {}));
    ASSERT_TRUE(later.changedAt);
    const DateTime at = kBackupNow.addSeconds(60);
    EXPECT_EQ(later.changedAt->settings, (QMap<QString, DateTime>{{QStringLiteral("focusWorkMinutes"), at}}));
    EXPECT_EQ(later.changedAt->tags, (QMap<QString, DateTime>{{QStringLiteral("社团"), at}, {QStringLiteral("考试"), at}}))
        << "a tag removed is stamped too";
    EXPECT_EQ(later.tags, (QStringList{QStringLiteral("学习"), QStringLiteral("考试")}));
}

// Whose open runs the bundle holds is said only when it holds one, and names only the runs this
// install started, never one a merge brought in.
TEST_F(DataBackupTest, TheBundleSaysWhichOfItsOpenRunsThisInstallStarted)
{
    const auto bundleNow = [this] { return runTask(DataBackup::currentBundle(db(), {})); };
    EXPECT_FALSE(bundleNow().focusSenderOpenUids);
    // Started ten minutes ago and without an end, so it is still open when the merge brings it in.
    FocusSession far(QStringLiteral("s-far"), std::nullopt, QStringLiteral("高数"), kBackupNow.addSeconds(-600), 45, 10, std::nullopt);
    DataBundle incoming;
    incoming.focusSessions = {far};
    TaskList list;
    runTask(DataBackup::mergeAndApply(db(), list, incoming));
    // An empty list is a different answer from no list: an open run is held, but this install did
    // not start it.
    EXPECT_EQ(bundleNow().focusSenderOpenUids, QStringList());
    FocusSession mine(QStringLiteral("s-mine"), std::nullopt, QStringLiteral("英语"), kBackupNow, 25, 5, std::nullopt);
    runTask(db().saveFocusSession(mine));
    EXPECT_EQ(bundleNow().focusSenderOpenUids, QStringList{mine.uid});
    // Once both runs have an end, no open one is left and the member is absent again, as it was
    // before the first run.
    mine.endedAt = kBackupNow + 25min;
    far.endedAt = kBackupNow;
    runTask(db().saveFocusSession(mine));
    runTask(db().saveFocusSession(far));
    EXPECT_FALSE(bundleNow().focusSenderOpenUids);
}

TEST_F(DataBackupTest, ExportAndBackupFiles)
{
    fill();
    EXPECT_EQ(DataBackup::fileName(), QStringLiteral("velkaro-backup-20260506-140309.json"));

    const QString first = runTask(DataBackup::writeExportFile(db(), {taskNamed(QStringLiteral("t1"))}));
    // From 14:03:09.250 to 14:03:09.750 the name does not change, so the second export replaces
    // the first: one file remains and it holds t2.
    clock.advance(500ms);
    const QString second = runTask(DataBackup::writeExportFile(db(), {taskNamed(QStringLiteral("t2"))}));
    EXPECT_EQ(first, folder() + QStringLiteral("/velkaro-backup-20260506-140309.json"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("velkaro-backup-20260506-140309.json")});
    const auto exported = DataBundle::decode(read(second));
    ASSERT_TRUE(exported);
    EXPECT_EQ(uidsOf(exported->tasks), QStringList{QStringLiteral("t2")});
    EXPECT_TRUE(exported->secrets.isEmpty());
    EXPECT_FALSE(read(second).contains("dav.example.cn"));
    // No value of the secure store reaches an export file.
    fillEverySecret(run);
    const QString third = runTask(DataBackup::writeExportFile(db(), {taskNamed(QStringLiteral("t2"))}));
    // Makes sure the store really holds secrets; with an empty one the search below would find
    // nothing whatever the file said.
    EXPECT_GE(run.secure->entries().size(), 8);
    EXPECT_EQ(secretsFoundIn(read(third), run), QStringList());
    clearAiSecrets();

    const auto backup = runTask(DataBackup::writeLocalBackup(db(), {taskNamed(QStringLiteral("t3"))}));
    ASSERT_TRUE(backup);
    // Written unasked, it stays beside the store, out of the user's Documents.
    EXPECT_EQ(*backup, localFolder() + QStringLiteral("/before-import.json"));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("velkaro-backup-20260506-140309.json")});
    const auto backed = DataBundle::decode(read(*backup));
    ASSERT_TRUE(backed);
    EXPECT_EQ(uidsOf(backed->tasks), QStringList{QStringLiteral("t3")});
    // Written unasked by every merge, so it keeps no credentials.
    EXPECT_TRUE(backed->secrets.isEmpty());
    EXPECT_FALSE(read(*backup).contains("dav.example.cn"));

    // Only the owner reads the student's data.
    struct stat st {};
    for (const QString& dir : {folder(), localFolder()}) {
        // stat() also reports the file type in st_mode, so the mask keeps just the permission bits
        // for the comparison.
        ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir.toStdString();
    }
    for (const QString& path : {first, *backup}) {
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
    }
}

// A plain file takes the name of each folder, so the folder cannot be created. Unlike removed
// permissions, this also stops a test run as root. The requested export reports the failure by
// throwing, while the backup answers with an empty optional.
TEST_F(DataBackupTest, UnwritableFoldersFailTheExportAndGiveNoBackup)
{
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(runTask(DataBackup::writeExportFile(db(), {})), DataBackupError);

    // The blocking file can only be created once its parent folder exists.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(localFolder()).path()));
    QFile localBlocker(localFolder());
    ASSERT_TRUE(localBlocker.open(QIODevice::WriteOnly));
    localBlocker.close();
    EXPECT_EQ(runTask(DataBackup::writeLocalBackup(db(), {})), std::nullopt);
}

}  // namespace
