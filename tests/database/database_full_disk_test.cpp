// The storage layer on a disk that fills up under it (a test file system in place of the real one):
// start-up opens every box whatever marks it cannot write, a save reports failure exactly when it
// did not reach the disk, nothing intact is set aside, and what a box held when it was set aside
// comes back through the salvage, once.

#include "db_test_env.h"

#include "mod/database_mod_ext.h"
#include "quarn/fault_file_system.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

using quarn::test::FaultFileSystem;

namespace {

FaultFileSystem::Fault failingOpen(const char* suffix, int error)
{
    FaultFileSystem::Fault f;
    f.op = FaultFileSystem::Op::Open;
    f.suffix = suffix;
    f.error = error;
    return f;
}

// Every repair copy of the folder, whatever its kind.
QStringList repairCopies(const DbRun& run)
{
    QStringList out;
    for (const QString& pattern : {QStringLiteral("*.damaged-*"), QStringLiteral("*.unreadable-*"),
                                   QStringLiteral("*.salvaged-*")}) {
        out += run.filesMatching(pattern);
    }
    return out;
}

}  // namespace

// A start on a disk with no room, or with room for the marks but not for the compaction that the
// options box has due: every box opens and reads back, a save either reaches the disk or fails,
// and once there is room again nothing was lost or set aside.
TEST(DatabaseFullDisk, StartOnAFullDiskReadsEverythingAndLosesNothing)
{
    struct Row {
        const char* name;
        // Run on the last start with room: leaves the store as the full disk will find it.
        std::function<void(DatabaseHelper&)> prepare;
        // Bytes of room the start gets beyond what the store takes.
        int64_t room;
    };
    const std::vector<Row> rows = {
        {"no room at all", [](DatabaseHelper&) {}, 0},
        {"no room for the options box's compaction",
         [](DatabaseHelper& db) {
             // A large setting makes the rewrite need far more room than a mark; 60 dead entries
             // make it due at the first mark that replaces another.
             runTask(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("large"),
                                                quarn::Value(std::string(40000, 'x'))));
             for (int i = 0; db.optionsBox()->deletedEntries() < 60; ++i) {
                 runTask(DatabaseHelper::putAndWait(db.optionsBox(), QStringLiteral("often"), quarn::Value(i)));
             }
         },
         4000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Outlives the store that uses it.
        FaultFileSystem fs;
        DbRun run;
        DatabaseHelper& first = run.start();
        runTask(first.setTaskList({taskNamed(QStringLiteral("a")), taskNamed(QStringLiteral("b"))}));
        FocusSession session;
        session.label = QStringLiteral("高数");
        runTask(first.saveFocusSession(session));
        row.prepare(first);
        run.stop();

        fs.setCapacity(QFile::encodeName(run.folder()).toStdString(), std::nullopt);
        fs.setCapacity(QFile::encodeName(run.folder()).toStdString(), fs.used() + row.room);
        run.fs = &fs;
        ConsoleCapture console;
        DatabaseHelper& full = run.start();
        EXPECT_EQ(uidsOf(full.getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(full.getFocusSessions().size(), 1);
        if (row.room > 0) {
            EXPECT_GT(full.optionsBox()->deletedEntries(), 60) << "the compaction was due and found no room";
        }
        bool saved = true;
        try {
            runTask(full.setTaskList({taskNamed(QStringLiteral("a")), taskNamed(QStringLiteral("b")),
                                      taskNamed(QStringLiteral("added-while-full"))}));
        } catch (const DatabaseError&) {
            saved = false;
        }
        run.stop();
        const QString fullLog = console.text();

        // Room again.
        fs.clearFaults();
        DatabaseHelper& later = run.restart();
        QStringList expected{QStringLiteral("a"), QStringLiteral("b")};
        if (saved) {
            expected << QStringLiteral("added-while-full");
        }
        EXPECT_EQ(uidsOf(later.getTaskList()), expected) << fullLog.toStdString();
        EXPECT_EQ(later.getFocusSessions().size(), 1);
        EXPECT_EQ(repairCopies(run), QStringList());
        EXPECT_EQ(runTask(later.salvageTasksFromBackupOnce()), 0);
        // The store goes on.
        runTask(later.setTaskList({taskNamed(QStringLiteral("c"))}));
        EXPECT_EQ(uidsOf(run.restart().getTaskList()), QStringList{QStringLiteral("c")});
    }
}

// A box whose opening fails for a moment (too many open files) is set aside and opens empty; the
// salvage brings its records back into the live box beside what was saved meanwhile, renames the
// copy and never reads it again. Brought back a second time (the rename lost to a crash), a copy
// changes nothing: no task twice, no deleted task back.
TEST(DatabaseFullDisk, SalvageBringsASetAsideBoxBackOnceAndNeverTwice)
{
    FaultFileSystem fs;
    DbRun run;
    DatabaseHelper& first = run.start();
    runTask(first.setTaskList({taskNamed(QStringLiteral("a")), taskNamed(QStringLiteral("b"))}));
    FocusSession session;
    session.label = QStringLiteral("高数");
    runTask(first.saveFocusSession(session));
    run.stop();

    fs.inject(failingOpen("dbdeadline.quarn", EMFILE));
    fs.inject(failingOpen("dbfocus.quarn", EMFILE));
    run.fs = &fs;
    DatabaseHelper& db = run.start();
    ASSERT_EQ(run.filesMatching(QStringLiteral("*.damaged-*")).size(), 2);
    EXPECT_TRUE(db.getTaskList().isEmpty());
    EXPECT_TRUE(db.getFocusSessions().isEmpty());
    // Saved before the salvage came round.
    runTask(db.setTaskList({taskNamed(QStringLiteral("c"))}));

    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 2);
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(db.getFocusSessions().size(), 1);
    EXPECT_EQ(db.getFocusSessions().first().label, QStringLiteral("高数"));
    EXPECT_TRUE(run.filesMatching(QStringLiteral("*.damaged-*")).isEmpty());
    const QStringList salvaged = run.filesMatching(QStringLiteral("*.salvaged-*"));
    ASSERT_EQ(salvaged.size(), 2);

    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 0);
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));

    // The student deletes "a"; a crash had kept the copies from being marked.
    runTask(db.setTaskList({taskNamed(QStringLiteral("c")), taskNamed(QStringLiteral("b"))}));
    runTask(DatabaseModExt::addTombstones(db, {QStringLiteral("a")}));
    for (const QString& name : salvaged) {
        ASSERT_TRUE(QFile::rename(run.dir.file(name),
                                  run.dir.file(QString(name).replace(QStringLiteral(".salvaged-"), QStringLiteral(".damaged-")))));
    }
    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 0);
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(db.getFocusSessions().size(), 1);

    DatabaseHelper& later = run.restart();
    EXPECT_EQ(uidsOf(later.getTaskList()), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(runTask(later.salvageTasksFromBackupOnce()), 0);
}

