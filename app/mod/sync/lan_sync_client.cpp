#include "mod/sync/lan_sync_client.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/data_change.h"
#include "database/database_helper.h"
#include "http/described_error.h"
#include "http/http_client.h"
#include "http/http_response.h"
#include "http/network_failure_text.h"
#include "http/platform_exceptions.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "mod/backup/incoming_merge.h"
#include "mod/backup/item_merge.h"
#include "mod/backup/mount_files.h"
#include "mod/backup/settings_exchange.h"
#include "mod/course_mount_store.h"
#include "mod/database_mod_ext.h"
#include "mod/sync/lan_proof.h"
#include "mod/sync/lan_sync_server.h"
#include "mod/sync/webdav_files.h"
#include "mod/sync/webdav_sync.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/locator.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"
#include "utils/run_detached.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

using std::chrono::milliseconds;

namespace {

const QString kLan = QStringLiteral("[lan]");
const char* const kAddressKey = "lanSyncPeerAddress";
const char* const kAutoKey = "lanSyncAuto";
const char* const kTokenKey = "lanSyncPeerToken";
const QString kNotPaired = QStringLiteral("还没连上对方设备");
const QString kReplyTimeout = QStringLiteral("等待对方回应超时");

QString lanKey(const char* name)
{
    return QString::fromLatin1(name);
}

// Sets a flag for as long as it lives (busy for an operation), however the operation ends.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
};

std::optional<Json> parseObject(const QByteArray& bytes)
{
    Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    return json;
}

bool okOf(const Json& object)
{
    const auto it = object.find("ok");
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

QList<Task> copyOf(const TaskList& list)
{
    const std::vector<Task>& items = list.items();
    return QList<Task>(items.cbegin(), items.cend());
}

// A bundle the peer's server would take in a push is one this client takes in a pull.
static_assert(LanSyncClient::BodyLimits{}.bundle == LanSyncServer::kMaxBodyBytes);

struct LanRawReply {
    int status = 0;
    QByteArray body;
    // With a sink: the bytes written to it, or -1 when it refused a write.
    qint64 streamed = 0;
    // With a sink: the announced length was over `maxBytes`, and nothing was read.
    bool announcedTooLong = false;
    // The peer's proof of its answer (lan_proof.h), empty when it gave none.
    QByteArray proof;
};

// Where a proven answer's body goes as it arrives: to the file, counted against the limit and
// into the checksum that the peer's proof must cover. Past the limit it refuses the write, which
// stops the transfer.
class ProvenSink final : public QIODevice {
public:
    ProvenSink(QIODevice& out, qint64 limit) : m_out(out), m_limit(limit), m_sha(QCryptographicHash::Sha256)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    QByteArray hash() const { return m_sha.result().toHex(); }
    bool overLimit() const { return m_over; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override
    {
        if (m_written + n > m_limit) {
            m_over = true;
            return -1;
        }
        if (m_out.write(data, n) != n) {
            return -1;
        }
        m_sha.addData(QByteArrayView(data, n));
        m_written += n;
        return n;
    }

private:
    QIODevice& m_out;
    qint64 m_limit;
    qint64 m_written = 0;
    bool m_over = false;
    QCryptographicHash m_sha;
};

// One request on its own HTTP client, closed when it ends whatever the outcome. `wait` bounds
// the time until the reply's status and headers arrive; the body of a 200 (of every reply when
// `everyBody`) is read whole afterwards, with time for its length, or written to `sink` as it
// arrives when there is one, for as long as it keeps coming (`wait` then bounds a pause).
QCoro::Task<LanRawReply> exchange(HttpRequest request, LanSyncClient::Timeouts timeouts, milliseconds wait, bool everyBody,
                               qint64 maxBytes, QIODevice* sink = nullptr)
{
    HttpClient client;
    client.setConnectTimeout(timeouts.connect);
    client.setUserAgent(QByteArray(LanSyncClient::kUserAgent));
    client.setLogModule(QStringLiteral("LAN"));
    QElapsedTimer clock;
    clock.start();
    request.openTimeout = wait;
    request.openTimeoutMessage = kReplyTimeout;
    request.responseTimeout = wait;
    request.responseTimeoutMessage = kReplyTimeout;

    LanRawReply reply;
    std::exception_ptr failure;
    try {
        QCoro::Task<HttpResponse> sending = client.send(request);
        HttpResponse response = co_await std::move(sending);
        reply.status = response.statusCode();
        reply.proof = response.header(LanProof::kProofHeader).value_or(QString()).toLatin1();
        const std::optional<QString> announced = response.header("content-length");
        if (sink && reply.status == 200 && announced && announced->toLongLong() > maxBytes) {
            reply.announcedTooLong = true;
            response.discard();
        } else if (reply.status == 200 || everyBody) {
            milliseconds limit = wait;
            if (const std::optional<QString> length = response.header("content-length")) {
                // Half a megabyte a second at the least, on top of the wait.
                limit += milliseconds(length->toLongLong() / 512);
            } else {
                limit *= 4;
            }
            if (sink && reply.status == 200) {
                // A file takes as long as it flows, however slowly: the wait counts only the time
                // without a byte (the sink stops it at its limit).
                QCoro::Task<qint64> streaming = response.readInto(*sink, wait, kReplyTimeout);
                reply.streamed = co_await std::move(streaming);
            } else {
                QCoro::Task<QByteArray> reading = response.readBytes(limit, kReplyTimeout, maxBytes);
                reply.body = co_await std::move(reading);
            }
        } else {
            response.discard();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    client.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return reply;
}

// The sentence WebDAV's runs end with for files that did not travel.
QString filesNotMovedPhrase(int n)
{
    return n > 0 ? QStringLiteral("，%1 个附件这次没传成，下次再试").arg(n) : QString();
}

QString tooLargePhrase(int n)
{
    return QStringLiteral("，%1 个附件超出大小上限，没传").arg(n);
}

QCoro::Task<void> pullDetached()
{
    LanSyncClient& client = LanSyncClient::instance();
    QCoro::Task<bool> pulling = client.pull();
    const bool ok = co_await std::move(pulling);
    devLog(kLan, QStringLiteral("auto pull ok=%1 err=%2")
                     .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), client.error().value_or(QStringLiteral("-"))));
}

}  // namespace

LanSyncClient& LanSyncClient::instance()
{
    static LanSyncClient* client = new LanSyncClient();
    return *client;
}

Holder<int>& LanSyncClient::revision()
{
    static Holder<int>* holder = new Holder<int>(0);
    return *holder;
}

void LanSyncClient::bump()
{
    revision().set(revision().value() + 1);
}

bool LanSyncClient::isPaired() const
{
    return m_token && !m_token->isEmpty() && m_peerAddress && !m_peerAddress->isEmpty();
}

QString LanSyncClient::normalizeAddress(const QString& text)
{
    QString t = text.trimmed();
    if (t.isEmpty()) {
        return {};
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    t.remove(blanks);
    if (!t.startsWith(QStringLiteral("http://")) && !t.startsWith(QStringLiteral("https://"))) {
        t.prepend(QStringLiteral("http://"));
    }
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    const int port = url.port(8686);
    QString host = url.host();
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port);
}

QString LanSyncClient::_explain(int status, const QString& replyText)
{
    if (status == 401) {
        return QStringLiteral("配对已失效，请重新输入配对码");
    }
    if (status == 403) {
        return QStringLiteral("对方只允许局域网访问（或者配对码过期了）");
    }
    const QByteArray bytes = replyText.toUtf8();
    if (const std::optional<Json> object = parseObject(bytes)) {
        const auto it = object->find("error");
        if (it != object->end() && !it->is_null()) {
            return jsonMemberText(*object, "error");
        }
    }
    return QStringLiteral("对方返回 HTTP ") + QString::number(status);
}

QString LanSyncClient::_explainNetwork(const std::exception_ptr& failure)
{
    // What the transport said, with the peer's address, is for the diagnostic log; the student
    // reads a sentence of the program's own.
    const QString sentence = NetworkFailureText::report(QStringLiteral("LAN"), failure);
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutException&) {
        return QStringLiteral("超时：两台设备不在同一个 Wi-Fi 下？");
    } catch (...) {
        text = errorTextForm(std::current_exception());
    }
    // Our HTTP client words a failure below HTTP by its kind ("Connection refused", "Failed host
    // lookup", "timed out"), whatever the platform's own text says.
    if (text.contains(QStringLiteral("Connection refused")) || text.contains(QStringLiteral("errno = 61"))) {
        return QStringLiteral("连不上：对方没开局域网同步，或者端口不对");
    }
    if (text.contains(QStringLiteral("timed out")) || text.contains(QStringLiteral("TimeoutException"))) {
        return QStringLiteral("超时：两台设备不在同一个 Wi-Fi 下？");
    }
    if (text.contains(QStringLiteral("Failed host lookup"))) {
        return QStringLiteral("找不到这个地址，检查一下 IP");
    }
    return QStringLiteral("网络出错：") + sentence;
}

