#include "mod/sync/lan_sync_server.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/database_helper.h"
#include "http/diagnostic_recorder.h"
#include "http/http_response.h"
#include "http/network_failure_text.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/incoming_merge.h"
#include "mod/course_mount_store.h"
#include "mod/sync/lan_proof.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/locator.h"
#include "utils/private_files.h"
#include "utils/run_detached.h"
#include "utils/whole_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <exception>
#include <limits>
#include <utility>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

const QByteArray kContentType = QByteArrayLiteral("Content-Type");
const QByteArray kCacheControl = QByteArrayLiteral("Cache-Control");
const QByteArray kNoStore = QByteArrayLiteral("no-store");
const QByteArray kAllowHeaders = QByteArrayLiteral("Access-Control-Allow-Headers");
const QByteArray kAllowHeadersValue = QByteArrayLiteral("Content-Type, X-Lan-Token");

const QString kLanOnly = QStringLiteral("仅限局域网访问");
const QString kUnauthorized = QStringLiteral("未配对或配对已失效，请重新输入配对码");
const QString kBadJson = QStringLiteral("请求体不是合法 JSON");
const QString kWrongCode = QStringLiteral("配对码不对");
const QString kTooManyTries = QStringLiteral("尝试次数太多，请稍后再试");

LanReply jsonReply(int status, const Json& object)
{
    LanReply r;
    r.status = status;
    r.headers = {{kContentType, QByteArrayLiteral("application/json; charset=utf-8")},
                 {kCacheControl, kNoStore},
                 {kAllowHeaders, kAllowHeadersValue}};
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    r.body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    return r;
}

// A failure while answering, as the caller's page shows it: the program's own sentence where
// the failure has one, the detail in this device's diagnostic log.
QString serverFailureText(const std::exception_ptr& failure)
{
    const QString shown =
        NetworkFailureText::report(QStringLiteral("LAN"), failure, QStringLiteral("这台设备处理请求时出了意外的问题，请稍后再试"));
    // A change the disk refused is not lost: it is kept and stored once there is room, and the
    // caller reads that in the words the window uses, not as a failure nobody can explain.
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const DatabaseWriteKept& kept) {
        return QString::fromStdString(kept.what());
    } catch (...) {
    }
    return shown;
}

LanReply failure(int status, const QString& message)
{
    Json json = Json::object();
    json["ok"] = false;
    json["error"] = toStdString(message);
    return jsonReply(status, json);
}

LanReply textReply(int status, const QString& text)
{
    LanReply r;
    r.status = status;
    r.headers = {{kContentType, QByteArrayLiteral("text/plain; charset=utf-8")}, {kCacheControl, kNoStore}};
    r.body = text.toUtf8();
    return r;
}

LanReply preflight()
{
    LanReply r;
    r.status = 204;
    r.headers = {{QByteArrayLiteral("Access-Control-Allow-Methods"), QByteArrayLiteral("GET, POST, OPTIONS")},
                 {kAllowHeaders, kAllowHeadersValue}};
    return r;
}

LanReply tooLarge()
{
    return failure(413, QStringLiteral("数据太大"));
}

// The same comparison time whatever the texts hold, so a caller cannot learn a code or a token
// one character at a time.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    return LanProof::equal(a, b);
}

// The caller's address in one form: an IPv4 address written as IPv6 ("::ffff:10.0.0.2") is the
// IPv4 address.
QHostAddress plainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// A JSON member as text: a string as it is, null or absent as nothing, anything else as JSON.
QString newCode()
{
    return QString::number(QRandomGenerator::system()->bounded(899999) + 100000);
}

QString newToken()
{
    QString token;
    for (int i = 0; i < 8; ++i) {
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    }
    return token;
}

// The browser page (markup, style and script in one text), read once from the resources.
QByteArray defaultPage()
{
    static const QByteArray page = [] {
        QFile file(QStringLiteral(":/lan/lan_page.html"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return page;
}

LanNetwork* g_network = nullptr;

}  // namespace

// ---- the network seam ----

QList<LanNetwork::Interface> LanNetwork::interfaces() const
{
    QList<Interface> out;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        Interface i;
        i.loopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& entry : ni.addressEntries()) {
            i.addresses.append(entry.ip());
        }
        out.append(i);
    }
    return out;
}

std::optional<QString> LanNetwork::lanAddress(Families families) const
{
    QString ip;
    try {
        ip = LanSyncServer::_findLanIp(interfaces(), families);
    } catch (...) {
        return std::nullopt;
    }
    return ip == QStringLiteral("127.0.0.1") ? std::nullopt : std::optional<QString>(ip);
}

QHostAddress LanNetwork::listenAddress() const
{
    // One socket for both families: the address shown may be an IPv6 one (a machine whose only
    // private address is unique-local), and a peer must reach it. Where the machine has no IPv6
    // the socket falls back to IPv4, and only IPv4 addresses are shown.
    return QHostAddress(QHostAddress::Any);
}

QList<quint16> LanNetwork::ports() const
{
    return {8686, 8687, 8688, 8689};
}

LanNetwork& LanNetwork::instance()
{
    static LanNetwork machine;
    return g_network ? *g_network : machine;
}

void LanNetwork::install(LanNetwork* network)
{
    g_network = network;
}

// ---- replies ----

QByteArray LanReply::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first == name) {
            return h.second;
        }
    }
    return {};
}

bool LanReply::hasHeader(const QByteArray& name) const
{
    return std::any_of(headers.cbegin(), headers.cend(), [&](const auto& h) { return h.first == name; });
}

QByteArray LanReply::reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

