#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class HttpExchange;
class QIODevice;

// A response whose status line and headers have arrived; the body is read on demand, within a
// time limit the reader chooses. Copies share the one exchange; the connection is freed when
// the body has been read or the last copy is gone.
class HttpResponse {
public:
    // What a body read holds at most unless the reader names its own limit: a few MiB, plenty
    // for the university's pages and JSON and for a chat reply.
    static constexpr qint64 kDefaultMaxBodyBytes = qint64(4) * 1024 * 1024;
    // How far the network layer reads ahead of the body's reader.
    static constexpr qint64 kReadAheadBytes = 256 * 1024;

    HttpResponse() = default;
    HttpResponse(std::shared_ptr<HttpExchange> exchange, int statusCode,
                 QList<QPair<QByteArray, QByteArray>> headers);

    int statusCode() const { return m_status; }
    // The address the request was sent to, as the client named it.
    QUrl url() const;
    // The first value of a header (name compared without case), or none.
    std::optional<QString> header(const QByteArray& name) const;
    // Every value of a header; several "Set-Cookie" lines give one entry each.
    QStringList headerValues(const QByteArray& name) const;
    const QList<QPair<QByteArray, QByteArray>>& rawHeaders() const { return m_headers; }

    // The whole body. A time-out aborts the transfer and throws TimeoutException(timeoutMessage);
    // a connection lost on the way throws HttpException; a body longer than `maxBytes` (as
    // announced, or as it arrives) aborts the transfer and throws FormatException, so an endpoint
    // that streams without end costs no more memory than the limit. The body can be read once.
    QCoro::Task<QByteArray> readBytes(std::chrono::milliseconds timeout, QString timeoutMessage,
                                      qint64 maxBytes = kDefaultMaxBodyBytes);
    // As readBytes, but each piece of the body is written to `out` as it arrives, so a large
    // body is neither held whole nor copied into one block, and the body takes as long as it
    // keeps coming: `timeout` bounds the time without a byte, not the whole body. The bytes
    // written, or -1 when `out` refused a write (the transfer is then stopped; `out` tells why).
    QCoro::Task<qint64> readInto(QIODevice& out, std::chrono::milliseconds timeout, QString timeoutMessage);
    // As readBytes, decoded as strict UTF-8: malformed bytes throw FormatException.
    QCoro::Task<QString> readUtf8(std::chrono::milliseconds timeout, QString timeoutMessage,
                                  qint64 maxBytes = kDefaultMaxBodyBytes);
    // Gives the connection back without reading the body.
    void discard();

private:
    std::shared_ptr<HttpExchange> m_exchange;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

// Strict UTF-8 decoding shared by every body reader: malformed bytes throw FormatException.
QString decodeUtf8Strict(const QByteArray& bytes);
