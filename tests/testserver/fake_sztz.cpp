/*
 * Acts as a ticket-protected service on one host, installed as the server's fallback and chained
 * to the handler that was there before. A callback with an unused ticket creates a SESSION value,
 * and the later endpoints look that value up in m_live after checking the request's headers. The
 * public body and status fields are read on each request, so a test may change them between
 * requests. The destructor restores the earlier handler, so stacked fakes must go in reverse
 * order.
 */
#include "fake_sztz.h"

#include "sztz_replies.h"

#include <QUrlQuery>

namespace {

const QByteArray kJsonAccept = "application/json, text/plain, */*";
const QByteArray kPageAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
                               "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.7";

// Gathers every value of the cookie, across all Cookie headers, where RecordedRequest::cookie
// stops at the first. "SESSION=a; SESSION=b" gives both a and b.
QList<QByteArray> cookieValues(const RecordedRequest& request, const QByteArray& name)
{
    QList<QByteArray> values;
    for (const auto& [header, value] : request.headers) {
        if (header.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray trimmed = part.trimmed();
            const qsizetype eq = trimmed.indexOf('=');
            if (eq > 0 && trimmed.left(eq) == name)
                values.append(trimmed.mid(eq + 1));
        }
    }
    return values;
}

} // namespace

FakeSztz::FakeSztz(TestServer& server, FakeCas& cas, QString host)
    : m_server(server), m_cas(cas), m_host(std::move(host)), m_previous(server.fallback())
{
    identityJson = SztzReplies::identity(QStringLiteral("2023001"));
    recordsBody = SztzReplies::records();
    myInfoBody = SztzReplies::myInfo(QStringLiteral("2023001"));
    m_server.setFallback([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (request.host.compare(m_host, Qt::CaseInsensitive) == 0)
            return handle(request);
        return m_previous ? m_previous(request) : std::nullopt;
    });
}

FakeSztz::~FakeSztz()
{
    m_server.setFallback(m_previous);
}

// One live value is enough, so a stale SESSION cookie sent beside a current one does not hide it.
bool FakeSztz::hasLiveSession(const RecordedRequest& request) const
{
    for (const QByteArray& value : cookieValues(request, "SESSION"))
        if (m_live.contains(QString::fromLatin1(value)))
            return true;
    return false;
}

std::optional<ScriptedReply> FakeSztz::missingHeader(const RecordedRequest& request,
                                                     const QList<QPair<QByteArray, QByteArray>>& expected) const
{
    // An absent header yields an empty optional, which differs from any expected value, so absent
    // and wrong headers are both reported. Only the first mismatch in list order is named.
    for (const auto& [name, value] : expected)
        if (request.header(name) != value)
            return ScriptedReply::json(R"({"success":false,"missingHeader":")" + name + "\"}", 400);
    return std::nullopt;
}

std::optional<ScriptedReply> FakeSztz::handle(const RecordedRequest& request)
{
    const QByteArray origin = "https://" + m_host.toUtf8();
    if (request.method == "GET" && request.path == QLatin1String("/dekt/")) {
        // Counts each GET of this path, including those without a ticket or with a refused one.
        ++m_callbacks;
        const QString ticket = QUrlQuery(request.query).queryItemValue(QStringLiteral("ticket"));
        const bool known = m_cas.issuedTickets().contains(ticket) && !m_usedTickets.contains(ticket);
        // The ticket is spent even when callbackStatus turns the visit into a redirect, so
        // retrying with it gets a 302.
        m_usedTickets.insert(ticket);
        if (!known || callbackStatus != 200)
            return ScriptedReply::redirect("https://" + m_host.toUtf8() + "/cas/login", known ? callbackStatus : 302);
        // m_sessions never shrinks, so numbering continues after dropSessions: S1-dekt, then
        // S2-dekt, and an ended value is not issued again.
        const QString session = QStringLiteral("S%1-dekt").arg(m_sessions.size() + 1);
        m_sessions << session;
        m_live.insert(session);
        return ScriptedReply::text("<!DOCTYPE html><html><body>second classroom</body></html>",
                                   "text/html;charset=UTF-8")
            .withHeader("Set-Cookie", "SESSION=" + session.toUtf8() + sessionAttributes);
    }
    if (request.method == "POST" && request.path == QLatin1String("/dekt/ctx")) {
        ++m_ctx;
        // Headers are checked before the session, so a bad request gets 400 whether or not it is
        // signed in. The empty body must be announced by an explicit Content-Length of 0.
        if (auto bad = missingHeader(request, {{"accept", kJsonAccept},
                                               {"content-type", "application/x-www-form-urlencoded"},
                                               {"origin", origin},
                                               {"referer", origin + "/dekt/"},
                                               {"content-length", "0"}}))
            return bad;
        return ScriptedReply::json(
            SztzReplies::ctx(hasLiveSession(request) ? identityJson : SztzReplies::anonymousIdentity()));
    }
    const bool records = request.path == QLatin1String("/dekt/student/home/getSqjl");
    const bool myInfo = request.path == QLatin1String("/dekt/student/home/getMyInfo");
    if (request.method == "GET" && (records || myInfo)) {
        if (auto bad = missingHeader(request, {{"accept", records ? kPageAccept : kJsonAccept},
                                               {"cache-control", "no-cache"},
                                               {"pragma", "no-cache"}}))
            return bad;
        // Points back to the service's own entry path, which in turn redirects to the sign-on when
        // no usable ticket comes with the request.
        if (!hasLiveSession(request))
            return ScriptedReply::redirect(origin + "/dekt/");
        return ScriptedReply::json(records ? recordsBody : myInfoBody);
    }
    return std::nullopt;
}
