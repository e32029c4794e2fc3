#include "http/http_response.h"

#include "http/http_exchange.h"
#include "http/kvuServices/exceptions.h"
#include "http/platform_exceptions.h"
#include "services/refresh_diagnostic_context.h"

#include <QByteArrayList>
#include <QStringDecoder>

#include <algorithm>

HttpResponse::HttpResponse(std::shared_ptr<HttpExchange> exchange, int statusCode,
                           QList<QPair<QByteArray, QByteArray>> headers)
    : m_exchange(std::move(exchange)), m_status(statusCode), m_headers(std::move(headers))
{
}

QUrl HttpResponse::url() const
{
    return m_exchange ? m_exchange->logicalUrl() : QUrl();
}

std::optional<QString> HttpResponse::header(const QByteArray& name) const
{
    const QStringList values = headerValues(name);
    if (values.isEmpty())
        return std::nullopt;
    return values.first();
}

QStringList HttpResponse::headerValues(const QByteArray& name) const
{
    QStringList out;
    for (const auto& [key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The network layer joins repeated Set-Cookie lines with line feeds.
        for (const QByteArray& part : value.split('\n'))
            out << QString::fromUtf8(part);
    }
    return out;
}

namespace {

// Whether the reply of a finished exchange ended below the HTTP level (the body was cut short).
bool lostOnTheWay(HttpExchange& exchange, QNetworkReply& reply)
{
    const auto error = exchange.error();
    // A status above 399 is reported as an error by the network layer, but it is a complete
    // response; only failures below the HTTP level mean the body was cut short. The network layer
    // names 400 and 418 an invalid operation, which is otherwise one of its protocol failures.
    const bool statusAsProtocolError = error == QNetworkReply::ProtocolInvalidOperationError &&
                                       reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
    return error != QNetworkReply::NoError && !statusAsProtocolError &&
           (error < QNetworkReply::ContentAccessDenied || error >= QNetworkReply::ProtocolUnknownError) &&
           error < QNetworkReply::InternalServerError;
}

[[noreturn]] void throwTooLarge(HttpExchange& exchange, qint64 maxBytes)
{
    exchange.abort();
    throw FormatException(QStringLiteral("Response body exceeds ") + QString::number(maxBytes) +
                          QStringLiteral(" bytes, uri = ") + sanitizedRequestUri(exchange.logicalUrl()));
}

}  // namespace

QCoro::Task<QByteArray> HttpResponse::readBytes(std::chrono::milliseconds timeout, QString timeoutMessage,
                                                qint64 maxBytes)
{
    auto exchange = m_exchange;
    if (!exchange)
        throw StateError(QStringLiteral("Response has no connection"));
    if (exchange->bodyTaken)
        throw StateError(QStringLiteral("Response body has already been read"));
    exchange->bodyTaken = true;
    // Every arrival is looked at, so the body is taken out of the network layer's buffer as it
    // comes and its length checked on the way (the network layer reads only kReadAheadBytes
    // ahead of it).
    exchange->wakeOnData = true;
    // The body arrives from the event loop: the reader resumes under the refresh run it was
    // started in.
    const RefreshContextPtr context = RefreshContextStack::current();

    if (const std::optional<QString> length = header("content-length")) {
        bool ok = false;
        const qint64 announced = length->trimmed().toLongLong(&ok);
        if (ok && announced > maxBytes)
            throwTooLarge(*exchange, maxBytes);
    }
    // The pieces as they came, joined once at the end: a growing block would be copied on
    // every step and, for a body near the limit, held twice.
    // Each piece is copied out of one scratch block at its own size: a read that asks for what is
    // available may get less and keep the room it asked for.
    QByteArrayList pieces;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    qint64 taken = 0;
    auto take = [&] {
        QNetworkReply* reply = exchange->reply();
        while (reply && taken <= maxBytes && reply->bytesAvailable() > 0) {
            const qint64 got = reply->read(block.data(), std::min<qint64>(block.size(), maxBytes + 1 - taken));
            if (got <= 0)
                break;
            pieces << QByteArray(block.constData(), got);
            taken += got;
        }
        return taken <= maxBytes;
    };

    exchange->armTimer(timeout);
    while (!exchange->finished() && !exchange->timedOut()) {
        if (!take())
            throwTooLarge(*exchange, maxBytes);
        co_await keepRefreshContext(context, exchange->nextChange());
    }
    if (!exchange->finished()) {
        exchange->abort();
        throw requestTimeout(timeoutMessage);
    }
    exchange->disarmTimer();

    QNetworkReply* reply = exchange->reply();
    if (!reply)
        throw HttpException(QStringLiteral("Connection closed while receiving data, uri = ") +
                            sanitizedRequestUri(exchange->logicalUrl()));
    if (lostOnTheWay(*exchange, *reply))
        throw HttpException(QStringLiteral("Connection closed while receiving data (") + reply->errorString() +
                            QStringLiteral("), uri = ") + sanitizedRequestUri(exchange->logicalUrl()));
    if (!take() || reply->bytesAvailable() > 0)
        throwTooLarge(*exchange, maxBytes);
    if (pieces.size() == 1)
        co_return pieces.first();
    co_return pieces.join();
}

QCoro::Task<qint64> HttpResponse::readInto(QIODevice& out, std::chrono::milliseconds timeout, QString timeoutMessage)
{
    auto exchange = m_exchange;
    if (!exchange)
        throw StateError(QStringLiteral("Response has no connection"));
    if (exchange->bodyTaken)
        throw StateError(QStringLiteral("Response body has already been read"));
    exchange->bodyTaken = true;
    exchange->wakeOnData = true;
    const RefreshContextPtr context = RefreshContextStack::current();

    // One scratch block carries every piece from the reply to `out`.
    QByteArray block(256 * 1024, Qt::Uninitialized);
    qint64 written = 0;
    bool refused = false;
    auto drain = [&] {
        QNetworkReply* reply = exchange->reply();
        while (reply && !refused) {
            const qint64 n = reply->read(block.data(), block.size());
            if (n <= 0)
                return;
            if (out.write(block.constData(), n) != n) {
                refused = true;
                return;
            }
            written += n;
        }
    };

    // The wait starts again with every piece that arrives: a slow body that keeps coming is read
    // to its end, and one that stops for `timeout` is cut.
    exchange->armTimer(timeout);
    for (;;) {
        const qint64 before = written;
        drain();
        if (refused) {
            exchange->abort();
            co_return -1;
        }
        if (exchange->finished()) {
            break;
        }
        if (written > before) {
            exchange->armTimer(timeout);
        } else if (exchange->timedOut()) {
            break;
        }
        co_await keepRefreshContext(context, exchange->nextChange());
    }
    if (!exchange->finished()) {
        exchange->abort();
        throw requestTimeout(timeoutMessage);
    }
    exchange->disarmTimer();

    QNetworkReply* reply = exchange->reply();
    if (!reply)
        throw HttpException(QStringLiteral("Connection closed while receiving data, uri = ") +
                            sanitizedRequestUri(exchange->logicalUrl()));
    if (lostOnTheWay(*exchange, *reply))
        throw HttpException(QStringLiteral("Connection closed while receiving data (") + reply->errorString() +
                            QStringLiteral("), uri = ") + sanitizedRequestUri(exchange->logicalUrl()));
    drain();
    co_return refused ? -1 : written;
}

QCoro::Task<QString> HttpResponse::readUtf8(std::chrono::milliseconds timeout, QString timeoutMessage,
                                            qint64 maxBytes)
{
    QCoro::Task<QByteArray> read = readBytes(timeout, std::move(timeoutMessage), maxBytes);
    const QByteArray bytes = co_await keepRefreshContext(std::move(read));
    co_return decodeUtf8Strict(bytes);
}

void HttpResponse::discard()
{
    if (m_exchange)
        m_exchange->abort();
}

QString decodeUtf8Strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("Invalid UTF-8 byte in response body"));
    return text;
}
