// A backup carries the student's attachment files: exported beside the bundle, taken to a
// reinstalled computer (another home, a fresh store), imported, and every attachment of a task,
// a step and a course opens there. A file that could not go into the backup, or does not come
// out of it, is named; nothing in the attachment folder is replaced, and nothing is written
// outside it.
#include "backup_test_env.h"
#include "common/held_pool.h"

#include "mod/backup/backup_files.h"
#include "mod/backup/data_backup.h"
#include "mod/course_mount_store.h"
#include "mod/task/attachment_helper.h"
#include "model/course_mount.h"
#include "model/task_attachment_path.h"
#include "services/file_opener.h"
#include "utils/json.h"
#include "utils/zip_reader.h"
#include "utils/zip_writer.h"

#include <QBuffer>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QSaveFile>

#include <memory>

#include <zlib.h>

namespace {

class OpenedFiles final : public FileOpener {
public:
    QCoro::Task<bool> openFile(QString path) override
    {
        opened.append(path);
        co_return true;
    }
    QStringList opened;
};

// One attachment as the student sees it: where it hangs, its name and its bytes.
struct Attached {
    QString owner;
    QString name;
    QByteArray bytes;
};

class BackupFilesTest : public BackupStoreTest {
protected:
    void SetUp() override
    {
        BackupStoreTest::SetUp();
        FileOpener::install(&opener);
    }
    void TearDown() override
    {
        FileOpener::install(nullptr);
        fresh.reset();
        BackupStoreTest::TearDown();
    }

    // A file picked from the student's disk and copied in, as the task page copies one.
    TaskAttachmentRef attach(const QString& name, const QByteArray& bytes)
    {
        const QString picked = outside.file(name);
        QFile f(picked);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const std::optional<TaskAttachment> copy = runTask(copyToAttachments(picked, name));
        EXPECT_TRUE(copy) << name.toStdString();
        return std::make_shared<TaskAttachment>(copy.value_or(TaskAttachment()));
    }

    // Tasks, a step and a course with one file each, and a task whose file is gone by now.
    void storeTheStudentsData()
    {
        Task report = taskAt(QStringLiteral("t-report"), kNow.addDays(2), kNow, kNow, QStringLiteral("交报告"));
        report.attachments.append(attach(QStringLiteral("实验报告 (终稿).pdf"), QByteArray("%PDF report")));
        Task reading = taskAt(QStringLiteral("t-read"), kNow.addDays(3), kNow, kNow, QStringLiteral("读论文"));
        SubTask chapter(QStringLiteral("第一章"), {}, {}, std::nullopt, std::nullopt);
        chapter.attachments.append(attach(QStringLiteral("notes.txt"), QByteArray("chapter one notes")));
        reading.subtasks.append(chapter);
        Task photo = taskAt(QStringLiteral("t-photo"), kNow.addDays(4), kNow, kNow, QStringLiteral("拍照"));
        const TaskAttachmentRef gone = attach(QStringLiteral("gone.png"), QByteArray("png"));
        photo.attachments.append(gone);
        QFile::remove(gone->path);
        setList({report, reading, photo});

        const TaskAttachmentRef slides = attach(QStringLiteral("slides.pdf"), QByteArray("%PDF slides"));
        CourseMount mount(QStringLiteral("MATH1001"), {slides});
        runTask(DatabaseHelper::putAndWait(db().courseMountBox(), mount.courseId, courseMountJsonToValue(mount.toMap())));
    }

    static QList<Attached> expected()
    {
        return {{QStringLiteral("交报告"), QStringLiteral("实验报告 (终稿).pdf"), QByteArray("%PDF report")},
                {QStringLiteral("读论文/第一章"), QStringLiteral("notes.txt"), QByteArray("chapter one notes")},
                {QStringLiteral("MATH1001"), QStringLiteral("slides.pdf"), QByteArray("%PDF slides")}};
    }

