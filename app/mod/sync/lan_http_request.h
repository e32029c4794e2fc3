#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>
#include <optional>

// One HTTP/1.1 request as the LAN sync server reads it: the request line, the headers and a body
// announced by Content-Length. The server answers one request per connection, so nothing after
// the body is read.
struct LanHttpRequest {
    QByteArray method;
    // The request target as sent ("/file?path=%2Fx").
    QByteArray target;
    // The target up to "?", not decoded: paths are compared exactly.
    QByteArray path;
    // The text after "?", not decoded.
    QByteArray query;
    // Header names in lower case, values with the blanks around them removed, in wire order.
    QList<QPair<QByteArray, QByteArray>> headers;
    // The announced body length (0 without Content-Length).
    std::int64_t contentLength = 0;
    QByteArray body;

    // The first value of a header (name in lower case), or none.
    std::optional<QByteArray> header(const QByteArray& lowerName) const;
    // A query parameter, form-decoded ("+" is a blank) as UTF-8; none when absent.
    std::optional<QString> queryParameter(const QString& name) const;
};

// Reads a request from bytes as they arrive. feed() takes the next bytes and says how far the
// request is; headers and body are bounded, so a caller never holds more than the limits allow.
//
//     head  : at most kMaxHeadBytes up to the blank line, at most kMaxHeaders header lines
//     body  : exactly Content-Length bytes; "Transfer-Encoding" is refused
//
// A body is read only after the caller has looked at the head (state HeadReady) and asked for
// it with readBody(); until then the bytes after the head are kept but not counted as read.
class LanHttpParser {
public:
    static constexpr int kMaxHeadBytes = 16 * 1024;
    static constexpr int kMaxHeaders = 100;

    enum class State {
        // More bytes are needed for the head.
        ReadingHead,
        // The head is complete; the caller decides whether to read the body.
        HeadReady,
        // The body is being read.
        ReadingBody,
        // The request is complete.
        Complete,
        // The bytes are not a request this server reads; errorStatus() says how to answer.
        Failed,
    };

    // Hands in the next bytes and gives the new state. Bytes beyond the request are ignored.
    State feed(const char* data, qsizetype size);
    State feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }
    // From HeadReady: reads the announced body (Complete at once for a length of 0).
    State readBody();

    State state() const { return m_state; }
    // 400 for a malformed request, 431 for a head over the limits, 501 for a transfer coding.
    int errorStatus() const { return m_errorStatus; }
    const LanHttpRequest& request() const { return m_request; }
    LanHttpRequest takeRequest() { return std::move(m_request); }

private:
    State fail(int status);
    State parseHead(const QByteArray& head);
    State takeBodyBytes();

    State m_state = State::ReadingHead;
    int m_errorStatus = 0;
    QByteArray m_buffer;
    LanHttpRequest m_request;
};
