#pragma once

#include "http/http_request.h"
#include "http/http_response.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The HTTP client every university client owns one of. It never follows a redirect, keeps no
// cookies of its own (the clients send the cookies they name), bounds each phase of a request
// with the request's own time-out text, and lets at most a few requests per host be on the
// wire at once, so that a request waiting for a connection never runs down its time-out unsent.
//
// Failures of the transport are thrown as SocketException, HttpException, HandshakeException
// or TimeoutException; any HTTP status, 3xx and 4xx/5xx included, is a response.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // How long making the connection may take before it fails as a SocketException.
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void setUserAgent(const QByteArray& userAgent) { m_userAgent = userAgent; }
    void setMaxRequestsPerHost(int count) { m_maxPerHost = count < 1 ? 1 : count; }
    // The module name of this client's diagnostic lines (redirects it receives).
    void setLogModule(const QString& module) { m_logModule = module; }

    // Sends the request and completes when the response header has arrived.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Aborts everything on the wire; pending sends fail.
    void close();

    int requestsOnWire(const QString& hostKey) const;

    // Where a logical host name is served in tests: requests keep their address, host name and
    // certificate check, but connect to `address` on the port of their scheme.
    struct Endpoint {
        QString address;
        quint16 httpPort = 0;
        quint16 httpsPort = 0;
    };
    static void mapHost(const QString& host, const Endpoint& endpoint);
    static void clearHostMap();
    // The TLS configuration new clients start from (tests add their own authority to the
    // trusted ones). None restores the system configuration.
    static void setDefaultSslConfiguration(const std::optional<QSslConfiguration>& configuration);

private:
    struct HostSlots;
    struct SlotAwaiter;

    static void stopLiveClients();

    SlotAwaiter acquireSlot(const QString& key);
    void releaseSlot(const QString& key);

    QNetworkAccessManager* m_nam = nullptr;
    std::chrono::milliseconds m_connectTimeout{5000};
    QByteArray m_userAgent;
    QString m_logModule = QStringLiteral("HTTP");
    int m_maxPerHost = 6;
    // The TLS configuration of this client's https requests: the one set for new clients when it
    // was made, or none for the system's, which is taken on its first https request. Even a
    // default QSslConfiguration loads and initialises the TLS library, which a client that never
    // speaks https (or never sends anything) does not need.
    std::optional<QSslConfiguration> m_ssl;
    std::shared_ptr<QHash<QString, std::shared_ptr<HostSlots>>> m_slots;
};

// The client a multi-step exchange holds weakly: a client closed and gone between two steps ends
// the exchange as a connection failure instead of being used after it is gone.
HttpClient& liveClient(const QPointer<HttpClient>& client);