    // The computer is set up again: the old data folder is gone, there is a new home under
    // another user name and an empty store.
    void reinstall()
    {
        QDir(dataFolderOfHome(home.path())).removeRecursively();
        fresh = std::make_unique<DbRun>();
        fresh->start();
        Locator::put(std::shared_ptr<DatabaseHelper>(fresh->db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        list.assign(std::vector<Task>{});
        qputenv("HOME", newHome.path().toUtf8());
    }
    DatabaseHelper& dbNow() { return fresh ? *fresh->db : db(); }

    // What opens of every attachment, as the task page and the course page open them: owner →
    // bytes; a record whose file does not open reads "附件文件已不存在".
    std::map<QString, QByteArray> whatOpens()
    {
        std::map<QString, QByteArray> out;
        const auto open = [&](const QString& owner, const TaskAttachment& a) {
            opener.opened.clear();
            try {
                runTask(openAttachment(nullptr, a));
            } catch (const FileSystemException& e) {
                out[owner + QLatin1Char(':') + a.name] = e.message().toUtf8();
                return;
            }
            out[owner + QLatin1Char(':') + a.name] = read(opener.opened.value(0));
        };
        for (const Task& t : list.items()) {
            for (const TaskAttachmentRef& a : t.attachments) {
                open(t.summary, *a);
            }
            for (const SubTask& s : t.subtasks) {
                for (const TaskAttachmentRef& a : s.attachments) {
                    open(t.summary + QLatin1Char('/') + s.title, *a);
                }
            }
        }
        for (const auto& [key, value] : DatabaseHelper::entries(dbNow().courseMountBox())) {
            const Json json = courseMountValueToJson(*value);
            const CourseMount mount = CourseMount::fromMap(toQString(key.asString()), &json);
            for (const TaskAttachmentRef& a : mount.attachments) {
                const std::optional<QString> file = CourseMount::openablePath(*a);
                out[mount.courseId + QLatin1Char(':') + a->name] = file ? read(*file) : QByteArray("附件文件已不存在");
            }
        }
        return out;
    }

    // The export carried to another place (a USB stick): the bundle, and the archive when asked.
    QString carry(const DataBackup::Exported& exported, bool withArchive = true)
    {
        const QString json = stick.file(QFileInfo(exported.path).fileName());
        EXPECT_TRUE(QFile::copy(exported.path, json));
        if (withArchive && !exported.files.archive.isEmpty()) {
            EXPECT_TRUE(QFile::copy(exported.files.archive, BackupFiles::archiveBeside(json)));
        }
        return json;
    }

    // Import as "导入数据" does once the student confirmed it; gives the files not put back.
    QList<FileNotTaken> import(const QString& json)
    {
        std::optional<DataBundle> bundle = DataBundle::decode(read(json));
        EXPECT_TRUE(bundle);
        if (!bundle) {
            return {};
        }
        const BackupFiles::Restored restored = runTask(BackupFiles::restore(*bundle, json));
        runTask(DataBackup::importBundle(dbNow(), list, *bundle));
        return restored.notRestored;
    }

    OpenedFiles opener;
    ScratchDir outside;
    ScratchDir stick;
    ScratchDir newHome;
    std::unique_ptr<DbRun> fresh;
};

const QString kGone = QStringLiteral("gone.png（待办「拍照」）");

TEST_F(BackupFilesTest, ExportWipeImportOpensEveryAttachment)
{
    storeTheStudentsData();
    const DataBackup::Exported exported = runTask(DataBackup::writeExport(db(), listNow()));
    EXPECT_EQ(exported.files.archive, BackupFiles::archiveBeside(exported.path));
    EXPECT_TRUE(exported.files.archive.endsWith(QStringLiteral("/velkaro-backup-20260506-140309.zip")));
    EXPECT_EQ(exported.files.files, 3);
    EXPECT_EQ(exported.files.notTaken, (QList<FileNotTaken>{{kGone, QStringLiteral("附件文件已不存在")}}));
    // The bundle is the document every copy reads, as it was.
    const std::optional<DataBundle> written = DataBundle::decode(read(exported.path));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->tasks.size(), 3);

    const QString json = carry(exported);
    reinstall();
    ASSERT_FALSE(QFileInfo::exists(taskAttachmentFolder()));

    std::optional<DataBundle> bundle = DataBundle::decode(read(json));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(BackupFiles::look(*bundle, json).missing,
              (QList<FileNotTaken>{{kGone, QStringLiteral("附件包里没有这个文件")}}));
    EXPECT_EQ(import(json), (QList<FileNotTaken>{{kGone, QStringLiteral("附件包里没有这个文件")}}));

    std::map<QString, QByteArray> opens;
    for (const Attached& a : expected()) {
        opens[a.owner + QLatin1Char(':') + a.name] = a.bytes;
    }
    opens[QStringLiteral("拍照:gone.png")] = QByteArray("附件文件已不存在");
    EXPECT_EQ(whatOpens(), opens);
    // The records name the files where they are now, in the store too.
    for (const Task& t : dbNow().getTaskList()) {
        for (const TaskAttachmentRef& a : t.attachments) {
            if (a->name != QStringLiteral("gone.png")) {
                EXPECT_TRUE(a->path.startsWith(taskAttachmentFolder() + QLatin1Char('/'))) << a->path.toStdString();
            }
        }
    }

    // The same backup once more: everything is here already, nothing is written twice.
    const QStringList before = QDir(taskAttachmentFolder()).entryList(QDir::Files);
    EXPECT_EQ(import(json).size(), 1);
    EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files), before);
    EXPECT_EQ(whatOpens(), opens);
}

