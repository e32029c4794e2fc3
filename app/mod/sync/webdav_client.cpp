/*
 * Speaks WebDAV to one server: listing, reading, conditional writing, deleting and creating
 * directories. Each operation builds its request with request(), which adds the account and the
 * time limits, and passes it to sendOnce, directly or through sendReachable. sendOnce returns a
 * plain status, body and headers; the operation then decides which statuses are a result and turns
 * the others into a WebDavException worded by explain(). ETags travel without quotes between
 * getTagged, put and WebDavPrecondition, and put adds the quotes back when it sends one.
 */
#include "mod/sync/webdav_client.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "http/http_client.h"
#include "http/http_request.h"
#include "http/http_response.h"
#include "http/network_failure_text.h"
#include "http/platform_exceptions.h"
#include "http/url_origin.h"
#include "mod/sync/webdav_multistatus.h"
#include "model/format_exception.h"

#include <QStringList>
#include <QUrl>

#include <exception>

namespace {

using std::chrono::milliseconds;

// The slowest upload and download rate a request is given time for beyond its fixed limit, so a
// large attachment on a slow line is not cut off while it is still moving.
constexpr qint64 kSlowestBytesPerSecond = 16 * 1024;

// In whole milliseconds, rounded down: 1 MiB gives 1048576 * 1000 / 16384 = 64000, or 64 s, while
// fewer than 17 bytes give 0.
milliseconds allowanceFor(qint64 bytes)
{
    return milliseconds(bytes * 1000 / kSlowestBytesPerSecond);
}

// Turns "//a/b/" into "a/b", or into "a/b/" when trailing slashes are kept. The end > start test
// stops the second loop for a path of slashes alone, which becomes empty.
QString stripSlashes(QString path, bool trailingToo)
{
    qsizetype start = 0;
    while (start < path.size() && path[start] == QLatin1Char('/')) {
        ++start;
    }
    qsizetype end = path.size();
    if (trailingToo) {
        while (end > start && path[end - 1] == QLatin1Char('/')) {
            --end;
        }
    }
    return path.mid(start, end - start);
}

using HttpOrigin::effectivePort;
using HttpOrigin::sameOrigin;
using HttpOrigin::isRedirect;

QString openTimeoutText()
{
    return QStringLiteral("连接网盘超时");
}

QString replyTimeoutText()
{
    return QStringLiteral("网盘响应超时");
}

// A reply body over the limit of its kind.
QString tooLargeText(qint64 maxBytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    // Uses the largest unit that divides the limit evenly, so the number is exact: 5242880 reads
    // as 5 MB, 1572864 as 1536 KB and 1500 as plain bytes.
    const QString size = maxBytes % kMiB == 0   ? QString::number(maxBytes / kMiB) + QStringLiteral(" MB")
                         : maxBytes % kKiB == 0 ? QString::number(maxBytes / kKiB) + QStringLiteral(" KB")
                                                : QString::number(maxBytes) + QStringLiteral(" 字节");
    return QStringLiteral("网盘返回的内容太大（超过 ") + size + QStringLiteral("），没有读取");
}

struct WebDavRawReply {
    // Stays 0 until a response has arrived.
    int status = 0;
    QByteArray body;
    // The headers the callers look at.
    std::optional<QString> etag;
    std::optional<QString> date;
};

// Sends the request on its own HTTP client, closed before this returns, and reads the reply's
// body (only that of a 200 when `onlyBodyOf200`; other bodies are dropped unread). A redirect is
// followed, when asked, only while it stays on the request's origin: the account never goes
// anywhere else. The body may take `replyLimit` plus the time a slow line needs for its length.
QCoro::Task<WebDavRawReply> sendOnce(HttpRequest request, bool onlyBodyOf200, bool followRedirects, milliseconds replyLimit,
                                     qint64 maxBytes)
{
    HttpClient client;
    client.setConnectTimeout(request.openTimeout);
    client.setUserAgent(QByteArray(WebDavClient::kUserAgent));
    client.setLogModule(QStringLiteral("WebDAV"));

    WebDavRawReply reply;
    // Holds the exception so that client.close() runs on success and on failure alike; it is
    // rethrown after that.
    std::exception_ptr failure;
    try {
        // Kept from the first request. Every hop is compared with this origin, not with the hop
        // before it.
        const QUrl origin = request.url;
        for (int hop = 0;; ++hop) {
            QCoro::Task<HttpResponse> sending = client.send(request);
            HttpResponse response = co_await std::move(sending);
            reply.status = response.statusCode();
            reply.etag = response.header("etag");
            reply.date = response.header("date");
            const std::optional<QString> location = response.header("location");
            // A redirect that may not be followed is no error here: once the hops are used up, or
            // when the target has another origin, it is handled as the final reply and the caller
            // sees its 3xx status.
            if (followRedirects && isRedirect(reply.status) && location && hop < WebDavClient::kMaxRedirects) {
                // Location may be relative, so it is resolved against the URL of the current hop.
                const QUrl target = request.url.resolved(QUrl(*location));
                if (target.isValid() && sameOrigin(origin, target)) {
                    response.discard();
                    request.url = target;
                    continue;
                }
            }
            if (!onlyBodyOf200 || reply.status == 200) {
                // Without a usable Content-Length the size is unknown, so the body gets six times
                // the limit. With a replyLimit of 30 s that is 180 s, while a declared 1 MiB gets
                // 30 + 64 = 94 s.
                milliseconds limit = replyLimit * 6;
                if (const auto length = response.header("content-length")) {
                    bool ok = false;
                    const qint64 bytes = length->toLongLong(&ok);
                    if (ok && bytes >= 0) {
                        limit = replyLimit + allowanceFor(bytes);
                    }
                }
                try {
                    QCoro::Task<QByteArray> reading = response.readBytes(limit, replyTimeoutText(), maxBytes);
                    reply.body = co_await std::move(reading);
                } catch (const FormatException&) {
                    // Reading stops at the limit: a body longer than any file or listing this
                    // program writes is refused in its own words.
                    throw WebDavException(reply.status, tooLargeText(maxBytes));
                }
            } else {
                response.discard();
            }
            break;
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

// A server that cannot be reached, in the words shown to the user; what the transport said,
// with the address, goes to the diagnostic log.
[[noreturn]] void rethrowUnreachable(const std::exception_ptr& failure)
{
    throw WebDavException(0, QStringLiteral("连不上：") + NetworkFailureText::report(QStringLiteral("WebDAV"), failure));
}

// sendOnce, with a server that cannot be reached reported in the user's words.
QCoro::Task<WebDavRawReply> sendReachable(HttpRequest request, bool onlyBodyOf200, bool followRedirects,
                                    milliseconds replyLimit, qint64 maxBytes)
{
    // Only SocketException is reworded. Other exceptions, such as the WebDavException for a body
    // that is too large, pass through unchanged.
    WebDavRawReply reply;
    try {
        QCoro::Task<WebDavRawReply> sending = sendOnce(std::move(request), onlyBodyOf200, followRedirects, replyLimit, maxBytes);
        reply = co_await std::move(sending);
    } catch (const SocketException&) {
        rethrowUnreachable(std::current_exception());
    }
    co_return reply;
}

} // namespace

// The user name loses surrounding blanks, but the password is kept exactly as given, since blanks
// may belong to it.
WebDavClient::WebDavClient(const QString& url, const QString& username, QString password)
    : m_baseUrl(normalizeBaseUrl(url)), m_username(username.trimmed()), m_password(std::move(password))
{
}

// Blank input stays empty instead of becoming a bare scheme. Otherwise the result has a scheme,
// https when none was typed, and ends in a slash, which uriOf relies on because it appends the
// path directly.
QString WebDavClient::normalizeBaseUrl(const QString& url)
{
    QString base = url.trimmed();
    if (base.isEmpty()) {
        return base;
    }
    if (!base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        base.prepend(QStringLiteral("https://"));
    }
    if (!base.endsWith(QLatin1Char('/'))) {
        base.append(QLatin1Char('/'));
    }
    return base;
}

QByteArray WebDavClient::propfindBody()
{
    return QByteArrayLiteral(
        R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/><d:getlastmodified/><d:getcontentlength/><d:resourcetype/></d:prop></d:propfind>)");
}

QString WebDavClient::uriOf(const QString& path) const
{
    // Splitting before encoding keeps the separators as slashes while each name is escaped. Empty
    // parts vanish, so "/a//b c/" becomes "a/b%20c" after the base, without a trailing slash.
    // Names must come in unescaped: a "%" in one is sent as "%25".
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString& segment : segments) {
        // As a URI component: only letters, digits and -_.!~*'() stay unescaped.
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(segment, QByteArrayLiteral("!*'()"))));
    }
    return m_baseUrl + encoded.join(QLatin1Char('/'));
}