QByteArray LanReply::head() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& h : headers) {
        out += h.first + ": " + h.second + "\r\n";
    }
    if (!hasHeader("Content-Length")) {
        out += "Content-Length: " + QByteArray::number(isFile() ? fileSize : body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    return out;
}

// A pairing code waiting for its check.
struct LanSyncServer::PairingWaiter {
    QString key;
    std::chrono::microseconds since{0};
    // True once the caller's connection has closed; never for a caller without one.
    std::shared_ptr<const bool> gone;
    std::coroutine_handle<> handle;
    bool turn = false;

    bool isGone() const { return gone && *gone; }
};

// ---- one connection ----

// Reads one request, asks the server for the answer and writes it, streaming a file reply from
// disk a piece at a time. Closed after the answer, on any failure, when the request does not
// arrive in time, and after 30 s without traffic while it answers.
class LanConnection : public QObject {
public:
    LanConnection(LanSyncServer& server, QTcpSocket* socket, QObject* parent)
        : QObject(parent),
          m_server(server),
          m_socket(socket),
          m_caller(plainAddress(socket->peerAddress())),
          m_key(LanSyncServer::_callerKey(m_caller))
    {
        m_server.m_open.push_back(this);
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { close(); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this] {
            if (!m_replying || m_draining) {
                close();
            }
        });
        // However it trickles its bytes, a caller has these times to deliver its request.
        m_headDue = TimerSource::instance().singleShot(LanSyncServer::kHeadTime, [this] { close(); });
        m_requestDue = TimerSource::instance().singleShot(LanSyncServer::kRequestTime, [this] { close(); });
        onReadyRead();
    }
    ~LanConnection() override { release(); }

    const QString& callerKey() const { return m_key; }
    // The request is read whole (or answered from its head).
    bool delivered() const { return m_dispatched; }
    // Its head carries a token of a paired device.
    bool vouched() const { return m_vouched; }
    // Its answer has gone out whole; it waits for the caller to close.
    bool answered() const { return m_draining; }
    // Its answer is on its way: some of it waits for the caller to read what went before.
    bool answering() const { return m_replying; }
    // Turns true when it closes; what a pairing code waiting for this caller holds.
    const std::shared_ptr<bool>& gone() const { return m_gone; }

    void close()
    {
        release();
        if (m_closed) {
            return;
        }
        m_closed = true;
        *m_gone = true;
        m_headDue.reset();
        m_requestDue.reset();
        m_idle.reset();
        m_file.reset();
        m_socket->abort();
        deleteLater();
    }

    void send(const LanReply& reply)
    {
        if (m_closed) {
            return;
        }
        m_replying = true;
        // Answering, it has delivered what it had to.
        m_headDue.reset();
        m_requestDue.reset();
        noteTraffic();
        if (reply.isFile()) {
            m_file = std::make_unique<QFile>(reply.filePath);
            if (!m_file->open(QIODevice::ReadOnly)) {
                m_file.reset();
                send(failure(500, QStringLiteral("读取文件失败")));
                return;
            }
            m_fileLeft = reply.fileSize;
        }
        m_socket->write(reply.head());
        if (!reply.isFile()) {
            m_socket->write(reply.body);
        }
        onBytesWritten();
    }

private:
    // A connection leaves the server's count once it is closed, not when it is deleted.
    void release()
    {
        if (m_counted) {
            m_counted = false;
            std::erase(m_server.m_open, this);
        }
    }

    // Traffic while answering: the connection is closed once it has had none for m_idleLimit.
    // One timer serves the whole answer, however many pieces of a file go out.
    void noteTraffic()
    {
        m_lastTraffic = Clock::elapsed();
        if (!m_idle) {
            armIdle(m_idleLimit);
        }
    }
    void armIdle(std::chrono::milliseconds after)
    {
        m_idle = TimerSource::instance().singleShot(after, [this] {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::elapsed() - m_lastTraffic);
            if (quiet >= m_idleLimit) {
                close();
                return;
            }
            armIdle(m_idleLimit - quiet);
        });
    }

    static constexpr qint64 kChunk = 256 * 1024;
    static constexpr qint64 kInFlight = 1024 * 1024;
    static constexpr std::chrono::milliseconds kDrainTime{2000};

    void onReadyRead()
    {
        if (m_draining) {
            // The answer is out; what the caller still sends is dropped.
            m_socket->readAll();
            return;
        }
        if (m_closed || m_dispatched) {
            // One request per connection: whatever follows it is not read.
            return;
        }
        while (m_socket->bytesAvailable() > 0 && !m_dispatched && !m_closed) {
            const QByteArray bytes = m_socket->read(64 * 1024);
            if (bytes.isEmpty()) {
                break;
            }
            m_server.m_bytesRead += bytes.size();
            m_parser.feed(bytes);
            if (m_vouched) {
                noteTraffic();
            }
            advance();
        }
    }

    void advance()
    {
        switch (m_parser.state()) {
        case LanHttpParser::State::ReadingHead:
        case LanHttpParser::State::ReadingBody:
            return;
        case LanHttpParser::State::Failed: {
            m_dispatched = true;
            const int status = m_parser.errorStatus();
            send(textReply(status, status == 431 ? QStringLiteral("请求头太大") : QStringLiteral("请求格式不对")));
            return;
        }
        case LanHttpParser::State::HeadReady: {
            m_headDue.reset();
            if (std::optional<LanReply> early = m_server._gate(m_parser.request(), m_caller)) {
                m_dispatched = true;
                m_server._signEarly(*early, m_parser.request());
                send(*early);
                return;
            }
            // The session of a proving head is spent now: its body may take longer than a
            // session waits for its request.
            m_proven = m_server._takeSession(m_parser.request());
            m_vouched = m_proven || m_server._authorized(m_parser.request());
            if (m_vouched) {
                // A paired device's body takes as long as it flows; it ends only when it stops.
                m_requestDue.reset();
                noteTraffic();
            }
            if (LanSyncServer::_needsBody(m_parser.request())) {
                if (m_parser.readBody() != LanHttpParser::State::Complete) {
                    return;
                }
            }
            dispatch();
            return;
        }
        case LanHttpParser::State::Complete:
            dispatch();
            return;
        }
    }

    void dispatch()
    {
        m_dispatched = true;
        m_headDue.reset();
        m_requestDue.reset();
        // Answering may take a while without traffic (a merge); the answer arms it again.
        m_idle.reset();
        QPointer<LanConnection> self(this);
        LanSyncServer* server = &m_server;
        LanHttpRequest request = m_parser.takeRequest();
        if (!LanSyncServer::_needsBody(request)) {
            request.body.clear();
        }
        const QHostAddress caller = m_caller;
        std::shared_ptr<const bool> gone = m_gone;
        std::optional<LanSyncServer::Proven> proven = m_proven;
        runDetached([self, server, request, caller, gone, proven]() { return respond(self, server, request, caller, gone, proven); },
                    QStringLiteral("[lan]"));
    }

    static QCoro::Task<void> respond(QPointer<LanConnection> self, LanSyncServer* server, LanHttpRequest request,
                                     QHostAddress caller, std::shared_ptr<const bool> gone,
                                     std::optional<LanSyncServer::Proven> proven)
    {
        QCoro::Task<LanReply> handling = server->_handle(std::move(request), caller, std::move(gone), std::move(proven));
        const LanReply reply = co_await std::move(handling);
        if (self) {
            self->send(reply);
        }
    }

    void onBytesWritten()
    {
        if (m_closed || !m_replying) {
            return;
        }
        noteTraffic();
        while (m_file && m_fileLeft > 0 && m_socket->bytesToWrite() < kInFlight) {
            QByteArray& piece = freeBlock();
            piece.resize(kChunk);
            const qint64 n = m_file->read(piece.data(), std::min(kChunk, m_fileLeft));
            if (n <= 0) {
                // The file shrank or failed after its length went out: nothing more can be said.
                close();
                return;
            }
            piece.resize(n);
            m_fileLeft -= n;
            // The socket keeps a reference to the block, not a copy, until the block is sent.
            m_socket->write(piece);
        }
        if (m_fileLeft <= 0 && m_socket->bytesToWrite() == 0 && !m_draining) {
            m_file.reset();
            m_replying = false;
            // Closing with unread bytes from the caller (a body that was refused unread) would
            // reset the connection and could take the answer with it: only the sending side is
            // shut, and the rest of what the caller sends is read and dropped until it closes,
            // for two seconds at most.
            m_draining = true;
            m_socket->readAll();
#ifdef Q_OS_WIN
            ::shutdown(static_cast<SOCKET>(m_socket->socketDescriptor()), SD_SEND);
#else
            ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
#endif
            m_idleLimit = kDrainTime;
            m_lastTraffic = Clock::elapsed();
            armIdle(kDrainTime);
        }
    }

    // A block of the file no longer held by the socket's buffer, so that the pieces of a file
    // are read into a few blocks over and over rather than into a new one each.
    QByteArray& freeBlock()
    {
        for (QByteArray& block : m_blocks) {
            if (block.isDetached()) {
                return block;
            }
        }
        m_blocks.emplace_back();
        return m_blocks.back();
    }

    LanSyncServer& m_server;
    QTcpSocket* m_socket;
    std::deque<QByteArray> m_blocks;
    QHostAddress m_caller;
    QString m_key;
    LanHttpParser m_parser;
    std::unique_ptr<TimerHandle> m_headDue;
    std::unique_ptr<TimerHandle> m_requestDue;
    std::unique_ptr<TimerHandle> m_idle;
    std::chrono::milliseconds m_idleLimit = LanSyncServer::kIdleTimeout;
    std::chrono::microseconds m_lastTraffic{0};
    std::shared_ptr<bool> m_gone = std::make_shared<bool>(false);
    std::unique_ptr<QFile> m_file;
    qint64 m_fileLeft = 0;
    bool m_dispatched = false;
    bool m_vouched = false;
    std::optional<LanSyncServer::Proven> m_proven;
    bool m_replying = false;
    bool m_draining = false;
    bool m_closed = false;
    bool m_counted = true;
};

