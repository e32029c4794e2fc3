// Start-up of the storage layer on real files: a first run, a box left half-opened by a crash, a
// box that cannot be decoded, the one-time rescue and salvage of the task box, and a second
// instance of the program started while the first holds the boxes.

#include "db_test_env.h"

#include "database/adapters/app_adapters.h"

#include <quarn/binary_writer_impl.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

const char* const kSecondInstanceDir = "MIRAVET_DB_SECOND_INSTANCE_DIR";

// The exact bytes of every file in a folder, by name.
QMap<QString, QByteArray> snapshot(const DbRun& run)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : run.files()) {
        out.insert(name, QCryptographicHash::hash(run.bytes(name), QCryptographicHash::Sha256));
    }
    return out;
}

// Writes one "fuse" value whose stored text is not JSON, so the real adapter cannot read it.
class UndecodableFuseAdapter final : public quarn::TypeAdapter {
public:
    struct Junk final : quarn::Object {};
    int typeId() const override { return 12; }
    quarn::Value read(quarn::BinaryReaderImpl&) const override { return {}; }
    void write(quarn::BinaryWriterImpl& w, const quarn::Value&) const override { w.writeString("{not json"); }
    bool isExactType(const quarn::Value& v) const override { return dynamic_cast<const Junk*>(v.asObject()); }
    bool acceptsValue(const quarn::Value& v) const override { return isExactType(v); }
};

}  // namespace

TEST(DatabaseStartup, FirstRunCreatesEveryBoxEmptyAndMarksTheOneTimeRepairs)
{
    DbRun run;
    ConsoleCapture console;
    DatabaseHelper& db = run.start();
    const int salvaged = runTask(db.salvageTasksFromBackupOnce());
    const QString log = console.text();

    EXPECT_EQ(salvaged, 0);
    for (const QString& name : DatabaseHelper::boxNames()) {
        EXPECT_TRUE(QFile::exists(DatabaseHelper::boxFilePath(run.folder(), name))) << name.toStdString();
        if (name != QLatin1String("dbOptions")) {
            const auto intent = DatabaseHelper::read(db.optionsBox(), QStringLiteral("openIntent:") + name);
            const auto done = DatabaseHelper::read(db.optionsBox(), QStringLiteral("openDone:") + name);
            ASSERT_TRUE(intent && done) << name.toStdString();
            EXPECT_EQ(*intent, *done);
        }
    }
    EXPECT_TRUE(run.filesMatching(QStringLiteral("*.damaged-*")).isEmpty());
    EXPECT_TRUE(run.filesMatching(QStringLiteral("*.unreadable-*")).isEmpty());
    EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("rescuedTaskBox20260916")), quarn::Value(true));
    EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")), quarn::Value(true));
    EXPECT_TRUE(log.contains(QStringLiteral("[boot] salvage: no backups found")));
    EXPECT_FALSE(log.contains(QStringLiteral("留档")));
    EXPECT_TRUE(db.getTaskList().isEmpty());
    EXPECT_FALSE(run.files().contains(QStringLiteral("dbsalvage.quarn")));
}

// Start-up opens the large student and task boxes, and rewrites the secure store, after the
// window's first frame: until then the boxes stay closed and the keyring untouched, and the
// stored records read back whole once they are open.
TEST(DatabaseStartup, RecordBoxesOpenedLaterReadBackTheStoredRecords)
{
    DbRun run;
    DatabaseHelper& first = run.start();
    const DateTime due = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000);
    Task task(due, due, due);
    task.summary = QStringLiteral("高数作业");
    runTask(first.setTaskList({task}));
    run.stop();
    run.secure->set(QStringLiteral("mod_last_username"), QStringLiteral("3200100001"));

    run.makeHelper();
    DatabaseHelper& db = *run.db;
    EXPECT_THROW(runTask(db.openRecordBoxes()), DatabaseError);
    const int writesBefore = run.secure->writes();
    runTask(db.init(DatabaseHelper::Opening::withoutRecordBoxes));
    EXPECT_FALSE(db.isInitialized());
    EXPECT_NO_THROW(db.optionsBox());
    EXPECT_NO_THROW(db.flowBox());
    EXPECT_THROW(db.taskBox(), DatabaseError);
    EXPECT_THROW(db.scholarBox(), DatabaseError);
    EXPECT_EQ(run.secure->writes(), writesBefore);

    runTask(db.openRecordBoxes());
    EXPECT_TRUE(db.isInitialized());
    EXPECT_GT(run.secure->writes(), writesBefore);
    EXPECT_EQ(run.secure->peek(QStringLiteral("mod_last_username")), QStringLiteral("3200100001"));
    const QList<Task> tasks = db.getTaskList();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().summary, QStringLiteral("高数作业"));
    const Scholar scholar = runTask(db.getScholar());
    EXPECT_FALSE(scholar.isLoggedIn);
    // A second call changes nothing.
    runTask(db.openRecordBoxes());
    EXPECT_EQ(db.getTaskList().size(), 1);
}

