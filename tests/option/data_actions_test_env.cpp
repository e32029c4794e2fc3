#include "data_actions_test_env.h"

#include "common/data_folder.h"
#include "database/database_helper.h"
#include "design/desktop_share_sheet.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/sync/ical_importer.h"
#include "mod/task/attachment_helper.h"
#include "model/task_attachment_path.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "services/file_opener.h"
#include "model/task.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace {

// Turns any exception into nullopt. The task is taken by value, so it lives in this coroutine's
// frame for as long as it is awaited.
template <typename T>
QCoro::Task<std::optional<T>> emptyOnFailure(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        co_return value;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Runs a task to its end; a failure gives the empty value.
template <typename T>
T runToEnd(QCoro::Task<T> task)
{
    // A failure and a result that is really empty look the same to the caller: writeExport(), for
    // example, returns an empty path when writing threw.
    return QCoro::waitFor(emptyOnFailure(std::move(task))).value_or(T{});
}

DatabaseHelper& db()
{
    return Locator::find<DatabaseHelper>(SharedTags::db);
}

TaskList& list()
{
    return Locator::find<TaskList>(SharedTags::taskList);
}

// All dates come from one reading of the clock, so createdAt and updatedAt are equal and the
// task's dates lie three days ahead.
Task makeTask(const QString& uid, const QString& title)
{
    const DateTime now = Clock::now();
    Task t(now.addDays(3), now.addDays(3).startOfDay(), now.addDays(3));
    t.uid = uid;
    t.summary = title;
    t.createdAt = now;
    t.updatedAt = now;
    return t;
}

// The backup functions take a QList while the live list hands out a std::vector. The copy is a
// snapshot, so tasks added to the list later are not in it.
QList<Task> listCopy()
{
    const std::vector<Task>& items = list().items();
    return QList<Task>(items.cbegin(), items.cend());
}

}  // namespace

DataActionsTestEnv::DataActionsTestEnv(QObject* parent) : QObject(parent) {}

// Restores HOME and the installed hooks even when a test did not call tearDown(); after an earlier
// call this does nothing.
DataActionsTestEnv::~DataActionsTestEnv()
{
    tearDown();
}

// Starting with tearDown() makes repeated calls possible. Without it, a second setUp() would save
// the scratch home as the original HOME and later restore a folder that is gone.
void DataActionsTestEnv::setUp()
{
    tearDown();
    m_home = std::make_unique<QTemporaryDir>();
    m_savedHome = qgetenv("HOME");
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", m_home->path().toUtf8());
    // On Linux, QStandardPaths looks in this folder for user-dirs.dirs, which may place Documents
    // outside the scratch home. Unset, it falls back to .config below the new HOME.
    qunsetenv("XDG_CONFIG_HOME");
    // A list that is already registered is used as it is. m_ownsList records that this object
    // added one, so tearDown() removes nothing that belongs to someone else.
    if (!Locator::tryFind<TaskList>(SharedTags::taskList)) {
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(DateTime()), SharedTags::taskListLastUpdate);
        m_ownsList = true;
    }
    DataFilePicker::install(this);
    DesktopShareSheet::setHandler([this](const QStringList& paths, const QString& subject, const QString&) {
        m_shared.append(QVariantMap{{QStringLiteral("paths"), paths}, {QStringLiteral("subject"), subject}});
    });
    m_next = Next::cancel;
    m_picks = 0;
    m_shared.clear();
}

namespace {

// Answers every request with false, as a desktop does on which nothing opens the file.
class NoFileManager final : public FileOpener {
public:
    QCoro::Task<bool> openFile(QString) override { co_return false; }
};

// FileOpener::install() is given a plain pointer, so the object has static lifetime and remains
// valid until tearDown() uninstalls it.
NoFileManager g_noFileManager;

}  // namespace

// Removing the handler also ends the recording, so shared() does not grow after this call.
void DataActionsTestEnv::withoutFileManager()
{
    DesktopShareSheet::setHandler({});
    FileOpener::install(&g_noFileManager);
}

