#pragma once

#include "common/data_folder.h"
#include "common/qt_print.h"
#include "common/test_support.h"
#include "database/db_test_env.h"
#include "mod/sync/lan_network.h"
#include "mod/sync/lan_sync_client.h"
#include "mod/sync/lan_sync_server.h"
#include "model/shared_values.h"
#include "run_sync.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

// The server listens on 127.0.0.1 on the given ports (a free one by default) and reports that
// address as the one found.
class LoopbackNetwork final : public LanNetwork {
public:
    explicit LoopbackNetwork(QList<quint16> ports = {0}) : m_ports(std::move(ports)) {}
    std::optional<QString> lanAddress(Families) const override { return QStringLiteral("127.0.0.1"); }
    QHostAddress listenAddress() const override { return QHostAddress(QHostAddress::LocalHost); }
    QList<quint16> ports() const override { return m_ports; }

private:
    QList<quint16> m_ports;
};

// One installation of the program: its own home (and so its own Documents folder with
// "task_attachments"), store, secure store and live task list, registered as "db" and
// "taskList" while it lives.
class LanProfile {
public:
    LanProfile()
    {
        run.start();
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
    }
    ~LanProfile()
    {
        Locator::remove<TaskList>(SharedTags::taskList);
        Locator::remove<DatabaseHelper>(SharedTags::db);
    }

    void setTasks(const QList<Task>& tasks)
    {
        list.assign(std::vector<Task>(tasks.cbegin(), tasks.cend()));
        runSync(run.db->setTaskList(tasks));
    }
    QString documents() const { return home.path() + QStringLiteral("/Documents"); }
    QString attachmentFolder() const { return dataFolderOfHome(home.path()) + QStringLiteral("/task_attachments"); }
    // Writes a file (folders made as needed) and gives its path.
    static QString writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }

    ScratchDir home;
    DbRun run;
    TaskList list;
};

// A reply read off the wire.
struct WireReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool closed = false;

    QByteArray header(const QByteArray& lowerName) const
    {
        for (const auto& h : headers) {
            if (h.first == lowerName) {
                return h.second;
            }
        }
        return {};
    }
    bool hasHeader(const QByteArray& lowerName) const
    {
        for (const auto& h : headers) {
            if (h.first == lowerName) {
                return true;
            }
        }
        return false;
    }
};

// Sends raw bytes to 127.0.0.1:port (or `to`) and reads until the server closes the connection.
inline WireReply sendRaw(quint16 port, const QByteArray& bytes, int waitMs = stateWaitMs(),
                         const QHostAddress& to = QHostAddress(QHostAddress::LocalHost))
{
    QTcpSocket socket;
    socket.connectToHost(to, port);
    QDeadlineTimer deadline(waitMs);
    while (socket.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        handleEventsOrWait(std::chrono::milliseconds(10));
    }
    socket.write(bytes);
    QByteArray all;
    while (!deadline.hasExpired()) {
        handleEventsOrWait(std::chrono::milliseconds(10));
        all += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            all += socket.readAll();
            break;
        }
    }
    WireReply reply;
    reply.closed = socket.state() == QAbstractSocket::UnconnectedState;
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0) {
        return reply;
    }
    const QList<QByteArray> lines = all.left(end).split('\n');
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        reply.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    reply.body = all.mid(end + 4);
    return reply;
}

inline QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& token = {},
                          const QByteArray& body = {}, const QByteArray& host = "127.0.0.1")
{
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!token.isEmpty()) {
        r += "X-Lan-Token: " + token + "\r\n";
    }
    if (!body.isEmpty() || method == "POST") {
        r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return r + "\r\n" + body;
}

// Sends one pairing code from `from` without waiting: `answered` gets the reply's status (0 when
// the server dropped the connection unanswered) once, when the connection ends. The socket is a
// child of `owner`, which must silence its children before its own members go.
template <class F>
void sendPairCode(QObject* owner, const QHostAddress& from, quint16 port, const QByteArray& code, F answered)
{
    auto* socket = new QTcpSocket(owner);
    socket->bind(from, 0);
    const QByteArray wire = request("POST", "/pair", {}, "{\"code\":\"" + code + "\"}");
    auto reply = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, wire] { socket->write(wire); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reply] { *reply += socket->readAll(); });
    const auto finish = [socket, reply, done, answered] {
        if (*done) {
            return;
        }
        *done = true;
        if (socket->isOpen()) {
            *reply += socket->readAll();
        }
        socket->deleteLater();
        answered(reply->startsWith("HTTP/1.1 ") ? reply->mid(9, 3).toInt() : 0);
    };
    QObject::connect(socket, &QTcpSocket::disconnected, socket, finish);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, finish);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}
