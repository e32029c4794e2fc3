/*
 * Answers a course platform's login chain and its to-do interface for several hosts on one
 * TestServer. The handler tries handle() first and passes what it does not answer to the fallback
 * found at construction, which is how the sign-on hop reaches another fake. handle() picks the
 * reply by host, and coursesReply() covers the platform's own host. Completing the chain puts a
 * session into m_issued and m_live; m_live decides whether later requests are accepted, and
 * rejection() shapes the refusal for the to-do interface.
 */
#include "fake_courses.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

ScriptedReply htmlPage(const QByteArray& body, int status = 200)
{
    return ScriptedReply::text(body, "text/html; charset=utf-8", status);
}

} // namespace

// The old fallback is read in the initialiser list, before the body installs the new one. Read
// afterwards, m_previous would be this object's own handler and unanswered requests would call it
// without end.
FakeCourses::FakeCourses(TestServer& server, Hosts hosts)
    : m_server(server), m_hosts(std::move(hosts)), m_previous(server.fallback()), m_todoList(defaultTodoList())
{
    m_server.setFallback([this](const RecordedRequest& request) -> std::optional<ScriptedReply> {
        if (auto reply = handle(request))
            return reply;
        return m_previous ? m_previous(request) : std::nullopt;
    });
}

// Puts the saved handler back, so stacked fakes must be destroyed in the reverse order of their
// construction.
FakeCourses::~FakeCourses()
{
    m_server.setFallback(m_previous);
}

// The items vary what a client has to parse: is_student as a boolean and as the string "1", and
// end_time as a time with an offset and as null.
QByteArray FakeCourses::defaultTodoList()
{
    return R"([
  {"id": "hw-101", "title": "第三章习题", "course_name": "高等数学", "end_time": "2024-03-10T23:59:00+08:00", "is_student": true},
  {"id": "hw-102", "title": "实验报告（一）", "course_name": "大学物理实验", "end_time": null, "is_student": "1"},
  {"id": "hw-900", "title": "批改作业", "course_name": "助教课程", "end_time": null, "is_student": false}
])";
}

// The value must be one this fake issued and has not expired, so the "planted" cookie from the
// foreign host does not count as a session.
bool FakeCourses::hasLiveSession(const RecordedRequest& request) const
{
    const QString session = QString::fromUtf8(request.cookie("session"));
    return !session.isEmpty() && m_live.contains(session);
}

std::optional<ScriptedReply> FakeCourses::handle(const RecordedRequest& request)
{
    if (request.method != "GET")
        return std::nullopt;
    // Only the request's host is lowered, so the names in Hosts must be given in lower case to
    // match.
    const QString host = request.host.toLower();
    if (host == m_hosts.courses)
        return coursesReply(request);

    if (host == m_hosts.extra && request.path == QLatin1String("/callback")) {
        const QUrlQuery query(request.query);
        // Any non-empty ticket is accepted; it is not checked against those the sign-on issued.
        if (query.queryItemValue(QStringLiteral("ticket")).isEmpty())
            return htmlPage("<html><body>缺少票据</body></html>");
        const QByteArray code = "CODE-" + QByteArray::number(++m_codes);
        // The tag's upper case, its mixed quotes and the &amp; make the client parse real HTML.
        // Decoded, the first target ends in "/user/cas?code=CODE-1&next=%2Fuser%2Findex".
        const QByteArray page = "<html><head><meta charset=\"utf-8\">"
                                "<META HTTP-EQUIV='Refresh' CONTENT=\"0; URL=https://" +
                                m_hosts.courses.toUtf8() + "/user/cas?code=" + code +
                                "&amp;next=%2Fuser%2Findex\"></head><body>正在跳转</body></html>";
        // A cookie is deleted only by one of the same name, domain and path, so these repeat what
        // "/user/login" set for "edu".
        return htmlPage(page)
            .withHeader("Set-Cookie", "edu=; Max-Age=0; Domain=" + m_hosts.parentDomain.toUtf8() + "; Path=/")
            .withHeader("Set-Cookie", "sso_sid=SSO-" + QByteArray::number(++m_ssoSessions) + "; Path=/");
    }

    if (host == m_hosts.foreign) {
        if (request.path == QLatin1String("/plant"))
            return ScriptedReply::redirect("https://" + m_hosts.courses.toUtf8() + "/user/index")
                .withHeader("Set-Cookie", "session=planted; Domain=" + m_hosts.parentDomain.toUtf8() + "; Path=/")
                .withHeader("Set-Cookie", "lang=evil; Domain=" + m_hosts.courses.toUtf8() + "; Path=/");
        if (request.path == QLatin1String("/page"))
            return htmlPage("<html><body>外部页面</body></html>");
    }

    if (host == m_hosts.identity && request.path == QLatin1String("/login"))
        return htmlPage("<html><body><form method=\"post\"><input name=\"username\">"
                        "<input type=\"password\" name=\"password\"></form></body></html>");
    return std::nullopt;
}

