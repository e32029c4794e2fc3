/*
 * Runs a small scripted HTTP and HTTPS server on local ports within the test's event loop. Bytes
 * from a socket collect in its Connection, process() cuts complete requests from them and records
 * each one, respond() chooses a reply, and send() writes it or misbehaves as the reply asks. A
 * connection's busy flag stops parsing while a reply is outstanding, which keeps answers in
 * request order. Call start() before mapHostsIntoClients(), since the ports are unknown until
 * then.
 */
#include "test_server.h"

#include "http/http_client.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

// State of one accepted socket. m_connections keeps it alive, while signal handlers, timers and
// held replies refer to it weakly, so a closed connection simply drops out of them.
struct TestServer::Connection {
    QPointer<QTcpSocket> socket;
    QString scheme;
    QByteArray buffer;
    // A reply is being held back (delayed, stalled or held for the test): later bytes wait.
    bool busy = false;
    // Whether a reply has been written to it.
    bool answered = false;
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Host and method ignore case but the path does not, and the query takes no part: "API.test",
// "get" and "/a" give "api.test GET /a".
QString queueKey(const QString& host, const QByteArray& method, const QString& path)
{
    return host.toLower() + QLatin1Char(' ') + QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

} // namespace

TestServer::TestServer(QStringList hosts, QObject* parent)
    : QObject(parent), m_hosts(std::move(hosts)), m_certificates(TestCertificates::create(m_hosts))
{
}

TestServer::~TestServer()
{
    // Only a server that mapped its hosts undoes the process-wide client settings.
    if (m_mapped) {
        HttpClient::clearHostMap();
        HttpClient::setDefaultSslConfiguration(std::nullopt);
    }
    const auto connections = m_connections;
    for (const auto& connection : connections) {
        if (connection->socket) {
            // abort() would emit disconnected, and that handler edits m_connections, so the
            // handlers are detached first.
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

bool TestServer::start()
{
    m_clock.start();
    m_http = new QTcpServer(this);
    m_https = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_certificates.server);
    config.setPrivateKey(m_certificates.serverKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // the server does not ask clients for certificates
    m_https->setSslConfiguration(config);

    // This signal comes once a socket is in the pending queue, which for TLS is after the
    // handshake. Several may be waiting, hence the loop.
    connect(m_http, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_http->hasPendingConnections())
            accept(m_http->nextPendingConnection(), QStringLiteral("http"));
    });
    connect(m_https, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (m_https->hasPendingConnections())
            accept(m_https->nextPendingConnection(), QStringLiteral("https"));
    });
    // Port 0 lets the system pick free ports, so servers running at the same time do not collide.
    return m_http->listen(QHostAddress::LocalHost, 0) && m_https->listen(QHostAddress::LocalHost, 0);
}

quint16 TestServer::httpPort() const
{
    return m_http ? m_http->serverPort() : 0;
}

quint16 TestServer::httpsPort() const
{
    return m_https ? m_https->serverPort() : 0;
}

QSslConfiguration TestServer::clientSslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The test authority is added to the default ones rather than replacing them.
    config.addCaCertificate(m_certificates.authority);
    return config;
}

void TestServer::mapHostsIntoClients()
{
    // The ports are copied into the map at this moment; before start() both would be 0.
    for (const QString& host : m_hosts)
        HttpClient::mapHost(host, {QStringLiteral("127.0.0.1"), httpPort(), httpsPort()});
    HttpClient::setDefaultSslConfiguration(clientSslConfiguration());
    m_mapped = true;
}

void TestServer::enqueue(const QString& host, const QByteArray& method, const QString& path, ScriptedReply reply)
{
    m_queues[queueKey(host, method, path)].push_back(std::move(reply));
}

int TestServer::pendingReplies() const
{
    // Counts queued replies only. A held or delayed reply has already left its queue, and empty
    // queues left by respond() add nothing.
    int count = 0;
    for (const auto& queue : m_queues)
        count += static_cast<int>(queue.size());
    return count;
}

QString TestServer::logText() const
{
    QString out;
    for (const RecordedRequest& r : m_requests) {
        out += r.scheme + QStringLiteral("://") + r.host + QLatin1Char(' ') + QString::fromLatin1(r.method) +
               QLatin1Char(' ') + r.path + (r.query.isEmpty() ? QString() : QLatin1Char('?') + r.query) + QLatin1Char('\n');
        for (const auto& [name, value] : r.headers)
            out += QStringLiteral("  ") + QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(value) + QLatin1Char('\n');
    }
    return out;
}

void TestServer::accept(QTcpSocket* socket, const QString& scheme)
{
    if (!socket)
        return;
    socket->setParent(this);
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connection->scheme = scheme;
    m_connections.append(connection);
    // A weak reference keeps the socket's handlers from prolonging the record's life once it
    // leaves m_connections.
    std::weak_ptr<Connection> weak = connection;
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
        if (auto c = weak.lock()) {
            c->buffer += c->socket->readAll();
            process(c);
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
        if (auto c = weak.lock()) {
            // A connection closed before any reply, or by closeWithoutReply, is not counted.
            if (c->answered)
                ++m_closedAfterReply;
            m_connections.removeAll(c);
            // The socket is still emitting its signal here, so deletion waits for the event loop.
            if (c->socket)
                c->socket->deleteLater();
        }
    });
    // Bytes that arrived before readyRead was connected raise no further signal of their own, so
    // they are taken now.
    if (socket->bytesAvailable() > 0) {
        connection->buffer += socket->readAll();
        process(connection);
    }
}

