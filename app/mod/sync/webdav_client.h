#pragma once

#include "mod/sync/webdav_entry.h"
#include "mod/sync/webdav_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

struct HttpRequest;

// A PROPFIND reply: its entries, and when the server gave it.
struct WebDavListing {
    QList<WebDavEntry> entries;
    // The reply's Date header: the server's own clock as it answered (none when absent or
    // unreadable).
    std::optional<DateTime> servedAt;

    // The entry of a path given as the client's operations take it (relative to the base
    // address, slashes around it ignored, escaped or not), or none.
    std::optional<WebDavEntry> find(const QString& path) const;
};

// A condition on a write: the file must still be the version with this entity tag (If-Match), or
// must not exist yet (If-None-Match: *). A server that keeps to it answers 412 otherwise.
struct WebDavPrecondition {
    enum class Kind { none, ifMatch, ifAbsent };
    Kind kind = Kind::none;
    // Without double quotes, as WebDavEntry gives it.
    QString etag;

    // The condition that the file is still as `entry` saw it: absent when there is no entry,
    // none when the entry carries no strong entity tag to compare.
    static WebDavPrecondition unchangedSince(const std::optional<WebDavEntry>& entry);
};

// The small WebDAV client behind the sync: PROPFIND, GET, PUT, DELETE and MKCOL relative to one
// base address, with Basic authentication. It keeps no connection between requests (each one
// has an HTTP client of its own, closed when the request ends) and never retries. Operations may
// overlap; the client must outlive them.
//
// Refusals become a WebDavException with a finished Chinese sentence; a server that cannot be
// reached is status 0 "连不上：…" from propfind, stat, get and put, and reaches the caller as the
// transport's own failure from remove and ensureDirectory. Time-outs and undecodable bodies reach
// the caller unchanged from every operation.
//
// Every request carries the account, so GET follows a redirect only while it stays on the
// scheme, host and port it was sent to; any other redirect is answered as its status.
class WebDavClient {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{20'000};
    static constexpr std::chrono::milliseconds kResponseTimeout{20'000};
    static constexpr const char* kUserAgent = "Miravet-WebDAV";
    static constexpr int kMaxRedirects = 5;
    // What a reply body may hold: a file (the sync bundle or an attachment, both far below it),
    // a folder listing, and any other reply. A longer body fails the request unread, with a
    // WebDavException that says so in the user's words (the status is the reply's).
    struct BodyLimits {
        qint64 file = qint64(64) * 1024 * 1024;
        qint64 listing = qint64(16) * 1024 * 1024;
        qint64 other = qint64(1) * 1024 * 1024;
    };

    // The address is trimmed; a non-empty one gains "https://" when it names no scheme and a
    // final "/".
    WebDavClient(const QString& url, const QString& username, QString password);

    const QString& baseUrl() const { return m_baseUrl; }
    const QString& username() const { return m_username; }
    // Every later request uses the new name.
    void setUsername(const QString& username) { m_username = username.trimmed(); }
    const QString& password() const { return m_password; }

    // How long connecting may take and how long the reply may take after the request is sent.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds response)
    {
        m_connectTimeout = connect;
        m_responseTimeout = response;
    }
    void setBodyLimits(BodyLimits limits) { m_bodyLimits = limits; }

    // The entries of a PROPFIND of depth 0 or 1, in reply order.
    QCoro::Task<QList<WebDavEntry>> propfind(QString path, int depth);
    // The same, with the time the server answered.
    QCoro::Task<WebDavListing> list(QString path, int depth);
    // The entry of the path itself; none when the server says it does not exist.
    QCoro::Task<std::optional<WebDavEntry>> stat(QString path);
    // The whole file; none when it does not exist.
    QCoro::Task<std::optional<QByteArray>> get(QString path);
    // The same with the entity tag the reply names for those very bytes (its ETag header without
    // the double quotes, "W/" kept), or none when it names none.
    struct TaggedFile {
        QByteArray bytes;
        std::optional<QString> etag;
    };
    QCoro::Task<std::optional<TaggedFile>> getTagged(QString path);
    // Writes the bytes as the whole file and gives the entity tag the server's reply names for
    // what it stored (its ETag header without the double quotes), or none when it names none. A
    // condition the server refuses throws status 412.
    QCoro::Task<std::optional<QString>> put(QString path, QByteArray bytes, WebDavPrecondition condition = {});
    // Removes the path (DELETE); a path already gone counts as removed.
    QCoro::Task<> remove(QString path);
    // Creates every missing folder level of the path, outermost first.
    QCoro::Task<> ensureDirectory(QString path);

    // The request address of a path: empty segments dropped, each segment percent-encoded.
    QString uriOf(const QString& path) const;

    static QList<WebDavEntry> parseMultiStatus(const QString& text, const QString& baseUrl);
    // The sentence shown for a refusal with this status.
    static QString explain(int status);
    // The base address as the constructor stores it.
    static QString normalizeBaseUrl(const QString& url);

    // The exact PROPFIND body.
    static QByteArray propfindBody();

private:
    HttpRequest request(const QByteArray& method, const QString& path, std::chrono::milliseconds sendAllowance) const;

    QString m_baseUrl;
    QString m_username;
    QString m_password;
    std::chrono::milliseconds m_connectTimeout = kConnectTimeout;
    std::chrono::milliseconds m_responseTimeout = kResponseTimeout;
    BodyLimits m_bodyLimits;
};
