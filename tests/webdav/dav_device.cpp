// One device of the WebDAV sync tests in a process of its own: a profile in the folder given
// with --home (its store survives the process, so starting it again with the same folder is a
// restart of that installation), "db" and "taskList" registered, the WebDAV settings loaded, and
// edits made as the task screens make them (every edit stamps updatedAt, a deletion leaves a
// tombstone). The secure store is in memory: after a restart "connect" gives the password again.
//
// Commands, one a line on standard input, each answered by one line beginning with "[dav] ":
//
//     connect URL          saves the account (the tests' user) and switches sync on; "ok"
//     add UID              a new task; "ok"
//     edit UID TEXT        a new summary; "ok"
//     done UID,UID…        completes the tasks at once (a batch); "ok"
//     delete UID           deletes the task; "ok"
//     sub UID TITLE        adds a step; "ok"
//     attach UID NAME      writes NAME's UTF-8 bytes into the file NAME of the attachment folder
//                          and adds an attachment record of it; "ok"
//     attach-step UID NAME the same for the task's first step (made when it has none); "ok"
//     files-on             switches attachment file sync on; "ok"
//     focus UID            a finished focus session of that uid; "ok"
//     sync                 starts a run and answers "synced FAILED ACTION MESSAGE" when it ends
//                          (FAILED is 0 or 1); other commands are served while it runs
//     state                "state<TAB>TASKS<TAB>SESSIONS": TASKS is uid=summary/status/steps/attachments
//                          joined by ";" in uid order, SESSIONS the session uids joined by ","
//     attached             "attached<TAB>COUNT<TAB>MISSING": COUNT attachment records of tasks,
//                          MISSING the names of those whose file is not here with its content,
//                          joined by "|"
//
// It prints "[dav] ready" once it can take commands and ends when standard input closes.
#include "../common/device_home.h"
#include "../common/event_wait.h"
#include "../common/helper_main.h"
#include "../common/stdin_lines.h"
#include "dav_account.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/database_mod_ext.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_sync_service.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QCoroTask>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const QString kDavTag = QStringLiteral("[dav]");

void davAnswer(const QString& line)
{
    devLog(kDavTag, line);
}

TaskList& davList()
{
    return Locator::find<TaskList>(SharedTags::taskList);
}

DatabaseHelper& davGateway()
{
    return Locator::find<DatabaseHelper>(SharedTags::db);
}

QCoro::Task<void> davStore(QList<Task> tasks)
{
    davList().assign(std::vector<Task>(tasks.cbegin(), tasks.cend()));
    QCoro::Task<> storing = davGateway().setTaskList(tasks);
    co_await std::move(storing);
    davAnswer(QStringLiteral("ok"));
}

QList<Task> davCopyOfList()
{
    const std::vector<Task>& items = davList().items();
    return QList<Task>(items.cbegin(), items.cend());
}

// Applies `edit` to the task `uid` with a fresh updatedAt and stores the list.
template <class Edit>
void davEditTask(const QString& uid, Edit edit)
{
    QList<Task> tasks = davCopyOfList();
    for (Task& t : tasks) {
        if (t.uid == uid) {
            edit(t);
            t.updatedAt = Clock::now();
        }
    }
    runDetached([tasks]() { return davStore(tasks); }, kDavTag);
}

QCoro::Task<void> davConnect(QString url)
{
    {
        QCoro::Task<> saving = WebDavConfig::save(url, kDavUser, kDavPassword, QString::fromUtf8("自建"));
        co_await std::move(saving);
    }
    QCoro::Task<> enabling = WebDavConfig::setEnabled(true);
    co_await std::move(enabling);
    davAnswer(QStringLiteral("ok"));
}

QCoro::Task<void> davSyncOnce()
{
    QCoro::Task<std::optional<WebDavSyncResult>> running = WebDavSyncService::instance().syncNow();
    const std::optional<WebDavSyncResult> r = co_await std::move(running);
    if (!r) {
        davAnswer(QStringLiteral("synced 1 none 没有账号"));
        co_return;
    }
    davAnswer(QStringLiteral("synced %1 %2 %3").arg(r->failed ? 1 : 0).arg(QString::fromLatin1(toString(r->action)), r->message));
}