// ---- the server ----

LanSyncServer::LanSyncServer() : m_page(defaultPage) {}

LanSyncServer& LanSyncServer::instance()
{
    static LanSyncServer* server = new LanSyncServer();
    return *server;
}

Holder<int>& LanSyncServer::revision()
{
    static Holder<int>* holder = new Holder<int>(0);
    return *holder;
}

void LanSyncServer::bump()
{
    revision().set(revision().value() + 1);
}

bool LanSyncServer::isRunning() const
{
    return m_server != nullptr;
}

std::optional<QString> LanSyncServer::url() const
{
    if (!m_server) {
        return std::nullopt;
    }
    // An IPv6 address (a unique-local one, chosen only when nothing else is private) goes in
    // brackets, as a URL writes it.
    const QString host = m_lanAddress.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_lanAddress + QLatin1Char(']') : m_lanAddress;
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(m_port);
}

void LanSyncServer::setPageProvider(std::function<QByteArray()> provider)
{
    m_page = provider ? std::move(provider) : std::function<QByteArray()>(defaultPage);
}

QCoro::Task<void> LanSyncServer::start()
{
    if (m_server) {
        co_return;
    }
    m_error.reset();
    LanNetwork& network = LanNetwork::instance();
    const std::optional<QString> found = network.lanAddress();
    m_lanAddress = found.value_or(QStringLiteral("127.0.0.1"));
    if (!found) {
        m_error = QStringLiteral("没有找到局域网地址，请先连接 Wi-Fi");
        bump();
        co_return;
    }
    QStringList taken;
    std::unique_ptr<QTcpServer> server;
    const QHostAddress listenAddress = network.listenAddress();
    for (const quint16 port : network.ports()) {
        auto candidate = std::make_unique<QTcpServer>();
        if (candidate->listen(listenAddress, port)) {
            server = std::move(candidate);
            break;
        }
        const QAbstractSocket::SocketError why = candidate->serverError();
        if (why == QAbstractSocket::AddressInUseError || why == QAbstractSocket::SocketAccessError) {
            taken << QString::number(port);
            continue;
        }
        throw std::runtime_error(candidate->errorString().toStdString());
    }
    if (!server) {
        m_error = QStringLiteral("端口被占用（") + taken.join(QStringLiteral("、")) + QStringLiteral("）");
        bump();
        co_return;
    }
    // Only an address the server answers on is shown: an IPv6 address is passed over when the
    // socket could listen on IPv4 alone.
    const std::optional<QString> reachable = network.lanAddress(_listenedFamilies(listenAddress, server->serverAddress()));
    if (!reachable) {
        server->close();
        m_lanAddress = QStringLiteral("127.0.0.1");
        m_error = QStringLiteral("没有找到局域网地址，请先连接 Wi-Fi");
        bump();
        co_return;
    }
    m_lanAddress = *reachable;
    // The listening socket accepts whole connections only; each one is answered and closed.
    server->setMaxPendingConnections(kMaxConnections);
    QTcpServer* raw = server.get();
    QObject::connect(raw, &QTcpServer::newConnection, raw, [this] { onNewConnection(); });
    QObject::connect(raw, &QTcpServer::acceptError, raw, [this, raw](QAbstractSocket::SocketError) {
        failListening(raw->errorString());
    });
    m_server = std::move(server);
    m_port = m_server->serverPort();
    m_code = newCode();
    m_tokens.clear();
    m_sessions.clear();
    resetPairing();
    bump();
}

