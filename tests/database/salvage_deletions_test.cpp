// The salvage over copies of every box that predate deletions of every kind the program keeps a
// record of (a task's tombstone, a deleted focus session, a removed course-mount comment and a
// course's last one, a sign-out) and of keys it deletes without one (a finished focus run's
// anchor, a LAN peer forgotten, a WebDAV folder's state forgotten, a do-not-disturb filter put
// back): run twice, the second time over the same copies as after a crash before they were
// marked, nothing deleted comes back and nothing is there twice, while what the live boxes lost
// comes back.

#include "db_test_env.h"

#include "database/adapters/stored_values.h"
#include "mod/auto_relogin.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_mod_ext.h"
#include "mod/options_box_relogin_options.h"
#include "mod/sync/webdav_sync.h"
#include "model/focus_device.h"
#include "utils/json.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// The option that holds the LAN peer's address.
const QString kSalvageLanPeer = QStringLiteral("lanSyncPeerAddress");

FocusSession salvageSession(const QString& uid, int day)
{
    FocusSession s(uid, std::nullopt, QStringLiteral("读书"), DateTime::local(2025, 3, day, 8, 0), 25, 5, std::nullopt);
    s.endedAt = DateTime::local(2025, 3, day, 8, 30);
    return s;
}

Json salvageComment(const QString& content, std::int64_t time)
{
    return Json{{"content", toStdString(content)}, {"time", time}};
}

QCoro::Task<> putSalvageMount(DatabaseHelper& db, QString courseId, Json attachments, Json comments)
{
    quarn::Value mount = courseMountJsonToValue(Json{{"attachments", attachments}, {"comments", comments}});
    QCoro::Task<> write = DatabaseHelper::putAndWait(db.courseMountBox(), courseId, std::move(mount));
    co_await std::move(write);
}

// The comments and attachments of a stored course mount, as "content@time" and "name@size".
QStringList storedMountItems(DatabaseHelper& db, const QString& courseId)
{
    const auto stored = DatabaseHelper::read(db.courseMountBox(), courseId);
    if (!stored) {
        return {};
    }
    const Json mount = courseMountValueToJson(*stored);
    QStringList out;
    for (const Json& c : mount.value("comments", Json::array())) {
        out << toQString(c.value("content", std::string())) + QLatin1Char('@') + QString::number(c.value("time", 0LL));
    }
    for (const Json& a : mount.value("attachments", Json::array())) {
        out << toQString(a.value("name", std::string())) + QLatin1Char('@') + QString::number(a.value("size", 0LL));
    }
    return out;
}

QStringList storedFocusUids(DatabaseHelper& db)
{
    QStringList out;
    for (const FocusSession& s : db.getFocusSessions()) {
        out << s.uid;
    }
    out.sort();
    return out;
}

}  // namespace