// What reaches the new computer decides what can come back, and each file that cannot is named
// with why; the others come back all the same.
TEST_F(BackupFilesTest, AFileMissingAtTheImportIsNamed)
{
    storeTheStudentsData();
    const DataBackup::Exported exported = runTask(DataBackup::writeExport(db(), listNow()));
    const QString archiveName = QFileInfo(exported.files.archive).fileName();
    const struct {
        const char* what;
        std::function<void(const QString& archive)> damage;
        QString reason;
        // Which of the three files still open.
        int opening;
    } cases[] = {
        {"the bundle alone", [](const QString& archive) { QFile::remove(archive); },
         QStringLiteral("备份旁边没有附件包 ") + archiveName, 0},
        {"an archive cut short inside its first file",
         [](const QString& archive) {
             QFile f(archive);
             f.open(QIODevice::ReadWrite);
             f.resize(40);
         },
         QStringLiteral("附件包 ") + archiveName + QStringLiteral(" 读不出来，可能已损坏"), 0},
        {"one file damaged",
         [](const QString& archive) {
             QFile f(archive);
             f.open(QIODevice::ReadWrite);
             const QByteArray all = f.readAll();
             const qsizetype at = all.indexOf("chapter one notes");
             f.seek(at);
             f.write("CHAPTER");
         },
         QStringLiteral("附件包里的这个文件已损坏"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString json = carry(exported);
        c.damage(BackupFiles::archiveBeside(json));
        reinstall();
        QList<FileNotTaken> named;
        for (const Attached& a : expected()) {
            const QString owner = a.owner == QStringLiteral("MATH1001") ? QStringLiteral("课程 MATH1001")
                                  : a.owner.contains(u'/')               ? QStringLiteral("待办「读论文」的步骤「第一章」")
                                                                          : QStringLiteral("待办「") + a.owner + QStringLiteral("」");
            if (c.opening == 0 || a.name == QStringLiteral("notes.txt")) {
                named.append({a.name + QStringLiteral("（") + owner + QStringLiteral("）"), c.reason});
            }
        }
        const QList<FileNotTaken> lost = import(json);
        for (const FileNotTaken& n : named) {
            EXPECT_TRUE(lost.contains(n)) << n.name.toStdString() << "：" << n.reason.toStdString();
        }
        EXPECT_EQ(lost.size(), named.size() + 1) << "and the file gone at the export";
        int opening = 0;
        for (const auto& [owner, bytes] : whatOpens()) {
            opening += bytes != QByteArray("附件文件已不存在");
        }
        EXPECT_EQ(opening, c.opening);
        // The next case starts on a new computer again.
        QDir(newHome.path()).removeRecursively();
        QDir().mkpath(newHome.path());
        QDir(stick.path()).removeRecursively();
        QDir().mkpath(stick.path());
    }
}

// The attachment folder of the new computer already holds files of the same names: one with the
// backup's bytes is taken as it is, one with other bytes stays as it was and the backup's goes
// beside it.
TEST_F(BackupFilesTest, NoFileOfTheSameNameIsReplaced)
{
    storeTheStudentsData();
    const DataBackup::Exported exported = runTask(DataBackup::writeExport(db(), listNow()));
    const QString json = carry(exported);
    QString reportName;
    QString notesName;
    for (const QString& name : QDir(taskAttachmentFolder()).entryList(QDir::Files)) {
        if (name.contains(QStringLiteral("实验报告"))) {
            reportName = name;
        } else if (name.endsWith(QStringLiteral("_notes.txt"))) {
            notesName = name;
        }
    }
    ASSERT_FALSE(reportName.isEmpty());
    ASSERT_FALSE(notesName.isEmpty());
    reinstall();
    ASSERT_TRUE(QDir().mkpath(taskAttachmentFolder()));
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(taskAttachmentFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(reportName, QByteArray("another student's report"));
    put(notesName, QByteArray("chapter one notes"));

    import(json);
    EXPECT_EQ(read(taskAttachmentFolder() + QLatin1Char('/') + reportName), QByteArray("another student's report"));
    EXPECT_EQ(whatOpens()[QStringLiteral("交报告:实验报告 (终稿).pdf")], QByteArray("%PDF report"));
    EXPECT_EQ(whatOpens()[QStringLiteral("读论文/第一章:notes.txt")], QByteArray("chapter one notes"));
    // The two the folder lacked, the report beside its namesake; the notes were there already.
    const QStringList afterFirst = QDir(taskAttachmentFolder()).entryList(QDir::Files);
    EXPECT_EQ(afterFirst.size(), 4);

    // The same backup imported again finds the report where the first import put it.
    import(json);
    EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files), afterFirst);
    EXPECT_EQ(read(taskAttachmentFolder() + QLatin1Char('/') + reportName), QByteArray("another student's report"));
    EXPECT_EQ(whatOpens()[QStringLiteral("交报告:实验报告 (终稿).pdf")], QByteArray("%PDF report"));
}

// A backup made to write elsewhere: entries named with "..", absolute names, records whose paths
// climb out, and a link in the attachment folder under a record's name that leads outside. Only
// the attachment folder gets files, and the link's target stays as it was.
TEST_F(BackupFilesTest, ACraftedBackupWritesNothingOutsideTheAttachmentFolder)
{
    ScratchDir place;
    const QString json = place.file(QStringLiteral("crafted.json"));
    DataBundle bundle;
    Task t = taskAt(QStringLiteral("t-1"), kNow.addDays(1), kNow, kNow, QStringLiteral("奇怪的备份"));
    for (const char* path : {"../../escaped-1.txt", "/tmp/escaped-2.txt", "C:\\..\\..\\escaped-3.txt",
                             "/home/old/.local/share/Miravet/task_attachments/1_link.txt", "..", "task_attachments/.."}) {
        t.attachments.append(TaskAttachment::make(QString::fromUtf8(path), QString::fromUtf8(path), 3));
    }
    bundle.tasks = {t};
    {
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bundle.encode());
    }
    {
        QSaveFile out(BackupFiles::archiveBeside(json));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ZipWriter zip(out);
        for (const char* name : {"../../escaped-1.txt", "/tmp/escaped-2.txt", "task_attachments/../../escaped-3.txt",
                                 "task_attachments/..", "task_attachments/1_link.txt", "task_attachments/escaped-1.txt"}) {
            ASSERT_TRUE(zip.begin(QString::fromUtf8(name), QDateTime(), 3));
            zip.write("bad", 3);
            ASSERT_TRUE(zip.end());
        }
        ASSERT_TRUE(zip.finish());
        ASSERT_TRUE(out.commit());
    }
    const QString target = place.file(QStringLiteral("outside.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    ASSERT_TRUE(QDir().mkpath(taskAttachmentFolder()));
    ASSERT_TRUE(QFile::link(target, taskAttachmentFolder() + QStringLiteral("/1_link.txt")));

    std::optional<DataBundle> crafted = DataBundle::decode(read(json));
    ASSERT_TRUE(crafted);
    const BackupFiles::Restored restored = runTask(BackupFiles::restore(*crafted, json));
    EXPECT_EQ(restored.files, 2);
    EXPECT_EQ(read(target), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped-2.txt")));
    QStringList outsideFiles;
    for (const QString& root : {place.path(), home.path(), QFileInfo(place.path()).path()}) {
        QDirIterator it(root, {QStringLiteral("escaped-*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString found = it.next();
            if (!found.startsWith(taskAttachmentFolder() + QLatin1Char('/'))) {
                outsideFiles.append(found);
            }
        }
    }
    EXPECT_TRUE(outsideFiles.isEmpty()) << outsideFiles.join(u' ').toStdString();
    // The two put back are in the folder, each a file of its own; the records point at them.
    int pointed = 0;
    for (const TaskAttachmentRef& a : crafted->tasks[0].attachments) {
        if (const std::optional<QString> file = resolveTaskAttachmentPath(a->path); file && QFileInfo(*file).isFile()) {
            EXPECT_TRUE(file->startsWith(QFileInfo(taskAttachmentFolder()).canonicalFilePath() + QLatin1Char('/')));
            EXPECT_EQ(read(*file), QByteArray("bad"));
            ++pointed;
        }
    }
    EXPECT_EQ(pointed, 2);
    EXPECT_EQ(restored.notRestored.size(), 4);
}

// The backup an import writes before it merges holds no archive: its files stay in the
// attachment folder, which moves with the data folder. Imported on a computer the data folder
// was copied to, under another home, every attachment it names opens.
TEST_F(BackupFilesTest, TheBeforeImportBackupComesBackWholeWhereTheDataFolderWent)
{
    storeTheStudentsData();
    const std::optional<QString> backup = runTask(DataBackup::writeLocalBackup(db(), listNow()));
    ASSERT_TRUE(backup);
    const QString oldData = dataFolderOfHome(home.path());
    const QString newData = dataFolderOfHome(newHome.path());
    ASSERT_TRUE(QDir().mkpath(newData + QStringLiteral("/task_attachments")));
    ASSERT_TRUE(QDir().mkpath(newData + QStringLiteral("/velkaro_backup")));
    for (const QString& name : QDir(oldData + QStringLiteral("/task_attachments")).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(oldData + QStringLiteral("/task_attachments/") + name,
                                newData + QStringLiteral("/task_attachments/") + name));
    }
    const QString copied = newData + QStringLiteral("/velkaro_backup/before-import.json");
    ASSERT_TRUE(QFile::copy(*backup, copied));
    reinstall();

    std::optional<DataBundle> bundle = DataBundle::decode(read(copied));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(BackupFiles::look(*bundle, copied).missing,
              (QList<FileNotTaken>{{kGone, QStringLiteral("备份旁边没有附件包 before-import.zip")}}));
    const QStringList before = QDir(taskAttachmentFolder()).entryList(QDir::Files);
    EXPECT_EQ(import(copied).size(), 1);
    EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files), before) << "nothing copied twice";
    for (const Attached& a : expected()) {
        EXPECT_EQ(whatOpens()[a.owner + QLatin1Char(':') + a.name], a.bytes) << a.name.toStdString();
    }
}

// The archive beside a backup arrives cut short (a stick pulled early, a download stopped), at
// every place a cut can fall: before each file, inside its header, inside its bytes, right after
// it, inside the directory and the end records, and not at all. Every file the archive holds
// whole comes back and its records point at it; each other record is named once, and the
// archive is called unreadable only when it holds no file whole.
TEST_F(BackupFilesTest, ACutArchiveGivesBackEveryFileItHoldsWhole)
{
    QRandomGenerator random(20261217);
    DataBundle bundle;
    QList<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        // One file larger than a piece of the reader, the others a few kilobytes.
        QByteArray bytes(i == 2 ? 70000 : 1 + int(random.bounded(9000)), Qt::Uninitialized);
        for (char& c : bytes) {
            c = char(random.bounded(256));
        }
        Task t = taskAt(QStringLiteral("t-%1").arg(i), kNow.addDays(1), kNow, kNow, QStringLiteral("作业 %1").arg(i));
        t.attachments.append(attach(QStringLiteral("file-%1.bin").arg(i), bytes));
        bundle.tasks.append(t);
        contents.append(bytes);
    }
    const QString json = stick.file(QStringLiteral("velkaro-backup-20260506-140309.json"));
    {
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bundle.encode());
    }
    const BackupFiles::Written written = runTask(BackupFiles::writeBeside(bundle, json));
    ASSERT_EQ(written.files, 6);
    const QByteArray all = read(written.archive);

    // Where each record's entry ends in the archive, and the places to cut it.
    QList<qsizetype> endOf;
    QList<qsizetype> cuts{0, 10, all.size() - 5, all.size()};
    {
        QBuffer buffer(const_cast<QByteArray*>(&all));
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        ZipReader zip;
        ASSERT_TRUE(zip.open(buffer));
        for (const Task& t : std::as_const(bundle.tasks)) {
            const ZipReader::Entry* e =
                zip.find(BackupFiles::kEntryFolder + QFileInfo(t.attachments[0]->path).fileName());
            ASSERT_TRUE(e);
            const qsizetype header = qsizetype(e->localOffset);
            const qsizetype dataAt = header + 30 + e->name.toUtf8().size();
            endOf.append(dataAt + qsizetype(e->size));
            cuts << header << header + 17 << dataAt + qsizetype(e->size) / 2 << endOf.last();
        }
        cuts << *std::max_element(endOf.cbegin(), endOf.cend()) + 10;
    }
    const QString archiveName = QFileInfo(written.archive).fileName();
    const QString archive = BackupFiles::archiveBeside(json);
    for (const qsizetype cut : std::as_const(cuts)) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(all.size()));
        {
            QFile f(archive);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(all.left(cut));
        }
        QDir(taskAttachmentFolder()).removeRecursively();
        int whole = 0;
        for (const qsizetype end : std::as_const(endOf)) {
            whole += end <= cut;
        }
        const QString reason = whole == 0 ? QStringLiteral("附件包 %1 读不出来，可能已损坏").arg(archiveName)
                                          : QStringLiteral("附件包 %1 不完整（可能没拷完或没下载完），里面没有这个文件").arg(archiveName);
        QList<FileNotTaken> named;
        for (int i = 0; i < bundle.tasks.size(); ++i) {
            if (endOf[i] > cut) {
                named.append({QStringLiteral("file-%1.bin（待办「作业 %1」）").arg(i), reason});
            }
        }
        DataBundle restoredBundle = bundle;
        EXPECT_EQ(BackupFiles::look(restoredBundle, json).missing, named);
        const BackupFiles::Restored restored = runTask(BackupFiles::restore(restoredBundle, json));
        EXPECT_EQ(restored.notRestored, named);
        EXPECT_EQ(restored.files, whole);
        for (int i = 0; i < restoredBundle.tasks.size(); ++i) {
            const std::optional<QString> file = resolveTaskAttachmentPath(restoredBundle.tasks[i].attachments[0]->path);
            if (endOf[i] <= cut) {
                ASSERT_TRUE(file) << i;
                EXPECT_EQ(read(*file), contents[i]) << i;
            } else {
                EXPECT_FALSE(file && QFileInfo(*file).isFile()) << i;
            }
        }
        EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files | QDir::Hidden).size(), whole)
            << "nothing of a file cut short is left";
    }
}