QList<WebDavEntry> WebDavClient::parseMultiStatus(const QString& text, const QString& baseUrl)
{
    return WebDavMultiStatus::parse(text, baseUrl);
}

QString WebDavClient::explain(int status)
{
    switch (status) {
    // Not an HTTP status: rethrowUnreachable uses 0 when no reply came at all.
    case 0:
        return QStringLiteral("网络不通");
    case 401:
        return QStringLiteral("账号或应用密码不对（注意：多数网盘要用**应用密码**，不是登录密码）");
    case 403:
        return QStringLiteral("这个账号没有权限访问该目录");
    case 404:
        return QStringLiteral("远端没有这个路径");
    case 405:
        return QStringLiteral("该服务不支持这个操作");
    case 503:
        return QStringLiteral("网盘暂时拒绝了这次请求（多半是限流：短时间内请求太多），过几分钟再试就好");
    case 507:
        return QStringLiteral("网盘空间不够了");
    default:
        return QStringLiteral("WebDAV 返回 HTTP ") + QString::number(status);
    }
}

// `sendAllowance` extends the limit for connecting and sending but not the wait for the reply. put
// passes the time its upload may need; the other operations pass zero.
HttpRequest WebDavClient::request(const QByteArray& method, const QString& path, milliseconds sendAllowance) const
{
    HttpRequest r;
    r.method = method;
    r.url = QUrl(uriOf(path));
    // Read at the time of the request: the self-check changes the user name between requests.
    const QByteArray account = (m_username + QLatin1Char(':') + m_password).toUtf8();
    // Sent with the first request already, without waiting for a 401 challenge.
    r.headers.append({QByteArrayLiteral("authorization"), QByteArrayLiteral("Basic ") + account.toBase64()});
    // Connecting and sending share one limit; with both limits equal, running out is a time-out
    // rather than a connection failure.
    r.openTimeout = m_connectTimeout + sendAllowance;
    r.openTimeoutMessage = openTimeoutText();
    r.responseTimeout = m_responseTimeout;
    r.responseTimeoutMessage = replyTimeoutText();
    return r;
}

