// Real writes on small disks that fill up (run_on_small_disks.sh mounts them): exports to a full
// Documents folder end in an error and leave no file; a task added and edited on a full data
// folder is told, kept and stored once the disk has room again; a copy into a full attachment
// folder says the disk is full, not that the file could not be read, and so does a store carried
// out of Documents into a full data folder; the store-unavailable page says what is wrong with the
// data folder in the program's words.
#include "boot/program_startup_services.h"
#include "boot/quit_guard.h"
#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "database/pending_writes.h"
#include "database/store_folder.h"
#include "design/design_kit.h"
#include "design/kept_changes_marker.h"
#include "design/desktop_share_sheet.h"
#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "mod/backup/backup_files.h"
#include "mod/backup/data_backup.h"
#include "mod/sync/calendar_to_ical.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "page/option/calendar_export.h"
#include "page/option/settings_data_actions.h"
#include "services/user_notice.h"
#include "ten_semester_student.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/zip_writer.h"

#include "common/held_pool.h"
#include "common/test_time_scale.h"
#include "quick/posted_work.h"
#include "quick/root_navigator_window.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStorageInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const char* const kNoSmallDisks =
    "skipped: needs the small disks of run_on_small_disks.sh, tmpfs mounts in a private mount namespace "
    "(unshare -m), which only root can make";

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString dataDisk()
{
    return QDir::homePath() + QStringLiteral("/.qttest/share");
}

// Whether `path` lies on one of the small tmpfs disks, never on a real disk of whoever runs the
// test: the cases fill these disks and empty them afterwards.
bool isSmallDisk(const QString& path)
{
    struct statfs fs {};
    return !path.isEmpty() && ::statfs(QFile::encodeName(path).constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
           std::uint64_t(fs.f_blocks) * std::uint64_t(fs.f_bsize) <= 8u * 1024 * 1024;
}

bool haveSmallDisks()
{
    return !qEnvironmentVariableIsEmpty("MIRAVET_SMALL_DISKS") && isSmallDisk(documentsFolder()) &&
           isSmallDisk(dataDisk());
}

// Empties a small disk (its mount point stays); refuses anything that is not one.
void emptySmallDisk(const QString& disk)
{
    if (!isSmallDisk(disk)) {
        return;
    }
    for (const QFileInfo& entry : QDir(disk).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

// Fills the disk holding `folder` with one file until the disk refuses another byte; free()
// (or the end of the filler) gives the room back.
class DiskFiller {
public:
    explicit DiskFiller(const QString& folder) : m_path(folder + QStringLiteral("/.filler"))
    {
        if (!isSmallDisk(folder)) {
            return;
        }
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            return;
        }
        const QByteArray chunk(4096, 'f');
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_full = n < 0 && errno == ENOSPC;
                break;
            }
        }
        ::close(fd);
    }
    ~DiskFiller() { free(); }
    bool full() const { return m_full; }
    void free()
    {
        if (m_full) {
            QFile::remove(m_path);
        }
    }

private:
    QString m_path;
    bool m_full = false;
};

// Every file below `folder` but the filler, hidden ones included.
QStringList filesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral("/.filler"))) {
            out << path;
        }
    }
    return out;
}

class SmallDisks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveSmallDisks()) {
            GTEST_SKIP() << kNoSmallDisks;
        }
        PendingWrites::reset();
        UserNotice::install([this](const QString& text) { notices << text; });
    }
    void TearDown() override
    {
        PendingWrites::reset();
        UserNotice::install({});
        Locator::reset();
        // The next case finds empty disks.
        emptySmallDisk(documentsFolder());
        emptySmallDisk(dataDisk());
    }

    QStringList notices;
};

// ---- exports ----------------------------------------------------------------------------------

class SmallDiskExports : public SmallDisks {
protected:
    void SetUp() override
    {
        SmallDisks::SetUp();
        if (IsSkipped()) {
            return;
        }
        CalendarExport::setAlertHandler([this](const QString& title, const QString& message) {
            alerts << title + u'|' + message;
        });
        DesktopShareSheet::setHandler([this](const QStringList& paths, const QString&, const QString&) { shared << paths; });
        scholar.isLoggedIn = true;
        scholar.semesters = ten_semesters::semesters();
    }
    void TearDown() override
    {
        CalendarExport::setAlertHandler({});
        DesktopShareSheet::setHandler(nullptr);
        SmallDisks::TearDown();
    }

    Scholar scholar;
    QStringList alerts;
    QStringList shared;
};