TEST(DatabaseStartup, BoxWhoseLastOpenNeverFinishedIsSetAsideAndOpensEmpty)
{
    DbRun run;
    DatabaseHelper& first = run.start();
    FocusSession session;
    session.label = QStringLiteral("高数");
    runTask(first.saveFocusSession(session));
    // The previous run wrote its intent mark and was ended before the open completed.
    runTask(DatabaseHelper::putAndWait(first.optionsBox(), QStringLiteral("openIntent:dbFocus"),
                                              quarn::Value(int64_t(4102444800000))));
    const QByteArray before = run.bytes(QStringLiteral("dbfocus.quarn"));

    ConsoleCapture console;
    DatabaseHelper& db = run.restart();
    const QString log = console.text();

    EXPECT_TRUE(log.contains(QStringLiteral("[boot] 上次卡在 dbFocus → 留档并挪走"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[boot] dbFocus 已留档并挪走（.damaged-")));
    EXPECT_TRUE(db.getFocusSessions().isEmpty());
    const QStringList copies = run.filesMatching(QStringLiteral("dbfocus.quarn.damaged-*"));
    const QStringList moved = run.filesMatching(QStringLiteral("dbfocus.quarn.unreadable-*"));
    ASSERT_EQ(copies.size(), 1);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(run.bytes(copies.first()), before);
    EXPECT_EQ(run.bytes(moved.first()), before);
    // Only that box was touched, and its marks agree again.
    EXPECT_EQ(run.filesMatching(QStringLiteral("*.damaged-*")).size(), 1);
    EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("openIntent:dbFocus")),
              *DatabaseHelper::read(db.optionsBox(), QStringLiteral("openDone:dbFocus")));

    // The next start finds nothing to repair.
    ConsoleCapture again;
    run.restart();
    EXPECT_FALSE(again.text().contains(QStringLiteral("上次卡在")));
}

TEST(DatabaseStartup, BoxThatFailsToDecodeIsSetAsideAndReopenedEmpty)
{
    DbRun run;
    {
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl writer(scheduler);
        writer.init(QFile::encodeName(run.folder()).toStdString());
        ASSERT_TRUE(writer.registerAdapter(std::make_shared<UndecodableFuseAdapter>()).ok());
        auto box = writer.openBox("dbFuse");
        ASSERT_TRUE(box.isReady() && box.result().ok());
        auto fuse = box.result().value();
        ASSERT_TRUE(fuse->put("fuse", quarn::Value(std::shared_ptr<const quarn::Object>(
                                          std::make_shared<UndecodableFuseAdapter::Junk>())))
                        .result()
                        .ok());
        fuse->close();
    }

    ConsoleCapture console;
    DatabaseHelper& db = run.start();
    const QString log = console.text();

    EXPECT_TRUE(log.contains(QStringLiteral("[boot] 打开 dbFuse 抛错："))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" → 留档挪走后重开")));
    EXPECT_EQ(run.filesMatching(QStringLiteral("dbfuse.quarn.damaged-*")).size(), 1);
    EXPECT_EQ(run.filesMatching(QStringLiteral("dbfuse.quarn.unreadable-*")).size(), 1);
    EXPECT_EQ(db.getFuse().lastUpdateTime, DateTime::local(2001, 1, 1));
    runTask(db.setFuse(Fuse()));

    // The fresh box opens normally next time.
    ConsoleCapture again;
    run.restart();
    EXPECT_FALSE(again.text().contains(QStringLiteral("抛错")));
}