// A backup whose records, on many tasks and under many homes, all name one file of its archive:
// the file is written once and every record points at it, so what an import writes is bounded by
// what the archive holds. Imported again, nothing more is written.
TEST_F(BackupFilesTest, OneFileNamedByManyRecordsIsWrittenOnce)
{
    const QString json = stick.file(QStringLiteral("velkaro-backup-20260506-140309.json"));
    DataBundle bundle;
    for (int i = 0; i < 40; ++i) {
        Task t = taskAt(QStringLiteral("t-%1").arg(i), kNow.addDays(1), kNow, kNow, QStringLiteral("任务 %1").arg(i));
        t.attachments.append(TaskAttachment::make(
            QStringLiteral("big.bin"), QStringLiteral("/home/u%1/.local/share/Miravet/task_attachments/1715_big.bin").arg(i),
            262144));
        bundle.tasks.append(t);
    }
    {
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bundle.encode());
    }
    QRandomGenerator random(40);
    QByteArray bytes(262144, Qt::Uninitialized);
    for (char& c : bytes) {
        c = char(random.bounded(256));
    }
    {
        QSaveFile out(BackupFiles::archiveBeside(json));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ZipWriter zip(out);
        ASSERT_TRUE(zip.begin(BackupFiles::kEntryFolder + QStringLiteral("1715_big.bin"), QDateTime(), bytes.size()));
        ASSERT_TRUE(zip.write(bytes.constData(), bytes.size()));
        ASSERT_TRUE(zip.end() && zip.finish());
        ASSERT_TRUE(out.commit());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first import" : "again");
        std::optional<DataBundle> imported = DataBundle::decode(read(json));
        ASSERT_TRUE(imported);
        const BackupFiles::Restored restored = runTask(BackupFiles::restore(*imported, json));
        EXPECT_EQ(restored.files, round == 0 ? 1 : 0);
        EXPECT_EQ(restored.notRestored, QList<FileNotTaken>());
        const QStringList files = QDir(taskAttachmentFolder()).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(files, QStringList{QStringLiteral("1715_big.bin")});
        const QString one = QFileInfo(taskAttachmentFolder() + QStringLiteral("/1715_big.bin")).canonicalFilePath();
        EXPECT_EQ(read(one), bytes);
        for (const Task& t : std::as_const(imported->tasks)) {
            EXPECT_EQ(resolveTaskAttachmentPath(t.attachments[0]->path), std::optional<QString>(one));
        }
    }
}