// The timetable, small (a semester without classes: a few hundred bytes, which wait in the write
// buffer until the file is closed) and large (ten semesters, more than the whole disk): on a full
// Documents folder each ends in the error alert in the program's words, nothing is shared and no
// file is left.
TEST_F(SmallDiskExports, TheTimetableToAFullDocumentsFolderIsAnErrorAndLeavesNoFile)
{
    Scholar empty;
    empty.isLoggedIn = true;
    const QString all = CalendarToIcal::generateIcalFromScholar(QStringLiteral("课程表-完整版"), scholar, true);
    const QString small = CalendarToIcal::generateIcalFromScholar(QStringLiteral("岚大课程表-未刷新"), empty);
    ASSERT_GT(all.toUtf8().size(), 64 * 1024) << "the large export is larger than the whole disk";
    ASSERT_LT(small.toUtf8().size(), 4096) << "the small export waits in the write buffer";

    DiskFiller filler(documentsFolder());
    ASSERT_TRUE(filler.full());
    const QString failed = QStringLiteral("错误|导出失败: ") + DiskTrouble::fileNotSaved(ENOSPC);
    QCoro::waitFor(CalendarExport::exportIcsFile(empty));
    EXPECT_EQ(QCoro::waitFor(CalendarExport::exportIcsToDisk(empty)), std::nullopt);
    QCoro::waitFor(CalendarExport::exportAllSemesters(scholar));
    QCoro::waitFor(CalendarExport::exportSpecificSemester(scholar, scholar.semesters[0].name));
    EXPECT_EQ(alerts, QStringList(4, failed));
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(filesBelow(documentsFolder()), QStringList());

    // With room again the same export goes through whole.
    filler.free();
    alerts.clear();
    QCoro::waitFor(CalendarExport::exportIcsFile(empty));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("成功|课程表已导出，请选择保存位置或分享")});
    ASSERT_EQ(shared.size(), 1);
    QFile written(shared[0]);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().endsWith("END:VCALENDAR\n"));
}

// "导出数据" with a few tasks and with hundreds: an alert "导出失败" that says the disk is full,
// and no backup file, also not an empty one. The before-import backup on a full data folder is
// not written either, and the one of the time before stays as it was.
TEST_F(SmallDiskExports, TheDataExportToAFullDocumentsFolderIsAnErrorAndLeavesNoFile)
{
    DbRun run;
    run.start();
    Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    DesignKit::instance()->setAnimationsEnabled(false);
    UiSetup::prepare(engine);
    ASSERT_EQ(showRootNavigator(engine, QSize(480, 860), window, root), QString());

    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    for (const int tasks : {3, 600}) {
        SCOPED_TRACE(tasks);
        list.items().clear();
        for (int i = 0; i < tasks; ++i) {
            Task t = taskNamed(QStringLiteral("t%1").arg(i));
            t.description = QStringLiteral("第 %1 条待办的说明，写得长一些，让备份比磁盘还大。").arg(i);
            list.items().push_back(t);
        }
        DiskFiller filler(documentsFolder());
        ASSERT_TRUE(filler.full());
        runDetached([context = QPointer<QObject>(root.get())] { return modExportData(context); });
        QObject* alert = nullptr;
        ASSERT_TRUE(waitForState([&alert] { return (alert = ModalKit::instance()->topModal()) != nullptr; }));
        EXPECT_EQ(alert->property("title").toString(), QStringLiteral("导出失败"));
        const QVariantList paragraphs = alert->property("paragraphs").toList();
        ASSERT_EQ(paragraphs.size(), 1);
        EXPECT_EQ(paragraphs[0].toMap().value(QStringLiteral("text")).toString(), DiskTrouble::fileNotSaved(ENOSPC));
        EXPECT_EQ(filesBelow(documentsFolder()), QStringList());
        while (ModalKit::instance()->closeTop()) {
        }
        ASSERT_TRUE(runPostedWork(int(kScreenStateWait.count()) * testTimeScale()));
    }

    // The before-import backup: a full data folder keeps the last one as it was.
    const std::optional<QString> earlier = QCoro::waitFor(DataBackup::writeLocalBackup(*run.db, {}));
    ASSERT_TRUE(earlier);
    QFile earlierFile(*earlier);
    ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
    const QByteArray before = earlierFile.readAll();
    earlierFile.close();
    DiskFiller filler(dataDisk());
    ASSERT_TRUE(filler.full());
    QList<Task> many;
    for (int i = 0; i < 50; ++i) {
        many.append(taskNamed(QStringLiteral("b%1").arg(i)));
    }
    int osError = 0;
    EXPECT_EQ(QCoro::waitFor(DataBackup::writeLocalBackup(*run.db, many, &osError)), std::nullopt);
    EXPECT_EQ(osError, ENOSPC);
    ASSERT_TRUE(earlierFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlierFile.readAll(), before);
    EXPECT_EQ(filesBelow(QFileInfo(*earlier).path()), QStringList{*earlier});

    root.reset();
    window.reset();
}

