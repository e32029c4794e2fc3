#pragma once

#include "common/test_support.h"
#include "common/test_time_scale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// A plain TCP relay on 127.0.0.1 in front of a LAN peer: it sees each request line and can hold
// one request (the client's push or pull waits in it) until released, cut one (the connection
// drops without an answer), or stop answering altogether (the peer gone) and come back on the
// same port. It runs on the test's event loop, so a test that waits for the client keeps it
// turning.
class LanRelay {
public:
    explicit LanRelay(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                accept(client);
            }
        });
    }
    ~LanRelay()
    {
        for (const auto& c : m_connections) {
            if (c->client) {
                c->client->abort();
            }
        }
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // The next request whose line starts with "METHOD PATH" waits until release().
    void holdNext(const QByteArray& method, const QByteArray& path) { m_holdPrefix = method + ' ' + path; }
    // Every request whose line starts with "METHOD PATH" loses its connection unanswered (the
    // client's HTTP stack tries a cut request again by itself), until stopCutting(); each call
    // adds one more kind of request to cut.
    void cut(const QByteArray& method, const QByteArray& path) { m_cutPrefixes.append(method + ' ' + path); }
    void stopCutting() { m_cutPrefixes.clear(); }
    // Nothing listens on the relay's port, and every open connection drops.
    void stop()
    {
        m_port = m_server.serverPort();
        m_server.close();
        for (const auto& c : m_connections) {
            if (c->client) {
                c->client->abort();
            }
        }
    }
    // Listens on its port again.
    bool start() { return m_server.listen(QHostAddress::LocalHost, m_port); }
    bool waitHeld(int ms = stateWaitMs())
    {
        QDeadlineTimer deadline(ms);
        while (!m_held && !deadline.hasExpired()) {
            handleEventsOrWait(std::chrono::milliseconds(10));
        }
        return m_held != nullptr;
    }
    void release()
    {
        if (Connection* c = std::exchange(m_held, nullptr)) {
            forward(c);
        }
    }
    // Requests seen whose line starts with "METHOD PATH".
    int seen(const QByteArray& method, const QByteArray& path) const
    {
        const QByteArray prefix = method + ' ' + path;
        return static_cast<int>(std::count_if(m_lines.cbegin(), m_lines.cend(), [&](const QByteArray& l) { return l.startsWith(prefix); }));
    }

private:
    struct Connection {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray pending;
        bool decided = false;
    };

    void accept(QTcpSocket* client)
    {
        m_connections.push_back(std::make_unique<Connection>());
        Connection* c = m_connections.back().get();
        c->client = client;
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, c] {
            c->pending += c->client->readAll();
            if (!c->decided) {
                const qsizetype end = c->pending.indexOf("\r\n");
                if (end < 0) {
                    return;
                }
                c->decided = true;
                const QByteArray line = c->pending.left(end);
                m_lines.append(line);
                if (std::any_of(m_cutPrefixes.cbegin(), m_cutPrefixes.cend(), [&line](const QByteArray& p) { return line.startsWith(p); })) {
                    c->client->abort();
                    return;
                }
                if (!m_holdPrefix.isEmpty() && line.startsWith(m_holdPrefix)) {
                    m_holdPrefix.clear();
                    m_held = c;
                    return;
                }
                forward(c);
                return;
            }
            if (c->upstream && c->upstream->state() == QAbstractSocket::ConnectedState) {
                c->upstream->write(std::exchange(c->pending, {}));
            }
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [c] {
            if (c->upstream) {
                c->upstream->disconnectFromHost();
            }
        });
    }

    void forward(Connection* c)
    {
        if (!c->client) {
            return;
        }
        auto* upstream = new QTcpSocket(c->client);
        c->upstream = upstream;
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [c] { c->upstream->write(std::exchange(c->pending, {})); });
        QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [c] {
            if (c->client) {
                c->client->write(c->upstream->readAll());
            }
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, upstream, [c] {
            if (c->client) {
                c->client->write(c->upstream->readAll());
                c->client->disconnectFromHost();
            }
        });
        // Nothing listens behind the relay: the caller's connection drops.
        QObject::connect(upstream, &QTcpSocket::errorOccurred, upstream, [c] {
            if (c->client && c->upstream && c->upstream->state() != QAbstractSocket::ConnectedState) {
                c->client->abort();
            }
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    quint16 m_upstreamPort;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QByteArray m_holdPrefix;
    QList<QByteArray> m_cutPrefixes;
    quint16 m_port = 0;
    Connection* m_held = nullptr;
    QList<QByteArray> m_lines;
};