void LanSyncServer::failListening(const QString& text)
{
    // The socket's own words are for the log; the page says what happened.
    DiagnosticRecorder::record({.module = QStringLiteral("LAN"),
                                .operation = QStringLiteral("listen"),
                                .level = VelkaroLogLevel::warning,
                                .message = text});
    m_error = QStringLiteral("服务异常：") + QStringLiteral("接不了新的连接，局域网同步已停下，请重新开启");
    runDetached([this]() { return stop(); }, QStringLiteral("[lan]"));
}

QCoro::Task<void> LanSyncServer::stop()
{
    std::unique_ptr<QTcpServer> old = std::move(m_server);
    m_tokens.clear();
    m_sessions.clear();
    m_code.clear();
    resetPairing();
    bump();
    if (old) {
        dropServer(std::move(old));
    }
    co_return;
}

void LanSyncServer::dropServer(std::unique_ptr<QTcpServer> server)
{
    // Open connections are dropped at once. The server is deleted from the event loop, since a
    // failure of its own may be what stops it.
    server->close();
    m_acceptPosted = false;
    const std::vector<LanConnection*> open = m_open;
    for (LanConnection* c : open) {
        c->close();
    }
    server.release()->deleteLater();
}

void LanSyncServer::onNewConnection()
{
    if (!m_server || m_acceptPosted) {
        return;
    }
    while (m_server->hasPendingConnections()) {
        if (openConnections() >= kMaxConnections) {
            // At the limit a newcomer displaces a connection that has not delivered its request:
            // one newcomer per turn of the event loop, so that the open connections read what has
            // reached them first. Taken all at once, a burst of newcomers would displace one
            // another before any of them was read, and nobody's request would ever arrive.
            m_acceptPosted = true;
            QTcpServer* listening = m_server.get();
            QMetaObject::invokeMethod(
                listening,
                [this, listening] {
                    if (m_server.get() != listening) {
                        return;
                    }
                    m_acceptPosted = false;
                    if (QTcpSocket* socket = m_server->nextPendingConnection()) {
                        if (openConnections() >= kMaxConnections && !makeRoom()) {
                            socket->abort();
                            socket->deleteLater();
                        } else {
                            new LanConnection(*this, socket, m_server.get());
                        }
                    }
                    onNewConnection();
                },
                Qt::QueuedConnection);
            return;
        }
        new LanConnection(*this, m_server->nextPendingConnection(), m_server.get());
    }
}

bool LanSyncServer::makeRoom()
{
    // A caller that holds a place without using it gives it up first (the oldest of the caller
    // that holds the most places), then one whose answer has gone out, then the oldest whose
    // answer is on its way to a caller without a token, then the code that ranks last in the
    // pairing line. A paired device's request and the answer to it keep their places.
    const auto oldest = [this](auto&& may) -> LanConnection* {
        const auto it = std::find_if(m_open.cbegin(), m_open.cend(), may);
        return it == m_open.cend() ? nullptr : *it;
    };
    // Of those still sending, one of the caller that holds the most places: a flood from a few
    // addresses displaces its own connections before anyone else's.
    QHash<QString, int> held;
    for (const LanConnection* c : m_open) {
        ++held[c->callerKey()];
    }
    LanConnection* victim = nullptr;
    for (LanConnection* c : m_open) {
        if (!c->delivered() && !c->vouched() && (!victim || held.value(c->callerKey()) > held.value(victim->callerKey()))) {
            victim = c;
        }
    }
    if (!victim) {
        victim = oldest([](const LanConnection* c) { return c->answered(); });
    }
    if (!victim) {
        // An answer still on its way to a caller without a paired device's token: on the same
        // network the page goes out in moments, so one still going is read slowly or not at all,
        // and a caller that reads it so must not hold the place against anyone.
        victim = oldest([](const LanConnection* c) { return c->answering() && !c->vouched(); });
    }
    if (!victim) {
        dropPairingWaiters(std::nullopt);
        if (!m_pairingLine.empty()) {
            const auto last = std::max_element(m_pairingLine.cbegin(), m_pairingLine.cend(), [this](const auto& a, const auto& b) {
                return pairingRank(a->key) < pairingRank(b->key);
            });
            victim = oldest([&last](const LanConnection* c) { return c->gone() == (*last)->gone; });
        }
    }
    if (!victim) {
        return false;
    }
    victim->close();
    return true;
}

void LanSyncServer::resetForTests()
{
    if (m_server) {
        dropServer(std::move(m_server));
    }
    m_code.clear();
    m_port = 8686;
    m_lanAddress = QStringLiteral("127.0.0.1");
    m_tokens.clear();
    m_sessions.clear();
    m_error.reset();
    m_lastSyncAt.reset();
    m_lastServedAt.reset();
    m_lastSyncDeviceId.clear();
    m_lastSummary.clear();
    resetPairing();
    m_pairingPause = kPairingPause;
    m_pairingChecks = 0;
    m_page = defaultPage;
}

// ---- the rules ----

bool LanSyncServer::_isPrivate(const QHostAddress& raw)
{
    const QHostAddress address = plainAddress(raw);
    if (address.isNull()) {
        return false;
    }
    if (address.isLoopback() || address.isLinkLocal()) {
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        const quint32 a = v4 >> 24;
        const quint32 b = (v4 >> 16) & 0xff;
        return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        return (address.toIPv6Address()[0] & 0xfe) == 0xfc;
    }
    return false;
}

LanNetwork::Families LanSyncServer::_listenedFamilies(const QHostAddress& requested, const QHostAddress& bound)
{
    LanNetwork::Families families;
    switch (requested.protocol()) {
    case QAbstractSocket::AnyIPProtocol:
        // Both on one socket, unless the machine had no IPv6 and the socket fell back to IPv4.
        families.ipv6 = bound.protocol() != QAbstractSocket::IPv4Protocol;
        break;
    case QAbstractSocket::IPv6Protocol:
        families.ipv4 = false;
        break;
    default:
        families.ipv6 = false;
        break;
    }
    return families;
}

QString LanSyncServer::_findLanIp(const QList<LanNetwork::Interface>& interfaces, LanNetwork::Families families)
{
    QList<QString> groups[3];
    for (const LanNetwork::Interface& i : interfaces) {
        if (i.loopback) {
            continue;
        }
        for (const QHostAddress& raw : i.addresses) {
            const QHostAddress a = plainAddress(raw);
            if (a.isNull() || a.isLoopback() || a.isLinkLocal() || !_isPrivate(a)) {
                continue;
            }
            const bool v4 = a.protocol() == QAbstractSocket::IPv4Protocol;
            if (v4 ? !families.ipv4 : !families.ipv6) {
                continue;
            }
            QHostAddress bare = a;
            bare.setScopeId(QString());
            const QString text = bare.toString();
            const int group = text.startsWith(QStringLiteral("192.168.")) ? 0 : text.startsWith(QStringLiteral("10.")) ? 1 : 2;
            groups[group].append(text);
        }
    }
    for (const QList<QString>& g : groups) {
        if (!g.isEmpty()) {
            return g.first();
        }
    }
    return QStringLiteral("127.0.0.1");
}

