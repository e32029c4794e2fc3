/*
 * Answers a token-protected API on one host and hands requests for other hosts to the earlier
 * fallback. validate() trades a ticket issued by the FakeCas for a token, which joins m_live; the
 * API paths then look that token up and return the body a test has set. Spent tickets and issued
 * tokens are remembered, so a ticket works once and token numbers are not reused after an expiry.
 */
#include "fake_grs.h"

#include "fake_cas.h"

#include <QUrl>
#include <QUrlQuery>

// Keeps references to the server and the FakeCas, so both must outlive this object.
FakeGrs::FakeGrs(TestServer& server, QString host, const FakeCas& cas, QString casHost)
    : m_server(server), m_host(std::move(host)), m_cas(cas), m_casHost(std::move(casHost)), m_next(server.fallback())
{
    m_server.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

FakeGrs::~FakeGrs()
{
    m_server.setFallback(m_next);
}

std::optional<ScriptedReply> FakeGrs::handle(const RecordedRequest& request)
{
    if (request.host.compare(m_host, Qt::CaseInsensitive) != 0)
        return m_next ? m_next(request) : std::nullopt;
    if (request.method == "GET" && request.path == kValidatePath)
        return validate(request);

    const bool api = (request.method == "GET" &&
                      (request.path == kTimetablePath || request.path == kDetailsPath || request.path == kExamsPath)) ||
                     (request.method == "POST" && request.path == kGradesPath);
    // An unknown path on this host ends here and is not offered to m_next.
    if (!api)
        return std::nullopt;
    // A missing header becomes an empty token, which is never in m_live because tokens have the
    // form "GT-<n>".
    const QString token = QString::fromUtf8(request.header("x-access-token").value_or(QByteArray()));
    if (m_alwaysStale || !m_live.contains(token))
        return staleReply();

    QByteArray body;
    if (request.path == kDetailsPath)
        body = m_details.value(QUrlQuery(request.query).queryItemValue(QStringLiteral("kcbh"), QUrl::FullyDecoded));
    else
        body = m_replies.value(request.path);
    // A path or kcbh with no reply set yields an empty body, and so does one set to empty; both
    // get the "no data" envelope.
    if (body.isEmpty())
        return ScriptedReply::json(R"({"success":false,"code":404,"message":"无数据","result":null})");
    return ScriptedReply::json(body);
}

ScriptedReply FakeGrs::validate(const RecordedRequest& request)
{
    ++m_validations;
    const QUrlQuery query(request.query);
    const QString ticket = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    const QString service = query.queryItemValue(QStringLiteral("service"), QUrl::FullyDecoded);
    const bool good = m_cas.issuedTickets().contains(ticket) && !m_usedTickets.contains(ticket) &&
                      service == QStringLiteral("https://") + m_host + QLatin1Char('/');
    // The ticket is spent even when the call is refused, so a retry with the right service fails
    // too.
    m_usedTickets.insert(ticket);
    if (!good || m_validation == Validation::failure)
        return ScriptedReply::json(R"({"success":false,"code":500,"message":"票据无效：ST 已被使用","result":null})");
    // Validation::failure has already returned above, so the default case is the normal one that
    // issues a token.
    switch (m_validation) {
    case Validation::successWithoutToken:
        return ScriptedReply::json(R"({"success":true,"code":200,"message":"","result":{}})");
    case Validation::emptyToken:
        return ScriptedReply::json(R"({"success":true,"code":200,"message":"","result":{"token":""}})");
    default:
        break;
    }
    const QString token = QStringLiteral("GT-%1").arg(m_tokens.size() + 1);
    m_tokens << token;
    m_live.insert(token);
    return ScriptedReply::json(
        QStringLiteral(R"({"success":true,"code":200,"message":"登录成功","result":{"token":"%1","userInfo":{}}})")
            .arg(token)
            .toUtf8());
}

ScriptedReply FakeGrs::staleReply() const
{
    switch (m_stale) {
    case Stale::envelope401:
        return ScriptedReply::json(R"({"success":false,"code":401,"message":"Token失效，请重新登录","result":null})");
    case Stale::redirectToSignOn:
        return ScriptedReply::redirect("https://" + m_casHost.toUtf8() + "/cas/login?service=https%3A%2F%2F" +
                                       m_host.toUtf8() + "%2F");
    default:
        return ScriptedReply::json(R"({"success":false,"code":500,"message":"Token失效，请重新登录","result":null})");
    }
}