// ---- the data folder ---------------------------------------------------------------------------

// The program's store in the data folder, opened as the program opens it, on the small data disk.
class SmallDiskStore : public SmallDisks {
protected:
    void SetUp() override
    {
        SmallDisks::SetUp();
        if (IsSkipped()) {
            return;
        }
        Clock::install(&clock);
        TimerSource::install(&timers);
        folder = dataDisk() + QStringLiteral("/store");
        ASSERT_TRUE(QDir().mkpath(folder));
        open();
    }
    void TearDown() override
    {
        close();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        SmallDisks::TearDown();
    }
    void open()
    {
        quarn = std::make_unique<quarn::QuarnImpl>(scheduler);
        quarn->init(QFile::encodeName(folder).toStdString());
        db = std::make_unique<DatabaseHelper>(*quarn, secure, folder);
        runTask(db->init());
    }
    void close()
    {
        if (!quarn) {
            return;
        }
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
        db.reset();
        quarn.reset();
    }

    ManualClock clock{DateTime::local(2025, 3, 4, 8, 0)};
    ManualTimerSource timers{clock};
    QString folder;
    quarn::InlineScheduler scheduler;
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    std::unique_ptr<quarn::QuarnImpl> quarn;
    std::unique_ptr<DatabaseHelper> db;
};

