// What the storage layer promises the user's files: they are private, a second process touches
// nothing of a running one (not even a compaction half done), and an opening that is held back past
// its time limit removes a lock file only when nobody holds it.

#include "../common/test_time_scale.h"
#include "db_test_env.h"
#include "quarn/fault_file_system.h"

#include "database/adapters/app_adapters.h"
#include "utils/clock.h"

#include "quarn/forwarding_file_system.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

const char* const kCompactingDir = "MIRAVET_DB_COMPACTING_DIR";
const char* const kSecondStartDir = "MIRAVET_DB_SECOND_START_DIR";

QString modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return QStringLiteral("missing");
    }
    return QString::number(st.st_mode & 07777, 8);
}

// The bytes and the inode of each existing file, by name.
QMap<QString, QString> identities(const QString& folder, const QStringList& names)
{
    QMap<QString, QString> out;
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            continue;
        }
        QFile f(path);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        out.insert(name, QString::number(st.st_ino) + QLatin1Char(' ') +
                             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    return out;
}

// The real file system, except that the first sync of the task box's compaction file stops the
// process until a line arrives on its standard input: the compaction file is complete, the rename
// onto the data file has not happened yet.
class HeldCompactionFileSystem final : public quarn::test::ForwardingFileSystem {
public:
    class File final : public quarn::File {
    public:
        File(std::unique_ptr<quarn::File> inner, bool hold) : m_inner(std::move(inner)), m_hold(hold) {}
        quarn::Result<size_t> readAt(int64_t o, uint8_t* b, size_t n) override { return m_inner->readAt(o, b, n); }
        quarn::Status writeAt(int64_t o, const uint8_t* d, size_t n) override { return m_inner->writeAt(o, d, n); }
        quarn::Result<std::unique_ptr<quarn::MappedRegion>> mapAll() override { return m_inner->mapAll(); }
        quarn::Status truncate(int64_t l) override { return m_inner->truncate(l); }
        quarn::Result<int64_t> length() override { return m_inner->length(); }
        quarn::Status sync() override
        {
            auto synced = m_inner->sync();
            if (m_hold) {
                m_hold = false;
                std::cout << "COMPACTING" << std::endl;
                std::string line;
                std::getline(std::cin, line);
            }
            return synced;
        }
        quarn::Status tryLock() override { return m_inner->tryLock(); }
        quarn::Result<quarn::FileId> id() override { return m_inner->id(); }
        quarn::Status close() override { return m_inner->close(); }

    private:
        std::unique_ptr<quarn::File> m_inner;
        bool m_hold;
    };

    quarn::Result<std::unique_ptr<quarn::File>> open(const std::string& path, OpenMode mode) override
    {
        auto inner = real().open(path, mode);
        if (!inner) {
            return inner.error();
        }
        const bool hold = !m_held && path.size() >= 17 && path.compare(path.size() - 17, 17, "dbdeadline.quarnc") == 0;
        m_held = m_held || hold;
        return std::unique_ptr<quarn::File>(new File(std::move(inner.value()), hold));
    }

private:
    bool m_held = false;
};

QList<Task> tasksUpTo(int n)
{
    QList<Task> tasks;
    for (int i = 0; i <= n; ++i) {
        tasks.append(taskNamed(QString::number(i)));
    }
    return tasks;
}

bool readUntil(QProcess& process, QByteArray& seen, const QByteArray& text, int timeoutMs = stateWaitMs())
{
    QElapsedTimer timer;
    timer.start();
    while (!seen.contains(text) && timer.elapsed() < timeoutMs) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardOutput();
        if (process.state() == QProcess::NotRunning) {
            seen += process.readAllStandardOutput();
            break;
        }
    }
    return seen.contains(text);
}

QProcess* startChild(const char* envName, const QString& folder, const QString& test)
{
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(envName), folder);
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    return child;
}

}  // namespace

// ---- private files ------------------------------------------------------------------------------