bool LanSyncServer::_hostAllowed(const QByteArray& host)
{
    QByteArray name = host.trimmed();
    if (name.startsWith('[')) {
        const qsizetype close = name.indexOf(']');
        if (close < 0) {
            return false;
        }
        const QByteArray rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':')) {
            return false;
        }
        QHostAddress a;
        return a.setAddress(QString::fromLatin1(name.mid(1, close - 1))) && a.protocol() == QAbstractSocket::IPv6Protocol;
    }
    const qsizetype colon = name.lastIndexOf(':');
    if (colon >= 0) {
        const QByteArray port = name.mid(colon + 1);
        if (!std::all_of(port.cbegin(), port.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        name.truncate(colon);
    }
    if (name.compare("localhost", Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Dotted decimal only: a name that merely starts with digits is a name.
    const QList<QByteArray> parts = name.split('.');
    if (parts.size() != 4) {
        return false;
    }
    for (const QByteArray& p : parts) {
        if (p.isEmpty() || p.size() > 3 || !std::all_of(p.cbegin(), p.cend(), [](char c) { return c >= '0' && c <= '9'; }) ||
            p.toInt() > 255) {
            return false;
        }
    }
    return true;
}

bool LanSyncServer::_needsBody(const LanHttpRequest& request)
{
    return request.method == "POST" && (request.path == "/pair" || request.path == "/bundle" || request.path == "/file");
}

QString LanSyncServer::_callerKey(const QHostAddress& raw)
{
    const QHostAddress address = plainAddress(raw);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return address.toString();
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i) {
        bytes[i] = 0;
    }
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

// ---- the pairing line ----

// co_await: true when the code may be checked now, false when it is refused.
class LanSyncServer::PairingTurn {
public:
    PairingTurn(LanSyncServer& server, std::shared_ptr<PairingWaiter> waiter) : m_server(server), m_waiter(std::move(waiter)) {}
    bool await_ready() { return m_server.takePairingTurn(m_waiter); }
    void await_suspend(std::coroutine_handle<> handle) { m_waiter->handle = handle; }
    bool await_resume() const { return m_waiter->turn; }

private:
    LanSyncServer& m_server;
    std::shared_ptr<PairingWaiter> m_waiter;
};

std::optional<int> LanSyncServer::pairingWrongFrom(const QHostAddress& caller) const
{
    const auto it = m_pairingCallers.constFind(_callerKey(caller));
    return it == m_pairingCallers.cend() ? std::nullopt : std::optional<int>(it->wrong);
}

bool LanSyncServer::pairingWaitsFrom(const QHostAddress& caller) const
{
    const QString key = _callerKey(caller);
    return std::any_of(m_pairingLine.cbegin(), m_pairingLine.cend(), [&key](const auto& w) { return w->key == key && !w->isGone(); });
}

std::pair<int, std::uint64_t> LanSyncServer::pairingRank(const QString& key) const
{
    const PairingCaller caller = m_pairingCallers.value(key, PairingCaller{0, std::numeric_limits<std::uint64_t>::max()});
    return {caller.wrong, caller.seen};
}

void LanSyncServer::notePairingCaller(const QString& key)
{
    if (m_pairingCallers.contains(key)) {
        return;
    }
    if (m_pairingCallers.size() >= kPairingCallers) {
        // The caller that ranks last is forgotten: heard of again, it ranks behind every caller
        // known before it, as it did.
        const auto waiting = [this](const QString& caller) {
            return std::any_of(m_pairingLine.cbegin(), m_pairingLine.cend(),
                               [&caller](const auto& w) { return w->key == caller; });
        };
        auto last = m_pairingCallers.end();
        for (auto it = m_pairingCallers.begin(); it != m_pairingCallers.end(); ++it) {
            if (!waiting(it.key()) && (last == m_pairingCallers.end() || pairingRank(last.key()) < pairingRank(it.key()))) {
                last = it;
            }
        }
        if (last != m_pairingCallers.end()) {
            m_pairingCallers.erase(last);
        }
    }
    m_pairingCallers.insert(key, PairingCaller{0, ++m_pairingCallersSeen});
}

bool LanSyncServer::takePairingTurn(const std::shared_ptr<PairingWaiter>& waiter)
{
    dropPairingWaiters(std::nullopt);
    if (!m_pairingPauseTimer && m_pairingLine.empty()) {
        waiter->turn = true;
        return true;
    }
    const auto sameCaller = [&waiter](const auto& w) { return w->key == waiter->key; };
    if (std::any_of(m_pairingLine.cbegin(), m_pairingLine.cend(), sameCaller)) {
        return true;
    }
    if (m_pairingLine.size() >= static_cast<std::size_t>(kPairingLine)) {
        const auto last = std::max_element(m_pairingLine.begin(), m_pairingLine.end(), [this](const auto& a, const auto& b) {
            return pairingRank(a->key) < pairingRank(b->key);
        });
        if (!(pairingRank(waiter->key) < pairingRank((*last)->key))) {
            return true;
        }
        const std::shared_ptr<PairingWaiter> displaced = *last;
        m_pairingLine.erase(last);
        answerPairingWaiter(displaced, false);
    }
    m_pairingLine.push_back(waiter);
    return false;
}

void LanSyncServer::answerPairingWaiter(const std::shared_ptr<PairingWaiter>& waiter, bool turn)
{
    waiter->turn = turn;
    if (std::coroutine_handle<> handle = std::exchange(waiter->handle, {})) {
        handle.resume();
    }
}

void LanSyncServer::pairingChecked(const QString& key, bool right)
{
    ++m_pairingChecks;
    if (const auto it = m_pairingCallers.find(key); !right && it != m_pairingCallers.end()) {
        ++it->wrong;
    }
    if (!right && m_server && m_pairingPause > std::chrono::milliseconds(0)) {
        m_pairingPauseTimer = TimerSource::instance().singleShot(m_pairingPause, [this] {
            m_pairingPauseTimer.reset();
            nextPairingTurn();
        });
        return;
    }
    nextPairingTurn();
}

void LanSyncServer::dropPairingWaiters(std::optional<std::chrono::microseconds> now)
{
    std::vector<std::shared_ptr<PairingWaiter>> dropped;
    std::erase_if(m_pairingLine, [&](const auto& w) {
        const bool drop = w->isGone() || (now && *now - w->since >= kPairingWait);
        if (drop) {
            dropped.push_back(w);
        }
        return drop;
    });
    for (const auto& w : dropped) {
        answerPairingWaiter(w, false);
    }
}

void LanSyncServer::nextPairingTurn()
{
    // A code that waited too long is refused now rather than left to the client's time-out.
    dropPairingWaiters(Clock::elapsed());
    if (m_pairingLine.empty() || m_pairingPauseTimer) {
        return;
    }
    const auto first = std::min_element(m_pairingLine.begin(), m_pairingLine.end(), [this](const auto& a, const auto& b) {
        return pairingRank(a->key) < pairingRank(b->key);
    });
    const std::shared_ptr<PairingWaiter> next = *first;
    m_pairingLine.erase(first);
    answerPairingWaiter(next, true);
}

void LanSyncServer::resetPairing()
{
    m_pairingPauseTimer.reset();
    std::vector<std::shared_ptr<PairingWaiter>> line = std::move(m_pairingLine);
    m_pairingLine.clear();
    for (const auto& w : line) {
        answerPairingWaiter(w, false);
    }
    m_pairingCallers.clear();
}

bool LanSyncServer::_authorized(const LanHttpRequest& request) const
{
    const std::optional<QByteArray> token = request.header("x-lan-token");
    if (!token || token->isEmpty()) {
        return _proven(request).has_value();
    }
    bool found = false;
    for (const QString& t : m_tokens) {
        found = constantTimeEquals(t.toLatin1(), *token) || found;
    }
    return found;
}

std::optional<LanReply> LanSyncServer::_gate(const LanHttpRequest& request, const QHostAddress& caller, bool proven) const
{
    if (request.method == "OPTIONS") {
        return preflight();
    }
    if (!_isPrivate(caller)) {
        return textReply(403, kLanOnly);
    }
    if (const std::optional<QByteArray> host = request.header("host"); host && !_hostAllowed(*host)) {
        return textReply(403, kLanOnly);
    }
    if (request.contentLength > kMaxBodyBytes) {
        return tooLarge();
    }
    if (request.method == "POST" && request.path == "/pair") {
        if (request.contentLength > kMaxPairBodyBytes) {
            return tooLarge();
        }
    }
    if ((request.path == "/bundle" || (request.method == "POST" && request.path == "/file")) && !proven && !_authorized(request)) {
        return failure(401, kUnauthorized);
    }
    return std::nullopt;
}

std::optional<LanSyncServer::Proven> LanSyncServer::_proven(const LanHttpRequest& request) const
{
    const std::optional<QByteArray> session = request.header("x-lan-session");
    const std::optional<QByteArray> nonce = request.header("x-lan-nonce");
    const std::optional<QByteArray> auth = request.header("x-lan-auth");
    const std::optional<QByteArray> bodyHash = request.header("x-lan-body-sha256");
    if (!session || !nonce || !auth || !bodyHash || nonce->isEmpty()) {
        return std::nullopt;
    }
    const auto it = m_sessions.constFind(*session);
    if (it == m_sessions.cend() || Clock::elapsed() - it->born >= kSessionLife) {
        return std::nullopt;
    }
    const QByteArray expected = LanProof::requestAuth(it->key, *session, *nonce, request.method, request.target, *bodyHash);
    if (!LanProof::equal(expected, *auth)) {
        return std::nullopt;
    }
    return Proven{it->key, *nonce, *session};
}

std::optional<LanSyncServer::Proven> LanSyncServer::_takeSession(const LanHttpRequest& request)
{
    std::optional<Proven> proven = _proven(request);
    if (proven) {
        m_sessions.remove(proven->session);
    }
    return proven;
}

LanReply LanSyncServer::_hello(const LanHttpRequest& request)
{
    const QByteArray nonce = request.header("x-lan-nonce").value_or(QByteArray());
    const QByteArray auth = request.header("x-lan-auth").value_or(QByteArray());
    if (nonce.isEmpty() || nonce.size() > 256 || auth.isEmpty()) {
        return failure(401, kUnauthorized);
    }
    QByteArray key;
    for (const QString& t : std::as_const(m_tokens)) {
        const QByteArray k = LanProof::key(t);
        if (LanProof::equal(LanProof::helloAuth(k, nonce), auth)) {
            key = k;
        }
    }
    if (key.isEmpty()) {
        return failure(401, kUnauthorized);
    }
    // Sessions that were never used go first: past their life, then the oldest.
    const auto now = Clock::elapsed();
    m_sessions.removeIf([now](const auto& s) { return now - s.value().born >= kSessionLife; });
    while (m_sessions.size() >= kMaxSessions) {
        auto oldest = m_sessions.begin();
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            if (it->born < oldest->born) {
                oldest = it;
            }
        }
        m_sessions.erase(oldest);
    }
    const QByteArray session = LanProof::newNonce();
    m_sessions.insert(session, Session{key, now});
    Json answer = Json::object();
    answer["ok"] = true;
    answer["session"] = session.toStdString();
    LanReply r = jsonReply(200, answer);
    r.headers.append({LanProof::kProofHeader, LanProof::replyProof(key, nonce, QByteArray(), r.status, LanProof::sha256Hex(r.body))});
    return r;
}

void LanSyncServer::_sign(LanReply& reply, const Proven& proven)
{
    QByteArray hash;
    if (reply.isFile()) {
        // The checksum and the length of the bytes that go out are of one reading; a file changed
        // after it fails the device's check and is not kept there.
        QFile file(reply.filePath);
        QCryptographicHash sha(QCryptographicHash::Sha256);
        std::int64_t size = 0;
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray block(256 * 1024, Qt::Uninitialized);
            qint64 n = 0;
            while ((n = file.read(block.data(), block.size())) > 0) {
                sha.addData(QByteArrayView(block.constData(), n));
                size += n;
            }
        }
        reply.fileSize = size;
        reply.headers.removeIf([](const auto& h) { return h.first == "Content-Length"; });
        reply.headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(size)});
        hash = sha.result().toHex();
    } else {
        hash = LanProof::sha256Hex(reply.body);
    }
    reply.headers.removeIf([](const auto& h) { return h.first == LanProof::kProofHeader; });
    reply.headers.append({LanProof::kProofHeader, LanProof::replyProof(proven.key, proven.nonce, proven.session, reply.status, hash)});
}