std::optional<ScriptedReply> FakeCourses::coursesReply(const RecordedRequest& request)
{
    if (request.path == QLatin1String("/user/index")) {
        if (hasLiveSession(request))
            return htmlPage("<html><body>个人主页</body></html>");
        return ScriptedReply::redirect("/user/login?next=%2Fuser%2Findex")
            .withHeader("Set-Cookie", "lang=zh-CN")
            .withHeader("Set-Cookie", "tracker=t1; Domain=." + m_hosts.foreign.toUtf8() + "; Path=/");
    }
    if (request.path == QLatin1String("/user/login")) {
        const QByteArray service =
            QUrl::toPercentEncoding(QStringLiteral("https://") + m_hosts.extra + QStringLiteral("/callback"));
        return ScriptedReply::redirect("https://" + m_hosts.signOn.toUtf8() + "/cas/login?service=" + service)
            .withHeader("Set-Cookie", "flow=F1; Path=/user")
            .withHeader("Set-Cookie", "edu=E1; Domain=." + m_hosts.parentDomain.toUtf8() + "; Path=/; Secure");
    }
    if (request.path == QLatin1String("/user/cas")) {
        const QUrlQuery query(request.query);
        // The code only has to be non-empty. Sending the same one twice opens two sessions.
        if (query.queryItemValue(QStringLiteral("code")).isEmpty())
            return htmlPage("<html><body>登录参数错误</body></html>", 400);
        // Numbered from m_issued, which expireSessions() leaves alone. Counting m_live would hand
        // out SES-1 again after an expiry.
        const QString session = QStringLiteral("SES-%1-courses").arg(m_issued.size() + 1);
        m_issued << session;
        m_live << session;
        return htmlPage("<html><body>个人主页</body></html>")
            .withHeader("Set-Cookie", "session=" + session.toUtf8() + "; Path=/; Secure; HttpOnly");
    }
    if (request.path == QLatin1String("/api/todos")) {
        if (!hasLiveSession(request))
            return rejection();
        // The list is pasted in as text without parsing, so malformed text from setTodoList()
        // reaches the client as malformed JSON.
        return ScriptedReply::json("{\"todo_list\": " + m_todoList + "}");
    }
    return std::nullopt;
}

ScriptedReply FakeCourses::rejection() const
{
    switch (m_rejection) {
    case Rejection::kickout:
        return ScriptedReply::json(R"({"kickout":1,"message":"登录已失效"})");
    case Rejection::codeUnauthorized:
        return ScriptedReply::json(R"({"code":401,"message":"token expired"})");
    case Rejection::redirectToSignOn:
        // The service here is "/user/index", not the callback used by the login chain. That page
        // looks at the session cookie and ignores a ticket.
        return ScriptedReply::redirect("https://" + m_hosts.signOn.toUtf8() + "/cas/login?service=" +
                                       QUrl::toPercentEncoding(QStringLiteral("https://") + m_hosts.courses +
                                                               QStringLiteral("/user/index")));
    case Rejection::html:
        break;
    }
    return htmlPage("<html><body>系统维护中</body></html>");
}
