// A LAN sync peer in a process of its own: a scratch profile (its own home, Documents folder,
// store and in-memory secure store) with "db" and "taskList" registered, and the LAN sync server
// listening on 127.0.0.1 through the LanNetwork seam. It prints
//
//     [lan] url=http://127.0.0.1:PORT code=CODE
//     [lan] folder=ATTACHMENT-FOLDER
//
// on standard error and ends when its standard input closes. Commands, one a line on standard
// input, each answered by one line that begins with "[lan] ":
//
//     restart         stop and start the server on the same port; answers with a new url= line
//     stop            stops the server; "[lan] stopped"
//     start           starts it again on the same port; answers with a new url= line
//     merge PATH      merges the bundle file at PATH into the profile; "[lan] merged SUMMARY"
//     lead N          sets the reminder lead to N minutes; "[lan] ok"
//     state           "[lan] state tasks=UID,UID lead=N paths=PATH|PATH focus=UID:1,UID:0" (1: the
//                     focus session has ended)
//
// Arguments: --port N listens on N (default: a free port); --task-controller registers and starts
// the task controller, so merges end with the task upkeep as in the program (deleted tasks are
// purged and leave tombstones); --pairing-pause MS pauses pairing checks this long after a wrong
// code (default: the program's 6 s), for tests that send one on the way.
#include "../common/event_wait.h"
#include "../common/helper_main.h"
#include "../common/stdin_lines.h"
#include "../common/test_time_scale.h"

#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/incoming_merge.h"
#include "mod/sync/lan_network.h"
#include "mod/sync/lan_sync_server.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

class LoopbackNetwork final : public LanNetwork {
public:
    explicit LoopbackNetwork(quint16 port) : m_port(port) {}
    std::optional<QString> lanAddress(Families) const override { return QStringLiteral("127.0.0.1"); }
    QHostAddress listenAddress() const override { return QHostAddress(QHostAddress::LocalHost); }
    QList<quint16> ports() const override { return {m_port}; }
    void setPort(quint16 port) { m_port = port; }

private:
    quint16 m_port;
};

void say(const QString& line)
{
    devLog(QStringLiteral("[lan]"), line);
}

void sayUrl()
{
    const LanSyncServer& server = LanSyncServer::instance();
    say(QStringLiteral("url=%1 code=%2").arg(server.url().value_or(QStringLiteral("-")), server.pairingCode()));
}

QCoro::Task<void> restart()
{
    {
        QCoro::Task<> stopping = LanSyncServer::instance().stop();
        co_await std::move(stopping);
    }
    QCoro::Task<> starting = LanSyncServer::instance().start();
    co_await std::move(starting);
    sayUrl();
}

QCoro::Task<void> merge(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("merged FAILED cannot read"));
        co_return;
    }
    std::optional<DataBundle> bundle = DataBundle::decode(file.readAll());
    if (!bundle) {
        say(QStringLiteral("merged FAILED not a bundle"));
        co_return;
    }
    QCoro::Task<IncomingMerge> merging = mergeIncomingBundle(std::move(*bundle));
    const IncomingMerge merged = co_await std::move(merging);
    say(QStringLiteral("merged ") + merged.summary);
}

QCoro::Task<void> stopServer()
{
    QCoro::Task<> stopping = LanSyncServer::instance().stop();
    co_await std::move(stopping);
    say(QStringLiteral("stopped"));
}

QCoro::Task<void> startServer()
{
    QCoro::Task<> starting = LanSyncServer::instance().start();
    co_await std::move(starting);
    sayUrl();
}

void state()
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    const TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    QStringList uids;
    QStringList paths;
    for (const Task& t : list.items()) {
        uids << t.uid;
        for (const TaskAttachmentRef& a : t.attachments) {
            if (a) {
                paths << a->path;
            }
        }
    }
    uids.sort();
    QStringList sessions;
    for (const FocusSession& s : db.getFocusSessions()) {
        sessions << s.uid + (s.endedAt ? QStringLiteral(":1") : QStringLiteral(":0"));
    }
    sessions.sort();
    say(QStringLiteral("state tasks=%1 lead=%2 paths=%3 focus=%4")
            .arg(uids.join(QLatin1Char(',')))
            .arg(db.getReminderLeadMinutes())
            .arg(paths.join(QLatin1Char('|')), sessions.join(QLatin1Char(','))));
}