// A task added, then edited, while the data folder's disk is full: it stays on the list, the
// student is told once that the change is not on the disk yet, and once the disk has room again
// the edited task is on the disk, as the next start reads it.
TEST_F(SmallDiskStore, ATaskAddedAndEditedOnAFullDiskIsToldAndStoredOnceThereIsRoom)
{
    Locator::put(std::shared_ptr<DatabaseHelper>(db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    auto controller = std::make_unique<TaskController>();
    // Larger than what is left of a page the file already has: a full disk must refuse it.
    const auto sizeable = [](const QString& uid) {
        Task t = taskNamed(uid);
        t.description = QString(3000, QChar(0x8BF4));
        return t;
    };
    list.items().push_back(sizeable(QStringLiteral("kept-before")));
    controller->updateDeadlineList();
    controller->updateDeadlineListTime();
    ASSERT_TRUE(TaskBoxWrites::flush(2s));

    DiskFiller filler(dataDisk());
    ASSERT_TRUE(filler.full());
    list.items().push_back(sizeable(QStringLiteral("added-while-full")));
    controller->updateDeadlineList();
    controller->updateDeadlineListTime();
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    for (Task& t : list.items()) {
        if (t.uid == QStringLiteral("added-while-full")) {
            t.summary = QStringLiteral("磁盘满时改的标题");
        }
    }
    controller->updateDeadlineListTime();
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_EQ(notices, QStringList{DiskTrouble::changeKept(ENOSPC)});
    EXPECT_EQ(list.count(), 2);

    filler.free();
    timers.advance(2s);
    EXPECT_EQ(notices, (QStringList{DiskTrouble::changeKept(ENOSPC), DiskTrouble::changesSaved()}));
    controller->onClose();
    controller.reset();
    Locator::reset();

    close();
    PendingWrites::reset();
    open();
    QStringList summaries;
    for (const Task& t : db->getTaskList()) {
        summaries << t.uid + u':' + t.summary;
    }
    summaries.sort();
    EXPECT_EQ(summaries, (QStringList{QStringLiteral("added-while-full:磁盘满时改的标题"),
                                      QStringLiteral("kept-before:任务 kept-before")}));
}

// The end of the program while a change is kept in memory because the disk was full.
class SmallDiskQuit : public SmallDiskStore {
protected:
    void SetUp() override
    {
        SmallDiskStore::SetUp();
        if (IsSkipped()) {
            return;
        }
        QuitGuard::instance().reset();
        QuitGuard::instance().setQuit([this] { ++quits; });
        Locator::put(std::shared_ptr<DatabaseHelper>(db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        controller = std::make_unique<TaskController>();
    }
    void TearDown() override
    {
        QuitGuard::instance().watch(nullptr);
        QuitGuard::instance().setQuit(nullptr);
        QuitGuard::instance().reset();
        if (controller) {
            controller->onClose();
            controller.reset();
        }
        SmallDiskStore::TearDown();
    }
    // A task added while the disk is full: the program keeps it in memory.
    void addWhileFull(DiskFiller& filler, const QString& uid)
    {
        ASSERT_TRUE(filler.full());
        Task t = taskNamed(uid);
        t.description = QString(3000, QChar(0x8BF4));
        Locator::find<TaskList>(SharedTags::taskList).items().push_back(t);
        controller->updateDeadlineList();
        controller->updateDeadlineListTime();
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        ASSERT_GT(PendingWrites::count(), 0) << "the disk refused the task list";
    }
    QStringList storedUids()
    {
        close();
        PendingWrites::reset();
        open();
        QStringList uids;
        for (const Task& t : db->getTaskList()) {
            uids << t.uid;
        }
        return uids;
    }

    std::unique_ptr<TaskController> controller;
    int quits = 0;
};

// Logging out or shutting down sends SIGTERM: the program ends as a window close does without a
// question. A task kept in memory while the disk was full, whose disk has room again before the
// next retry was due, is stored on the way out.
TEST_F(SmallDiskQuit, SigtermAfterTheDiskHasRoomAgainStoresTheKeptChanges)
{
    DiskFiller filler(dataDisk());
    addWhileFull(filler, QStringLiteral("added-while-full"));
    filler.free();
    QuitGuard::instance().catchTerminationSignals();
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitForState([this] { return quits == 1; })) << "the signal ended the program's loop";
    EXPECT_EQ(PendingWrites::count(), 0);
    EXPECT_TRUE(storedUids().contains(QStringLiteral("added-while-full")));
}

// The window's close while a change is kept and the disk is still full asks before anything is
// lost: "再试一次" on a full disk asks again, "先不退出" keeps the window, and the rail's marker
// stays; once the disk has room "再试一次" stores the change, the marker goes and the window
// closes.
TEST_F(SmallDiskQuit, ClosingWithKeptChangesOnAFullDiskAsksFirst)
{
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    DesignKit::instance()->setAnimationsEnabled(false);
    UiSetup::prepare(engine);
    ASSERT_EQ(showRootNavigator(engine, QSize(480, 860), window, root), QString());
    // The notice that a change is kept is the fixture's to read, not an alert under the question.
    UserNotice::install([this](const QString& text) { notices << text; });
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const auto restore = qScopeGuard([] { QGuiApplication::setQuitOnLastWindowClosed(true); });
    QuitGuard::instance().watch(window.get());
    KeptChangesMarker* marker = KeptChangesMarker::instance();

    DiskFiller filler(dataDisk());
    addWhileFull(filler, QStringLiteral("kept"));
    EXPECT_TRUE(marker->shown());
    EXPECT_EQ(marker->title(), QStringLiteral("%1 处修改还没存好").arg(PendingWrites::count()));
    EXPECT_TRUE(marker->detail().startsWith(DiskTrouble::cause(ENOSPC))) << marker->detail().toStdString();

    auto asked = [&]() -> QString {
        QObject* alert = nullptr;
        if (!waitForState([&] { return (alert = ModalKit::instance()->topModal()) != nullptr; })) {
            return {};
        }
        return alert->property("title").toString();
    };
    auto answer = [&](int action) {
        QObject* alert = ModalKit::instance()->topModal();
        ASSERT_TRUE(alert);
        auto* request = alert->property("request").value<ModalRequest*>();
        ASSERT_TRUE(request);
        QMetaObject::invokeMethod(alert, "finish", Q_ARG(QVariant, QVariant(action)));
        ASSERT_TRUE(runPostedWork(int(kScreenStateWait.count()) * testTimeScale()));
    };
    const QString question = QuitGuard::keptTitle(PendingWrites::count());

    window->close();
    EXPECT_TRUE(window->isVisible()) << "the close waits for the answer";
    EXPECT_EQ(asked(), question);
    answer(1);  // 再试一次, on a disk still full
    EXPECT_EQ(asked(), question) << "asked again";
    answer(0);  // 先不退出
    ASSERT_TRUE(waitForState([] { return ModalKit::instance()->topModal() == nullptr; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(marker->shown());
    EXPECT_EQ(quits, 0);

    filler.free();
    window->close();
    EXPECT_EQ(asked(), question);
    answer(1);  // 再试一次, with room
    ASSERT_TRUE(waitForState([&] { return !window->isVisible(); }));
    EXPECT_FALSE(marker->shown());
    EXPECT_EQ(PendingWrites::count(), 0);
    root.reset();
    window.reset();
    EXPECT_TRUE(storedUids().contains(QStringLiteral("kept")));
}

// A file shared, dropped or picked while the attachment folder's disk is full: the copy says the
// disk is full (it is not the file that could not be read) and nothing of it is left.
TEST_F(SmallDisks, ACopyIntoAFullAttachmentFolderSaysTheDiskIsFull)
{
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("讲义.pdf"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(20 * 1024, 'p'));
    file.close();

    DiskFiller filler(dataDisk());
    ASSERT_TRUE(filler.full());
    std::optional<FileSystemException> failure;
    EXPECT_EQ(QCoro::waitFor(copyToAttachments(source, QStringLiteral("讲义.pdf"), &failure)), std::nullopt);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->refusedByDisk());
    EXPECT_EQ(failure->message(), DiskTrouble::attachmentNotCopied(ENOSPC));
    EXPECT_EQ(filesBelow(taskAttachmentFolder()), QStringList());

    class OneFilePicker final : public AttachmentPicker {
    public:
        explicit OneFilePicker(QString path) : m_path(std::move(path)) {}
        QCoro::Task<PickedFiles> pickFiles() override
        {
            co_return PickedFiles{{PickedFile{QStringLiteral("讲义.pdf"), m_path, 20 * 1024}}, {}};
        }

    private:
        QString m_path;
    } picker(source);
    AttachmentPicker::install(&picker);
    const AttachmentPick pick = runTask(pickAttachments(nullptr));
    EXPECT_TRUE(pick.attachments.isEmpty()) << "a copy the disk refused is not handed back";
    EXPECT_EQ(pick.notTaken, (QList<FileNotTaken>{{QStringLiteral("讲义.pdf"), DiskTrouble::attachmentNotCopied(ENOSPC)}}));
    AttachmentPicker::install(nullptr);
    EXPECT_EQ(filesBelow(taskAttachmentFolder()), QStringList());
}

// A backup's attachment files on small disks. An export whose archive does not fit the Documents
// folder fails whole: no archive and no bundle are left. An import whose files do not fit the
// attachment folder names each with what they need and what is free, and nothing is written.
TEST_F(SmallDisks, BackupFilesThatDoNotFitAreToldAndLeaveNothing)
{
    DbRun run;
    run.start();
    const QByteArray bytes(200 * 1024, 'r');
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("讲义.pdf"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const std::optional<TaskAttachment> copy = QCoro::waitFor(copyToAttachments(source, QStringLiteral("讲义.pdf")));
    ASSERT_TRUE(copy);
    Task t = taskNamed(QStringLiteral("t-1"));
    t.attachments.append(std::make_shared<TaskAttachment>(*copy));

    try {
        runTask(DataBackup::writeExport(*run.db, {t}));
        ADD_FAILURE() << "an archive larger than the disk was written";
    } catch (const DataBackupError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), DiskTrouble::fileNotSaved(ENOSPC));
    }
    EXPECT_EQ(filesBelow(documentsFolder()), QStringList());

    // The bundle and its archive on another disk, the attachment folder empty and its disk full.
    DataBundle bundle;
    bundle.tasks = {t};
    const QString json = outside.filePath(QStringLiteral("velkaro-backup-20260506-140309.json"));
    QFile out(json);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bundle.encode());
    out.close();
    {
        QSaveFile archive(BackupFiles::archiveBeside(json));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        ZipWriter zip(archive);
        ASSERT_TRUE(zip.begin(BackupFiles::kEntryFolder + QFileInfo(copy->path).fileName(), QDateTime(), bytes.size()));
        ASSERT_TRUE(zip.write(bytes.constData(), bytes.size()));
        ASSERT_TRUE(zip.end() && zip.finish());
        ASSERT_TRUE(archive.commit());
    }
    QFile::remove(copy->path);
    DiskFiller filler(dataDisk());
    ASSERT_TRUE(filler.full());
    const qint64 free = QStorageInfo(dataDisk()).bytesAvailable();
    const BackupFiles::Restored restored = runTask(BackupFiles::restore(bundle, json));
    EXPECT_EQ(restored.files, 0);
    EXPECT_EQ(restored.notRestored,
              (QList<FileNotTaken>{{QStringLiteral("讲义.pdf（待办「任务 t-1」）"),
                                    QStringLiteral("磁盘空间不够：放回备份的附件需要 200.0 KB，磁盘上只剩 %1")
                                        .arg(free < 1 ? QStringLiteral("0 B") : formatFileSize(free))}}));
    EXPECT_EQ(filesBelow(taskAttachmentFolder()), QStringList());
}

// A backup whose files would not fit the attachment folder's disk: a file larger than the free
// space, or many records naming one file of the archive (written once, it fits). What does not
// fit is told before anything is written, with what is needed and what is free, and nothing of
// the backup's files is left; what fits comes back.
TEST_F(SmallDisks, BackupFilesLargerThanTheFreeSpaceAreToldBeforeAnythingIsWritten)
{
    DbRun run;
    run.start();
    const struct {
        const char* what;
        // Entry name → size; then how many records name each entry.
        QList<std::pair<QString, qsizetype>> entries;
        int recordsPerEntry;
        bool fits;
    } cases[] = {
        {"a file larger than the disk and a small one", {{QStringLiteral("1715_big.bin"), 5 * 1024 * 1024},
                                                          {QStringLiteral("1716_small.txt"), 10 * 1024}}, 1, false},
        {"forty records naming one file", {{QStringLiteral("1717_shared.bin"), 200 * 1024}}, 40, true},
    };
    QTemporaryDir outside;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBundle bundle;
        QRandomGenerator random(7);
        qint64 needed = 0;
        for (const auto& [name, size] : c.entries) {
            needed += (size + 4095) / 4096 * 4096;  // whole blocks
            for (int i = 0; i < c.recordsPerEntry; ++i) {
                Task t = taskNamed(QStringLiteral("%1-%2").arg(name).arg(i));
                t.attachments.append(TaskAttachment::make(
                    name, QStringLiteral("/home/u%1/.local/share/Miravet/task_attachments/").arg(i) + name, size));
                bundle.tasks.append(t);
            }
        }
        const QString json = outside.filePath(QStringLiteral("velkaro-backup-20260506-140309.json"));
        QFile out(json);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bundle.encode());
        out.close();
        {
            QSaveFile archive(BackupFiles::archiveBeside(json));
            ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
            ZipWriter zip(archive);
            for (const auto& [name, size] : c.entries) {
                QByteArray bytes(size, Qt::Uninitialized);
                for (char& b : bytes) {
                    b = char(random.bounded(256));
                }
                ASSERT_TRUE(zip.begin(BackupFiles::kEntryFolder + name, QDateTime(), bytes.size()));
                ASSERT_TRUE(zip.write(bytes.constData(), bytes.size()));
                ASSERT_TRUE(zip.end());
            }
            ASSERT_TRUE(zip.finish());
            ASSERT_TRUE(archive.commit());
        }
        const qint64 free = QStorageInfo(dataDisk()).bytesAvailable();
        const QString noRoom = QStringLiteral("磁盘空间不够：放回备份的附件需要 %1，磁盘上只剩 %2")
                                   .arg(formatFileSize(needed), formatFileSize(free));
        // Told in the import's preview, before anything is written.
        EXPECT_EQ(BackupFiles::look(bundle, json).noRoom, c.fits ? QString() : noRoom);
        const BackupFiles::Restored restored = runTask(BackupFiles::restore(bundle, json));
        if (c.fits) {
            EXPECT_EQ(restored.files, 1);
            EXPECT_EQ(restored.notRestored, QList<FileNotTaken>());
            EXPECT_EQ(filesBelow(taskAttachmentFolder()).size(), 1);
        } else {
            EXPECT_EQ(restored.files, 0);
            QList<FileNotTaken> named;
            for (const Task& t : std::as_const(bundle.tasks)) {
                named.append({t.attachments[0]->name + QStringLiteral("（待办「") + t.summary + QStringLiteral("」）"), noRoom});
            }
            EXPECT_EQ(restored.notRestored, named);
            EXPECT_EQ(filesBelow(taskAttachmentFolder()), QStringList()) << "nothing was written";
        }
        QDir(taskAttachmentFolder()).removeRecursively();
    }
}

// Two backups imported at once (the second confirmed while the first still copies), each of whose
// files fits the disk alone but not both: one comes back whole, and the other is told that it
// does not fit before anything of it is written, with what is free once the first is back.
TEST_F(SmallDisks, TwoBackupsImportedAtOnceAreToldWhenTogetherTheyDoNotFit)
{
    DbRun run;
    run.start();
    QTemporaryDir outside;
    const qint64 free = QStorageInfo(dataDisk()).bytesAvailable();
    const qsizetype size = qsizetype(free * 6 / 10 / 4096 * 4096);
    QRandomGenerator random(11);
    std::vector<DataBundle> bundles;
    QStringList jsons;
    for (const QString& name : {QStringLiteral("1715_lecture.mp4"), QStringLiteral("1716_slides.pdf")}) {
        DataBundle bundle;
        Task t = taskNamed(name);
        t.attachments.append(TaskAttachment::make(name, QStringLiteral("/home/u/.local/share/Miravet/task_attachments/") + name, size));
        bundle.tasks = {t};
        const QString json = outside.filePath(QStringLiteral("velkaro-backup-%1.json").arg(name.left(4)));
        QFile out(json);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bundle.encode());
        out.close();
        QSaveFile archive(BackupFiles::archiveBeside(json));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        ZipWriter zip(archive);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& b : bytes) {
            b = char(random.bounded(256));
        }
        ASSERT_TRUE(zip.begin(BackupFiles::kEntryFolder + name, QDateTime(), bytes.size()));
        ASSERT_TRUE(zip.write(bytes.constData(), bytes.size()));
        ASSERT_TRUE(zip.end() && zip.finish());
        ASSERT_TRUE(archive.commit());
        EXPECT_EQ(BackupFiles::look(bundle, json).noRoom, QString()) << "it fits alone";
        bundles.push_back(bundle);
        jsons.append(json);
    }

    // Every worker of the pool is held until both imports have started.
    HeldPool pool;
    QCoro::Task<BackupFiles::Restored> first = BackupFiles::restore(bundles[0], jsons[0]);
    QCoro::Task<BackupFiles::Restored> second = BackupFiles::restore(bundles[1], jsons[1]);
    pool.release();
    const BackupFiles::Restored restored[] = {runTask(std::move(first)), runTask(std::move(second))};

    EXPECT_EQ(restored[0].files + restored[1].files, 1);
    const QString noRoom = QStringLiteral("磁盘空间不够：放回备份的附件需要 %1，磁盘上只剩 ").arg(formatFileSize(size));
    for (const BackupFiles::Restored& r : restored) {
        if (r.files == 1) {
            EXPECT_EQ(r.notRestored, QList<FileNotTaken>());
        } else {
            ASSERT_EQ(r.notRestored.size(), 1);
            EXPECT_TRUE(r.notRestored[0].reason.startsWith(noRoom)) << r.notRestored[0].reason.toStdString();
        }
    }
    EXPECT_EQ(filesBelow(taskAttachmentFolder()).size(), 1) << "nothing of the one that did not fit is left";
}

