#include "http/http_client.h"

#include "http/diagnostic_recorder.h"
#include "http/http_exchange.h"
#include "http/kvuServices/exceptions.h"
#include "http/platform_exceptions.h"
#include "http/url_origin.h"
#include "services/refresh_diagnostic_context.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>


namespace {

struct HostMap {
    QHash<QString, HttpClient::Endpoint> endpoints;
    std::optional<QSslConfiguration> ssl;
};

HostMap& hostMap()
{
    static HostMap map;
    return map;
}

// Every client alive, so that the ones still alive when the application object goes can be
// stopped first (see stopLiveClients). Never destroyed: a client may outlive every other static.
struct LiveClients {
    QMutex mutex;
    QList<HttpClient*> clients;
    bool stopRegistered = false;
};

LiveClients& liveClients()
{
    static LiveClients* const live = new LiveClients;
    return *live;
}

using HttpOrigin::effectivePort;

QString hostAndPort(const QUrl& url)
{
    return QStringLiteral("host: ") + url.host() + QStringLiteral(", port: ") + QString::number(effectivePort(url));
}

// The failure of a request that ended below the HTTP level, worded like the platform's own
// failures so that the keyword rules downstream recognise it.
std::exception_ptr transportFailure(QNetworkReply::NetworkError error, const QString& detail, const QUrl& url,
                                    bool connected)
{
    const QString uri = sanitizedRequestUri(url);
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return std::make_exception_ptr(SocketException(QStringLiteral("Connection refused (") + detail + QStringLiteral("), ") + hostAndPort(url)));
    case QNetworkReply::HostNotFoundError:
        return std::make_exception_ptr(SocketException(QStringLiteral("Failed host lookup: '") + url.host() + QStringLiteral("' (") + detail + QLatin1Char(')')));
    case QNetworkReply::RemoteHostClosedError:
        if (connected)
            return std::make_exception_ptr(HttpException(QStringLiteral("Connection closed before full header was received, uri = ") + uri));
        return std::make_exception_ptr(SocketException(QStringLiteral("Connection reset by peer (") + detail + QStringLiteral("), ") + hostAndPort(url)));
    case QNetworkReply::TimeoutError:
        return std::make_exception_ptr(SocketException(QStringLiteral("Connection timed out (") + detail + QStringLiteral("), ") + hostAndPort(url)));
    case QNetworkReply::SslHandshakeFailedError:
        return std::make_exception_ptr(HandshakeException(QStringLiteral("Handshake error in client (") + detail + QStringLiteral("), ") + hostAndPort(url)));
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return std::make_exception_ptr(SocketException(QStringLiteral("Proxy failed (") + detail + QStringLiteral("), ") + hostAndPort(url)));
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return std::make_exception_ptr(HttpException(detail + QStringLiteral(", uri = ") + uri));
    default:
        return std::make_exception_ptr(SocketException(detail + QStringLiteral(", ") + hostAndPort(url)));
    }
}

void joinHeader(QNetworkRequest& request, const QByteArray& name, const QByteArray& value)
{
    const QByteArray existing = request.rawHeader(name);
    if (existing.isEmpty()) {
        request.setRawHeader(name, value);
        return;
    }
    const bool cookie = name.compare("cookie", Qt::CaseInsensitive) == 0;
    request.setRawHeader(name, existing + (cookie ? QByteArrayLiteral("; ") : QByteArrayLiteral(", ")) + value);
}

