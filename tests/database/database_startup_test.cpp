// Start-up of the storage layer on real files: a first run, a box left half-opened by a crash, a
// box holding a record this build cannot read, the one-time rescue and salvage of the task box, and a second
// instance of the program started while the first holds the boxes.

#include "../common/test_time_scale.h"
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

// The last start stopped while it opened the task box, or could not note that the opening ended
// (a full disk keeps the done mark from being written): the box is opened as always, its tasks
// are read, and nothing is set aside.
TEST(DatabaseStartup, BoxWhoseLastOpenNeverFinishedIsOpenedAndKept)
{
    for (const bool doneMarkWritten : {true, false}) {
        SCOPED_TRACE(doneMarkWritten ? "an older done mark" : "no done mark");
        DbRun run;
        DatabaseHelper& first = run.start();
        runTask(first.setTaskList({taskNamed(QStringLiteral("a")), taskNamed(QStringLiteral("b"))}));
        runTask(DatabaseHelper::putAndWait(first.optionsBox(), QStringLiteral("openIntent:dbDeadline"),
                                           quarn::Value(int64_t(4102444800000))));
        if (!doneMarkWritten) {
            runTask(DatabaseHelper::deleteAndWait(first.optionsBox(), QStringLiteral("openDone:dbDeadline")));
        }
        const QByteArray before = run.bytes(QStringLiteral("dbdeadline.quarn"));

        ConsoleCapture console;
        DatabaseHelper& db = run.restart();
        const QString log = console.text();

        EXPECT_TRUE(log.contains(QStringLiteral("[boot] 上次卡在 dbDeadline → 先照常打开"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("已留档并挪走"))) << log.toStdString();
        EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_TRUE(run.filesMatching(QStringLiteral("*.damaged-*")).isEmpty());
        EXPECT_TRUE(run.filesMatching(QStringLiteral("*.unreadable-*")).isEmpty());
        EXPECT_TRUE(run.bytes(QStringLiteral("dbdeadline.quarn")).startsWith(before));
        EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("openIntent:dbDeadline")),
                  *DatabaseHelper::read(db.optionsBox(), QStringLiteral("openDone:dbDeadline")));

        // The next start finds nothing to say.
        ConsoleCapture again;
        run.restart();
        EXPECT_FALSE(again.text().contains(QStringLiteral("上次卡在")));
    }
}

// A record whose checksum matches but that this build cannot read (here a stored text that is not
// the JSON its record needs) is not damage: the box is left exactly as it is, nothing is set
// aside or opened empty, and start-up stops with a sentence for the student.
TEST(DatabaseStartup, BoxWithARecordItCannotReadIsLeftAsItIsAndTheStudentTold)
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
    const QByteArray before = run.bytes(QStringLiteral("dbfuse.quarn"));

    ConsoleCapture console;
    try {
        run.start();
        ADD_FAILURE() << "a box that cannot be read was opened";
    } catch (const DatabaseUnreadableBoxError& e) {
        EXPECT_EQ(e.boxName(), QStringLiteral("dbFuse"));
        EXPECT_FALSE(e.newerBuild());
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("「更新检查」的数据里有这个版本读不了的记录，可能是更新版本的 Miravet 写入的。"
                                 "为免丢失，数据原样留在数据文件夹里，没有改动。请用最新版本的 Miravet 打开。"));
    }
    const QString log = console.text();
    EXPECT_TRUE(log.contains(QStringLiteral("原样保留"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("挪走后重开"))) << log.toStdString();
    EXPECT_EQ(run.bytes(QStringLiteral("dbfuse.quarn")), before);
    EXPECT_TRUE(run.filesMatching(QStringLiteral("dbfuse.quarn.*")).isEmpty());
    EXPECT_FALSE(run.files().contains(QStringLiteral("dbfuse.lock"))) << "the box is free for the build that can read it";
}