// An import ended while it copied (the program stopped, the battery ran out) left the copy it was
// writing aside in the attachment folder, hidden. The next import of the backup is not kept from
// the disk by it: the preview and the import find room for the file, which comes back once, and
// nothing of the earlier copy is left.
TEST_F(SmallDisks, ACopyLeftByAnImportThatWasEndedDoesNotTakeTheRoomOfTheNext)
{
    DbRun run;
    run.start();
    QTemporaryDir outside;
    const qint64 free = QStorageInfo(dataDisk()).bytesAvailable();
    const qsizetype size = qsizetype(free * 6 / 10 / 4096 * 4096);
    QRandomGenerator random(12);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        b = char(random.bounded(256));
    }
    const QString name = QStringLiteral("1715_lecture.mp4");
    DataBundle bundle;
    Task t = taskNamed(name);
    t.attachments.append(TaskAttachment::make(name, QStringLiteral("/home/u/.local/share/Miravet/task_attachments/") + name, size));
    bundle.tasks = {t};
    const QString json = outside.filePath(QStringLiteral("velkaro-backup-20260506-140309.json"));
    {
        QFile out(json);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bundle.encode());
    }
    {
        QSaveFile archive(BackupFiles::archiveBeside(json));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        ZipWriter zip(archive);
        ASSERT_TRUE(zip.begin(BackupFiles::kEntryFolder + name, QDateTime(), bytes.size()));
        ASSERT_TRUE(zip.write(bytes.constData(), bytes.size()));
        ASSERT_TRUE(zip.end() && zip.finish());
        ASSERT_TRUE(archive.commit());
    }
    // What the ended import left: most of the file, aside under a hidden name of its own.
    ASSERT_TRUE(QDir().mkpath(taskAttachmentFolder()));
    {
        QFile left(taskAttachmentFolder() + QStringLiteral("/.restoring-Qk3v9Z"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        ASSERT_EQ(left.write(bytes.left(size - 4096)), size - 4096);
    }

    EXPECT_EQ(BackupFiles::look(bundle, json).noRoom, QString());
    const BackupFiles::Restored restored = runTask(BackupFiles::restore(bundle, json));
    EXPECT_EQ(restored.files, 1);
    EXPECT_EQ(restored.notRestored, QList<FileNotTaken>());
    const QString back = taskAttachmentFolder() + QLatin1Char('/') + name;
    EXPECT_EQ(filesBelow(taskAttachmentFolder()), QStringList{back});
    QFile file(back);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.readAll() == bytes);
}

