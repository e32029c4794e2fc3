/*
 * Plays a login-protected site on one host of a TestServer by installing itself as the server's
 * fallback handler. A landing visit with an issued ticket mints a numbered cookie pair, and its
 * number in m_live is what later captcha and query requests are checked against. Requests for
 * other hosts pass to the handler found at construction, which the destructor puts back, so
 * stacked fakes must be destroyed in reverse order.
 */
#include "fake_jwxt.h"

#include <QUrl>
#include <QUrlQuery>

FakeJwxt::FakeJwxt(TestServer& server, QString host, QString casHost, const FakeCas& cas)
    : m_server(server), m_host(std::move(host)), m_casHost(std::move(casHost)), m_cas(cas),
      m_previous(server.fallback())
{
    for (const QString& path : {kTranscriptPath, kExamsPath, kMajorGradePath})
        m_answers.insert(path, ScriptedReply::json(rowsBody("items", "[]")));
    m_answers.insert(kTimetablePath, ScriptedReply::json(rowsBody("kbList", "[]")));
    m_server.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

FakeJwxt::~FakeJwxt()
{
    m_server.setFallback(m_previous);
}

void FakeJwxt::expireSessions(bool always)
{
    // Cookies already handed out keep their values; only their numbers leave m_live. A later call
    // with false lets new sessions become live again.
    m_live.clear();
    m_rejectAll = always;
}

QByteArray FakeJwxt::rowsBody(const char* array, const QByteArray& rowsJson)
{
    return "{\"" + QByteArray(array) + "\":" + rowsJson + ",\"currentPage\":1}";
}

ScriptedReply FakeJwxt::toSignOn() const
{
    const QByteArray service = QUrl::toPercentEncoding("https://" + m_host + kLandingPath);
    return ScriptedReply::redirect("https://" + m_casHost.toUtf8() + "/cas/login?service=" + service);
}

std::optional<ScriptedReply> FakeJwxt::handle(const RecordedRequest& request)
{
    if (request.host.compare(m_host, Qt::CaseInsensitive) != 0)
        return m_previous ? m_previous(request) : std::nullopt;

    if (request.path == kLandingPath) {
        const QString ticket = QUrlQuery(request.query).queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
        // Even an empty Cookie header counts as a cookie here. Nothing in this handler uses a
        // ticket up, so a repeat visit opens another session.
        if (request.header("cookie") || !m_cas.issuedTickets().contains(ticket))
            return ScriptedReply::text("<html><body><a href=\"https://" + m_casHost.toUtf8() +
                                           "/cas/login\">统一身份认证</a></body></html>",
                                       "text/html;charset=utf-8");
        ++m_issued;
        const QByteArray n = QByteArray::number(m_issued);
        ScriptedReply reply = ScriptedReply::redirect("https://" + m_host.toUtf8() + "/jwglxt/xtgl/index_initMenu.html");
        if (m_landingCookies != LandingCookies::onlyRoute)
            reply.withHeader("Set-Cookie", "JSESSIONID=J" + n + "; Path=/jwglxt; HttpOnly");
        if (m_landingCookies != LandingCookies::onlyJsession)
            reply.withHeader("Set-Cookie", "route=R" + n + "; Path=/");
        // The counter and cookies advance either way, but a number becomes live only when both
        // cookies went out.
        if (m_landingCookies == LandingCookies::both && !m_rejectAll)
            m_live.insert(QString::fromLatin1(n));
        return reply;
    }

    const QByteArray jsession = request.cookie("JSESSIONID");
    const QByteArray route = request.cookie("route");
    // Both cookies must carry the same live number: J3 with R3 passes while "3" is in m_live, J3
    // with R2 does not.
    const bool live = jsession.startsWith('J') && route == "R" + jsession.mid(1) &&
                      m_live.contains(QString::fromLatin1(jsession.mid(1)));

    if (request.method == "GET" && request.path == kCaptchaPath) {
        if (!live)
            return toSignOn();
        return ScriptedReply::make(200, {{"Content-Type", "image/png"}}, kPng);
    }
    if (request.method == "POST" && m_answers.contains(request.path)) {
        if (!live)
            return toSignOn();
        return m_answers.value(request.path);
    }
    return std::nullopt;
}