QCoro::Task<QList<WebDavEntry>> WebDavClient::propfind(QString path, int depth)
{
    QCoro::Task<WebDavListing> listing = list(std::move(path), depth);
    WebDavListing reply = co_await std::move(listing);
    co_return std::move(reply.entries);
}

std::optional<WebDavEntry> WebDavListing::find(const QString& path) const
{
    // Both sides are percent-decoded and stripped of outer slashes, so an entry "/dir/a%20b/"
    // matches the path "dir/a b". Case still counts, and the first match wins.
    const QString wanted = stripSlashes(QUrl::fromPercentEncoding(path.toUtf8()), true);
    for (const WebDavEntry& entry : entries) {
        if (stripSlashes(QUrl::fromPercentEncoding(entry.path().toUtf8()), true) == wanted) {
            return entry;
        }
    }
    return std::nullopt;
}

QCoro::Task<WebDavListing> WebDavClient::list(QString path, int depth)
{
    HttpRequest r = request(QByteArrayLiteral("PROPFIND"), path, milliseconds(0));
    // Any depth other than 0 is sent as 1, so a listing reaches no further than the direct
    // children.
    r.headers.append({QByteArrayLiteral("Depth"), depth == 0 ? QByteArrayLiteral("0") : QByteArrayLiteral("1")});
    r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")});
    r.body = propfindBody();
    // Taken before the await, so the reply is parsed against the base that the request was built
    // with.
    const QString base = m_baseUrl;

    QCoro::Task<WebDavRawReply> sending = sendReachable(std::move(r), false, false, m_responseTimeout, m_bodyLimits.listing);
    const WebDavRawReply reply = co_await std::move(sending);
    // The whole body is text, whatever the status says.
    const QString text = decodeUtf8Strict(reply.body);
    if (reply.status != 207 && reply.status != 200) {
        throw WebDavException(reply.status, explain(reply.status));
    }
    WebDavListing listing;
    listing.entries = parseMultiStatus(text, base);
    // Without a Date header servedAt keeps its default.
    if (reply.date) {
        listing.servedAt = WebDavMultiStatus::parseDate(reply.date->trimmed());
    }
    co_return listing;
}

