#pragma once

#include "recorded_request.h"
#include "scripted_reply.h"
#include "test_certificates.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>

#include <deque>
#include <utility>
#include <functional>
#include <memory>

class QSslServer;
class QTcpServer;
class QTcpSocket;

// A scripted HTTP and HTTPS server on 127.0.0.1 for tests of the university clients. Replies
// are queued per host, method and path and served in order; a request with nothing queued gets
// the fallback handler's reply or a 404. Every request is logged with its headers.
//
// The logical host names given to the constructor are served here: after mapHostsIntoClients()
// every HttpClient sends requests for those names to this server, keeping the name in the Host
// header and in the certificate check, which trusts the authority made for this server.
class TestServer : public QObject {
    Q_OBJECT
public:
    explicit TestServer(QStringList hosts, QObject* parent = nullptr);
    ~TestServer() override;

    // Listens on free ports of 127.0.0.1; false when either server cannot listen.
    bool start();
    quint16 httpPort() const;
    quint16 httpsPort() const;

    // Points the HTTP clients at this server and makes them trust its authority. Undone when
    // the server is destroyed.
    void mapHostsIntoClients();
    // The system's trusted authorities plus this server's.
    QSslConfiguration clientSslConfiguration() const;
    const TestCertificates& certificates() const { return m_certificates; }

    // Queues a reply for requests to host (logical name), method and path (without the query).
    void enqueue(const QString& host, const QByteArray& method, const QString& path, ScriptedReply reply);
    using Fallback = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;
    void setFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    // The fallback now installed, so a second fake site can hand other hosts on to it.
    const Fallback& fallback() const { return m_fallback; }
    int pendingReplies() const;
    // Sees every reply, chosen from the queue or the fallback, before it goes out, and may change
    // it (a reply that depends on what the request carries).
    using ReplyFilter = std::function<void(const RecordedRequest&, ScriptedReply&)>;
    void setReplyFilter(ReplyFilter filter) { m_replyFilter = std::move(filter); }

    // Sends the held replies (ScriptedReply::held) waiting so far, in the order they were asked for.
    void releaseHeldReplies();
    // Connections that were sent a reply and then closed: the client had its reply and let the
    // connection go, as a client does once it is done with the exchange.
    int connectionsClosedAfterReply() const { return m_closedAfterReply; }
    // Connections still open: none once every client is done with its exchanges (answered,
    // given up on, or dropped with its client).
    int openConnections() const { return int(m_connections.size()); }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    // The request log as text, one request per block, for failure messages.
    QString logText() const;

private:
    struct Connection;

    void accept(QTcpSocket* socket, const QString& scheme);
    void process(const std::shared_ptr<Connection>& connection);
    void respond(const std::shared_ptr<Connection>& connection, const RecordedRequest& request);
    void send(const std::shared_ptr<Connection>& connection, const ScriptedReply& reply);

    QStringList m_hosts;
    TestCertificates m_certificates;
    QTcpServer* m_http = nullptr;
    QSslServer* m_https = nullptr;
    bool m_mapped = false;
    QHash<QString, std::deque<ScriptedReply>> m_queues;
    Fallback m_fallback;
    ReplyFilter m_replyFilter;
    QList<RecordedRequest> m_requests;
    QList<std::shared_ptr<Connection>> m_connections;
    QList<std::pair<std::weak_ptr<Connection>, ScriptedReply>> m_held;
    int m_closedAfterReply = 0;
    QElapsedTimer m_clock;
};