TEST(DatabaseStartup, RescuedTaskBoxComesBackThroughTheSalvageAndStaysOnLaterStarts)
{
    DbRun run;
    DatabaseHelper& first = run.start();
    runTask(first.setTaskList({taskNamed(QStringLiteral("a")), taskNamed(QStringLiteral("b"))}));
    // A release before the rescue: neither one-time marker is present.
    runTask(DatabaseHelper::deleteAndWait(first.optionsBox(), QStringLiteral("rescuedTaskBox20260916")));
    runTask(DatabaseHelper::deleteAndWait(first.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")));

    ConsoleCapture console;
    DatabaseHelper& db = run.restart();
    EXPECT_TRUE(db.getTaskList().isEmpty());
    const int restored = runTask(db.salvageTasksFromBackupOnce());
    const QString log = console.text();

    EXPECT_TRUE(log.contains(QStringLiteral("[boot] 待办盒子已留档并挪走："))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[boot] salvage: backups=1 newest=")));
    EXPECT_TRUE(log.contains(QStringLiteral("[boot] salvage: OK tasks=2")));
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(run.files().contains(QStringLiteral("dbsalvage.quarn")));

    DatabaseHelper& later = run.restart();
    EXPECT_EQ(uidsOf(later.getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(runTask(later.salvageTasksFromBackupOnce()), 0);
    EXPECT_EQ(run.filesMatching(QStringLiteral("dbdeadline.quarn.damaged-*")).size(), 1);
}

TEST(DatabaseStartup, SalvageTakesTheNewestCopyOfTheTaskBoxOnly)
{
    DbRun run;
    // Three backup copies: the task box at two times (the stamp 99 sorts after 100 as text but is
    // older) and the student box, whose name sorts after the task box's.
    DatabaseHelper& first = run.start();
    const QString taskFile = DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbDeadline"));
    runTask(first.setTaskList({taskNamed(QStringLiteral("old"))}));
    run.stop();
    ASSERT_TRUE(QFile::copy(taskFile, taskFile + QStringLiteral(".damaged-99")));
    DatabaseHelper& second = run.start();
    runTask(second.setTaskList({taskNamed(QStringLiteral("new1")), taskNamed(QStringLiteral("new2"))}));
    run.stop();
    ASSERT_TRUE(QFile::copy(taskFile, taskFile + QStringLiteral(".damaged-100")));
    const QString userFile = DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbUser"));
    ASSERT_TRUE(QFile::copy(userFile, userFile + QStringLiteral(".damaged-999")));
    QFile::remove(taskFile);

    DatabaseHelper& db = run.start();
    runTask(DatabaseHelper::deleteAndWait(db.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")));
    ConsoleCapture console;
    const int restored = runTask(db.salvageTasksFromBackupOnce());
    const QString log = console.text();

    EXPECT_EQ(restored, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[boot] salvage: backups=2 newest=") + taskFile +
                             QStringLiteral(".damaged-100")))
        << log.toStdString();
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("new1"), QStringLiteral("new2")}));
}

TEST(DatabaseStartup, SalvageLeavesATaskListThatIsNotEmptyAndTriesAgainLater)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    runTask(DatabaseHelper::deleteAndWait(db.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")));
    runTask(db.setTaskList({taskNamed(QStringLiteral("kept"))}));
    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 0);
    EXPECT_FALSE(DatabaseHelper::read(db.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")));
    EXPECT_EQ(uidsOf(db.getTaskList()), QStringList{QStringLiteral("kept")});
}

TEST(DatabaseStartup, SettingAsideABoxWithoutDataFileChangesNothing)
{
    DbRun run;
    ConsoleCapture console;
    DatabaseHelper::setBoxAside(QStringLiteral("dbFlow"), run.folder());
    EXPECT_TRUE(console.text().contains(QStringLiteral("[boot] ") +
                                        DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbFlow")) +
                                        QStringLiteral(" 不存在，无需挪走")));
    EXPECT_TRUE(run.files().isEmpty());
}

// ---- a second instance ---------------------------------------------------------------------------

// Run only as the child of SecondInstanceMeetsHeldBoxes: a second program start on the folder the
// parent holds. Prints what init did and never touches the parent's files.
TEST(DatabaseSecondInstance, DISABLED_Child)
{
    const QString folder = qEnvironmentVariable(kSecondInstanceDir);
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarn(scheduler);
    quarn.init(QFile::encodeName(folder).toStdString());
    DatabaseHelper db(quarn, std::make_shared<MemorySecureStore>(), folder);
    try {
        runTask(db.init());
        std::printf("RESULT opened\n");
    } catch (const DatabaseAlreadyRunningError& e) {
        std::printf("RESULT already-running %s\n", e.what());
    } catch (const std::exception& e) {
        std::printf("RESULT failed %s\n", e.what());
    }
    std::fflush(stdout);
}

TEST(DatabaseSecondInstance, SecondInstanceMeetsHeldBoxesTouchesNothingAndTheFirstGoesOn)
{
    DbRun run;
    DatabaseHelper& db = run.start();
    runTask(db.setTaskList({taskNamed(QStringLiteral("one"))}));
    FocusSession session;
    runTask(db.saveFocusSession(session));
    const auto before = snapshot(run);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSecondInstanceDir), run.folder());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DatabaseSecondInstance.DISABLED_Child")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());

    EXPECT_TRUE(out.contains(QStringLiteral("RESULT already-running Miravet 已在运行"))) << out.toStdString();
    EXPECT_EQ(snapshot(run), before);

    // The first instance keeps working on its boxes and loses nothing.
    runTask(db.setTaskList({taskNamed(QStringLiteral("one")), taskNamed(QStringLiteral("two"))}));
    DatabaseHelper& reopened = run.restart();
    EXPECT_EQ(uidsOf(reopened.getTaskList()), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(reopened.getFocusSessions().size(), 1);
}

TEST(DatabaseSecondInstance, HeldBoxWithStaleMarksIsNotMovedAndItsIntentMarkIsTakenBack)
{
    DbRun holder;
    DatabaseHelper& db = holder.start();
    FocusSession session;
    runTask(db.saveFocusSession(session));
    const auto before = snapshot(holder);

    // Another instance whose own marks say dbFocus got stuck last time.
    DbRun other;
    DatabaseHelper& mine = other.start();
    runTask(DatabaseHelper::putAndWait(mine.optionsBox(), QStringLiteral("openIntent:dbFocus"),
                                              quarn::Value(int64_t(4102444800000))));
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl second(scheduler);
    second.init(QFile::encodeName(holder.folder()).toStdString());
    ASSERT_TRUE(registerAppAdapters(second).ok());
    EXPECT_THROW(runTask(openBoxResilientImpl(second, QStringLiteral("dbFocus"), holder.folder(),
                                                     mine.optionsBox())),
                 DatabaseAlreadyRunningError);
    EXPECT_EQ(snapshot(holder), before);

    // Without stale marks the open itself meets the lock; the intent mark goes back as it was.
    runTask(DatabaseHelper::putAndWait(mine.optionsBox(), QStringLiteral("openIntent:dbTombstones"),
                                              quarn::Value(int64_t(7))));
    runTask(DatabaseHelper::putAndWait(mine.optionsBox(), QStringLiteral("openDone:dbTombstones"),
                                              quarn::Value(int64_t(7))));
    EXPECT_THROW(runTask(openBoxResilientImpl(second, QStringLiteral("dbTombstones"), holder.folder(),
                                                     mine.optionsBox())),
                 DatabaseAlreadyRunningError);
    EXPECT_EQ(*DatabaseHelper::read(mine.optionsBox(), QStringLiteral("openIntent:dbTombstones")),
              quarn::Value(int64_t(7)));
    EXPECT_EQ(snapshot(holder), before);
    EXPECT_EQ(db.getFocusSessions().size(), 1);
}