// An earlier build's store carried out of Documents into a data folder with no room: the sentence
// says the disk is full (not the system's English text), whether the move's mark or the copy of a
// box is what the disk refuses, and the store stays whole in Documents.
TEST_F(SmallDisks, MovingTheStoreIntoAFullDataFolderSaysTheDiskIsFull)
{
    const QByteArray box(40 * 1024, 's');
    const QString source = documentsFolder() + QStringLiteral("/dboptions.quarn");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(box), box.size());
    }
    const QString target = dataDisk() + QStringLiteral("/moved");
    // No room at all, then room for the mark but not for the box.
    for (const qsizetype room : {qsizetype(0), qsizetype(16 * 1024)}) {
        SCOPED_TRACE(room);
        QDir(target).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(target));
        const QString spacer = dataDisk() + QStringLiteral("/spacer");
        {
            QFile file(spacer);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(QByteArray(room, 'r')), room);
        }
        DiskFiller filler(dataDisk());
        ASSERT_TRUE(filler.full());
        ASSERT_TRUE(QFile::remove(spacer));
        try {
            StoreFolderMove(documentsFolder(), target).run();
            ADD_FAILURE() << "moved into a full disk";
        } catch (const StoreMoveError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(DiskTrouble::cause(ENOSPC))) << e.what();
        }
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), box);
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/dboptions.quarn")));
    }
}