// Many files of one name on one task, none of which the backup brings: each file is named and
// counted, not each name. One record twice is still one file.
TEST_F(BackupFilesTest, EveryFileNotBroughtBackIsCountedEvenUnderOneName)
{
    const QString json = stick.file(QStringLiteral("velkaro-backup-20260506-140309.json"));
    DataBundle bundle;
    Task t = taskAt(QStringLiteral("t-1"), kNow.addDays(1), kNow, kNow, QStringLiteral("交报告"));
    for (int i = 0; i < 17; ++i) {
        t.attachments.append(TaskAttachment::make(
            QStringLiteral("报告.pdf"), QStringLiteral("/home/old/.local/share/Miravet/task_attachments/%1_报告.pdf").arg(1000 + i), 10));
    }
    t.attachments.append(t.attachments[0]);
    bundle.tasks = {t};
    {
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bundle.encode());
    }
    const QList<FileNotTaken> one(17, FileNotTaken{QStringLiteral("报告.pdf（待办「交报告」）"),
                                                   QStringLiteral("备份旁边没有附件包 velkaro-backup-20260506-140309.zip")});
    const BackupFiles::Found found = BackupFiles::look(bundle, json);
    EXPECT_EQ(found.missing, one);
    EXPECT_TRUE(BackupFiles::lines(found.missing).endsWith(QStringLiteral("\n…… 还有 7 个")));
    EXPECT_EQ(runTask(BackupFiles::restore(bundle, json)).notRestored, one);
}