void command(const QString& line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (verb == QStringLiteral("restart")) {
        runDetached([]() { return restart(); }, QStringLiteral("[lan]"));
    } else if (verb == QStringLiteral("stop")) {
        runDetached([]() { return stopServer(); }, QStringLiteral("[lan]"));
    } else if (verb == QStringLiteral("start")) {
        runDetached([]() { return startServer(); }, QStringLiteral("[lan]"));
    } else if (verb == QStringLiteral("merge")) {
        runDetached([rest]() { return merge(rest); }, QStringLiteral("[lan]"));
    } else if (verb == QStringLiteral("lead")) {
        Locator::find<DatabaseHelper>(SharedTags::db).setReminderLeadMinutes(rest.toInt());
        say(QStringLiteral("ok"));
    } else if (verb == QStringLiteral("state")) {
        state();
    } else if (!verb.isEmpty()) {
        say(QStringLiteral("unknown ") + verb);
    }
}

}  // namespace

static int lanTestHostMain(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    // A profile of its own: every known folder lies below the scratch home.
    ::setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
        ::unsetenv(name);
    }
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--port"));
    if (at >= 0 && at + 1 < args.size()) {
        port = quint16(args[at + 1].toUInt());
    }

    const QString store = home.path() + QStringLiteral("/store");
    QDir().mkpath(store);
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarnStore(scheduler);
    quarnStore.init(QFile::encodeName(store).toStdString());
    auto secure = std::make_shared<MemorySecureStore>();
    auto db = std::make_shared<DatabaseHelper>(quarnStore, secure, store);
    auto list = std::make_shared<TaskList>();
    runDetached([&]() -> QCoro::Task<void> { return db->init(); }, QStringLiteral("[lan]"));
    // init completes on the event loop; the rest waits for it.
    handleEventsUntil([&] { return db->isInitialized(); });
    const QList<Task> stored = db->getTaskList();
    list->assign(std::vector<Task>(stored.cbegin(), stored.cend()));
    Locator::put(db, SharedTags::db);
    Locator::put(list, SharedTags::taskList);
    if (args.contains(QStringLiteral("--task-controller"))) {
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        TaskController::registerController(std::make_unique<TaskController>());
    }

    const qsizetype pause = args.indexOf(QStringLiteral("--pairing-pause"));
    if (pause >= 0 && pause + 1 < args.size()) {
        LanSyncServer::instance().setPairingPause(std::chrono::milliseconds(args[pause + 1].toInt()));
    }
    LoopbackNetwork network(port);
    LanNetwork::install(&network);
    runDetached([]() -> QCoro::Task<void> { return LanSyncServer::instance().start(); }, QStringLiteral("[lan]"));
    QCoreApplication::processEvents();
    // A restart listens on the same port, as the program would on its first free one.
    network.setPort(LanSyncServer::instance().port());
    sayUrl();
    say(QStringLiteral("folder=") + taskAttachmentFolder());

    const auto input = readStdinLines(app, [&](const QString& line) { command(line); });
    const int code = QCoreApplication::exec();
    if (TaskController* controller = Locator::tryFind<TaskController>()) {
        controller->onClose();
        TaskBoxWrites::flush(std::chrono::milliseconds(stateWaitMs()));
    }
    LanNetwork::install(nullptr);
    LanSyncServer::instance().resetForTests();
    for (const QString& name : DatabaseHelper::boxNames()) {
        if (auto box = quarnStore.getBoxWithoutCheckInternal(name.toStdString())) {
            box->close();
        }
    }
    Locator::reset();
    return code;
}

MIRAVET_HELPER_MAIN("lan_test_host", lanTestHostMain);