QCoro::Task<std::optional<WebDavEntry>> WebDavClient::stat(QString path)
{
    WebDavListing listing;
    try {
        // The path is copied rather than moved, because find() needs it after the await.
        QCoro::Task<WebDavListing> listing0 = list(path, 0);
        listing = co_await std::move(listing0);
    } catch (const WebDavException& e) {
        // A missing path is an answer, not a failure. Other statuses, such as 401, still reach the
        // caller as exceptions.
        if (e.statusCode() == 404) {
            co_return std::nullopt;
        }
        throw;
    }
    if (listing.entries.isEmpty()) {
        co_return std::nullopt;
    }
    if (std::optional<WebDavEntry> own = listing.find(path)) {
        co_return own;
    }
    // The server may name the entry in a form that find() does not match. At depth 0 the listing
    // is about the requested path alone, so its first entry is taken.
    co_return listing.entries.first();
}

QCoro::Task<std::optional<QByteArray>> WebDavClient::get(QString path)
{
    QCoro::Task<std::optional<TaggedFile>> getting = getTagged(std::move(path));
    std::optional<TaggedFile> file = co_await std::move(getting);
    // None means that the file does not exist; an empty file gives an empty array instead.
    if (!file) {
        co_return std::nullopt;
    }
    co_return std::move(file->bytes);
}

QCoro::Task<std::optional<WebDavClient::TaggedFile>> WebDavClient::getTagged(QString path)
{
    QCoro::Task<WebDavRawReply> sending =
        sendReachable(request(QByteArrayLiteral("GET"), path, milliseconds(0)), true, true, m_responseTimeout,
                      m_bodyLimits.file);
    const WebDavRawReply reply = co_await std::move(sending);
    if (reply.status == 200) {
        std::optional<QString> tag = reply.etag;
        if (tag) {
            // Removes the quotes, so "abc" in quotes becomes abc, while a weak tag keeps its W/
            // prefix. A tag with nothing left counts as none.
            tag->remove(QLatin1Char('"'));
            *tag = tag->trimmed();
            if (tag->isEmpty()) {
                tag.reset();
            }
        }
        co_return TaggedFile{reply.body, tag};
    }
    if (reply.status == 404) {
        co_return std::nullopt;
    }
    throw WebDavException(reply.status, explain(reply.status));
}

// Builds the condition for a later put from what was seen before: no entry means the file must
// still be absent, and a firm tag means it must still be that version. An entry without a firm tag
// gives the default condition.
WebDavPrecondition WebDavPrecondition::unchangedSince(const std::optional<WebDavEntry>& entry)
{
    if (!entry) {
        return {Kind::ifAbsent, QString()};
    }
    // A weak tag never matches a strong comparison, and an empty one names nothing.
    if (!entry->hasFirmTag()) {
        return {};
    }
    // etag() may be empty, so it is read only after the hasFirmTag() test above.
    return {Kind::ifMatch, *entry->etag()};
}