void DataActionsTestEnv::tearDown()
{
    if (!m_home) {
        return;
    }
    // A pick still on hold would stay suspended on the signal. The empty path makes pickFile()
    // resume and answer as if cancelled.
    if (m_holding) {
        emit pickReleased(QString());
    }
    DataFilePicker::install(nullptr);
    DesktopShareSheet::setHandler({});
    FileOpener::install(nullptr);
    if (m_ownsList) {
        // The controller the to-do tab made holds the list and the gateway: it goes first
        // (the app has been destroyed by then).
        Locator::remove<TaskController>();
        Locator::remove<TaskList>(SharedTags::taskList);
        Locator::remove<DateTimeHolder>(SharedTags::taskListLastUpdate);
        m_ownsList = false;
    }
    qputenv("HOME", m_savedHome);
    // setUp() left the variable unset, so an empty saved value needs no action; writing it back
    // would define the variable as empty.
    if (!m_savedConfig.isEmpty()) {
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }
    // Deletes the scratch folder and marks the environment as not set up, so it comes after
    // everything that depends on that mark.
    m_home.reset();
}

void DataActionsTestEnv::cancelNextPick()
{
    m_next = Next::cancel;
}

void DataActionsTestEnv::answerNextPick(const QString& path)
{
    m_next = Next::answer;
    m_nextPath = path;
}

void DataActionsTestEnv::answerNextPickWithoutContent(const QString& path)
{
    m_next = Next::noContent;
    m_nextPath = path;
}

// The path comes from releasePick() in this case, and m_nextPath is ignored.
void DataActionsTestEnv::holdNextPick()
{
    m_next = Next::hold;
}

void DataActionsTestEnv::releasePick(const QString& path)
{
    emit pickReleased(path);
}

// A scripted answer serves one pick. After answerNextPick("a.ics"), the first call gets a.ics and
// a second one is cancelled, because m_next falls back to cancel before the coroutine can suspend.
QCoro::Task<std::optional<PickedDataFile>> DataActionsTestEnv::pickFile(QStringList extensions, bool withData)
{
    ++m_picks;
    m_lastExtensions = extensions;
    const Next next = m_next;
    m_next = Next::cancel;
    QString path = m_nextPath;
    if (next == Next::cancel) {
        co_return std::nullopt;
    }
    if (next == Next::hold) {
        m_holding = true;
        // The signal is not remembered, so releasePick() has an effect only while pickHeld() is
        // true. An empty path counts as cancelling the dialog.
        path = co_await qCoro(this, &DataActionsTestEnv::pickReleased);
        m_holding = false;
        if (path.isEmpty()) {
            co_return std::nullopt;
        }
    }
    // The content is loaded if the caller asked for it and the script does not withhold it; the
    // noContent case still gives a picked file, but without its data.
    PickedDataFile picked = DataFilePicker::fromPath(path, withData && next != Next::noContent);
    co_return picked;
}

QString DataActionsTestEnv::backupFolder() const
{
    return m_home ? m_home->filePath(QStringLiteral("Documents/velkaro_backup")) : QString();
}

QString DataActionsTestEnv::localBackupFolder() const
{
    return m_home ? dataFolderOfHome(m_home->path()) + QStringLiteral("/velkaro_backup") : QString();
}

bool DataActionsTestEnv::fileExists(const QString& path) const
{
    return QFile::exists(path);
}

// A missing or unreadable file gives the same empty string as an empty one; fileExists() tells
// them apart.
QString DataActionsTestEnv::fileText(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Needs setUp() first, since m_home is used unchecked. The result is empty if the file cannot be
// opened. The QFile closes on return, so the text is on disk when the caller gets the path.
QString DataActionsTestEnv::writeFile(const QString& name, const QString& text, bool bom)
{
    const QString path = m_home->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    if (bom) {
        file.write("\xEF\xBB\xBF");
    }
    file.write(text.toUtf8());
    return path;
}

// Event i falls on day 10 + i of January 2030: for i = 1 the inner text is "111", giving
// 20300111T080000. Dates stay valid up to 21 events, the 31st. The prefix must not contain markers
// such as %2, because the later arg() calls would replace them.
QString DataActionsTestEnv::icsWithEvents(int count, const QString& prefix) const
{
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
    for (int i = 1; i <= count; ++i) {
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:%1-%2\r\nSUMMARY:%1 %2\r\nDTSTART:20300%3T080000\r\n"
                               "DTEND:20300%3T094500\r\nEND:VEVENT\r\n")
                    .arg(prefix)
                    .arg(i)
                    .arg(QStringLiteral("1%1").arg(10 + i));
    }
    return text + QStringLiteral("END:VCALENDAR\r\n");
}

QString DataActionsTestEnv::writeExport()
{
    return runToEnd(DataBackup::writeExportFile(db(), listCopy()));
}