void zipField(QByteArray& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.append(char((v >> (8 * i)) & 0xff));
    }
}

// A central header of a stored entry, as ZipWriter writes one without ZIP64 fields.
QByteArray centralHeader(const QByteArray& name, std::uint32_t crc, std::uint64_t size, std::uint64_t offset)
{
    QByteArray out;
    zipField(out, 0x02014b50, 4);
    zipField(out, 0x0314, 2);
    zipField(out, 20, 2);
    zipField(out, 0x0800, 2);
    zipField(out, 0, 2);
    zipField(out, 0, 4);
    zipField(out, crc, 4);
    zipField(out, size, 4);
    zipField(out, size, 4);
    zipField(out, std::uint64_t(name.size()), 2);
    zipField(out, 0, 2);
    zipField(out, 0, 2);
    zipField(out, 0, 2);
    zipField(out, 0, 2);
    zipField(out, 0100600u << 16, 4);
    zipField(out, offset, 4);
    out.append(name);
    return out;
}

// Sets the two 64-bit sizes of the ZIP64 field that follows `name` where it stands the
// `occurrence`-th time in `archive` (0: the local header, 1: the central one).
void claimSize(QByteArray& archive, const QByteArray& name, int occurrence, std::uint64_t size, bool stored)
{
    qsizetype at = -1;
    for (int i = 0; i <= occurrence; ++i) {
        at = archive.indexOf(name, at + 1);
        ASSERT_GE(at, 0);
    }
    QByteArray sizes;
    zipField(sizes, size, 8);
    archive.replace(at + name.size() + 4, 8, sizes);
    if (stored) {
        archive.replace(at + name.size() + 12, 8, sizes);
    }
}

