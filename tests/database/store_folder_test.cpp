// The store of an earlier build, kept loose in the Documents folder, carried over to the program's
// data folder once: when it moves, that it all arrives and opens, that nothing is ever replaced,
// and that a kill at any step of the move loses nothing once the next start has finished it. The
// data folder and all the program writes into it are the user's alone, made fresh or moved.

#include "../common/test_time_scale.h"
#include "db_test_env.h"

#include "common/file_modes.h"
#include "database/quarn_x.h"
#include "database/store_folder.h"
#include "services/user_notice.h"
#include "mod/backup/data_backup.h"
#include "mod/task/attachment_helper.h"
#include "model/task_attachment_path.h"

#include <QDirIterator>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

    // A data folder with a store of its own: nothing moves, nothing is touched, and the student
    // is told where the earlier store is, which nothing opens.
    writeMovedFile(data() + QStringLiteral("/dboptions.quarn"), QByteArray("newer store"));
    StoreFolderMove beside(documents(), data());
    EXPECT_FALSE(beside.run());
    EXPECT_EQ(movedFilesBelow(documents()), before);
    EXPECT_FALSE(QFile::exists(data() + QLatin1Char('/') + StoreFolderMove::kMarkName));
    EXPECT_TRUE(beside.earlierStoreLeft());
    QStringList notices;
    UserNotice::install([&notices](const QString& text) { notices << text; });
    QuarnX::tellEarlierStoreLeft(beside);
    UserNotice::install({});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(QDir::toNativeSeparators(documents())) && notices.first().contains(QStringLiteral("导入数据")))
        << notices.first().toStdString();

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
        ASSERT_TRUE(probe.waitForFinished(stateWaitMs()));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardError().toStdString();
        EXPECT_TRUE(QFile::exists(data() + QLatin1Char('/') + StoreFolderMove::kMarkName)) << "stopped half-way";
        finish();
        expectMovedWhole(store, user);
    }
}

// ---- the data folder is the user's alone ---------------------------------------------------------

// The usual umask, under which files and folders are made open to everyone to read.
class UsualUmask {
public:
    UsualUmask() : m_saved(::umask(022)) {}
    ~UsualUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

// HOME at the test's own folder while it lives: the known folders follow it.
class HomeAt {
public:
    explicit HomeAt(const QString& home) : m_saved(qgetenv("HOME")) { qputenv("HOME", home.toUtf8()); }
    ~HomeAt() { qputenv("HOME", m_saved); }

private:
    QByteArray m_saved;
};

// Sets the modes an earlier build left: every folder below `folder` (itself too) `folders`, every
// file `files`. Links are left alone.
void setModesBelow(const QString& folder, int folders, int files)
{
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(folders)), 0);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink()) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(it.fileInfo().isDir() ? folders : files)), 0);
        }
    }
}

// A first start on a fresh home: the data folder, the store's boxes with their lock files (and a
// folder the store makes itself), an attachment copied in and the before-import backup.
TEST_F(StoreFolderMoveTest, AFreshDataFolderAndAllWrittenIntoItAreTheUsersAlone)
{
    const UsualUmask umask;
    const HomeAt at(home.path());
    const QString folder = StoreFolder::dataFolder();
    ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
    StoreFolderMove nothingToMove(StoreFolder::legacyFolder(), folder);
    EXPECT_FALSE(StoreFolder::ready(nothingToMove));
    EXPECT_EQ(fileMode(folder), 0700);

    ScratchDir sources;
    const QString source = sources.file(QStringLiteral("讲义.pdf"));
    writeMovedFile(source, QByteArray("pdf"));
    {
        StoreMoveRun run(folder, secure);
        runTask(run.db->setTaskList({taskNamed(QStringLiteral("t"))}));
        const std::optional<TaskAttachment> copy = runTask(copyToAttachments(source, QStringLiteral("讲义.pdf")));
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->path.startsWith(folder)) << copy->path.toStdString();
        EXPECT_EQ(fileMode(copy->path), 0600);
        const std::optional<QString> backup = runTask(DataBackup::writeLocalBackup(*run.db, {}));
        ASSERT_TRUE(backup);
        EXPECT_TRUE(backup->startsWith(folder)) << backup->toStdString();
        // While the boxes are open, so that their lock files are there too.
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/dbdeadline.lock")));
        EXPECT_EQ(openToOthers(folder), QStringList());
    }

    // A store folder nobody made before the store opens it.
    const QString made = home.file(QStringLiteral("elsewhere/store"));
    StoreMoveRun run(made, secure);
    EXPECT_EQ(fileMode(made), 0700);
    EXPECT_EQ(fileMode(home.file(QStringLiteral("elsewhere"))), 0700);
    EXPECT_EQ(openToOthers(made), QStringList());
}

// An earlier build's store open to everyone in Documents (with a link in its attachments to a
// file of the user's elsewhere) arrives private, renamed or copied; the user's own files in
// Documents and the file the link names keep their modes.
TEST_F(StoreFolderMoveTest, AMovedStoreArrivesTheUsersAlone)
{
    const UsualUmask umask;
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copied as between file systems" : "renamed");
        QDir(home.path()).removeRecursively();
        writeEarlierStore();
        const QString linked = home.file(QStringLiteral("Pictures/课表.png"));
        writeMovedFile(linked, QByteArray("png"));
        ASSERT_TRUE(QFile::link(linked, documents() + QStringLiteral("/task_attachments/nested/课表.png")));
        setModesBelow(documents(), 0755, 0644);
        ASSERT_EQ(::chmod(QFile::encodeName(linked).constData(), 0644), 0);

        StoreFolderMove move(documents(), data());
        move.setAlwaysCopy(copy);
        EXPECT_TRUE(StoreFolder::ready(move));
        EXPECT_TRUE(QFile::exists(data() + QStringLiteral("/task_attachments/nested/2_笔记.txt")));
        EXPECT_TRUE(QFileInfo(data() + QStringLiteral("/task_attachments/nested/课表.png")).isSymLink());
        EXPECT_EQ(openToOthers(data()), QStringList());
        EXPECT_EQ(fileMode(documents() + QStringLiteral("/论文.docx")), 0644);
        EXPECT_EQ(fileMode(linked), 0644);
    }
}

// A data folder an earlier build of this program left open: made fresh (everything open), or made
// by its move (the folder private, what was renamed into it not). Taken back at the next start,
// with nothing to move.
TEST_F(StoreFolderMoveTest, ADataFolderLeftOpenByAnEarlierBuildIsTakenBack)
{
    const UsualUmask umask;
    const struct {
        const char* what;
        int folder;
    } cases[] = {{"made fresh", 0755}, {"made by the move", 0700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home.path()).removeRecursively();
        writeEarlierStore();
        ASSERT_TRUE(QDir().mkpath(data()));
        ASSERT_TRUE(QDir().rename(documents() + QStringLiteral("/task_attachments"), data() + QStringLiteral("/task_attachments")));
        for (const QString& name : QDir(documents()).entryList(QDir::Files)) {
            if (StoreFolder::isBoxFileName(name)) {
                ASSERT_TRUE(QFile::rename(documents() + QLatin1Char('/') + name, data() + QLatin1Char('/') + name));
            }
        }
        setModesBelow(data(), 0755, 0644);
        ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), mode_t(c.folder)), 0);

        StoreFolderMove move(documents(), data());
        EXPECT_FALSE(StoreFolder::ready(move));
        EXPECT_EQ(openToOthers(data()), QStringList());
        EXPECT_EQ(fileMode(data() + QStringLiteral("/task_attachments/nested/2_笔记.txt")), 0600);
    }
}

}  // namespace
