#pragma once

#include "../common/test_time_scale.h"
#include "turn_events.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A plain TCP relay on 127.0.0.1 in front of a test server, one per device, that sees each
// request line and can hold a request (the device's run waits in it) or cut the connection
// instead of passing it on. It runs on the test's event loop: a test waiting for a device keeps
// that loop turning.
//
// It can lose a reply: the request reaches the server and is done there, and the connection
// closes before the answer comes back.
//
// It can also stand for a server that stores otherwise than asked: the next PUT of a path kept
// to its first bytes (the server answers as for a whole file, its tag naming what it stored), and
// the names of the files PUT into "Miravet/files" changed (composed, decomposed, lower-case)
// before they reach the server.
//
// With stripTags set it stands for a server that gives no entity tags at all: every request goes
// on as HTTP/1.0 with "Connection: close" (so no reply comes chunked or kept open), and each
// reply is read whole and passed back without its ETag header and without the getetag elements
// of its listing (a reply cut short excepted: it goes on as it came).
class HoldingProxy {
public:
    explicit HoldingProxy(quint16 upstreamPort, bool stripTags = false) : m_upstreamPort(upstreamPort), m_stripTags(stripTags)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                accept(client);
            }
        });
        m_clock.start();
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

    // The next request whose line starts with "METHOD /dav/PATH " waits until release(). A hold
    // that a refusal armed stays until it has caught its request.
    void holdNext(const QString& method, const QString& path)
    {
        if (!m_armedByRefusal) {
            m_holdPrefix = prefixOf(method, path);
        }
    }
    // The same for a request of the rerun that follows a refusal, beside any hold set with
    // holdNext: it is armed once a reply with status 412 has gone back through this relay.
    void holdAfterRefusal(const QString& method, const QString& path) { m_armOnRefusal = prefixOf(method, path); }
    // Drops the hold set with holdNext that has not caught a request yet (one a refusal armed
    // stays).
    void clearHold()
    {
        if (!m_armedByRefusal) {
            m_holdPrefix.clear();
        }
    }
    // Drops every hold that has not caught a request yet, and the one waiting for a refusal.
    void clearAllHolds()
    {
        m_holdPrefix.clear();
        m_armedByRefusal = false;
        m_armOnRefusal.clear();
    }
    bool armedForRefusal() const { return !m_armOnRefusal.isEmpty(); }
    // How many requests a hold armed by a refusal has caught, and how many refusals came.
    int refusalHolds() const { return m_refusalHolds; }
    int refusals() const { return m_refusals; }
    bool holding() const { return m_held != nullptr; }
    // Whether a request is held now; waits up to `ms` for one.
    bool waitHeld(int ms = stateWaitMs())
    {
        QDeadlineTimer deadline(ms);
        while (!m_held && !deadline.hasExpired()) {
            turnEvents(5);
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
    // Drops the held request unanswered: its connection closes and nothing of it reaches the
    // server.
    void dropHeld()
    {
        if (Connection* c = m_held) {
            m_held = nullptr;
            if (c->client) {
                c->client->abort();
            }
        }
    }
    // The next PUT of `path` reaches the server with only the first `keep` bytes of its body.
    void storeNextPutShort(const QString& path, qsizetype keep) { m_shortPut = {prefixOf(QStringLiteral("PUT"), path), keep}; }
    bool shortPutArmed() const { return !m_shortPut.first.isEmpty(); }
    void clearShortPut() { m_shortPut = {}; }
    // How many PUTs were stored short.
    int shortPuts() const { return m_shortPuts; }
    // Every PUT into "Miravet/files" stores its file under the name `rename` gives (for the name
    // as the client asked, percent-decoded).
    void storeNamesAs(std::function<QString(const QString&)> rename) { m_rename = std::move(rename); }
    // The next `count` requests whose lines start with "METHOD /dav/PATH" (PATH may be the start
    // of a path) reach the server, but their replies never come back: the connection closes as
    // the server answers, as when the line drops after the server did what was asked. (The
    // network layer sends a request whose connection closed so once more.)
    void loseReplyOfNext(const QString& method, const QString& path, int count = 1)
    {
        m_loseReply = (method + QStringLiteral(" /dav/") + path).toUtf8();
        m_loseReplies = count;
    }
    // How many replies were lost so.
    int lostReplies() const { return m_lostReplies; }
    // The next GET of `path` is answered here with `bytes` (200, their length, no entity tag) and
    // never reaches the server: a server that still serves the version of a file it had open for
    // a moment after the file was replaced where it lies, while its listing already names the new
    // one (lighttpd does, within the second).
    void serveNextGetAs(const QString& path, QByteArray bytes) { m_earlierGet = {prefixOf(QStringLiteral("GET"), path), std::move(bytes)}; }
    bool earlierGetArmed() const { return !m_earlierGet.first.isEmpty(); }
    // Decides for every request line whether its connection is dropped unanswered.
    void setCut(std::function<bool(const QByteArray& requestLine)> cut) { m_cut = std::move(cut); }
    // Request lines seen so far ("PUT /dav/Miravet/bundle.json HTTP/1.1").
    const QList<QByteArray>& seen() const { return m_seen; }
    // When (on this relay's own clock, in ms) the last PUT was passed on, or -1.
    qint64 lastPutAt() const { return m_lastPutAt; }
    qint64 now() const { return m_clock.elapsed(); }

private:
    struct Connection {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray head;
        QByteArray reply;
        bool decided = false;
        bool statusSeen = false;
        // A PUT to be stored short: its whole request is read first (keep >= 0).
        qsizetype keep = -1;
        bool forwarded = false;
        // The server's reply is not passed back.
        bool loseReply = false;
    };

    static QByteArray prefixOf(const QString& method, const QString& path)
    {
        return (method + QStringLiteral(" /dav/") + path + QLatin1Char(' ')).toUtf8();
    }

    void accept(QTcpSocket* client)
    {
        auto owned = std::make_unique<Connection>();
        Connection* c = owned.get();
        c->client = client;
        m_connections.push_back(std::move(owned));
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, c] {
            const QByteArray bytes = c->client->readAll();
            if (c->decided && c->keep >= 0) {
                if (!c->forwarded) {
                    c->head += bytes;
                    forwardShortened(c);
                }
                return;
            }
            if (c->decided) {
                if (c->upstream && c->upstream->state() == QAbstractSocket::ConnectedState) {
                    c->upstream->write(bytes);
                } else {
                    c->head += bytes;
                }
                return;
            }
            c->head += bytes;
            // The whole head when it is to be rewritten, else the request line.
            const qsizetype end = c->head.indexOf(m_stripTags ? "\r\n\r\n" : "\r\n");
            if (end < 0) {
                return;
            }
            c->decided = true;
            const QByteArray line = c->head.left(c->head.indexOf("\r\n"));
            m_seen.append(line);
            if (m_cut && m_cut(line)) {
                c->client->abort();
                return;
            }
            if (!m_earlierGet.first.isEmpty() && line.startsWith(m_earlierGet.first)) {
                const QByteArray body = std::exchange(m_earlierGet, {}).second;
                c->client->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                c->client->disconnectFromHost();
                return;
            }
            if (m_loseReplies > 0 && line.startsWith(m_loseReply)) {
                --m_loseReplies;
                c->loseReply = true;
            }
            if (m_rename && line.startsWith("PUT /dav/Miravet/files/")) {
                c->head = renamed(line) + c->head.mid(line.size());
            }
            if (!m_shortPut.first.isEmpty() && line.startsWith(m_shortPut.first)) {
                c->keep = m_shortPut.second;
                m_shortPut = {};
                ++m_shortPuts;
                forwardShortened(c);
                return;
            }
            if (m_stripTags) {
                c->head = asClosingRequest(c->head);
            }
            if (!m_holdPrefix.isEmpty() && line.startsWith(m_holdPrefix)) {
                m_holdPrefix.clear();
                m_held = c;
                m_refusalHolds += m_armedByRefusal ? 1 : 0;
                m_armedByRefusal = false;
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
        if (c->head.startsWith("PUT ")) {
            m_lastPutAt = m_clock.elapsed();
        }
        auto* upstream = new QTcpSocket(c->client);
        c->upstream = upstream;
        QObject::connect(upstream, &QTcpSocket::connected, upstream, [c] {
            c->upstream->write(c->head);
            c->head.clear();
        });
        QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [this, c] {
            const QByteArray bytes = c->upstream->readAll();
            if (c->loseReply) {
                if (c->client && c->client->state() != QAbstractSocket::UnconnectedState) {
                    ++m_lostReplies;
                    c->client->abort();
                }
                return;
            }
            noteStatus(c, bytes);
            if (m_stripTags) {
                c->reply += bytes;
            } else if (c->client) {
                c->client->write(bytes);
            }
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, upstream, [this, c] {
            const QByteArray rest = c->upstream->readAll();
            noteStatus(c, rest);
            if (!c->client) {
                return;
            }
            if (c->loseReply) {
                if (c->client->state() != QAbstractSocket::UnconnectedState) {
                    ++m_lostReplies;
                    c->client->abort();
                }
                return;
            }
            c->client->write(m_stripTags ? withoutTags(c->reply + rest) : rest);
            c->client->disconnectFromHost();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    // Once the whole request of a PUT to be stored short has come: passed on with its body cut
    // to `keep` bytes and its length to match.
    void forwardShortened(Connection* c)
    {
        const qsizetype end = c->head.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        static const QRegularExpression lengthLine(QStringLiteral("\r\ncontent-length:\\s*([0-9]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch declared = lengthLine.match(QString::fromLatin1(c->head.left(end + 2)));
        const qsizetype length = declared.hasMatch() ? declared.captured(1).toLongLong() : 0;
        if (c->head.size() - end - 4 < length) {
            return;
        }
        const QByteArray body = c->head.mid(end + 4, std::min(c->keep, length));
        QByteArray head;
        for (const QByteArray& raw : c->head.left(end).split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.toLower().startsWith("content-length:")) {
                head += line + "\r\n";
            }
        }
        c->head = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (m_stripTags) {
            c->head = asClosingRequest(c->head);
        }
        c->forwarded = true;
        forward(c);
    }

    // The request line with the file's name as the server will store it.
    QByteArray renamed(const QByteArray& line) const
    {
        const QByteArray prefix = "PUT /dav/Miravet/files/";
        const qsizetype space = line.indexOf(' ', prefix.size());
        const QString name = QUrl::fromPercentEncoding(line.mid(prefix.size(), space - prefix.size()));
        return prefix + QUrl::toPercentEncoding(m_rename(name)) + line.mid(space);
    }

    // A refusal arms the hold that waits for one.
    void noteStatus(Connection* c, const QByteArray& bytes)
    {
        if (c->statusSeen || bytes.isEmpty()) {
            return;
        }
        c->statusSeen = true;
        const bool refused = bytes.startsWith("HTTP/1.") && bytes.mid(9, 3) == "412";
        m_refusals += refused ? 1 : 0;
        if (!m_armOnRefusal.isEmpty() && refused) {
            m_holdPrefix = m_armOnRefusal;
            m_armOnRefusal.clear();
            m_armedByRefusal = true;
        }
    }

    // The request head as HTTP/1.0 with "Connection: close", the body (if any has come) after it.
    static QByteArray asClosingRequest(const QByteArray& head)
    {
        const qsizetype end = head.indexOf("\r\n\r\n");
        QList<QByteArray> lines = head.left(end).split('\n');
        QByteArray out;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i].trimmed();
            if (i == 0) {
                line.replace(" HTTP/1.1", " HTTP/1.0");
            } else if (line.toLower().startsWith("connection:") || line.toLower().startsWith("keep-alive:")) {
                continue;
            }
            out += line + "\r\n";
        }
        return out + "Connection: close\r\n\r\n" + head.mid(end + 4);
    }

    // A whole reply without entity tags: no ETag header, no getetag element in its body. A reply
    // the server cut short (a body shorter than its Content-Length) goes on as it came, so the
    // client sees the cut as it would from the server itself.
    static QByteArray withoutTags(const QByteArray& reply)
    {
        const qsizetype end = reply.indexOf("\r\n\r\n");
        if (end < 0) {
            return reply;
        }
        QByteArray body = reply.mid(end + 4);
        static const QRegularExpression length(QStringLiteral("\r\ncontent-length:\\s*([0-9]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch declared = length.match(QString::fromLatin1(reply.left(end + 2)));
        if (declared.hasMatch() && declared.captured(1).toLongLong() > body.size()) {
            return reply;
        }
        static const QRegularExpression element(
            QStringLiteral("<([A-Za-z0-9_]+:)?getetag(\\s[^>]*)?(/>|>.*?</([A-Za-z0-9_]+:)?getetag\\s*>)"),
            QRegularExpression::DotMatchesEverythingOption);
        if (body.contains("getetag")) {
            // Only a listing holds them; files pass byte for byte.
            body = QString::fromUtf8(body).remove(element).toUtf8();
        }
        QByteArray head;
        for (const QByteArray& raw : reply.left(end).split('\n')) {
            const QByteArray line = raw.trimmed();
            const QByteArray lower = line.toLower();
            if (lower.startsWith("etag:")) {
                continue;
            }
            if (lower.startsWith("content-length:")) {
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                continue;
            }
            head += line + "\r\n";
        }
        return head + "\r\n" + body;
    }

    quint16 m_upstreamPort;
    bool m_stripTags;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QByteArray m_holdPrefix;
    QByteArray m_armOnRefusal;
    bool m_armedByRefusal = false;
    int m_refusalHolds = 0;
    int m_refusals = 0;
    Connection* m_held = nullptr;
    std::pair<QByteArray, qsizetype> m_shortPut;
    std::pair<QByteArray, QByteArray> m_earlierGet;
    int m_shortPuts = 0;
    std::function<QString(const QString&)> m_rename;
    QByteArray m_loseReply;
    int m_loseReplies = 0;
    int m_lostReplies = 0;
    std::function<bool(const QByteArray&)> m_cut;
    QList<QByteArray> m_seen;
    QElapsedTimer m_clock;
    qint64 m_lastPutAt = -1;
};