TEST(SalvageDeletions, CopiesFromBeforeDeletionsOfEveryKindBringNothingDeletedBackAndNothingTwice)
{
    DbRun run;
    const QString math = QStringLiteral("高数");
    const QString algebra = QStringLiteral("线代");
    {
        DatabaseHelper& db = run.start();
        runTask(db.setTaskList({taskNamed(QStringLiteral("kept")), taskNamed(QStringLiteral("deleted"))}));
        runTask(db.saveFocusSession(salvageSession(QStringLiteral("s-kept"), 1)));
        runTask(db.saveFocusSession(salvageSession(QStringLiteral("s-deleted"), 2)));
        runTask(putSalvageMount(db, math, Json::array({Json{{"name", "讲义.pdf"}, {"path", "/a/讲义.pdf"}, {"size", 10}}}),
                         Json::array({salvageComment(QStringLiteral("留着"), 1000), salvageComment(QStringLiteral("删掉"), 2000)})));
        runTask(putSalvageMount(db, algebra, Json::array(), Json::array({salvageComment(QStringLiteral("最后一条"), 3000)})));
        Scholar scholar;
        scholar.isLoggedIn = true;
        runTask(db.setScholar(scholar));
        runTask(db.setCachedWebPage(QStringLiteral("pmek_Timetable"), QStringLiteral("<html>")));
        // A focus run under way: its anchor goes when the run ends, with no record of it.
        runTask(DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(FocusDevice::kAnchorKey),
                                           quarn::Value(std::string("{\"uid\":\"s-running\"}"))));
        // A LAN peer, a WebDAV folder's state and the filter a focus run's do-not-disturb replaced.
        runTask(DatabaseHelper::putAndWait(db.optionsBox(), kSalvageLanPeer, quarn::Value(std::string("http://10.0.0.2:8686"))));
        runTask(DatabaseHelper::putAndWait(db.optionsBox(), QString::fromLatin1(WebDavSync::kLastRevisionKey),
                                           quarn::Value(std::string("rev-of-the-old-folder"))));
        runTask(DatabaseModExt::setDndSavedFilter(db, 1));
    }
    run.stop();
    // Copies of every box from before the deletions below, set aside and not brought back yet.
    for (const QString& name : DatabaseHelper::boxNames()) {
        const QString file = DatabaseHelper::boxFilePath(run.folder(), name);
        ASSERT_TRUE(QFile::copy(file, file + QStringLiteral(".damaged-100"))) << name.toStdString();
    }

    {
        DatabaseHelper& db = run.start();
        runTask(db.setTaskList({taskNamed(QStringLiteral("kept"))}));
        runTask(DatabaseModExt::addTombstones(db, {QStringLiteral("deleted")}));
        runTask(db.deleteFocusSession(QStringLiteral("s-deleted")));
        runTask(putSalvageMount(db, math, Json::array({Json{{"name", "讲义.pdf"}, {"path", "/a/讲义.pdf"}, {"size", 10}}}),
                         Json::array({salvageComment(QStringLiteral("留着"), 1000)})));
        runTask(DatabaseHelper::deleteAndWait(db.courseMountBox(), algebra));
        runTask(DatabaseHelper::putAndWait(
            db.optionsBox(), CourseMountTombstone::kOptionKey,
            quarn::Value(toStdString(FocusDevice::deletedUidsToText(
                {CourseMountTombstone::commentKey(math, QStringLiteral("删掉"), 2000),
                 CourseMountTombstone::commentKey(algebra, QStringLiteral("最后一条"), 3000)})))));
        OptionsBoxReloginOptions options(db);
        runTask(AutoReloginStore::setUserLoggedOut(options, true));
        runTask(db.removeScholar());
        runTask(db.removeAllCachedWebPage());
        runTask(DatabaseHelper::deleteAndWait(db.optionsBox(), QString::fromLatin1(FocusDevice::kAnchorKey)));
        runTask(DatabaseHelper::deleteAndWait(db.optionsBox(), kSalvageLanPeer));
        runTask(DatabaseHelper::deleteAndWait(db.optionsBox(), QString::fromLatin1(WebDavSync::kLastRevisionKey)));
        runTask(DatabaseModExt::clearDndSavedFilter(db));
    }
    run.stop();
    // Then the focus box and the course-mount box were set aside too, and opened empty: what they
    // held and nobody deleted comes back from the copies.
    for (const char* name : {DatabaseHelper::kFocusBox, DatabaseHelper::kCourseMountBox}) {
        ASSERT_TRUE(QFile::remove(DatabaseHelper::boxFilePath(run.folder(), QString::fromLatin1(name))));
    }

    DatabaseHelper& db = run.start();
    // The copies of the options box and of the student box came back as the boxes opened
    // (settings before anything reads one, the student record before start-up reads it; the
    // student had signed out, so that copy brought nothing), so they stay back.
    const QStringList backBefore = run.filesMatching(QStringLiteral("*.salvaged-*"));
    ASSERT_EQ(backBefore, (QStringList{QStringLiteral("dboptions.quarn.salvaged-100"), QStringLiteral("dbuser.quarn.salvaged-100")}));
    EXPECT_FALSE(runTask(db.getScholar()).isLoggedIn);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first salvage" : "the same copies again");
        if (round == 1) {
            // A crash before the copies were marked as brought back.
            for (const QString& name : run.filesMatching(QStringLiteral("*.salvaged-*"))) {
                if (name.startsWith(QStringLiteral("dboptions."))) {
                    continue;
                }
                ASSERT_TRUE(QFile::rename(run.dir.file(name),
                                          run.dir.file(QString(name).replace(QStringLiteral(".salvaged-"), QStringLiteral(".damaged-")))));
            }
            ASSERT_EQ(run.filesMatching(QStringLiteral("*.damaged-*")).size(), DatabaseHelper::boxNames().size() - 1);
        }
        EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 0);

        EXPECT_EQ(uidsOf(db.getTaskList()), QStringList{QStringLiteral("kept")});
        const auto stored = DatabaseHelper::read(db.taskBox(), QStringLiteral("deadlineList"));
        EXPECT_EQ(uidsOf(stored ? storedvalues::taskListFrom(*stored).value_or(QList<Task>()) : QList<Task>()),
                  QStringList{QStringLiteral("kept")});
        EXPECT_EQ(storedFocusUids(db), QStringList{QStringLiteral("s-kept")});
        EXPECT_EQ(storedMountItems(db, math), (QStringList{QStringLiteral("留着@1000"), QStringLiteral("讲义.pdf@10")}));
        EXPECT_EQ(DatabaseHelper::read(db.courseMountBox(), algebra), nullptr);
        EXPECT_FALSE(runTask(db.getScholar()).isLoggedIn);
        EXPECT_EQ(DatabaseHelper::read(db.scholarBox(), QStringLiteral("user")), nullptr);
        EXPECT_EQ(db.getCachedWebPage(QStringLiteral("pmek_Timetable")), std::nullopt);
        EXPECT_EQ(DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(FocusDevice::kAnchorKey)), nullptr);
        EXPECT_EQ(DatabaseHelper::read(db.optionsBox(), kSalvageLanPeer), nullptr);
        EXPECT_EQ(DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(WebDavSync::kLastRevisionKey)), nullptr);
        EXPECT_EQ(DatabaseModExt::getDndSavedFilter(db), std::nullopt);
        EXPECT_EQ(FocusDevice::deletedUids(db), QStringList{QStringLiteral("s-deleted")});
        EXPECT_EQ(FocusDevice::deletedUidsFromText(std::optional<QString>(QString::fromStdString(
                      *DatabaseHelper::read(db.optionsBox(), CourseMountTombstone::kOptionKey)->as<std::string>())))
                      .size(),
                  2);
        EXPECT_TRUE(run.filesMatching(QStringLiteral("*.damaged-*")).isEmpty());
    }

    // And the next start reads the same.
    DatabaseHelper& later = run.restart();
    EXPECT_EQ(uidsOf(later.getTaskList()), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(storedFocusUids(later), QStringList{QStringLiteral("s-kept")});
    EXPECT_EQ(storedMountItems(later, math), (QStringList{QStringLiteral("留着@1000"), QStringLiteral("讲义.pdf@10")}));
    EXPECT_EQ(DatabaseHelper::read(later.scholarBox(), QStringLiteral("user")), nullptr);
    EXPECT_EQ(DatabaseHelper::read(later.optionsBox(), kSalvageLanPeer), nullptr);
    // Every copy is back: nothing more is recorded of what is removed.
    runTask(DatabaseHelper::putAndWait(later.optionsBox(), kSalvageLanPeer, quarn::Value(std::string("http://10.0.0.3:8686"))));
    runTask(DatabaseHelper::deleteAndWait(later.optionsBox(), kSalvageLanPeer));
    for (const auto& [key, value] : DatabaseHelper::entries(later.optionsBox())) {
        EXPECT_FALSE(key.isString() && key.asString().rfind("removedWhileSetAside:", 0) == 0) << key.toString();
    }
}