// A made-up archive that claims more than it holds: a directory whose many records, under many
// names, all point at the bytes of one file; a directory that gives a file a size of a petabyte;
// an archive cut short whose local header says the same. What an import writes stays within the
// archive's bytes, the preview does not call the disk too small for sizes that are not there, and
// every file the archive holds whole comes back.
TEST_F(BackupFilesTest, AnArchiveThatClaimsMoreThanItHoldsWritesNoMore)
{
    QRandomGenerator random(128);
    const auto bytesOf = [&random](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes) {
            c = char(random.bounded(256));
        }
        return bytes;
    };
    const QByteArray big = bytesOf(256 * 1024);
    const QByteArray small = bytesOf(3000);
    const QString archiveName = QStringLiteral("velkaro-backup-20260506-140309.zip");
    // Two files written by an export, with the ZIP64 fields, the archive whole or cut short.
    const auto exported = [&](bool cut) {
        ScratchDir dir;
        QSaveFile out(dir.file(QStringLiteral("a.zip")));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        ZipWriter zip(out);
        zip.setAlwaysZip64(true);
        qint64 end = 0;
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("1_big.bin"), big}, std::pair{QStringLiteral("2_small.txt"), small}}) {
            EXPECT_TRUE(zip.begin(BackupFiles::kEntryFolder + name, QDateTime(), bytes.size()));
            EXPECT_TRUE(zip.write(bytes.constData(), bytes.size()));
            EXPECT_TRUE(zip.end());
            end = qint64(zip.length());
        }
        EXPECT_TRUE(zip.finish());
        EXPECT_TRUE(out.commit());
        QByteArray all = read(dir.file(QStringLiteral("a.zip")));
        return cut ? all.left(end) : all;
    };
    const std::uint64_t petabyte = 1ull << 50;
    const struct {
        const char* what;
        std::function<QByteArray()> archive;
        // The names the records give their files.
        QStringList records;
        // Which of them come back, with their bytes.
        std::map<QString, QByteArray> back;
        // Why each other does not.
        QString reason;
    } cases[] = {
        {"sixty records of the directory pointing at one file's bytes",
         [&] {
             QByteArray all;
             const QByteArray name = "task_attachments/1_big.bin";
             zipField(all, 0x04034b50, 4);
             zipField(all, 20, 2);
             zipField(all, 0x0800, 2);
             zipField(all, 0, 6);
             const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(big.constData()), uInt(big.size())));
             zipField(all, crc, 4);
             zipField(all, std::uint64_t(big.size()), 4);
             zipField(all, std::uint64_t(big.size()), 4);
             zipField(all, std::uint64_t(name.size()), 2);
             zipField(all, 0, 2);
             all.append(name);
             all.append(big);
             const qsizetype directoryAt = all.size();
             for (int i = 1; i <= 60; ++i) {
                 all.append(centralHeader(QStringLiteral("task_attachments/%1_big.bin").arg(i).toUtf8(), crc,
                                          std::uint64_t(big.size()), 0));
             }
             const qsizetype directorySize = all.size() - directoryAt;
             zipField(all, 0x06054b50, 4);
             zipField(all, 0, 4);
             zipField(all, 60, 2);
             zipField(all, 60, 2);
             zipField(all, std::uint64_t(directorySize), 4);
             zipField(all, std::uint64_t(directoryAt), 4);
             zipField(all, 0, 2);
             return all;
         },
         [] {
             QStringList names;
             for (int i = 1; i <= 60; ++i) {
                 names.append(QStringLiteral("%1_big.bin").arg(i));
             }
             return names;
         }(),
         {{QStringLiteral("1_big.bin"), big}},
         QStringLiteral("附件包里没有这个文件")},
        {"a directory giving one file a petabyte",
         [&] {
             QByteArray all = exported(false);
             claimSize(all, "task_attachments/1_big.bin", 1, petabyte, true);
             return all;
         },
         {QStringLiteral("1_big.bin"), QStringLiteral("2_small.txt")},
         {{QStringLiteral("1_big.bin"), big}, {QStringLiteral("2_small.txt"), small}},
         QString()},
        {"a local header giving one file a petabyte, in an archive cut short",
         [&] {
             QByteArray all = exported(true);
             claimSize(all, "task_attachments/1_big.bin", 0, petabyte, false);
             return all;
         },
         {QStringLiteral("1_big.bin"), QStringLiteral("2_small.txt")},
         {{QStringLiteral("2_small.txt"), small}},
         QStringLiteral("附件包里的这个文件已损坏")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(taskAttachmentFolder()).removeRecursively();
        const QString json = stick.file(QStringLiteral("velkaro-backup-20260506-140309.json"));
        DataBundle bundle;
        for (const QString& name : c.records) {
            Task t = taskAt(QStringLiteral("t-") + name, kNow.addDays(1), kNow, kNow, name);
            t.attachments.append(TaskAttachment::make(name, QStringLiteral("/home/old/.local/share/Miravet/task_attachments/") + name, 10));
            bundle.tasks.append(t);
        }
        {
            QFile f(json);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bundle.encode());
        }
        const QByteArray archive = c.archive();
        {
            QFile f(stick.file(archiveName));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(archive);
        }
        QList<FileNotTaken> named;
        for (const QString& name : c.records) {
            if (!c.back.count(name)) {
                named.append({name + QStringLiteral("（待办「") + name + QStringLiteral("」）"), c.reason});
            }
        }
        EXPECT_EQ(BackupFiles::look(bundle, json).noRoom, QString());
        const BackupFiles::Restored restored = runTask(BackupFiles::restore(bundle, json));
        EXPECT_EQ(restored.files, int(c.back.size()));
        EXPECT_EQ(restored.notRestored, named);
        qint64 written = 0;
        for (const QFileInfo& f : QDir(taskAttachmentFolder()).entryInfoList(QDir::Files | QDir::Hidden)) {
            written += f.size();
        }
        EXPECT_LE(written, archive.size()) << "no more written than the archive holds";
        for (const Task& t : std::as_const(bundle.tasks)) {
            const std::optional<QString> file = resolveTaskAttachmentPath(t.attachments[0]->path);
            if (c.back.count(t.summary)) {
                EXPECT_EQ(file ? read(*file) : QByteArray("not back"), c.back.at(t.summary)) << t.summary.toStdString();
            } else {
                EXPECT_FALSE(file && QFileInfo(*file).isFile()) << t.summary.toStdString();
            }
        }
    }
}

