// The store of an earlier build, kept loose in the Documents folder, carried over to the program's
// data folder once: when it moves, that it all arrives and opens, that nothing is ever replaced,
// and that a kill at any step of the move loses nothing once the next start has finished it.

#include "db_test_env.h"

#include "database/store_folder.h"
#include "model/task_attachment_path.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using MovedFiles = QMap<QString, QByteArray>;

// Every file below `folder`, by path relative to it.
MovedFiles movedFilesBelow(const QString& folder)
{
    MovedFiles out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        out.insert(QDir(folder).relativeFilePath(path), f.readAll());
    }
    return out;
}

void writeMovedFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// The program's storage opened on one folder, as a start of the program opens it.
struct StoreMoveRun {
    explicit StoreMoveRun(const QString& folder, std::shared_ptr<MemorySecureStore> secure)
    {
        quarn = std::make_unique<quarn::QuarnImpl>(scheduler);
        quarn->init(QFile::encodeName(folder).toStdString());
        db = std::make_unique<DatabaseHelper>(*quarn, std::move(secure), folder);
        runTask(db->init());
    }
    ~StoreMoveRun()
    {
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
    }
    quarn::InlineScheduler scheduler;
    std::unique_ptr<quarn::QuarnImpl> quarn;
    std::unique_ptr<DatabaseHelper> db;
};

class StoreFolderMoveTest : public ::testing::Test {
protected:
    QString documents() const { return home.file(QStringLiteral("Documents")); }
    QString data() const { return home.file(QStringLiteral("data/Miravet")); }
    QString attachment() const { return documents() + QStringLiteral("/task_attachments/1700000000000000_课表.pdf"); }

    // What an earlier build left in Documents: the eleven boxes with a task holding an attachment,
    // a repair copy, a stale lock file, the attachment folder, the before-import backup beside an
    // export the user asked for, and the user's own files.
    void writeEarlierStore()
    {
        QDir().mkpath(documents());
        writeMovedFile(attachment(), QByteArray("%PDF attachment bytes"));
        writeMovedFile(documents() + QStringLiteral("/task_attachments/nested/2_笔记.txt"), QByteArray("note"));
        {
            StoreMoveRun run(documents(), secure);
            Task task = taskNamed(QStringLiteral("with-attachment"));
            task.attachments.append(TaskAttachment::make(QStringLiteral("课表.pdf"), attachment(), 21));
            runTask(run.db->setTaskList({task, taskNamed(QStringLiteral("plain"))}));
        }
        writeMovedFile(documents() + QStringLiteral("/dbflow.quarn.damaged-1700000000000"), QByteArray("old copy"));
        writeMovedFile(documents() + QStringLiteral("/dbfocus.lock"), QByteArray());
        writeMovedFile(documents() + QStringLiteral("/velkaro_backup/before-import.json"), QByteArray("{\"v\":1}"));
        writeMovedFile(documents() + QStringLiteral("/velkaro_backup/velkaro-backup-20250101-120000.json"), QByteArray("{}"));
        writeMovedFile(documents() + QStringLiteral("/论文.docx"), QByteArray("the user's own"));
        writeMovedFile(documents() + QStringLiteral("/MiravetLogs/report.txt"), QByteArray("an exported report"));
    }