// A copy the salvage cannot bring back now stays for a later start: one the store cannot read,
// and one whose records find no room in the live box. Once there is room the second comes back;
// the first is tried at every start and never renamed.
TEST(DatabaseFullDisk, SalvageKeepsWhatItCannotBringBackForALaterStart)
{
    FaultFileSystem fs;
    DbRun run;
    DatabaseHelper& first = run.start();
    runTask(first.setTaskList({taskNamed(QStringLiteral("a"))}));
    run.stop();
    const QString taskFile = DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbDeadline"));
    ASSERT_TRUE(QFile::rename(taskFile, taskFile + QStringLiteral(".damaged-200")));
    const QString fuseFile = DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbFuse"));
    ASSERT_TRUE(QFile::copy(fuseFile, fuseFile + QStringLiteral(".damaged-100")));
    appendTo(fuseFile + QStringLiteral(".damaged-100"), undecodableFrame());

    run.fs = &fs;
    DatabaseHelper& db = run.start();
    fs.setCapacity(QFile::encodeName(run.folder()).toStdString(), 0);
    ConsoleCapture console;
    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 0);
    const QString log = console.text();
    EXPECT_TRUE(log.contains(QStringLiteral("salvage: temp box read failed: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("salvage: writing back dbdeadline.quarn.damaged-200 failed"))) << log.toStdString();
    EXPECT_TRUE(db.getTaskList().isEmpty());
    EXPECT_EQ(run.filesMatching(QStringLiteral("*.damaged-*")).size(), 2);

    fs.clearFaults();
    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 1);
    EXPECT_EQ(uidsOf(db.getTaskList()), QStringList{QStringLiteral("a")});
    EXPECT_EQ(run.filesMatching(QStringLiteral("*.damaged-*")), QStringList{QStringLiteral("dbfuse.quarn.damaged-100")});
}