QCoro::Task<std::optional<QByteArray>> LanSyncClient::_postJson(QString url, QByteArray body, std::optional<QString> token)
{
    HttpRequest request = HttpRequest::post(QUrl(url), std::move(body), QByteArrayLiteral("application/json; charset=utf-8"));
    if (token) {
        request.setHeader(QByteArrayLiteral("X-Lan-Token"), token->toUtf8());
    }
    try {
        QCoro::Task<LanRawReply> sending =
            exchange(std::move(request), m_timeouts, m_timeouts.reply, true, m_bodyLimits.other);
        const LanRawReply reply = co_await std::move(sending);
        if (reply.status != 200) {
            m_error = _explain(reply.status, QString::fromUtf8(reply.body));
            co_return std::nullopt;
        }
        (void)decodeUtf8Strict(reply.body);
        Json json = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size());
        if (!json.is_object()) {
            co_return std::nullopt;
        }
        co_return reply.body;
    } catch (...) {
        m_error = _explainNetwork(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<LanSyncClient::ProvenReply> LanSyncClient::_provenRequest(QByteArray method, QString target, QByteArray body,
                                                                       milliseconds wait, qint64 maxBytes, QIODevice* sink)
{
    ProvenReply out;
    if (!isPaired()) {
        out.why = kNotPaired;
        co_return out;
    }
    // The pairing this request belongs to. One forgotten or replaced while an answer is on its
    // way (断开连接, a new pairing) is no longer this device's: nothing more goes to it, and
    // nothing it answers is taken.
    const QString address = *m_peerAddress;
    const QString token = *m_token;
    const auto stillPaired = [this, &address, &token] { return isPaired() && *m_peerAddress == address && *m_token == token; };
    const QByteArray key = LanProof::key(token);
    const QByteArray nonce = LanProof::newNonce();
    try {
        // The greeting carries nothing but a fresh nonce and a keyed checksum of it: the token
        // and the data wait for the peer's proof.
        HttpRequest hello = HttpRequest::get(QUrl(address + QStringLiteral("/hello")));
        hello.setHeader(LanProof::kNonceHeader, nonce);
        hello.setHeader(LanProof::kAuthHeader, LanProof::helloAuth(key, nonce));
        QCoro::Task<LanRawReply> greeting = exchange(std::move(hello), m_timeouts, m_timeouts.reply, true, m_bodyLimits.other);
        const LanRawReply h = co_await std::move(greeting);
        if (!stillPaired()) {
            out.why = kNotPaired;
            co_return out;
        }
        const QByteArray helloProof = LanProof::replyProof(key, nonce, QByteArray(), h.status, LanProof::sha256Hex(h.body));
        if (h.proof.isEmpty() || !LanProof::equal(h.proof, helloProof)) {
            // The paired computer whose server started again no longer knows the token and says
            // so; anything else that cannot prove itself is not the paired computer.
            out.why = h.status == 401 ? _explain(401, QString()) : kNotThePairedComputer;
            co_return out;
        }
        if (h.status != 200) {
            out.why = _explain(h.status, QString::fromUtf8(h.body));
            co_return out;
        }
        const std::optional<Json> greeted = parseObject(h.body);
        const QByteArray session = greeted ? jsonMemberText(*greeted, "session").toLatin1() : QByteArray();
        if (session.isEmpty()) {
            out.why = kNotThePairedComputer;
            co_return out;
        }

        const QUrl url(address + target, QUrl::StrictMode);
        const QByteArray wireTarget = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        const QByteArray bodyHash = LanProof::sha256Hex(body);
        HttpRequest request = method == "POST" ? HttpRequest::post(url, std::move(body), QByteArrayLiteral("application/octet-stream"))
                                               : HttpRequest::get(url);
        // A file goes out as long as it flows, however slowly (the peer waits as long).
        request.openTimeoutWhileSending = true;
        if (method == "POST" && target.startsWith(QStringLiteral("/bundle"))) {
            request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
        }
        request.setHeader(LanProof::kSessionHeader, session);
        request.setHeader(LanProof::kNonceHeader, nonce);
        request.setHeader(LanProof::kBodyHashHeader, bodyHash);
        request.setHeader(LanProof::kAuthHeader, LanProof::requestAuth(key, session, nonce, method, wireTarget, bodyHash));
        std::optional<ProvenSink> proven;
        if (sink) {
            proven.emplace(*sink, maxBytes);
        }
        QCoro::Task<LanRawReply> sending =
            exchange(std::move(request), m_timeouts, wait, true, maxBytes, proven ? &*proven : nullptr);
        const LanRawReply reply = co_await std::move(sending);
        if (!stillPaired()) {
            out.why = kNotPaired;
            co_return out;
        }
        if (reply.announcedTooLong || (proven && proven->overLimit())) {
            out.tooLarge = true;
            out.why = QStringLiteral("文件超过大小上限");
            co_return out;
        }
        if (proven && reply.status == 200 && reply.streamed < 0) {
            // The file here refused a write: the sink's own error tells.
            out.status = reply.status;
            out.streamed = -1;
            out.why = QStringLiteral("-");
            co_return out;
        }
        const QByteArray answerHash = proven && reply.status == 200 ? proven->hash() : LanProof::sha256Hex(reply.body);
        if (reply.proof.isEmpty() ||
            !LanProof::equal(reply.proof, LanProof::replyProof(key, nonce, session, reply.status, answerHash))) {
            out.why = kNotThePairedComputer;
            co_return out;
        }
        out.ok = true;
        out.status = reply.status;
        out.body = reply.body;
        out.streamed = reply.streamed;
    } catch (...) {
        out.why = _explainNetwork(std::current_exception());
    }
    co_return out;
}

QCoro::Task<bool> LanSyncClient::pair(QString address, QString code)
{
    m_error.reset();
    bump();
    const QString normalized = normalizeAddress(address);
    if (normalized.isEmpty()) {
        m_error = QStringLiteral("地址看起来不对，像这样：192.168.1.5:8686");
        co_return false;
    }
    const QString trimmed = code.trimmed();
    if (trimmed.size() != 6) {
        m_error = QStringLiteral("配对码是 6 位数字");
        co_return false;
    }
    Json body = Json::object();
    body["code"] = toStdString(trimmed);
    const std::string text = body.dump();
    QCoro::Task<std::optional<QByteArray>> posting =
        _postJson(normalized + QStringLiteral("/pair"), QByteArray(text.data(), qsizetype(text.size())), std::nullopt);
    const std::optional<QByteArray> reply = co_await std::move(posting);
    bump();
    if (!reply) {
        co_return false;
    }
    const Json object = *parseObject(*reply);
    if (okOf(object)) {
        const QString token = jsonMemberText(object, "token");
        if (token.isEmpty()) {
            m_error = QStringLiteral("对方没有返回 token");
            co_return false;
        }
        m_peerAddress = normalized;
        m_token = token;
        // What this peer holds is learnt from the next push or pull.
        m_peerHolds.reset();
        m_peerClock.reset();
        m_failedPushes = 0;
        QCoro::Task<> persisting = _persist();
        co_await std::move(persisting);
        startAutoSync();
        bump();
        co_return true;
    }
    const QString error = jsonMemberText(object, "error");
    m_error = object.contains("error") ? error : QStringLiteral("配对失败");
    co_return false;
}

QCoro::Task<bool> LanSyncClient::push()
{
    QCoro::Task<bool> pushing = pushOnce();
    return thenSettleOwedPush(std::move(pushing));
}

QCoro::Task<bool> LanSyncClient::pushWhatIsOwed()
{
    QCoro::Task<bool> pushing = pushOwedOnce();
    return thenSettleOwedPush(std::move(pushing));
}

QCoro::Task<bool> LanSyncClient::thenSettleOwedPush(QCoro::Task<bool> operation)
{
    // The owed push is settled however the operation ended, also when it threw.
    bool ok = false;
    std::exception_ptr failure;
    try {
        ok = co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    settleOwedPush(ok && !failure);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return ok;
}

QCoro::Task<bool> LanSyncClient::pushOnce()
{
    if (m_busy) {
        co_return false;
    }
    FlagGuard guard(m_busy);
    bump();
    QCoro::Task<bool> steps = pushSteps();
    const bool ok = co_await std::move(steps);
    bump();
    co_return ok;
}

QCoro::Task<void> LanSyncClient::pushOwedDetached()
{
    QCoro::Task<bool> pushing = pushWhatIsOwed();
    const bool ok = co_await std::move(pushing);
    Q_UNUSED(ok);
}

QCoro::Task<bool> LanSyncClient::pushOwedOnce()
{
    if (m_busy || !m_owed) {
        co_return !m_busy;
    }
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (db && list && m_peerHolds) {
        // Read at once: no change can come between the reading and the judgement.
        if (WebDavSync::localRevisionOf(DataBackup::bundleNow(*db, copyOf(*list))) == *m_peerHolds) {
            m_owed = false;
            m_failedPushes = 0;
            bump();
            co_return true;
        }
    }
    QCoro::Task<bool> pushing = pushOnce();
    const bool ok = co_await std::move(pushing);
    co_return ok;
}

QCoro::Task<bool> LanSyncClient::pushSteps()
{
    m_error.reset();
    m_filesNotMoved = 0;
    m_pushFilesFailed = 0;
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        m_error = QStringLiteral("本地数据库还没准备好");
        co_return false;
    }
    if (!isPaired()) {
        m_error = kNotPaired;
        co_return false;
    }
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    // The push carries the changes told before this point.
    const std::uint64_t carried = m_changes;
    QCoro::Task<DataBundle> building = DataBackup::currentBundle(*db, copyOf(list));
    DataBundle local = co_await std::move(building);
    // The peer applies the settings of a bundle made after it last served its own, by its own
    // clock: a bundle is never stamped earlier than the peer's bundle it follows, or a clock
    // behind the peer's would have the settings of the push that follows a pull dropped there.
    if (m_peerClock && !(*m_peerClock < local.exportedAt)) {
        local.exportedAt = m_peerClock->addMilliseconds(1);
    }
    QCoro::Task<ProvenReply> posting =
        _provenRequest(QByteArrayLiteral("POST"), QStringLiteral("/bundle"), local.encodeCompact(), m_timeouts.reply, m_bodyLimits.other);
    const ProvenReply answer = co_await std::move(posting);
    if (!answer.ok || answer.status != 200) {
        m_error = answer.ok ? _explain(answer.status, QString::fromUtf8(answer.body)) : answer.why;
        ++m_failedPushes;
        co_return false;
    }
    std::optional<Json> parsed;
    try {
        (void)decodeUtf8Strict(answer.body);
        parsed = parseObject(answer.body);
    } catch (...) {
    }
    if (!parsed) {
        m_error = QStringLiteral("推送失败");
        ++m_failedPushes;
        co_return false;
    }
    const Json object = *parsed;
    if (okOf(object)) {
        m_summary = jsonMemberText(object, "summary");
        m_failedPushes = 0;
        // The files the peer's records name and it lacks: those held here go to it.
        QStringList missing;
        if (const auto listed = object.find("missingFiles"); listed != object.end() && listed->is_array()) {
            for (const Json& p : *listed) {
                if (p.is_string()) {
                    missing.append(toQString(p.get<std::string>()));
                }
            }
        }
        QCoro::Task<FilesSent> sending = _sendMissingFiles(std::move(missing));
        const FilesSent files = co_await std::move(sending);
        if (files.sent > 0) {
            m_summary += QStringLiteral("，传给对方 %1 个文件").arg(files.sent);
        }
        if (files.tooLarge > 0) {
            m_summary += tooLargePhrase(files.tooLarge);
        }
        m_summary += filesNotMovedPhrase(files.failed);
        // A file over the peer's limit does not open there either: the sync says it did not move.
        m_filesNotMoved = files.failed + files.tooLarge;
        m_pushFilesFailed = files.failed;
        m_pushFilesTooLarge = files.tooLarge;
        m_filesOwed = files.failed > 0;
        // Only what the peer took counts as exchanged: its answer says what its settings hold
        // now. (An older copy's says nothing: then its next bundle tells.)
        const QMap<QString, Json> sent = SettingsExchange::valuesOf(ItemMerge::itemsOf(local));
        QMap<QString, Json> taken;
        if (const auto there = object.find("settings"); there != object.end() && there->is_object()) {
            for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
                const auto value = there->find(toStdString(it.key()));
                if (value != there->end() && *value == it.value()) {
                    taken.insert(it.key(), it.value());
                }
            }
        }
        SettingsExchange::remember(*db, taken);
        // Where the peer kept a setting of its own, or lacks a file, the next pull tells what
        // either side lacks.
        if (taken.size() == sent.size() && !m_filesOwed) {
            m_peerHolds = WebDavSync::localRevisionOf(local);
        } else {
            m_peerHolds.reset();
        }
        if (m_changes == carried) {
            m_owed = false;
        }
        co_return true;
    }
    ++m_failedPushes;
    m_error = object.contains("error") ? jsonMemberText(object, "error") : QStringLiteral("推送失败");
    co_return false;
}

QCoro::Task<std::optional<QByteArray>> LanSyncClient::_getBundleRaw()
{
    if (!isPaired()) {
        m_error = kNotPaired;
        co_return std::nullopt;
    }
    try {
        // The bundle is read whole, and its proof checked, before anything of it is applied; a
        // longer one fails unread.
        QCoro::Task<ProvenReply> sending =
            _provenRequest(QByteArrayLiteral("GET"), QStringLiteral("/bundle"), QByteArray(), m_timeouts.reply, m_bodyLimits.bundle);
        const ProvenReply reply = co_await std::move(sending);
        if (!reply.ok) {
            m_error = reply.why;
            co_return std::nullopt;
        }
        if (reply.status != 200) {
            m_error = _explain(reply.status, QString::fromUtf8(reply.body));
            co_return std::nullopt;
        }
        (void)decodeUtf8Strict(reply.body);
        co_return reply.body;
    } catch (...) {
        m_error = _explainNetwork(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> LanSyncClient::pull()
{
    if (!m_busy) {
        m_pushFilesFailed = 0;
        m_pushFilesTooLarge = 0;
    }
    QCoro::Task<bool> pulling = pullOnce();
    return thenSettleOwedPush(std::move(pulling));
}

QCoro::Task<bool> LanSyncClient::pullOnce()
{
    if (m_busy) {
        co_return false;
    }
    FlagGuard guard(m_busy);
    bump();
    QCoro::Task<bool> steps = pullSteps();
    const bool ok = co_await std::move(steps);
    bump();
    co_return ok;
}

QCoro::Task<bool> LanSyncClient::pullSteps()
{
    m_error.reset();
    m_filesNotMoved = 0;
    QCoro::Task<std::optional<QByteArray>> fetching = _getBundleRaw();
    const std::optional<QByteArray> raw = co_await std::move(fetching);
    if (!raw) {
        devLog(kLan, QStringLiteral("pull FAILED to %1 err=%2")
                         .arg(m_peerAddress.value_or(QString()), m_error.value_or(QStringLiteral("-"))));
        co_return false;
    }
    std::optional<DataBundle> bundle = DataBundle::decode(QByteArrayView(*raw));
    if (!bundle) {
        m_error = QStringLiteral("对方给的不是 Miravet 的数据");
        co_return false;
    }
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    // What the peer holds, to judge afterwards what it lacks.
    const DataBundle peer = *bundle;
    m_peerClock = peer.exportedAt;
    // Settings changed here and not yet pushed are not undone by the peer's: the merge judges
    // them when it writes, since one may change while it waits for its turn.
    QCoro::Task<IncomingMerge> merging = mergeIncomingBundle(std::move(*bundle));
    const IncomingMerge merged = co_await std::move(merging);
    int failed = 0;
    int pulledTooLarge = 0;
    QCoro::Task<int> files = _fetchMissingFiles(&failed, &pulledTooLarge);
    const int count = co_await std::move(files);
    devLog(kLan, QStringLiteral("pull done, fetched=%1 failed=%2").arg(count).arg(failed));
    // Whatever brought it, anything here the peer would take is owed to it; nothing, and the
    // peer holds all of this device's data. Read at once, so no change comes in between.
    const DataBundle here = DataBackup::bundleNow(db, copyOf(list));
    if (DataBackup::bundleWouldChange(peer, here)) {
        m_owed = true;
    } else if (m_filesOwed) {
        // The records are there, files held here are not: the next push sends them.
        m_peerHolds.reset();
        m_owed = true;
    } else {
        m_peerHolds = WebDavSync::localRevisionOf(here);
        m_owed = false;
    }
    m_summary = merged.summary;
    if (count > 0) {
        m_summary += QStringLiteral("，取回 %1 个文件").arg(count);
    }
    // With the files the push of the same sync did not send, those too large for the peer too.
    const int tooLarge = std::exchange(m_pushFilesTooLarge, 0) + pulledTooLarge;
    if (tooLarge > 0) {
        m_summary += tooLargePhrase(tooLarge);
    }
    const int notSent = failed + std::exchange(m_pushFilesFailed, 0);
    m_summary += filesNotMovedPhrase(notSent);
    m_filesNotMoved = notSent + tooLarge;
    co_return true;
}

QCoro::Task<bool> LanSyncClient::syncBothWays()
{
    if (!isPaired()) {
        m_error = kNotPaired;
        bump();
        co_return false;
    }
    // A push owed during the first half waits for the second, so that the pull is not refused.
    QCoro::Task<bool> both = pushThenPull();
    QCoro::Task<bool> settled = thenSettleOwedPush(std::move(both));
    const bool ok = co_await std::move(settled);
    co_return ok;
}

QCoro::Task<bool> LanSyncClient::pushThenPull()
{
    QCoro::Task<bool> pushing = pushOnce();
    const bool pushed = co_await std::move(pushing);
    if (!pushed) {
        co_return false;
    }
    QCoro::Task<bool> pulling = pullOnce();
    const bool pulled = co_await std::move(pulling);
    co_return pulled;
}

QCoro::Task<bool> LanSyncClient::_downloadFile(QString path, QIODevice* out, QString* why, bool* tooLarge)
{
    if (!isPaired()) {
        co_return false;
    }
    const QString target = QStringLiteral("/file?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    try {
        QCoro::Task<ProvenReply> sending =
            _provenRequest(QByteArrayLiteral("GET"), target, QByteArray(), m_timeouts.file, m_bodyLimits.file, out);
        const ProvenReply reply = co_await std::move(sending);
        if (reply.tooLarge || (reply.ok && reply.status == 413)) {
            *tooLarge = true;
            *why = reply.ok ? _explain(reply.status, QString::fromUtf8(reply.body)) : reply.why;
            co_return false;
        }
        if (!reply.ok) {
            *why = reply.why;
            co_return false;
        }
        if (reply.status != 200) {
            *why = _explain(reply.status, QString());
            co_return false;
        }
        // A write the file refused is the file's to tell (the caller logs it), not the peer's.
        co_return reply.streamed >= 0;
    } catch (...) {
        *why = _explainNetwork(std::current_exception());
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> LanSyncClient::fetchOne(QString path, bool* folderReady, int* count, int* failed, int* tooLarge)
{
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    // Only a file inside this device's attachment folder is this device's own; any other path
    // is the peer's, fetched and never opened where it points.
    if (const std::optional<QString> local = resolveTaskAttachmentPath(path); local && QFileInfo(*local).isFile()) {
        co_return std::nullopt;
    }
    const QString folder = taskAttachmentFolder();
    if (!*folderReady) {
        PrivateFiles::makeFolder(folder);
        *folderReady = true;
    }
    const QString last = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    const QString name = last.isEmpty() ? QStringLiteral("attachment") : WebDavFiles::sanitize(last);

    // Two files of one name in the same microsecond must not overwrite each other.
    std::int64_t stamp = Clock::now().microsecondsSinceEpoch();
    QString target;
    do {
        target = folder + QLatin1Char('/') + QString::number(stamp++) + QLatin1Char('_') + name;
    } while (QFileInfo::exists(target) || QFileInfo(target).isSymLink());
    // The body goes to the file as it arrives; the file appears under its name only once whole.
    QSaveFile file(target);
    try {
        WholeFile::open(file, PrivateFiles::kFile);
    } catch (const FileWriteError& e) {
        devLog(kLan, QStringLiteral("file FAILED %1  err=%2").arg(path, QString::fromUtf8(e.what())));
        *failed += 1;
        co_return std::nullopt;
    }
    // A file that did not come is counted and logged; the sync itself went through, so the
    // client's error (what the page shows beside the result) stays as the sync left it.
    QString peerSaid = QStringLiteral("-");
    bool overLimit = false;
    QCoro::Task<bool> downloading = _downloadFile(path, &file, &peerSaid, &overLimit);
    const bool downloaded = co_await std::move(downloading);
    if (!downloaded) {
        const QString why = file.error() != QFileDevice::NoError ? file.errorString() : peerSaid;
        // Nothing of a file that did not come whole, or went past the limit, is kept.
        file.cancelWriting();
        devLog(kLan, QStringLiteral("file FAILED %1  err=%2").arg(path, why));
        *(overLimit ? tooLarge : failed) += 1;
        co_return std::nullopt;
    }
    const qint64 size = file.size();
    try {
        WholeFile::commit(file, size);
    } catch (const FileWriteError& e) {
        devLog(kLan, QStringLiteral("file FAILED %1  err=%2").arg(path, QString::fromUtf8(e.what())));
        *failed += 1;
        co_return std::nullopt;
    }
    *count += 1;
    devLog(kLan, QStringLiteral("file ok %1B -> %2").arg(size).arg(target));
    co_return target;
}

QCoro::Task<int> LanSyncClient::_fetchMissingFiles(int* failed, int* tooLarge)
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!db || !list) {
        co_return 0;
    }
    int count = 0;
    bool folderReady = false;
    // One download per peer path in a pull, however many records name it.
    QHash<QString, std::optional<QString>> fetched;

    const QList<Task> tasks = copyOf(*list);
    // The records of tasks and of their steps alike.
    TaskAttachmentList records;
    for (const Task& task : tasks) {
        records.append(task.attachments);
        for (const SubTask& step : task.subtasks) {
            records.append(step.attachments);
        }
    }
    bool tasksChanged = false;
    for (const TaskAttachmentRef& attachment : std::as_const(records)) {
        if (!attachment) {
            continue;
        }
        const QString path = attachment->path;
        if (!fetched.contains(path)) {
            QCoro::Task<std::optional<QString>> fetching = fetchOne(path, &folderReady, &count, failed, tooLarge);
            fetched.insert(path, co_await std::move(fetching));
        }
        if (const std::optional<QString> newPath = fetched.value(path)) {
            // Attachment records are shared with the live list: the change shows there too.
            attachment->path = *newPath;
            tasksChanged = true;
        }
    }
    if (tasksChanged) {
        QCoro::Task<> storing = db->setTaskList(copyOf(*list));
        co_await std::move(storing);
        // New paths of the peer's files, which the pull's own judgement finds nothing in.
        list->refresh();
    }

    QStringList mountPaths;
    for (const auto& [mountKey, stored] : DatabaseHelper::entries(db->courseMountBox())) {
        if (!stored) {
            continue;
        }
        const Json value = courseMountValueToJson(*stored);
        const auto attachments = value.is_object() ? value.find("attachments") : value.end();
        if (!value.is_object() || attachments == value.end() || !attachments->is_array()) {
            continue;
        }
        for (const Json& item : *attachments) {
            if (item.is_object()) {
                mountPaths.append(jsonMemberText(item, "path"));
            }
        }
    }
    QHash<QString, QString> newPathOf;
    for (const QString& path : mountPaths) {
        if (!fetched.contains(path)) {
            QCoro::Task<std::optional<QString>> fetching = fetchOne(path, &folderReady, &count, failed, tooLarge);
            fetched.insert(path, co_await std::move(fetching));
        }
        if (const std::optional<QString> newPath = fetched.value(path)) {
            newPathOf.insert(path, *newPath);
        }
    }
    // Into the mounts as they are once the files came (what the student added meanwhile stays).
    QCoro::Task<> repointing = repointMountAttachments(*db, std::move(newPathOf));
    co_await std::move(repointing);
    co_return count;
}

QCoro::Task<int> LanSyncClient::_uploadFile(QString path, QByteArray bytes)
{
    const QString target = QStringLiteral("/file?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    try {
        QCoro::Task<ProvenReply> sending =
            _provenRequest(QByteArrayLiteral("POST"), target, std::move(bytes), m_timeouts.file, m_bodyLimits.other);
        const ProvenReply reply = co_await std::move(sending);
        if (!reply.ok) {
            devLog(kLan, QStringLiteral("send FAILED %1  err=%2").arg(path, reply.why));
            co_return 0;
        }
        if (reply.status != 200) {
            devLog(kLan, QStringLiteral("send FAILED %1  err=%2").arg(path, _explain(reply.status, QString::fromUtf8(reply.body))));
        }
        co_return reply.status;
    } catch (...) {
        devLog(kLan, QStringLiteral("send FAILED %1  err=%2").arg(path, _explainNetwork(std::current_exception())));
    }
    co_return 0;
}

QCoro::Task<LanSyncClient::FilesSent> LanSyncClient::_sendMissingFiles(QStringList paths)
{
    FilesSent result;
    if (!isPaired()) {
        co_return result;
    }
    QSet<QString> done;
    for (const QString& path : std::as_const(paths)) {
        if (path.isEmpty() || done.contains(path)) {
            continue;
        }
        done.insert(path);
        // Only a file of this device's attachment folder goes out; one not here is no loss of
        // this sync (the device that attached it sends it).
        const std::optional<QString> local = resolveTaskAttachmentPath(path);
        if (!local || !QFileInfo(*local).isFile()) {
            continue;
        }
        QFile file(*local);
        if (QFileInfo(*local).size() > LanSyncServer::kMaxBodyBytes) {
            result.tooLarge += 1;
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            result.failed += 1;
            continue;
        }
        QByteArray bytes = file.read(LanSyncServer::kMaxBodyBytes + 1);
        file.close();
        if (bytes.size() > LanSyncServer::kMaxBodyBytes) {
            result.tooLarge += 1;
            continue;
        }
        QCoro::Task<int> uploading = _uploadFile(path, std::move(bytes));
        const int status = co_await std::move(uploading);
        if (status == 200) {
            result.sent += 1;
        } else if (status == 404) {
            // A peer without a way to take files: its records are all it keeps.
            co_return FilesSent{result.sent, 0, result.tooLarge};
        } else {
            result.failed += 1;
        }
    }
    co_return result;
}

void LanSyncClient::scheduleSync()
{
    if (!isPaired() || !m_auto) {
        return;
    }
    noteChange();
}

void LanSyncClient::noteChange()
{
    ++m_changes;
    m_owed = true;
    if (m_busy) {
        // Settled when the running operation ends.
        return;
    }
    startPushTimer(kPushDelay, false);
}

void LanSyncClient::startPushTimer(milliseconds delay, bool retry)
{
    m_pushTimerRetries = retry;
    m_pushTimer = TimerSource::instance().singleShot(delay, [this] {
        // Dropping the handle inside its own callback is allowed by every timer source.
        m_pushTimer.reset();
        if (!isPaired() || !m_auto || m_busy) {
            // Busy: settled when the running operation ends.
            return;
        }
        runDetached([this]() { return pushOwedDetached(); }, kLan);
    });
}

milliseconds LanSyncClient::retryDelay() const
{
    // 8, 16 and 32 s after the first failures, then the pull's period.
    const int doublings = std::clamp(m_failedPushes, 0, 4);
    return std::min(kPushDelay * (1 << doublings), kPullPeriod);
}

void LanSyncClient::settleOwedPush(bool ok)
{
    // Only automatic sync pushes of itself; without it, the page's buttons move the data.
    if (m_busy || !m_owed || !isPaired() || !m_auto || !m_pullTimer) {
        return;
    }
    // A push 4 s after the last change waits for further changes; a retry need not wait once the
    // peer answered.
    if (m_pushTimer && !(ok && m_pushTimerRetries)) {
        return;
    }
    if (!ok) {
        startPushTimer(retryDelay(), true);
        return;
    }
    m_pushTimer.reset();
    runDetached([this]() { return pushOwedDetached(); }, kLan);
}

void LanSyncClient::startAutoSync()
{
    devLog(kLan, QStringLiteral("startAutoSync paired=%1 auto=%2 addr=%3")
                     .arg(isPaired() ? QStringLiteral("true") : QStringLiteral("false"),
                          m_auto ? QStringLiteral("true") : QStringLiteral("false"), m_peerAddress.value_or(QString())));
    if (!isPaired() || !m_auto) {
        return;
    }
    if (!m_subscription) {
        if (TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
            m_subscription = QObject::connect(list, &ListModelBase::changed, list, [this] { noteChange(); });
        }
    }
    if (!m_pullTimer) {
        m_pullTimer = TimerSource::instance().repeating(kPullPeriod, [this] {
            if (isPaired() && m_auto && !m_busy) {
                runDetached(&pullDetached, kLan);
            }
        });
    }
    // A debt from before (automatic sync was off, or a new pairing) goes out as a change would.
    if (m_owed && !m_busy && !m_pushTimer) {
        startPushTimer(kPushDelay, false);
    }
    bump();
}

void LanSyncClient::stopAutoSync()
{
    if (m_subscription) {
        QObject::disconnect(*m_subscription);
        m_subscription.reset();
    }
    m_pushTimer.reset();
    m_pullTimer.reset();
    bump();
}

QCoro::Task<void> LanSyncClient::setAutoSync(bool on)
{
    m_auto = on;
    if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
        try {
            QCoro::Task<> writing = DatabaseHelper::putAndWait(db->optionsBox(), lanKey(kAutoKey), quarn::Value(on));
            co_await std::move(writing);
        } catch (...) {
        }
    }
    if (on) {
        startAutoSync();
    } else {
        stopAutoSync();
    }
}

QCoro::Task<void> LanSyncClient::forget()
{
    stopAutoSync();
    m_peerAddress.reset();
    m_token.reset();
    // Nothing is owed to a peer no longer known.
    m_owed = false;
    m_peerHolds.reset();
    m_peerClock.reset();
    m_failedPushes = 0;
    m_filesOwed = false;
    m_pushFilesFailed = 0;
    m_pushFilesTooLarge = 0;
    bump();
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        co_return;
    }
    try {
        QCoro::Task<> deleting = DatabaseHelper::deleteAndWait(db->optionsBox(), lanKey(kAddressKey));
        co_await std::move(deleting);
    } catch (...) {
    }
    try {
        QCoro::Task<bool> removing = db->secureWriteOrFalse(lanKey(kTokenKey), std::nullopt);
        co_await std::move(removing);
    } catch (...) {
    }
    try {
        QCoro::Task<> deleting = DatabaseHelper::deleteAndWait(db->optionsBox(), lanKey(kTokenKey));
        co_await std::move(deleting);
    } catch (...) {
    }
}

QCoro::Task<void> LanSyncClient::_persist()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        co_return;
    }
    if (m_peerAddress) {
        try {
            QCoro::Task<> writing =
                DatabaseHelper::putAndWait(db->optionsBox(), lanKey(kAddressKey), quarn::Value(m_peerAddress->toStdString()));
            co_await std::move(writing);
        } catch (...) {
        }
    }
    if (m_token) {
        try {
            QCoro::Task<bool> writing = db->secureWriteOrFalse(lanKey(kTokenKey), *m_token);
            co_await std::move(writing);
        } catch (...) {
        }
        try {
            QCoro::Task<> deleting = DatabaseHelper::deleteAndWait(db->optionsBox(), lanKey(kTokenKey));
            co_await std::move(deleting);
        } catch (...) {
        }
    }
}