// The page shown when the store cannot be opened at start: a read-only or full data folder is
// told as such in the program's words (not the store's English text with a lock file's path);
// another running copy, and data a newer Miravet wrote, keep their own sentences.
TEST_F(SmallDisks, TheStoreUnavailablePageSaysWhatIsWrongWithTheDataFolder)
{
    const QString readOnly = QDir::homePath() + QStringLiteral("/readonly");
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(QFile::encodeName(readOnly).toStdString());
    DatabaseHelper helper(store, std::make_shared<MemorySecureStore>(), readOnly);
    std::exception_ptr opening;
    try {
        runTask(helper.init());
    } catch (...) {
        opening = std::current_exception();
    }
    ASSERT_TRUE(opening) << "a store on a read-only disk does not open";
    const QString onReadOnly = ProgramStartupServices::storeUnavailableSentence(opening, readOnly);
    EXPECT_EQ(onReadOnly, DiskTrouble::storeUnavailable(EROFS));

    const auto failure = std::make_exception_ptr(
        DatabaseError("opening box dbOptions failed: FileSystemException: No space left on device (dboptions.lock)"));
    {
        DiskFiller filler(dataDisk());
        ASSERT_TRUE(filler.full());
        EXPECT_EQ(ProgramStartupServices::storeUnavailableSentence(failure, dataDisk() + QStringLiteral("/Miravet")),
                  DiskTrouble::storeUnavailable(ENOSPC));
    }
    const auto running = std::make_exception_ptr(DatabaseAlreadyRunningError(QStringLiteral("dbOptions")));
    EXPECT_EQ(ProgramStartupServices::storeUnavailableSentence(running, dataDisk()),
              QString::fromUtf8(DatabaseAlreadyRunningError(QStringLiteral("dbOptions")).what()));
    // A box a newer Miravet wrote keeps its sentence too: the folder is fine.
    const DatabaseUnreadableBoxError newer(QStringLiteral("dbDeadline"), true, "unknown typeId: 80");
    EXPECT_EQ(ProgramStartupServices::storeUnavailableSentence(std::make_exception_ptr(newer), dataDisk()),
              QString::fromUtf8(newer.what()));
    // So do a box file the student may not read and a disk without file locks.
    const DatabaseNoPermissionError denied(QStringLiteral("dbUser"), dataDisk());
    EXPECT_EQ(ProgramStartupServices::storeUnavailableSentence(std::make_exception_ptr(denied), dataDisk()),
              QString::fromUtf8(denied.what()));
    const DatabaseNoLocksError noLocks;
    EXPECT_EQ(ProgramStartupServices::storeUnavailableSentence(std::make_exception_ptr(noLocks), dataDisk()),
              QString::fromUtf8(noLocks.what()));
    for (const QString& sentence : {onReadOnly, ProgramStartupServices::storeUnavailableSentence(failure, dataDisk())}) {
        EXPECT_FALSE(sentence.contains(QStringLiteral("FileSystemException"))) << sentence.toStdString();
        EXPECT_FALSE(sentence.contains(QStringLiteral(".lock"))) << sentence.toStdString();
    }
}

}  // namespace