    // The files of the store, by their place relative to the store folder.
    static MovedFiles storeOnly(const MovedFiles& all)
    {
        MovedFiles out;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QString& name = it.key();
            const bool store = (!name.contains(QLatin1Char('/')) && StoreFolder::isBoxFileName(name) &&
                                !name.endsWith(QStringLiteral(".lock"))) ||
                               name.startsWith(QStringLiteral("task_attachments/")) ||
                               name == QStringLiteral("velkaro_backup/before-import.json");
            if (store) {
                out.insert(name, it.value());
            }
        }
        return out;
    }

    static MovedFiles userOnly(const MovedFiles& all, const MovedFiles& store)
    {
        MovedFiles out = all;
        for (const QString& name : store.keys()) {
            out.remove(name);
        }
        for (const QString& name : all.keys()) {
            if (name.endsWith(QStringLiteral(".lock"))) {
                out.remove(name);
            }
        }
        return out;
    }

    // After the move: the data folder holds the store, byte for byte, and nothing half-done;
    // Documents holds the user's files only.
    void expectFilesMoved(const MovedFiles& store, const MovedFiles& user)
    {
        const MovedFiles moved = movedFilesBelow(data());
        EXPECT_EQ(storeOnly(moved), store);
        for (const QString& name : moved.keys()) {
            EXPECT_FALSE(name.startsWith(StoreFolderMove::kStagingName) || name == StoreFolderMove::kMarkName)
                << name.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(data() + QLatin1Char('/') + StoreFolderMove::kStagingName));
        const MovedFiles left = movedFilesBelow(documents());
        EXPECT_EQ(left, user);
    }

    // The files moved whole, and every task and its attachment open from the data folder.
    void expectMovedWhole(const MovedFiles& store, const MovedFiles& user)
    {
        expectFilesMoved(store, user);

        StoreMoveRun run(data(), secure);
        const QList<Task> tasks = run.db->getTaskList();
        ASSERT_EQ(tasks.size(), 2);
        EXPECT_EQ(tasks.at(1).uid, QStringLiteral("plain"));
        ASSERT_EQ(tasks.at(0).attachments.size(), 1);
        const QString stored = tasks.at(0).attachments.at(0)->path;
        EXPECT_EQ(stored, attachment()) << "records keep the path they were written with";
        const std::optional<QString> opened = resolveTaskAttachmentPath(
            stored, data() + QStringLiteral("/task_attachments"), documents() + QStringLiteral("/task_attachments"));
        ASSERT_TRUE(opened);
        QFile f(*opened);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("%PDF attachment bytes"));
    }

    ScratchDir home;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
};

TEST_F(StoreFolderMoveTest, FirstStartCarriesTheStoreOverAndLeavesTheUsersFiles)
{
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copied as between file systems" : "renamed");
        QDir(home.path()).removeRecursively();
        writeEarlierStore();
        const MovedFiles before = movedFilesBelow(documents());
        const MovedFiles store = storeOnly(before);
        ASSERT_EQ(store.size(), 11 + 1 + 2 + 1);

        // The data folder may already exist for files that are no store (the keyring's key list).
        writeMovedFile(data() + QStringLiteral("/secure_store_keys.json"), QByteArray("[]"));
        StoreFolderMove move(documents(), data());
        move.setAlwaysCopy(copy);
        EXPECT_TRUE(move.run());
        expectMovedWhole(store, userOnly(before, store));
        EXPECT_TRUE(QFileInfo(documents() + QStringLiteral("/velkaro_backup")).isDir()) << "the user's export stays";

        // Once moved, later starts find the store where it is and move nothing.
        writeMovedFile(documents() + QStringLiteral("/dbdeadline.quarn"), QByteArray("a stray copy"));
        EXPECT_FALSE(StoreFolderMove(documents(), data()).run());
        EXPECT_TRUE(QFile::exists(documents() + QStringLiteral("/dbdeadline.quarn")));
    }
}

TEST_F(StoreFolderMoveTest, MovesOnlyWhenTheDataFolderHoldsNoStoreAndReplacesNothing)
{
    writeEarlierStore();
    const MovedFiles before = movedFilesBelow(documents());

    // A data folder with a store of its own: nothing moves, nothing is touched.
    writeMovedFile(data() + QStringLiteral("/dboptions.quarn"), QByteArray("newer store"));
    EXPECT_FALSE(StoreFolderMove(documents(), data()).run());
    EXPECT_EQ(movedFilesBelow(documents()), before);
    EXPECT_FALSE(QFile::exists(data() + QLatin1Char('/') + StoreFolderMove::kMarkName));

    // Nothing in Documents: nothing to do, no mark.
    ScratchDir empty;
    EXPECT_FALSE(StoreFolderMove(empty.path(), home.file(QStringLiteral("other"))).run());
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("other"))));

    // A move under way meets a different file of a store name in the data folder: both stay.
    writeMovedFile(data() + QLatin1Char('/') + StoreFolderMove::kMarkName, QByteArray());
    StoreFolderMove resumed(documents(), data());
    EXPECT_TRUE(resumed.run());
    EXPECT_EQ(resumed.keptBoth(), QStringList{documents() + QStringLiteral("/dboptions.quarn")});
    EXPECT_EQ(movedFilesBelow(data()).value(QStringLiteral("dboptions.quarn")), QByteArray("newer store"));
    EXPECT_EQ(movedFilesBelow(documents()).value(QStringLiteral("dboptions.quarn")), before.value(QStringLiteral("dboptions.quarn")));
}