void TestServer::process(const std::shared_ptr<Connection>& connection)
{
    // One read may hold several requests, so parsing repeats until the buffer lacks a whole one or
    // a reply makes the connection busy.
    while (!connection->busy && connection->socket) {
        const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
        // An incomplete request stays in the buffer untouched and is parsed again from its start
        // when more bytes come.
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.scheme = connection->scheme;
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at '\n' leaves a '\r' on each line, which trimming removes.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            if (name.compare("host", Qt::CaseInsensitive) == 0) {
                QString host = QString::fromLatin1(value);
                // "a.test:8443" becomes "a.test" and "[::1]:80" becomes "[::1]"; a bare "[::1]"
                // ends in a bracket and is kept whole, since its last colon belongs to the
                // address.
                const qsizetype portColon = host.lastIndexOf(QLatin1Char(':'));
                if (portColon > 0 && !host.endsWith(QLatin1Char(']')))
                    host.truncate(portColon);
                request.host = host;
            }
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a Content-Length
        // of 20, the request takes 124 bytes; without that header the body counts as empty.
        const qsizetype total = headEnd + 4 + contentLength;
        if (connection->buffer.size() < total)
            return;
        request.body = connection->buffer.mid(headEnd + 4, contentLength);
        connection->buffer.remove(0, total);
        request.receivedAtMs = m_clock.elapsed();
        // Recorded before a reply is chosen, so the log also holds requests that are never
        // answered.
        m_requests.append(request);
        respond(connection, request);
    }
}

void TestServer::respond(const std::shared_ptr<Connection>& connection, const RecordedRequest& request)
{
    // Queued replies are used up in order, one per request; then the fallback is asked, and 404 is
    // the last resort.
    auto& queue = m_queues[queueKey(request.host, request.method, request.path)];
    std::optional<ScriptedReply> reply;
    if (!queue.empty()) {
        reply = queue.front();
        queue.pop_front();
    } else if (m_fallback) {
        reply = m_fallback(request);
    }
    if (!reply)
        reply = ScriptedReply::text("no scripted reply", "text/plain; charset=utf-8", 404);
    // The filter sees every reply, the 404 included, before holding and delay are looked at, so it
    // can change those too.
    if (m_replyFilter)
        m_replyFilter(request, *reply);

    if (reply->held) {
        connection->busy = true;
        // Holding wins over a delay: once released, the reply goes out at once and its delay is
        // not applied.
        m_held.append({connection, *reply});
        return;
    }
    if (reply->delay.count() > 0) {
        connection->busy = true;
        std::weak_ptr<Connection> weak = connection;
        QTimer::singleShot(reply->delay, this, [this, weak, r = *reply] {
            if (auto c = weak.lock()) {
                // Cleared before send(), because a stalling, closing or endless reply sets it
                // again and must stay busy. process() then takes up requests buffered meanwhile.
                c->busy = false;
                send(c, r);
                process(c);
            }
        });
        return;
    }
    send(connection, *reply);
}

void TestServer::releaseHeldReplies()
{
    // The list is emptied first because process() may hold further replies; those go into the
    // fresh list and wait for the next release.
    const auto held = std::exchange(m_held, {});
    for (const auto& [weak, reply] : held) {
        if (auto c = weak.lock()) {
            c->busy = false;
            send(c, reply);
            process(c);
        }
    }
}

void TestServer::send(const std::shared_ptr<Connection>& connection, const ScriptedReply& reply)
{
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    connection->answered = !reply.closeWithoutReply;
    if (reply.closeWithoutReply) {
        // Keeps process() from answering further buffered requests while the socket closes.
        connection->busy = true;
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
        // A Content-Length given by the script is kept as it is, even when it disagrees with the
        // body.
        hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
    }
    if (reply.streamWithoutEnd) {
        // Chunks of 64 KiB, written while less than half a megabyte waits in the socket, so
        // the server holds little however long the client keeps reading.
        connection->busy = true;
        head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        // Chunk sizes are hexadecimal, so 65536 bytes are announced as "10000". An empty body is
        // skipped because a chunk of size 0 would end the stream.
        if (!reply.body.isEmpty())
            head += QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n";
        socket->write(head);
        const QByteArray piece(64 * 1024, 'x');
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        auto* tls = qobject_cast<QSslSocket*>(socket);
        auto feed = [socket, tls, chunk] {
            // Under TLS, data waits in two places, as plain bytes and as encrypted ones, so both
            // count towards the limit and both signals below resume the feeding.
            const auto waiting = [&] { return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); };
            while (socket->state() == QAbstractSocket::ConnectedState && waiting() < 512 * 1024)
                socket->write(chunk);
        };
        // The socket is also the context object, so the feeding ends with it and does not depend
        // on the Connection.
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        if (tls)
            connect(tls, &QSslSocket::encryptedBytesWritten, socket, feed);
        feed();
        return;
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    if (reply.stallAfterBodyBytes) {
        // Never cleared afterwards, so this connection answers nothing more. A 10-byte body
        // stalled after 4 still announces 10, leaving the client waiting for 6.
        connection->busy = true;
        socket->write(head + reply.body.left(*reply.stallAfterBodyBytes));
        return;
    }
    socket->write(head + reply.body);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_test_server.cpp"
