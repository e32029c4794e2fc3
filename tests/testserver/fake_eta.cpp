/*
 * Answers a graduate affairs host's landing page and timetable request, and hands everything else
 * to the fallback that was installed before it. A landing request with a ticket opens a numbered
 * session in m_live, and the timetable is then served to a client that returns that session's
 * cookie. Without a ticket or a live session the client is sent to the sign-on host's login page.
 */
#include "fake_eta.h"

#include <QUrl>
#include <QUrlQuery>

const QString FakeEta::kLandingPath = QStringLiteral("/zftal-xgxt-web/teacher/xtgl/index/check.zf");
const QString FakeEta::kTimetablePath = QStringLiteral("/zftal-xgxt-web/student/xtgl/index/getTableKcb.zf");

FakeEta::FakeEta(TestServer& server, QString host, QString signOnHost)
    : m_server(server), m_host(std::move(host)), m_signOnHost(std::move(signOnHost)), m_previous(server.fallback())
{
    m_server.setFallback([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (auto reply = handle(request))
            return reply;
        return m_previous ? m_previous(request) : std::nullopt;
    });
}

FakeEta::~FakeEta()
{
    // The handler captures this object, so the earlier one is restored before it goes away.
    m_server.setFallback(m_previous);
}

std::optional<ScriptedReply> FakeEta::handle(const RecordedRequest& request)
{
    if (request.host.compare(m_host, Qt::CaseInsensitive) != 0 || request.method != "GET")
        return std::nullopt;
    const QUrlQuery query(request.query);
    const QByteArray signOnPage = "https://" + m_signOnHost.toUtf8() + "/cas/login";

    if (request.path == kLandingPath) {
        // The ticket only has to be present; its value is not checked.
        if (query.queryItemValue(QStringLiteral("ticket")).isEmpty())
            return ScriptedReply::redirect(signOnPage);
        if (!m_issueCookies)
            return ScriptedReply::text("<html><body>智慧研工</body></html>", "text/html; charset=utf-8");
        // A separate counter keeps the numbers unique, since expireSessions() empties m_live.
        const QString session = QStringLiteral("ETA-%1-sid").arg(++m_sessions);
        m_live << session;
        return ScriptedReply::redirect("/zftal-xgxt-web/student/index.zf")
            .withHeader("Set-Cookie", "JSESSIONID=" + session.toUtf8() + "; Path=/zftal-xgxt-web; HttpOnly")
            .withHeader("Set-Cookie", "route=r1; Path=/")
            .withHeader("Set-Cookie", "blank=; Path=/");
    }

    if (request.path == kTimetablePath) {
        const QString xnxq = query.queryItemValue(QStringLiteral("xnxq"), QUrl::FullyDecoded);
        // Recorded before the session check, so timetableRequests() also lists requests that were
        // then redirected to the sign-on.
        m_asked << xnxq;
        if (!m_live.contains(QString::fromUtf8(request.cookie("JSESSIONID"))))
            return ScriptedReply::redirect(signOnPage);
        return ScriptedReply::json(m_timetables.value(xnxq, R"({"data":{"kbList":{}}})"));
    }
    return std::nullopt;
}