QCoro::Task<std::optional<QString>> WebDavClient::put(QString path, QByteArray bytes, WebDavPrecondition condition)
{
    // The send limit grows with the upload: a 1 MiB body adds 64 s.
    HttpRequest r = request(QByteArrayLiteral("PUT"), path, allowanceFor(bytes.size()));
    if (condition.kind == WebDavPrecondition::Kind::ifMatch) {
        // By the HTTP standard the server answers 412 when the file has changed since. That is not
        // among the accepted statuses below, so the caller gets a WebDavException with status 412
        // and nothing is overwritten.
        r.headers.append({QByteArrayLiteral("If-Match"), '"' + condition.etag.toUtf8() + '"'});
    } else if (condition.kind == WebDavPrecondition::Kind::ifAbsent) {
        // Matches any existing file, so the write succeeds only where there is none yet.
        r.headers.append({QByteArrayLiteral("If-None-Match"), QByteArrayLiteral("*")});
    }
    r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
    r.headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(bytes.size())});
    // Moved last, since the length header above still reads the size.
    r.body = std::move(bytes);

    QCoro::Task<WebDavRawReply> sending = sendReachable(std::move(r), false, false, m_responseTimeout, m_bodyLimits.other);
    const WebDavRawReply reply = co_await std::move(sending);
    const QString text = decodeUtf8Strict(reply.body);
    if (reply.status != 200 && reply.status != 201 && reply.status != 204) {
        // Unlike in the other operations, the server's own text is appended to the message.
        throw WebDavException(reply.status, explain(reply.status) + QLatin1Char(' ') + text);
    }
    std::optional<QString> tag = reply.etag;
    if (tag) {
        tag->remove(QLatin1Char('"'));
        *tag = tag->trimmed();
        if (tag->isEmpty()) {
            tag.reset();
        }
    }
    // None means that the server sent no usable tag, not that the write failed.
    co_return tag;
}

QCoro::Task<> WebDavClient::remove(QString path)
{
    QCoro::Task<WebDavRawReply> sending =
        sendOnce(request(QByteArrayLiteral("DELETE"), path, milliseconds(0)), false, false, m_responseTimeout,
                 m_bodyLimits.other);
    const WebDavRawReply reply = co_await std::move(sending);
    // 404 passes because the file is gone either way, so deleting twice is harmless.
    if (reply.status != 200 && reply.status != 204 && reply.status != 404) {
        throw WebDavException(reply.status, explain(reply.status));
    }
}

QCoro::Task<> WebDavClient::ensureDirectory(QString path)
{
    const QString trimmed = stripSlashes(path, true);
    // The base directory itself needs no creating, so no request is sent.
    if (trimmed.isEmpty()) {
        co_return;
    }
    const QStringList levels = trimmed.split(QLatin1Char('/'));
    QString prefix;
    for (const QString& level : levels) {
        // A collection can only be created inside an existing one, so the levels go from the top
        // down: "a/b/c" sends MKCOL for "a", "a/b" and "a/b/c". A doubled slash repeats the level
        // before it, since uriOf drops the empty part.
        prefix = prefix.isEmpty() ? level : prefix + QLatin1Char('/') + level;
        // No PROPFIND first: an existing level answers 405 (or a redirect), which passes.
        QCoro::Task<WebDavRawReply> sending =
            sendOnce(request(QByteArrayLiteral("MKCOL"), prefix, milliseconds(0)), false, false, m_responseTimeout,
                     m_bodyLimits.other);
        const WebDavRawReply reply = co_await std::move(sending);
        const int s = reply.status;
        if (s == 201 || s == 204 || s == 301 || s == 302 || s == 405) {
            continue;
        }
        // Replaces the texts of explain() because creating a directory can also fail for lack of
        // write permission. The first level that is refused ends the loop, and the levels created
        // before it stay.
        if (s == 401 || s == 403) {
            throw WebDavException(s, QStringLiteral("账号或应用密码不对，或者没有写权限"));
        }
        throw WebDavException(s, explain(s));
    }
}