TEST_F(StoreFolderMoveTest, AStoreHeldByARunningEarlierBuildStaysAndStartUpStops)
{
    writeEarlierStore();
    const MovedFiles before = movedFilesBelow(documents());
    {
        StoreMoveRun running(documents(), secure);
        try {
            StoreFolderMove(documents(), data()).run();
            ADD_FAILURE() << "moved a store in use";
        } catch (const StoreMoveError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("文稿文件夹里的数据正被另一个 Miravet 使用，请先关闭它再打开"));
        }
        EXPECT_FALSE(QFileInfo::exists(data() + QLatin1Char('/') + StoreFolderMove::kMarkName));
    }
    // (Its opening wrote its open marks into the options box: the same files, not the same bytes.)
    EXPECT_EQ(storeOnly(movedFilesBelow(documents())).keys(), storeOnly(before).keys());
}

// A move cut short right after any of its steps (the process gone, nothing cleaned up: each
// step ends with its file flushed and no file open, so stopping there is what a kill leaves);
// the next start finishes it with nothing lost, renamed or copied. Two of the cuts are real kills
// of a second process.
TEST_F(StoreFolderMoveTest, AMoveCutShortAtAnyStepLosesNothingOnceTheNextStartFinishes)
{
    struct StopHere {};
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copied as between file systems" : "renamed");
        QDir(home.path()).removeRecursively();
        writeEarlierStore();
        const MovedFiles before = movedFilesBelow(documents());
        const MovedFiles store = storeOnly(before);
        const MovedFiles user = userOnly(before, store);
        const auto restore = [&] {
            QDir(documents()).removeRecursively();
            QDir(data()).removeRecursively();
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                writeMovedFile(documents() + QLatin1Char('/') + it.key(), it.value());
            }
        };
        const auto finish = [&] {
            StoreFolderMove next(documents(), data());
            next.setAlwaysCopy(copy);
            next.run();
            EXPECT_TRUE(next.keptBoth().isEmpty());
        };

        restore();
        int steps = 0;
        {
            StoreFolderMove counting(documents(), data());
            counting.setAlwaysCopy(copy);
            counting.setStepObserver([&steps](const QString&) { ++steps; });
            ASSERT_TRUE(counting.run());
        }
        ASSERT_GT(steps, 4);

        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE("stopped after step " + std::to_string(n));
            restore();
            StoreFolderMove cut(documents(), data());
            cut.setAlwaysCopy(copy);
            cut.setStepObserver([&, seen = 0](const QString&) mutable {
                if (++seen == n) {
                    throw StopHere{};
                }
            });
            EXPECT_THROW(cut.run(), StopHere);
            finish();
            expectFilesMoved(store, user);
            if (HasFailure()) {
                return;
            }
        }

        // Killed for real in the middle of the move.
        restore();
        QProcess probe;
        probe.start(QStringLiteral(MIRAVET_STORE_MOVE_PROBE),
                    {documents(), data(), QString::number(steps / 2), copy ? QStringLiteral("1") : QStringLiteral("0")});
        ASSERT_TRUE(probe.waitForFinished(10000));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardError().toStdString();
        EXPECT_TRUE(QFile::exists(data() + QLatin1Char('/') + StoreFolderMove::kMarkName)) << "stopped half-way";
        finish();
        expectMovedWhole(store, user);
    }
}

}  // namespace