// A copy damaged in its middle: what was written behind the damage comes back too, and the box the
// copy is read through leaves nothing of itself behind (the copy keeps every byte).
TEST(SalvageDeletions, ADamagedCopyGivesBackWhatLiesBehindItsDamage)
{
    DbRun run;
    {
        DatabaseHelper& db = run.start();
        runTask(db.saveFocusSession(salvageSession(QStringLiteral("before"), 1)));
        runTask(db.saveFocusSession(salvageSession(QStringLiteral("damaged"), 2)));
        runTask(db.saveFocusSession(salvageSession(QStringLiteral("behind"), 3)));
    }
    run.stop();
    const QString file = DatabaseHelper::boxFilePath(run.folder(), QString::fromLatin1(DatabaseHelper::kFocusBox));
    QByteArray bytes = run.bytes(QStringLiteral("dbfocus.quarn"));
    const qsizetype at = bytes.indexOf("damaged");
    ASSERT_GT(at, 0);
    bytes[at] = 'D';
    {
        QFile copy(file + QStringLiteral(".damaged-100"));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(bytes);
    }
    ASSERT_TRUE(QFile::remove(file));

    DatabaseHelper& db = run.start();
    runTask(db.salvageTasksFromBackupOnce());
    EXPECT_EQ(storedFocusUids(db), (QStringList{QStringLiteral("before"), QStringLiteral("behind")}));
    EXPECT_EQ(run.filesMatching(QStringLiteral("dbsalvage*")), QStringList());
    EXPECT_EQ(run.filesMatching(QStringLiteral("dbfocus.quarn.salvaged-*")).size(), 1);
}