void LanSyncServer::_signEarly(LanReply& reply, const LanHttpRequest& request) const
{
    if (const std::optional<Proven> proven = _proven(request); proven && !reply.isFile()) {
        _sign(reply, *proven);
    }
}

QCoro::Task<LanReply> LanSyncServer::_handle(LanHttpRequest request, QHostAddress caller, std::shared_ptr<const bool> gone,
                                             std::optional<Proven> proven)
{
    if (!proven) {
        proven = _takeSession(request);
    }
    LanReply reply;
    if (proven && _needsBody(request) && !LanProof::equal(LanProof::sha256Hex(request.body), *request.header("x-lan-body-sha256"))) {
        reply = failure(400, QStringLiteral("数据在路上出了错，请再试一次"));
    } else {
        QCoro::Task<LanReply> answering = _answer(std::move(request), std::move(caller), std::move(gone), proven);
        reply = co_await std::move(answering);
    }
    if (proven) {
        try {
            _sign(reply, *proven);
        } catch (...) {
            reply = failure(500, serverFailureText(std::current_exception()));
            _sign(reply, *proven);
        }
    }
    co_return reply;
}

QCoro::Task<LanReply> LanSyncServer::_answer(LanHttpRequest request, QHostAddress caller, std::shared_ptr<const bool> gone,
                                             std::optional<Proven> proven)
{
    try {
        if (std::optional<LanReply> early = _gate(request, caller, proven.has_value())) {
            co_return *early;
        }
        const QByteArray& method = request.method;
        const QByteArray& path = request.path;
        if (method == "GET" && (path == "/" || path == "/index.html")) {
            LanReply r;
            r.headers = {{kContentType, QByteArrayLiteral("text/html; charset=utf-8")}, {kCacheControl, kNoStore}};
            r.body = m_page();
            co_return r;
        }
        if (method == "GET" && path == "/favicon.ico") {
            LanReply r;
            r.status = 204;
            r.headers = {{kCacheControl, kNoStore}};
            co_return r;
        }
        if (method == "GET" && path == "/hello") {
            co_return _hello(request);
        }
        if (method == "POST" && path == "/pair") {
            QCoro::Task<LanReply> pairing = _pair(std::move(request), caller, std::move(gone));
            LanReply r = co_await std::move(pairing);
            co_return r;
        }
        if (path == "/bundle") {
            // _gate has checked the token.
            if (method == "GET") {
                QCoro::Task<LanReply> sending = _sendBundle();
                LanReply r = co_await std::move(sending);
                co_return r;
            }
            if (method == "POST") {
                QCoro::Task<LanReply> receiving = _receiveBundle(std::move(request));
                LanReply r = co_await std::move(receiving);
                co_return r;
            }
        }
        if (method == "POST" && path == "/file") {
            // _gate has checked the token.
            co_return _receiveFile(request);
        }
        if (method == "GET" && path == "/file") {
            if (!proven && !_authorized(request)) {
                co_return failure(401, kUnauthorized);
            }
            LanReply file = _sendFile(request.queryParameter(QStringLiteral("path")).value_or(QString()));
            if (proven && file.isFile() && file.fileSize > kMaxBodyBytes) {
                // Its proof would have to read it all, and the device takes no more anyway.
                co_return failure(413, QStringLiteral("文件超过 64 MiB，没有传"));
            }
            co_return file;
        }
        if (method == "GET" && path == "/meta") {
            if (!proven && !_authorized(request)) {
                co_return failure(401, kUnauthorized);
            }
            co_return _meta();
        }
        co_return textReply(404, QStringLiteral("not found"));
    } catch (...) {
        co_return failure(500, serverFailureText(std::current_exception()));
    }
}