// With the usual umask 022 every file the storage layer creates is readable by the user alone:
// box files, lock files, the side file of a cut tail and the copies of a box set aside.
TEST(DatabaseFiles, EveryBoxFileAndSideFileIsPrivate)
{
    const mode_t saved = ::umask(022);
    quarn::test::FaultFileSystem fs;
    DbRun run;
    DatabaseHelper& first = run.start();
    runTask(first.setTaskList({taskNamed(QStringLiteral("a"))}));
    // dbFocus fails to open once (set aside at the next start) and dbFuse ends in a cut-short
    // frame (cut off into a side file).
    run.stop();
    quarn::test::FaultFileSystem::Fault refused;
    refused.op = quarn::test::FaultFileSystem::Op::Open;
    refused.suffix = "dbfocus.quarn";
    refused.error = EMFILE;
    fs.inject(refused);
    run.fs = &fs;
    appendTo(run.dir.file(QStringLiteral("dbfuse.quarn")), QByteArray("\x20\x00\x00\x00\x01", 5));
    run.start();
    ::umask(saved);

    const QStringList files = run.files();
    EXPECT_FALSE(run.filesMatching(QStringLiteral("dbfocus.quarn.damaged-*")).isEmpty());
    EXPECT_FALSE(run.filesMatching(QStringLiteral("dbfocus.quarn.unreadable-*")).isEmpty());
    EXPECT_FALSE(run.filesMatching(QStringLiteral("dbfuse.quarn.tail-*")).isEmpty());
    EXPECT_EQ(run.filesMatching(QStringLiteral("*.lock")).size(), DatabaseHelper::boxNames().size());
    for (const QString& name : files) {
        EXPECT_EQ(modeOf(run.dir.file(name)), QStringLiteral("600")) << name.toStdString();
    }
}

// ---- an opening held back past its limit -----------------------------------------------------

// The store's opening does not complete within the first limit: the lock file is deleted only when
// this process can take its lock without waiting (a lock left behind by a run that ended), never
// under a live holder; then the second attempt, which joins the opening still under way, opens the
// box or meets the holder.
TEST(DatabaseOpening, OpeningHeldBackPastItsLimitDeletesOnlyALockNobodyHolds)
{
    for (const bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "a live holder" : "a lock left behind");
        ScratchDir dir;
        const QString lockPath = dir.file(QStringLiteral("dbfocus.lock"));
        quarn::InlineScheduler inlineScheduler;
        quarn::QuarnImpl holderStore(inlineScheduler);
        holderStore.init(QFile::encodeName(dir.path()).toStdString());
        std::shared_ptr<quarn::BoxImpl> holder;
        if (heldElsewhere) {
            holder = holderStore.openBox("dbFocus").result().value();
        } else {
            QFile stale(lockPath);
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        }
        const QString lockBefore = identities(dir.path(), {QStringLiteral("dbfocus.lock")}).value(QStringLiteral("dbfocus.lock"));
        ASSERT_FALSE(lockBefore.isEmpty());

        // A store whose opening waits until the test lets it run.
        quarn::ManualScheduler held;
        quarn::QuarnImpl store(held);
        store.init(QFile::encodeName(dir.path()).toStdString());
        ASSERT_TRUE(registerAppAdapters(store).ok());
        // The limits run out only when the test steps the time.
        ManualClock clock;
        ManualTimerSource timers(clock);
        TimerSource::install(&timers);
        const auto restoreTimers = qScopeGuard([] { TimerSource::install(nullptr); });
        const auto armed = [&](std::chrono::milliseconds limit) { return timers.nextDue() == clock.sinceBoot() + limit; };

        ConsoleCapture console;
        std::exception_ptr failure;
        auto opening = catchingTask(openBoxResilientImpl(store, QStringLiteral("dbFocus"), dir.path(), nullptr,
                                                         DatabaseLimits{std::chrono::milliseconds(200),
                                                                        std::chrono::milliseconds(10000),
                                                                        std::chrono::milliseconds(150)}),
                                    &failure);
        // The first attempt waits its limit for the held opening; the second then joins it.
        ASSERT_TRUE(spinUntil([&] { return armed(std::chrono::milliseconds(200)); })) << "no first attempt";
        timers.advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(spinUntil([&] { return armed(std::chrono::milliseconds(10000)); })) << "no second attempt";
        const bool lockFileAtRelease = QFile::exists(lockPath);
        held.runAll();
        const BoxPtr opened = QCoro::waitFor(std::move(opening)).value_or(nullptr);
        const QString log = console.text();
        EXPECT_TRUE(log.contains(QStringLiteral("[boot] 打开 dbFocus 超时（锁被占）→ 删锁重试"))) << log.toStdString();

        if (heldElsewhere) {
            EXPECT_TRUE(log.contains(QStringLiteral("[boot] 删锁失败：")));
            EXPECT_FALSE(log.contains(QStringLiteral("已删除")));
            EXPECT_TRUE(lockFileAtRelease);
            EXPECT_EQ(identities(dir.path(), {QStringLiteral("dbfocus.lock")}).value(QStringLiteral("dbfocus.lock")),
                      lockBefore);
            EXPECT_FALSE(opened);
            ASSERT_TRUE(failure);
            EXPECT_THROW(std::rethrow_exception(failure), DatabaseAlreadyRunningError);
            holder->close();
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("[boot] 已删除 dbFocus.lock")));
            EXPECT_FALSE(lockFileAtRelease) << "deleted before the retry";
            EXPECT_FALSE(failure);
            ASSERT_TRUE(opened);
            EXPECT_TRUE(opened->isOpen());
            EXPECT_TRUE(QFile::exists(lockPath)) << "the reopened box holds a lock of its own";
            opened->close();
            held.runAll();
        }
    }
}