// "导入数据" of a large backup copies for a while with nothing on screen, and the student imports
// the same backup again before the first import is done: the second finds what the first puts
// back, so each file of the archive is written once and the records of both point at it.
TEST_F(BackupFilesTest, TheSameBackupImportedAgainWhileTheFirstCopiesWritesEachFileOnce)
{
    storeTheStudentsData();
    const DataBackup::Exported exported = runTask(DataBackup::writeExport(db(), listNow()));
    const QString json = carry(exported);
    reinstall();
    std::optional<DataBundle> first = DataBundle::decode(read(json));
    std::optional<DataBundle> second = DataBundle::decode(read(json));
    ASSERT_TRUE(first && second);

    // Both imports are confirmed before the copying of the first has begun: every worker of the
    // pool is held until both have started.
    HeldPool pool;
    QCoro::Task<BackupFiles::Restored> one = BackupFiles::restore(*first, json);
    QCoro::Task<BackupFiles::Restored> two = BackupFiles::restore(*second, json);
    pool.release();
    const BackupFiles::Restored a = runTask(std::move(one));
    const BackupFiles::Restored b = runTask(std::move(two));

    EXPECT_EQ(a.files + b.files, 3);
    EXPECT_EQ(a.notRestored.size(), 1) << "the file gone at the export";
    EXPECT_EQ(b.notRestored, a.notRestored);
    EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    for (const DataBundle* bundle : {&*first, &*second}) {
        const auto opens = [](const TaskAttachmentRef& record) {
            const std::optional<QString> file = resolveTaskAttachmentPath(record->path);
            QFile f(file.value_or(QString()));
            return file && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("附件文件已不存在");
        };
        EXPECT_EQ(opens(bundle->tasks[0].attachments[0]), QByteArray("%PDF report"));
        EXPECT_EQ(opens(bundle->tasks[1].subtasks[0].attachments[0]), QByteArray("chapter one notes"));
    }
}

// A file of the backup named the way an import names the copy it writes aside (".restoring-…"):
// it comes back under a name of its own, so the next import, which removes what an ended import
// left aside, keeps it, even when the student only looks at the preview.
TEST_F(BackupFilesTest, AFileNamedLikeACopyAsideIsKeptByTheNextImport)
{
    const QString json = stick.file(QStringLiteral("velkaro-backup-20260506-140309.json"));
    const QString name = QStringLiteral(".restoring-abc123");
    DataBundle bundle;
    Task t = taskAt(QStringLiteral("t-1"), kNow.addDays(1), kNow, kNow, QStringLiteral("交报告"));
    t.attachments.append(TaskAttachment::make(name, QStringLiteral("/home/old/.local/share/Miravet/task_attachments/") + name, 5));
    bundle.tasks = {t};
    {
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bundle.encode());
        QSaveFile out(BackupFiles::archiveBeside(json));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ZipWriter zip(out);
        ASSERT_TRUE(zip.begin(BackupFiles::kEntryFolder + name, QDateTime(), 5));
        ASSERT_TRUE(zip.write("mine!", 5));
        ASSERT_TRUE(zip.end() && zip.finish());
        ASSERT_TRUE(out.commit());
    }
    DataBundle first = bundle;
    EXPECT_EQ(runTask(BackupFiles::restore(first, json)).files, 1);
    const std::optional<QString> file = resolveTaskAttachmentPath(first.tasks[0].attachments[0]->path);
    ASSERT_TRUE(file);
    EXPECT_EQ(read(*file), QByteArray("mine!"));

    BackupFiles::look(bundle, json);
    EXPECT_EQ(read(*file), QByteArray("mine!")) << "the preview of the next import keeps it";
    DataBundle again = bundle;
    EXPECT_EQ(runTask(BackupFiles::restore(again, json)).files, 0);
    EXPECT_EQ(read(*file), QByteArray("mine!"));
    EXPECT_EQ(QDir(taskAttachmentFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

}  // namespace
