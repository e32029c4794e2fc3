#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

// One request as a university client builds it. The two time-outs bound the phases before the
// body: opening (connecting and sending the request) and waiting for the response header, each
// with the step's own text for the time-out failure. The body is bounded by whoever reads it.
struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    // Sent in this order, exactly as given; a header named twice is sent twice.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::chrono::milliseconds openTimeout{8000};
    QString openTimeoutMessage = QStringLiteral("请求超时");
    std::chrono::milliseconds responseTimeout{8000};
    QString responseTimeoutMessage = QStringLiteral("请求超时");
    // The opening time-out counts from the last bytes of the body that went out rather than from
    // the start: a large body over a slow network is sent as long as it keeps flowing.
    bool openTimeoutWhileSending = false;

    static HttpRequest get(const QUrl& url)
    {
        HttpRequest r;
        r.url = url;
        return r;
    }
    static HttpRequest post(const QUrl& url, QByteArray body, const QByteArray& contentType)
    {
        HttpRequest r;
        r.method = QByteArrayLiteral("POST");
        r.url = url;
        r.body = std::move(body);
        r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
        return r;
    }
    // Replaces every header of that name (compared without case) with one of the given value.
    HttpRequest& setHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
        headers.append({name, value});
        return *this;
    }
    // Sets both phase time-outs with one text for either.
    HttpRequest& setTimeouts(std::chrono::milliseconds each, const QString& message)
    {
        openTimeout = responseTimeout = each;
        openTimeoutMessage = responseTimeoutMessage = message;
        return *this;
    }
};