// A store of a build from before the task-box marker: the task box is opened like every other box,
// its tasks are there at once, and the marker is written for later starts.
TEST(DatabaseStartup, TaskBoxOfAnEarlierBuildWithoutTheMarkersIsKeptAsItIs)
{
    DbRun run;
    DatabaseHelper& first = run.start();
    runTask(first.setTaskList({taskNamed(QStringLiteral("a")), taskNamed(QStringLiteral("b"))}));
    runTask(DatabaseHelper::deleteAndWait(first.optionsBox(), QStringLiteral("rescuedTaskBox20260916")));
    runTask(DatabaseHelper::deleteAndWait(first.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")));

    ConsoleCapture console;
    DatabaseHelper& db = run.restart();
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(runTask(db.salvageTasksFromBackupOnce()), 0);
    const QString log = console.text();
    EXPECT_FALSE(log.contains(QStringLiteral("留档"))) << log.toStdString();
    EXPECT_TRUE(run.filesMatching(QStringLiteral("*.damaged-*")).isEmpty());
    EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("rescuedTaskBox20260916")), quarn::Value(true));
    EXPECT_EQ(*DatabaseHelper::read(db.optionsBox(), QStringLiteral("salvagedTaskBox_v4_20260916")), quarn::Value(true));
    EXPECT_EQ(uidsOf(db.getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Copies of a box set aside at different times: the newest version of a task wins, every task of
// either copy comes back, and so does the student record the live box lacks.
TEST(DatabaseStartup, SalvageTakesEveryCopyNewestFirst)
{
    DbRun run;
    DatabaseHelper& first = run.start();
    const QString taskFile = DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbDeadline"));
    Task older = taskNamed(QStringLiteral("x"));
    older.summary = QStringLiteral("旧");
    runTask(first.setTaskList({older, taskNamed(QStringLiteral("only-old"))}));
    Scholar scholar;
    scholar.isLoggedIn = true;
    runTask(first.setScholar(scholar));
    run.stop();
    // The stamp 99 sorts after 100 as text but is older.
    ASSERT_TRUE(QFile::copy(taskFile, taskFile + QStringLiteral(".damaged-99")));
    const QString userFile = DatabaseHelper::boxFilePath(run.folder(), QStringLiteral("dbUser"));
    DatabaseHelper& second = run.start();
    Task newer = taskNamed(QStringLiteral("x"));
    newer.summary = QStringLiteral("新");
    runTask(second.setTaskList({newer, taskNamed(QStringLiteral("only-new"))}));
    run.stop();
    ASSERT_TRUE(QFile::copy(taskFile, taskFile + QStringLiteral(".damaged-100")));
    ASSERT_TRUE(QFile::copy(userFile, userFile + QStringLiteral(".damaged-50")));
    // Both boxes opened empty in their place.
    QFile::remove(taskFile);
    QFile::remove(userFile);

    DatabaseHelper& db = run.start();
    // The student record came back as the boxes opened, before anything read it.
    EXPECT_TRUE(runTask(db.getScholar()).isLoggedIn);
    ConsoleCapture console;
    const int restored = runTask(db.salvageTasksFromBackupOnce());
    const QString log = console.text();

    EXPECT_EQ(restored, 3);
    EXPECT_TRUE(log.contains(QStringLiteral("[boot] salvage: backups=2 newest=") + taskFile +
                             QStringLiteral(".damaged-100")))
        << log.toStdString();
    const QList<Task> tasks = db.getTaskList();
    EXPECT_EQ(uidsOf(tasks), (QStringList{QStringLiteral("x"), QStringLiteral("only-new"), QStringLiteral("only-old")}));
    EXPECT_EQ(tasks.first().summary, QStringLiteral("新"));
    EXPECT_TRUE(runTask(db.getScholar()).isLoggedIn);
    EXPECT_EQ(run.filesMatching(QStringLiteral("*.damaged-*")), QStringList());
    EXPECT_EQ(run.filesMatching(QStringLiteral("*.salvaged-*")).size(), 3);
    EXPECT_FALSE(run.files().contains(QStringLiteral("dbsalvage.quarn")));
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
    ASSERT_TRUE(child.waitForFinished(stateWaitMs()));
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