QCoro::Task<void> LanSyncClient::load()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        co_return;
    }
    try {
        const auto address = DatabaseHelper::read(db->optionsBox(), lanKey(kAddressKey));
        const auto* text = address ? address->as<std::string>() : nullptr;
        if (text && !text->empty()) {
            m_peerAddress = QString::fromStdString(*text);
        }
        const auto autoValue = DatabaseHelper::read(db->optionsBox(), lanKey(kAutoKey));
        if (const bool* on = autoValue ? autoValue->as<bool>() : nullptr) {
            m_auto = *on;
        }
    } catch (...) {
    }
    QString token;
    try {
        QCoro::Task<std::optional<std::optional<QString>>> reading = db->secureReadOrNull(lanKey(kTokenKey));
        const std::optional<std::optional<QString>> stored = co_await std::move(reading);
        if (stored && *stored) {
            token = **stored;
        }
    } catch (...) {
    }
    if (token.isEmpty()) {
        // Earlier versions kept the token among the options: it moves to the secure store.
        try {
            const auto old = DatabaseHelper::read(db->optionsBox(), lanKey(kTokenKey));
            const auto* text = old ? old->as<std::string>() : nullptr;
            if (text && !text->empty()) {
                token = QString::fromStdString(*text);
                QCoro::Task<bool> writing = db->secureWriteOrFalse(lanKey(kTokenKey), token);
                const bool moved = co_await std::move(writing);
                if (moved) {
                    QCoro::Task<> deleting = DatabaseHelper::deleteAndWait(db->optionsBox(), lanKey(kTokenKey));
                    co_await std::move(deleting);
                }
            }
        } catch (...) {
        }
    }
    if (!token.isEmpty()) {
        m_token = token;
    }
    bump();
}

void LanSyncClient::registerChangeSignal()
{
    data_change::registerSyncScheduler(kSchedulerName, [] { LanSyncClient::instance().scheduleSync(); });
}

void LanSyncClient::resetForTests()
{
    stopAutoSync();
    m_peerAddress.reset();
    m_token.reset();
    m_summary.clear();
    m_error.reset();
    m_auto = true;
    m_busy = false;
    m_owed = false;
    m_changes = 0;
    m_peerHolds.reset();
    m_peerClock.reset();
    m_failedPushes = 0;
    m_filesNotMoved = 0;
    m_pushFilesFailed = 0;
    m_pushFilesTooLarge = 0;
    m_filesOwed = false;
    m_timeouts = Timeouts();
    m_bodyLimits = BodyLimits();
}