QCoro::Task<void> davDeleteTask(QString uid)
{
    QList<Task> tasks = davCopyOfList();
    tasks.removeIf([&uid](const Task& t) { return t.uid == uid; });
    davList().assign(std::vector<Task>(tasks.cbegin(), tasks.cend()));
    {
        QCoro::Task<> storing = davGateway().setTaskList(tasks);
        co_await std::move(storing);
    }
    QCoro::Task<> burying = DatabaseModExt::addTombstones(davGateway(), {uid});
    co_await std::move(burying);
    davAnswer(QStringLiteral("ok"));
}

QCoro::Task<void> davAddSession(QString uid)
{
    const DateTime now = Clock::now();
    FocusSession s(uid, std::nullopt, QStringLiteral("专注 ") + uid, now.addSeconds(-1500), 25, 5, std::nullopt);
    s.endedAt = now;
    s.focusedTime = std::chrono::seconds(1500);
    s.completed = true;
    QCoro::Task<> saving = davGateway().saveFocusSession(s);
    co_await std::move(saving);
    davAnswer(QStringLiteral("ok"));
}

void davState()
{
    QList<Task> tasks = davCopyOfList();
    std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.uid < b.uid; });
    QStringList parts;
    for (const Task& t : tasks) {
        QStringList steps;
        for (const SubTask& s : t.subtasks) {
            steps << s.title;
        }
        steps.sort();
        QStringList files;
        for (const TaskAttachmentRef& a : t.attachments) {
            if (a) {
                files << a->name;
            }
        }
        files.sort();
        parts << QStringLiteral("%1=%2/%3/%4/%5")
                     .arg(t.uid, t.summary)
                     .arg(static_cast<int>(t.status))
                     .arg(steps.join(QLatin1Char('+')), files.join(QLatin1Char('+')));
    }
    QStringList sessions;
    for (const FocusSession& s : davGateway().getFocusSessions()) {
        sessions << s.uid;
    }
    sessions.sort();
    // Tabs between the parts: summaries hold spaces.
    davAnswer(QStringLiteral("state\t%1\t%2").arg(parts.join(QLatin1Char(';')), sessions.join(QLatin1Char(','))));
}

QCoro::Task<void> davFilesOn()
{
    QCoro::Task<> switching = WebDavConfig::setFileSyncEnabled(true);
    co_await std::move(switching);
    davAnswer(QStringLiteral("ok"));
}

// Every attachment record of a task whose file is not here as "attach" wrote it: the name's
// UTF-8 bytes, at the path the record names inside this device's attachment folder.
void davAttached()
{
    int count = 0;
    QStringList missing;
    for (const Task& t : davList().items()) {
        for (const TaskAttachmentRef& a : t.attachments) {
            if (!a) {
                continue;
            }
            ++count;
            // Only a file of this device's own folder: the other device's lies on the same machine.
            const std::optional<QString> own = resolveTaskAttachmentPath(a->path);
            QFile f(own.value_or(QString()));
            if (!own || !f.open(QIODevice::ReadOnly) || f.readAll() != a->name.toUtf8()) {
                missing << a->name;
            }
        }
    }
    missing.sort();
    davAnswer(QStringLiteral("attached\t%1\t%2").arg(count).arg(missing.join(QLatin1Char('|'))));
}