// ---- a second process while the first compacts ----------------------------------------------

// Run only as a child of SecondStartLeavesAHeldCompactionAlone: the running program. It saves the
// task list until the task box compacts, stops inside that compaction (the new file written, the
// rename not done) until told to go on, and then keeps the boxes until its input closes.
TEST(DatabaseSecondStart, DISABLED_CompactingHolder)
{
    const QString folder = qEnvironmentVariable(kCompactingDir);
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    HeldCompactionFileSystem fs;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler, fs);
    store.init(QFile::encodeName(folder).toStdString());
    DatabaseHelper db(store, std::make_shared<MemorySecureStore>(), folder);
    runTask(db.init());
    // 61 replaced versions make the 62nd save compact the box.
    for (int i = 0; i < 62; ++i) {
        runTask(db.setTaskList(tasksUpTo(i)));
    }
    std::cout << "COMPACTED tasks=" << db.getTaskList().size() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = store.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
    std::cout << "CLOSED" << std::endl;
}

// Run only as a child of SecondStartLeavesAHeldCompactionAlone: a second start of the program, and
// a second opening of the task box alone.
TEST(DatabaseSecondStart, DISABLED_SecondStart)
{
    const QString folder = qEnvironmentVariable(kSecondStartDir);
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    auto report = [](const char* what, const std::function<void()>& attempt) {
        try {
            attempt();
            std::cout << what << " opened" << std::endl;
        } catch (const DatabaseAlreadyRunningError& e) {
            std::cout << what << " already-running " << e.what() << std::endl;
        } catch (const std::exception& e) {
            std::cout << what << " failed " << e.what() << std::endl;
        }
    };
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(QFile::encodeName(folder).toStdString());
    DatabaseHelper db(store, std::make_shared<MemorySecureStore>(), folder);
    report("INIT", [&] { runTask(db.init()); });
    report("TASKBOX", [&] { runTask(openBoxResilientImpl(store, QStringLiteral("dbDeadline"), folder, nullptr)); });
}

// Two real processes. While the first holds the task box with a compaction under way, a second
// start fails with the already-running message and leaves the first's data file, compaction file
// and lock file byte for byte and inode for inode as they were; the first's compaction then
// completes and what it saved is there at the next start.
TEST(DatabaseSecondStart, SecondStartLeavesAHeldCompactionAlone)
{
    ScratchDir dir;
    std::unique_ptr<QProcess> first(startChild(kCompactingDir, dir.path(),
                                               QStringLiteral("DatabaseSecondStart.DISABLED_CompactingHolder")));
    QByteArray firstOut;
    ASSERT_TRUE(readUntil(*first, firstOut, "COMPACTING")) << firstOut.toStdString();
    const QStringList taskBoxFiles{QStringLiteral("dbdeadline.quarn"), QStringLiteral("dbdeadline.quarnc"),
                                   QStringLiteral("dbdeadline.lock")};
    const auto before = identities(dir.path(), taskBoxFiles);
    ASSERT_EQ(before.size(), 3) << "data file, compaction file and lock file all there";
    const auto allBefore = identities(dir.path(), QDir(dir.path()).entryList(QDir::Files));

    std::unique_ptr<QProcess> second(startChild(kSecondStartDir, dir.path(),
                                                QStringLiteral("DatabaseSecondStart.DISABLED_SecondStart")));
    ASSERT_TRUE(second->waitForFinished(stateWaitMs()));
    const QString secondOut = QString::fromUtf8(second->readAllStandardOutput());
    EXPECT_TRUE(secondOut.contains(QStringLiteral("INIT already-running Miravet 已在运行"))) << secondOut.toStdString();
    EXPECT_TRUE(secondOut.contains(QStringLiteral("TASKBOX already-running Miravet 已在运行"))) << secondOut.toStdString();
    EXPECT_EQ(identities(dir.path(), taskBoxFiles), before);
    EXPECT_EQ(identities(dir.path(), QDir(dir.path()).entryList(QDir::Files)), allBefore);

    first->write("go\n");
    ASSERT_TRUE(readUntil(*first, firstOut, "COMPACTED tasks=62")) << firstOut.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("dbdeadline.quarnc"))));
    first->write("done\n");
    ASSERT_TRUE(readUntil(*first, firstOut, "CLOSED")) << firstOut.toStdString();
    ASSERT_TRUE(first->waitForFinished(stateWaitMs()));

    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(QFile::encodeName(dir.path()).toStdString());
    DatabaseHelper db(store, std::make_shared<MemorySecureStore>(), dir.path());
    runTask(db.init());
    EXPECT_EQ(db.getTaskList().size(), 62);
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = store.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
}