QCoro::Task<LanReply> LanSyncServer::_pair(LanHttpRequest request, QHostAddress caller, std::shared_ptr<const bool> gone)
{
    QString text;
    try {
        text = decodeUtf8Strict(request.body);
    } catch (...) {
        co_return failure(400, kBadJson);
    }
    Json body = Json::object();
    if (!text.trimmed().isEmpty()) {
        Json parsed = Json::parse(request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
        if (parsed.is_discarded()) {
            co_return failure(400, kBadJson);
        }
        if (parsed.is_object()) {
            body = std::move(parsed);
        }
    }
    const QString code = jsonMemberText(body, "code").trimmed();
    if (code.isEmpty()) {
        co_return failure(403, kWrongCode);
    }
    auto waiter = std::make_shared<PairingWaiter>();
    waiter->key = _callerKey(caller);
    waiter->since = Clock::elapsed();
    waiter->gone = std::move(gone);
    notePairingCaller(waiter->key);
    PairingTurn turn(*this, waiter);
    const bool mayCheck = co_await turn;
    if (!mayCheck) {
        co_return failure(429, kTooManyTries);
    }
    const bool right = !m_code.isEmpty() && constantTimeEquals(code.toUtf8(), m_code.toUtf8());
    LanReply reply = failure(403, kWrongCode);
    if (right) {
        const QString token = newToken();
        m_tokens.insert(token);
        Json answer = Json::object();
        answer["ok"] = true;
        answer["token"] = toStdString(token);
        reply = jsonReply(200, answer);
    }
    // The line moves on (after the pause, for a wrong code) once this answer is settled.
    pairingChecked(waiter->key, right);
    co_return reply;
}

QCoro::Task<LanReply> LanSyncServer::_sendBundle()
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    const std::vector<Task>& items = list.items();
    QCoro::Task<DataBundle> building = DataBackup::currentBundle(db, QList<Task>(items.cbegin(), items.cend()));
    const DataBundle bundle = co_await std::move(building);
    m_lastServedAt = bundle.exportedAt;
    LanReply r;
    r.headers = {{kContentType, QByteArrayLiteral("application/json; charset=utf-8")},
                 {kCacheControl, kNoStore},
                 {kAllowHeaders, kAllowHeadersValue}};
    r.body = bundle.encodeCompact();
    co_return r;
}

