#pragma once

#include "fake_cas.h"
#include "test_server.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// The second-classroom platform as the tests meet it, on one logical host beside a FakeCas.
//
//   GET  /dekt/?ticket=…   a ticket the sign-on issued (each usable once) → 200 with the
//                          configured "SESSION" Set-Cookie line and a fresh value; an unknown
//                          ticket, or callbackStatus set to a redirect, → 302 to the sign-on.
//   POST /dekt/ctx         checks accept, content-type, Origin, referer and an empty body; a
//                          live session answers the identity, any other the anonymous one.
//   GET  …/getSqjl         checks accept, cache-control and Pragma; a live session gets the
//   GET  …/getMyInfo       configured reply, any other a 302 to the service.
//
// A request that lacks a header the platform's front end always sends is answered 400 with the
// header's name, so a test sees exactly what was missing. Replies queued on the server for a
// path go first. Requests for other hosts go to the handler installed before this one.
class FakeSztz {
public:
    FakeSztz(TestServer& server, FakeCas& cas, QString host);
    ~FakeSztz();

    // The attributes of the callback's session cookie (after "SESSION=<value>").
    QByteArray sessionAttributes = "; Path=/dekt; HttpOnly; SameSite=Lax";
    int callbackStatus = 200;
    QByteArray identityJson;
    QByteArray recordsBody;
    QByteArray myInfoBody;

    // Ends every session, as the platform does when it restarts.
    void dropSessions() { m_live.clear(); }

    int callbacks() const { return m_callbacks; }
    int ctxRequests() const { return m_ctx; }
    // Issued session values, in order.
    const QStringList& sessions() const { return m_sessions; }

private:
    std::optional<ScriptedReply> handle(const RecordedRequest& request);
    bool hasLiveSession(const RecordedRequest& request) const;
    std::optional<ScriptedReply> missingHeader(const RecordedRequest& request,
                                               const QList<QPair<QByteArray, QByteArray>>& expected) const;

    TestServer& m_server;
    FakeCas& m_cas;
    QString m_host;
    TestServer::Fallback m_previous;
    QSet<QString> m_usedTickets;
    QSet<QString> m_live;
    QStringList m_sessions;
    int m_callbacks = 0;
    int m_ctx = 0;
};
