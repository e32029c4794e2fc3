#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

// A plain TCP relay on 127.0.0.1 in front of a test server, one per device, that sees each
// request line and can hold a request (the device's run waits in it) or cut the connection
// instead of passing it on. It runs on the test's event loop: a test waiting for a device keeps
// that loop turning.
class HoldingProxy {
public:
    explicit HoldingProxy(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                accept(client);
            }
        });
    }
    ~HoldingProxy()
    {
        for (const auto& c : m_connections) {
            if (c->client) {
                c->client->abort();
            }
            if (c->upstream) {
                c->upstream->abort();
            }
        }
    }

    QString baseUrl(const QString& folder = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_server.serverPort()) + folder;
    }

    // The next request whose line starts with "METHOD /dav/PATH " waits until release().
    void holdNext(const QString& method, const QString& path)
    {
        m_holdPrefix = (method + QStringLiteral(" /dav/") + path + QLatin1Char(' ')).toUtf8();
    }
    void clearHold() { m_holdPrefix.clear(); }
    bool holding() const { return m_held != nullptr; }
    // Whether a request is held now; waits up to `ms` for one.
    bool waitHeld(int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!m_held && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        return m_held != nullptr;
    }
    // Passes the held request on.
    void release()
    {
        if (Connection* c = m_held) {
            m_held = nullptr;
            forward(c);
        }
    }
    // Decides for every request line whether its connection is dropped unanswered.
    void setCut(std::function<bool(const QByteArray& requestLine)> cut) { m_cut = std::move(cut); }
    // Request lines seen so far ("PUT /dav/Miravet/bundle.json HTTP/1.1").
    const QList<QByteArray>& seen() const { return m_seen; }

private:
    struct Connection {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray head;
        bool decided = false;
    };

    void accept(QTcpSocket* client)
    {
        auto owned = std::make_unique<Connection>();
        Connection* c = owned.get();
        c->client = client;
        m_connections.push_back(std::move(owned));
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, c] {
            const QByteArray bytes = c->client->readAll();
            if (c->decided) {
                if (c->upstream && c->upstream->state() == QAbstractSocket::ConnectedState) {
                    c->upstream->write(bytes);
                } else {
                    c->head += bytes;
                }
                return;
            }
            c->head += bytes;
            const qsizetype end = c->head.indexOf("\r\n");
            if (end < 0) {
                return;
            }
            c->decided = true;
            const QByteArray line = c->head.left(end);
            m_seen.append(line);
            if (m_cut && m_cut(line)) {
                c->client->abort();
                return;
            }
            if (!m_holdPrefix.isEmpty() && line.startsWith(m_holdPrefix)) {
                m_holdPrefix.clear();
                m_held = c;
                return;
            }
            forward(c);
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
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [c] {
            c->upstream->write(c->head);
            c->head.clear();
        });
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
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    quint16 m_upstreamPort;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QByteArray m_holdPrefix;
    Connection* m_held = nullptr;
    std::function<bool(const QByteArray&)> m_cut;
    QList<QByteArray> m_seen;
};