QCoro::Task<LanReply> LanSyncServer::_receiveBundle(LanHttpRequest request)
{
    try {
        (void)decodeUtf8Strict(request.body);
    } catch (...) {
        co_return failure(400, kBadJson);
    }
    std::optional<DataBundle> bundle = DataBundle::decode(QByteArrayView(request.body));
    request.body = QByteArray();
    if (!bundle) {
        co_return failure(400, QStringLiteral("数据格式不对，不是 Miravet 的备份"));
    }
    // The one path of every incoming bundle: each setting and list item by its own change stamps,
    // a setting without one by what this device last exchanged, as the clients judge theirs.
    QCoro::Task<IncomingMerge> merging = mergeIncomingBundle(std::move(*bundle));
    const IncomingMerge merged = co_await std::move(merging);
    m_lastSyncAt = Clock::now();
    m_lastSummary = merged.summary;
    m_lastSyncDeviceId = merged.device;
    bump();
    // Beyond the merge's answer, the settings as they stand here now: the client counts as
    // exchanged only those it finds there as it sent them. Older clients read past it.
    Json answer = merged.toMap();
    Json& settings = answer["settings"] = Json::object();
    for (auto it = merged.settingsHere.cbegin(); it != merged.settingsHere.cend(); ++it) {
        settings[toStdString(it.key())] = it.value();
    }
    // The files the records here name and this device lacks: the client sends those it holds.
    Json& missing = answer["missingFiles"] = Json::array();
    for (const QString& p : _missingAttachmentPaths()) {
        missing.push_back(toStdString(p));
    }
    co_return jsonReply(200, answer);
}

LanReply LanSyncServer::_sendFile(const QString& path) const
{
    try {
        if (path.isEmpty()) {
            return failure(400, QStringLiteral("缺少 path"));
        }
        const std::optional<QString> resolved = resolveTaskAttachmentPath(path);
        if (!resolved) {
            return failure(403, QStringLiteral("只能取应用自己目录里的文件"));
        }
        const QFileInfo info(*resolved);
        if (!info.isFile()) {
            return failure(404, QStringLiteral("对方没有这个文件"));
        }
        LanReply r;
        r.headers = {{kContentType, QByteArrayLiteral("application/octet-stream")},
                     {QByteArrayLiteral("Content-Length"), QByteArray::number(info.size())},
                     {kCacheControl, kNoStore}};
        r.filePath = *resolved;
        r.fileSize = info.size();
        return r;
    } catch (...) {
        return failure(500, serverFailureText(std::current_exception()));
    }
}

QStringList LanSyncServer::_namedAttachmentPaths()
{
    QStringList paths;
    QSet<QString> seen;
    const auto add = [&](const TaskAttachmentList& list) {
        for (const TaskAttachmentRef& a : list) {
            if (a && !a->path.isEmpty() && !seen.contains(a->path)) {
                seen.insert(a->path);
                paths.append(a->path);
            }
        }
    };
    if (TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
        for (const Task& t : list->items()) {
            add(t.attachments);
            for (const SubTask& step : t.subtasks) {
                add(step.attachments);
            }
        }
    }
    if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
        for (const auto& [key, stored] : DatabaseHelper::entries(db->courseMountBox())) {
            const Json value = stored ? courseMountValueToJson(*stored) : Json();
            const auto list = value.is_object() ? value.find("attachments") : value.end();
            if (list == value.end() || !list->is_array()) {
                continue;
            }
            for (const Json& item : *list) {
                const QString path = item.is_object() ? jsonMemberText(item, "path") : QString();
                if (!path.isEmpty() && !seen.contains(path)) {
                    seen.insert(path);
                    paths.append(path);
                }
            }
        }
    }
    return paths;
}

QStringList LanSyncServer::_missingAttachmentPaths()
{
    QStringList missing;
    for (const QString& path : _namedAttachmentPaths()) {
        const std::optional<QString> local = resolveTaskAttachmentPath(path);
        if (!local || !QFileInfo(*local).isFile()) {
            missing.append(path);
            if (missing.size() >= kMaxMissingListed) {
                break;
            }
        }
    }
    return missing;
}

LanReply LanSyncServer::_receiveFile(const LanHttpRequest& request) const
{
    try {
        const QString path = request.queryParameter(QStringLiteral("path")).value_or(QString());
        if (path.isEmpty()) {
            return failure(400, QStringLiteral("缺少 path"));
        }
        // The name the file takes here: the record's file name, and never a path of any kind.
        const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
        const bool dotted = std::any_of(parts.cbegin(), parts.cend(), [](const QString& p) {
            return p == QLatin1String(".") || p == QLatin1String("..");
        });
        QString name;
        for (const QString& candidate : attachmentFileNames(path)) {
            if (!candidate.contains(QLatin1Char('/')) && !candidate.contains(QLatin1Char('\\'))) {
                name = candidate;
                break;
            }
        }
        if (dotted || name.isEmpty()) {
            return failure(403, QStringLiteral("只能传到应用自己目录里"));
        }
        if (!_namedAttachmentPaths().contains(path)) {
            return failure(403, QStringLiteral("记录里没有这个附件"));
        }
        if (const std::optional<QString> local = resolveTaskAttachmentPath(path); local && QFileInfo(*local).isFile()) {
            // Already here: kept as it is.
            Json answer = Json::object();
            answer["ok"] = true;
            return jsonReply(200, answer);
        }
        const QString folder = taskAttachmentFolder();
        if (!PrivateFiles::makeFolder(folder)) {
            return failure(500, QStringLiteral("附件目录建不了"));
        }
        const QString target = folder + QLatin1Char('/') + name;
        const QFileInfo there(target);
        // Something of that name that is no regular file here (a folder, a link) stays as it is.
        if (there.exists() || there.isSymLink() ||
            QFileInfo(there.absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath()) {
            return failure(409, QStringLiteral("附件目录里已有同名的东西"));
        }
        WholeFile::write(target, request.body, PrivateFiles::kFile);
        Json answer = Json::object();
        answer["ok"] = true;
        return jsonReply(200, answer);
    } catch (...) {
        return failure(500, errorTextForm(std::current_exception()));
    }
}

LanReply LanSyncServer::_meta() const
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    Json json = Json::object();
    json["ok"] = true;
    json["device"] = toStdString(db.getDeviceId());
    json["lastSyncAt"] = m_lastSyncAt ? Json(toStdString(m_lastSyncAt->toIso8601String())) : Json();
    json["lastSyncDeviceId"] = toStdString(m_lastSyncDeviceId);
    json["reminderMode"] = 0;
    json["reminderLeadMinutes"] = db.getReminderLeadMinutes();
    return jsonReply(200, json);
}