void davCommand(const QString& line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString first = line.section(QLatin1Char(' '), 1, 1);
    const QString rest = line.section(QLatin1Char(' '), 2);
    if (verb == QStringLiteral("connect")) {
        runDetached([first]() { return davConnect(first); }, kDavTag);
    } else if (verb == QStringLiteral("add")) {
        QList<Task> tasks = davCopyOfList();
        Task t(DateTime::local(2026, 12, 20, 12), DateTime::local(2099, 12, 31), DateTime::local(2026, 12, 20, 10));
        t.uid = first;
        t.summary = QStringLiteral("任务 ") + first;
        t.createdAt = Clock::now();
        t.updatedAt = t.createdAt;
        tasks.append(t);
        runDetached([tasks]() { return davStore(tasks); }, kDavTag);
    } else if (verb == QStringLiteral("edit")) {
        davEditTask(first, [&rest](Task& t) { t.summary = rest; });
    } else if (verb == QStringLiteral("done")) {
        const QStringList uids = first.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QList<Task> tasks = davCopyOfList();
        const DateTime now = Clock::now();
        for (Task& t : tasks) {
            if (uids.contains(t.uid)) {
                t.status = TaskStatus::completed;
                t.updatedAt = now;
            }
        }
        runDetached([tasks]() { return davStore(tasks); }, kDavTag);
    } else if (verb == QStringLiteral("delete")) {
        runDetached([first]() { return davDeleteTask(first); }, kDavTag);
    } else if (verb == QStringLiteral("sub")) {
        davEditTask(first, [&rest](Task& t) { t.subtasks.append(SubTask(rest, QString(), QString(), std::nullopt, std::nullopt)); });
    } else if (verb == QStringLiteral("attach")) {
        const QString folder = taskAttachmentFolder();
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + rest;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(rest.toUtf8());
        }
        davEditTask(first, [&](Task& t) { t.attachments.append(TaskAttachment::make(rest, path, rest.toUtf8().size())); });
    } else if (verb == QStringLiteral("attach-step")) {
        const QString folder = taskAttachmentFolder();
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + rest;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(rest.toUtf8());
        }
        davEditTask(first, [&](Task& t) {
            if (t.subtasks.isEmpty()) {
                t.subtasks.append(SubTask(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt));
            }
            t.subtasks.first().attachments.append(TaskAttachment::make(rest, path, rest.toUtf8().size()));
        });
    } else if (verb == QStringLiteral("files-on")) {
        runDetached([]() { return davFilesOn(); }, kDavTag);
    } else if (verb == QStringLiteral("attached")) {
        davAttached();
    } else if (verb == QStringLiteral("focus")) {
        runDetached([first]() { return davAddSession(first); }, kDavTag);
    } else if (verb == QStringLiteral("sync")) {
        runDetached([]() { return davSyncOnce(); }, kDavTag);
    } else if (verb == QStringLiteral("state")) {
        davState();
    } else if (!verb.isEmpty()) {
        davAnswer(QStringLiteral("unknown ") + verb);
    }
}

}  // namespace

static int davDeviceMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString home = takeDeviceHome(app.arguments());
    if (home.isEmpty()) {
        return 2;
    }
    const QString storePath = home + QStringLiteral("/store");
    QDir().mkpath(storePath);
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarnStore(scheduler);
    quarnStore.init(QFile::encodeName(storePath).toStdString());
    auto secure = std::make_shared<MemorySecureStore>();
    auto db = std::make_shared<DatabaseHelper>(quarnStore, secure, storePath);
    auto list = std::make_shared<TaskList>();
    runDetached([&]() -> QCoro::Task<void> { return db->init(); }, kDavTag);
    handleEventsUntil([&] { return db->isInitialized(); });
    const QList<Task> stored = db->getTaskList();
    list->assign(std::vector<Task>(stored.cbegin(), stored.cend()));
    Locator::put(db, SharedTags::db);
    Locator::put(list, SharedTags::taskList);
    bool loaded = false;
    runDetached([&loaded]() -> QCoro::Task<void> {
        QCoro::Task<> loading = WebDavConfig::load();
        co_await std::move(loading);
        loaded = true;
    }, kDavTag);
    handleEventsUntil([&] { return loaded; });
    davAnswer(QStringLiteral("ready"));

    const auto input = readStdinLines(app, [&](const QString& line) { davCommand(line); });
    const int code = QCoreApplication::exec();
    WebDavSyncService::instance().resetForTests();
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = quarnStore.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
    Locator::reset();
    return code;
}

MIRAVET_HELPER_MAIN("dav_device", davDeviceMain);
