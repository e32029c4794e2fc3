#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>

// One reply the test server sends, and how it misbehaves when a test asks it to.
struct ScriptedReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Wait this long before sending anything (a server slow to answer).
    std::chrono::milliseconds delay{0};
    // Send nothing until the test releases it (TestServer::releaseHeldReplies): a reply that
    // must come after something the test did meanwhile.
    bool held = false;
    // Send the header and only this many bytes of the body, then go quiet with the connection
    // open (a stalled body). Content-Length still announces the whole body.
    std::optional<qsizetype> stallAfterBodyBytes;
    // Close the connection without answering.
    bool closeWithoutReply = false;
    // Send the header (chunked, no length), the body, and then "x" after "x" without end, as
    // fast as the client takes them, until the connection closes: a broken or hostile endpoint.
    bool streamWithoutEnd = false;

    static ScriptedReply json(const QByteArray& body, int status = 200)
    {
        return make(status, {{"Content-Type", "application/json;charset=UTF-8"}}, body);
    }
    static ScriptedReply text(const QByteArray& body, const QByteArray& contentType = "text/plain; charset=utf-8",
                              int status = 200)
    {
        return make(status, {{"Content-Type", contentType}}, body);
    }
    static ScriptedReply redirect(const QByteArray& location, int status = 302)
    {
        return make(status, {{"Location", location}}, {});
    }
    static ScriptedReply make(int status, QList<QPair<QByteArray, QByteArray>> headers, QByteArray body)
    {
        ScriptedReply r;
        r.status = status;
        r.headers = std::move(headers);
        r.body = std::move(body);
        return r;
    }
    static ScriptedReply endless(const QByteArray& contentType, QByteArray start = {})
    {
        ScriptedReply r = make(200, {{"Content-Type", contentType}}, std::move(start));
        r.streamWithoutEnd = true;
        return r;
    }
    ScriptedReply& withHeader(const QByteArray& name, const QByteArray& value)
    {
        headers.append({name, value});
        return *this;
    }
};
