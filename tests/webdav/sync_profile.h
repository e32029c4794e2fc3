#pragma once

#include "common/data_folder.h"
#include "../common/test_time_scale.h"
#include "database/db_test_env.h"
#include "dav_server.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_sync_service.h"
#include "model/shared_values.h"
#include "run_sync.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <memory>

// One installation of the program for the sync tests: its own home (and so its own Documents
// folder with "task_attachments"), its own store and secure store, and its own live task list.
// Two profiles take turns in one process: activate() makes one the program's "db", "taskList"
// and WebDAV settings, as a restart of that installation would.
class SyncProfile {
public:
    SyncProfile() { run.start(); }
    ~SyncProfile() { deactivate(); }

    void activate()
    {
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
        WebDavSyncService::instance().resetForTests();
        WebDavConfig::resetForTests();
        runSync(WebDavConfig::load());
        s_active = this;
    }
    void deactivate()
    {
        if (s_active != this) {
            return;
        }
        WebDavSyncService::instance().resetForTests();
        Locator::remove<TaskList>(SharedTags::taskList);
        Locator::remove<DatabaseHelper>(SharedTags::db);
        WebDavConfig::resetForTests();
        s_active = nullptr;
    }

    // Saves the server's account and switches sync on (this profile must be active).
    void connect(const DavServer& server, const QString& user, const QString& password, bool fileSync = false)
    {
        runSync(WebDavConfig::save(server.baseUrl(), user, password, QString::fromUtf8("自建")));
        runSync(WebDavConfig::setEnabled(true));
        runSync(WebDavConfig::setFileSyncEnabled(fileSync));
    }

    std::optional<WebDavSyncResult> sync() { return runSync(WebDavSyncService::instance().syncNow()); }

    void setTasks(const QList<Task>& tasks)
    {
        list.assign(std::vector<Task>(tasks.cbegin(), tasks.cend()));
        runSync(run.db->setTaskList(tasks));
    }
    QStringList sortedUids() const
    {
        QStringList uids;
        for (const Task& t : list.items()) {
            uids.append(t.uid);
        }
        uids.sort();
        return uids;
    }
    QString attachmentFolder() const { return dataFolderOfHome(home.path()) + QStringLiteral("/task_attachments"); }
    // Writes a file into the attachment folder and gives its path.
    QString attachmentFile(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(attachmentFolder());
        const QString path = attachmentFolder() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

    ScratchDir home;
    DbRun run;
    TaskList list;

private:
    static inline SyncProfile* s_active = nullptr;
};

// The requests a server logged between two marks: a marker request is sent, and the log is read
// once the marker shows up in it (lighttpd may write its lines a moment late).
class AccessLogWindow {
public:
    explicit AccessLogWindow(const DavServer& server) : m_server(server) { m_start = settle(); }

    // The lines logged since the window opened (or since the last call), markers left out.
    QStringList take()
    {
        const qsizetype end = settle();
        const QStringList all = m_server.accessLog();
        QStringList out;
        for (qsizetype i = m_start; i < end && i < all.size(); ++i) {
            if (!all[i].contains(QStringLiteral("/__mark"))) {
                // Apache logs a folder with its final "/", lighttpd as it was asked.
                out.append(QString(all[i]).replace(QStringLiteral("/ "), QStringLiteral(" ")));
            }
        }
        m_start = end;
        return out;
    }
    // How many of the lines start with the method.
    static int count(const QStringList& lines, const QString& method)
    {
        int n = 0;
        for (const QString& l : lines) {
            n += l.startsWith(method + QLatin1Char(' ')) ? 1 : 0;
        }
        return n;
    }

private:
    qsizetype settle()
    {
        QString mark = QStringLiteral("/__mark") + QString::number(++s_marks) + QLatin1Char('-');
        if (m_server.kind() == DavServer::Kind::Lighttpd) {
            // lighttpd buffers its access log for a few seconds unless a line fills its buffer.
            mark += QString(9000, QLatin1Char('x'));
        }
        WebDavClient probe(m_server.baseUrl(), QStringLiteral("nobody"), QStringLiteral("x"));
        try {
            runSync(probe.get(mark.mid(1)));
        } catch (...) {
            // A refusal is logged all the same.
        }
        QDeadlineTimer deadline(stateWaitMs());
        while (!deadline.hasExpired()) {
            const QStringList all = m_server.accessLog();
            for (qsizetype i = all.size() - 1; i >= 0; --i) {
                if (all[i].contains(mark)) {
                    return i + 1;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
        return m_server.accessLog().size();
    }

    const DavServer& m_server;
    qsizetype m_start = 0;
    static inline int s_marks = 0;
};