bool hasHeader(const HttpRequest& request, const QByteArray& name)
{
    for (const auto& h : request.headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

struct HttpClient::HostSlots {
    struct Waiter {
        std::coroutine_handle<> handle;
        bool closed = false;
    };
    int active = 0;
    std::deque<std::shared_ptr<Waiter>> queue;
};

// Suspends until the host has a free slot. A waiter is resumed from the event loop, never from
// inside the call that freed the slot, so a finishing request does not start the next one on
// its own stack.
struct HttpClient::SlotAwaiter {
    std::shared_ptr<HostSlots> hostSlots;
    int cap;
    QPointer<HttpClient> client;
    std::shared_ptr<HostSlots::Waiter> waiter;

    bool await_ready()
    {
        if (hostSlots->active < cap) {
            ++hostSlots->active;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h)
    {
        waiter = std::make_shared<HostSlots::Waiter>();
        waiter->handle = h;
        hostSlots->queue.push_back(waiter);
    }
    void await_resume()
    {
        if ((waiter && waiter->closed) || !client)
            throw SocketException(QStringLiteral("Connection closed by the client before the request was sent"));
    }
};

HttpClient::HttpClient(QObject* parent)
    : QObject(parent),
      m_nam(new QNetworkAccessManager(this)),
      m_slots(std::make_shared<QHash<QString, std::shared_ptr<HostSlots>>>())
{
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The university sites are reached directly, whatever proxy the environment names.
    m_nam->setProxy(QNetworkProxy::NoProxy);
    m_ssl = hostMap().ssl;

    LiveClients& live = liveClients();
    const QMutexLocker lock(&live.mutex);
    live.clients.append(this);
    if (!live.stopRegistered) {
        live.stopRegistered = true;
        qAddPostRoutine(&HttpClient::stopLiveClients);
    }
}

HttpClient::~HttpClient()
{
    close();
    LiveClients& live = liveClients();
    const QMutexLocker lock(&live.mutex);
    live.clients.removeOne(this);
}

// Run by the application object's destructor. A client whose request is still on the wire when
// the program ends (held by a coroutine that will never resume) would otherwise keep its
// manager's network thread running past the application object, and that thread then touches
// what is being torn down. Deleting the manager stops the thread and waits for it; the client
// stays, without a manager, and fails whatever it is asked to send after this.
void HttpClient::stopLiveClients()
{
    QList<HttpClient*> here;
    {
        LiveClients& live = liveClients();
        const QMutexLocker lock(&live.mutex);
        live.stopRegistered = false;
        for (HttpClient* client : std::as_const(live.clients))
            if (client->thread() == QThread::currentThread())
                here.append(client);
    }
    for (HttpClient* client : std::as_const(here)) {
        delete client->m_nam;
        client->m_nam = nullptr;
    }
}

HttpClient::SlotAwaiter HttpClient::acquireSlot(const QString& key)
{
    auto& entry = (*m_slots)[key];
    if (!entry)
        entry = std::make_shared<HostSlots>();
    return SlotAwaiter{entry, m_maxPerHost, QPointer<HttpClient>(this), nullptr};
}

void HttpClient::releaseSlot(const QString& key)
{
    auto it = m_slots->find(key);
    if (it == m_slots->end())
        return;
    auto hostSlots = *it;
    if (!hostSlots->queue.empty()) {
        // The slot passes straight to the next waiter.
        auto next = hostSlots->queue.front();
        hostSlots->queue.pop_front();
        QTimer::singleShot(0, QCoreApplication::instance(), [next] { next->handle.resume(); });
        return;
    }
    if (hostSlots->active > 0)
        --hostSlots->active;
}

int HttpClient::requestsOnWire(const QString& hostKey) const
{
    const auto it = m_slots->constFind(hostKey);
    return it == m_slots->constEnd() ? 0 : (*it)->active;
}

void HttpClient::close()
{
    for (auto& hostSlots : *m_slots) {
        while (!hostSlots->queue.empty()) {
            auto waiter = hostSlots->queue.front();
            hostSlots->queue.pop_front();
            waiter->closed = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter->handle.resume(); });
        }
    }
    if (m_nam) {
        const auto replies = m_nam->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies)
            if (!reply->isFinished())
                reply->abort();
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const QUrl logical = request.url;
    const QString scheme = logical.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || logical.host().isEmpty())
        throw HttpException(QStringLiteral("Unsupported address, uri = ") + sanitizedRequestUri(logical));

    QUrl wire = logical;
    QString peerName;
    const auto mapped = hostMap().endpoints.constFind(logical.host().toLower());
    if (mapped != hostMap().endpoints.constEnd()) {
        wire.setHost(mapped->address);
        wire.setPort(scheme == QLatin1String("https") ? mapped->httpsPort : mapped->httpPort);
        peerName = logical.host();
    }
    const QString key = scheme + QStringLiteral("://") + wire.host() + QLatin1Char(':') + QString::number(effectivePort(wire)) +
                        (peerName.isEmpty() ? QString() : QLatin1Char('/') + peerName);

    // Copied before the first suspension: the client may be gone when the request resumes.
    const auto connectTimeout = m_connectTimeout;
    const QString logModule = m_logModule;
    // The refresh run this request belongs to. Every wait below resumes from the event loop,
    // where no run is current; each resumes under this context, so that the redirect line (and
    // whatever the caller writes once the response is back) carries the run's id and origin.
    const RefreshContextPtr context = RefreshContextStack::current();

    co_await keepRefreshContext(context, acquireSlot(key));

    QNetworkRequest wireRequest(wire);
    wireRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    wireRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wireRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    wireRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wireRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // HTTP/1.1 throughout: one request per connection at a time, as the per-host cap assumes.
    wireRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    wireRequest.setTransferTimeout(0);
    // The network layer reports an upload's progress at most every 100 ms unless asked for all of
    // it; a wait that starts again while the body goes out must hear of every part that did.
    if (request.openTimeoutWhileSending)
        wireRequest.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    for (const auto& [name, value] : request.headers)
        joinHeader(wireRequest, name, value);
    if (!m_userAgent.isEmpty() && !hasHeader(request, "user-agent"))
        wireRequest.setRawHeader("User-Agent", m_userAgent);
    if (!peerName.isEmpty()) {
        if (!hasHeader(request, "host"))
            wireRequest.setRawHeader("Host", logical.authority(QUrl::FullyEncoded).section(QLatin1Char('@'), -1).toUtf8());
        wireRequest.setPeerVerifyName(peerName);
    }
    if (scheme == QLatin1String("https")) {
        if (!m_ssl)
            m_ssl = QSslConfiguration::defaultConfiguration();
        wireRequest.setSslConfiguration(*m_ssl);
    }

    if (!m_nam) {
        releaseSlot(key);
        throw SocketException(QStringLiteral("Connection closed by the client before the request was sent"));
    }
    QNetworkReply* reply = request.body.isEmpty() && request.method != "POST" && request.method != "PUT"
                               ? m_nam->sendCustomRequest(wireRequest, request.method)
                               : m_nam->sendCustomRequest(wireRequest, request.method, request.body);
    // The network layer reads no more than this ahead of the body's reader, from the first byte:
    // without it the whole reply is handed over as fast as it comes, and an endpoint that streams
    // without end fills memory before any reader can stop it.
    reply->setReadBufferSize(HttpResponse::kReadAheadBytes);
    // A request with a body is started on a later turn of the event loop, and the limit given
    // before that is lost on the way to the network thread: it is given again once the start has
    // run (and at the later steps of the exchange, see HttpExchange).
    QMetaObject::invokeMethod(
        reply,
        [guard = QPointer<QNetworkReply>(reply)] {
            if (guard)
                guard->setReadBufferSize(HttpResponse::kReadAheadBytes);
        },
        Qt::QueuedConnection);

    QPointer<HttpClient> self(this);
    auto exchange = std::make_shared<HttpExchange>(reply, logical, [self, key] {
        if (self)
            self->releaseSlot(key);
    });

    // Opening: connecting (and the TLS handshake) and sending the request. The connection
    // time-out is a connection failure; the step's own time-out is a time-out failure.
    const bool connectFirst = connectTimeout < request.openTimeout;
    exchange->armTimer(connectFirst ? connectTimeout : request.openTimeout);
    if (request.openTimeoutWhileSending)
        exchange->restartTimerWhileSending(request.openTimeout);
    while (!exchange->connected() && !exchange->finished() && !exchange->timedOut())
        co_await keepRefreshContext(context, exchange->nextChange());
    if (exchange->timedOut() && !exchange->connected() && !exchange->finished()) {
        exchange->abort();
        if (connectFirst && !(request.openTimeoutWhileSending && exchange->sendingStarted()))
            throw SocketException(QStringLiteral("HTTP connection timed out after ") +
                                  QString::number(connectTimeout.count()) + QStringLiteral(" ms, ") + hostAndPort(logical));
        throw requestTimeout(request.openTimeoutMessage);
    }

    // Waiting for the response header.
    if (!exchange->headersReceived() && !exchange->finished()) {
        exchange->armTimer(request.responseTimeout);
        while (!exchange->headersReceived() && !exchange->finished() && !exchange->timedOut())
            co_await keepRefreshContext(context, exchange->nextChange());
        if (!exchange->headersReceived() && !exchange->finished()) {
            exchange->abort();
            throw requestTimeout(request.responseTimeoutMessage);
        }
    }
    exchange->disarmTimer();

    QNetworkReply* r = exchange->reply();
    if (!r || !exchange->headersReceived()) {
        const auto error = r ? exchange->error() : QNetworkReply::OperationCanceledError;
        const QString detail = r ? r->errorString() : QStringLiteral("Connection aborted");
        const bool connected = exchange->connected();
        exchange->abort();
        std::rethrow_exception(transportFailure(error, detail, logical, connected));
    }

    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto& pair : r->rawHeaderPairs())
        headers.append({pair.first, pair.second});
    HttpResponse response(exchange, status, headers);

    if (status >= 300 && status < 400) {
        DiagnosticLogEvent line;
        line.module = logModule;
        line.operation = QStringLiteral("redirect");
        line.requestUri = QUrl(sanitizedRequestUri(logical));
        line.statusCode = status;
        if (const auto location = response.header("location"))
            line.location = redactSensitive(*location);
        DiagnosticRecorder::record(line);
    }
    co_return response;
}

void HttpClient::mapHost(const QString& host, const Endpoint& endpoint)
{
    hostMap().endpoints.insert(host.toLower(), endpoint);
}

void HttpClient::clearHostMap()
{
    hostMap().endpoints.clear();
}

void HttpClient::setDefaultSslConfiguration(const std::optional<QSslConfiguration>& configuration)
{
    hostMap().ssl = configuration;
}

HttpClient& liveClient(const QPointer<HttpClient>& client)
{
    if (!client)
        throw SocketException(QStringLiteral("Connection closed by the client before the request was sent"));
    return *client;
}