// The extra task goes into the file and not into the live list. With newer set, its updatedAt lies
// one day ahead of now, later than that of a task made by addTask() at the same time.
QString DataActionsTestEnv::writeBundleWithTask(const QString& uid, const QString& title, bool newer)
{
    DataBundle bundle = runToEnd(DataBackup::currentBundle(db(), listCopy()));
    Task t = makeTask(uid, title);
    if (newer) {
        t.updatedAt = Clock::now().addDays(1);
    }
    bundle.tasks.append(t);
    const QString path = m_home->filePath(QStringLiteral("bundle-%1.json").arg(uid));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(bundle.encode());
    return path;
}

void DataActionsTestEnv::addTask(const QString& uid, const QString& title)
{
    list().add(makeTask(uid, title));
}

void DataActionsTestEnv::addTaskWithFile(const QString& uid, const QString& title, const QString& fileName,
                                         const QString& text)
{
    const QString picked = QDir(m_home->path()).filePath(QStringLiteral("picked-") + uid + QLatin1Char('-') + fileName);
    QFile source(picked);
    if (!source.open(QIODevice::WriteOnly)) {
        return;
    }
    source.write(text.toUtf8());
    // Closing writes out the buffered text; the copy made next reads the file by its path and
    // could otherwise find it incomplete.
    source.close();
    const std::optional<TaskAttachment> copy = QCoro::waitFor(copyToAttachments(picked, fileName));
    Task t = makeTask(uid, title);
    // If the copy could not be made, the task is still added, without an attachment.
    if (copy) {
        t.attachments.append(std::make_shared<TaskAttachment>(*copy));
    }
    list().add(t);
}

// The task keeps its attachment entry and path, so openFileOf() can then be used to see how a lost
// file is reported.
void DataActionsTestEnv::removeFileOf(const QString& uid)
{
    for (const Task& t : list().items()) {
        if (t.uid == uid && !t.attachments.isEmpty()) {
            QFile::remove(t.attachments.first()->path);
        }
    }
}

void DataActionsTestEnv::wipeTasksAndFiles()
{
    list().assign({});
    QDir(taskAttachmentFolder()).removeRecursively();
}

namespace {

// Reports success without starting a program and keeps the path for openedText() to read.
class RememberingOpener final : public FileOpener {
public:
    QCoro::Task<bool> openFile(QString path) override
    {
        opened = path;
        co_return true;
    }
    QString opened;
};

// The opener lives in this coroutine's frame, so it is uninstalled before the frame ends. That
// leaves no opener installed, which also undoes an earlier withoutFileManager(). The attachment is
// passed by value and stays valid while the coroutine is suspended.
QCoro::Task<QString> openedText(TaskAttachment attachment)
{
    RememberingOpener opener;
    FileOpener::install(&opener);
    QString text;
    try {
        co_await openAttachment(nullptr, attachment);
        QFile file(opener.opened);
        text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(unreadable)");
    } catch (const FileSystemException& e) {
        text = e.message();
    }
    FileOpener::install(nullptr);
    co_return text;
}

}  // namespace

QString DataActionsTestEnv::openFileOf(const QString& uid)
{
    for (const Task& t : list().items()) {
        if (t.uid == uid && !t.attachments.isEmpty()) {
            return QCoro::waitFor(openedText(*t.attachments.first()));
        }
    }
    return QStringLiteral("(no such attachment)");
}

QStringList DataActionsTestEnv::taskTitles() const
{
    QStringList titles;
    for (const Task& t : list().items()) {
        titles.append(t.summary);
    }
    return titles;
}

QStringList DataActionsTestEnv::taskUids() const
{
    QStringList uids;
    for (const Task& t : list().items()) {
        uids.append(t.uid);
    }
    return uids;
}

// Counts what the database holds and not the live list, so a test can see whether a change was
// stored.
int DataActionsTestEnv::storedTaskCount() const
{
    return static_cast<int>(db().getTaskList().size());
}

QString DataActionsTestEnv::localUidOf(const QString& uid) const
{
    IcalEvent event;
    event.uid = uid;
    return IcalImporter::localUidFor(event);
}

QString DataActionsTestEnv::fixturePath(const QString& relative) const
{
    return QStringLiteral(MIRAVET_TEST_FIXTURES "/") + relative;
}

void DataActionsTestEnv::closeTaskBox()
{
    db().taskBox()->close();
}

// The parent folder is created, then opening the file for writing creates it under the folder's
// own name. A directory cannot be made at a path that a file already takes.
void DataActionsTestEnv::blockLocalBackupFolder()
{
    const QString folder = localBackupFolder();
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    blocker.open(QIODevice::WriteOnly);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_data_actions_test_env.cpp"
