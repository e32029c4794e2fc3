#pragma once

#include "test_server.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The learning platform as the tests meet it: its login chain and its homework interface,
// answered for the hosts the chain passes. The sign-on hop itself is the FakeCas on the same
// server (construct the FakeCas first: this fake hands every request it does not answer to the
// handler installed before it).
//
// The chain from "https://<courses>/user/index" without a session, five requests:
//   1. courses /user/index        302, relative Location "/user/login?next=%2Fuser%2Findex";
//                                 sets "lang=zh-CN" (no Domain, no Path) and "tracker=t1" for
//                                 the foreign host's domain (which no client may keep)
//   2. courses /user/login        302 to the sign-on with service "https://<extra>/callback";
//                                 sets "flow=F1; Path=/user" and "edu=E1; Domain=.<parent>;
//                                 Path=/; Secure"
//   3. sign-on /cas/login         302 to the service with a ticket (FakeCas; the form without a
//                                 sign-on cookie it issued)
//   4. extra /callback?ticket=…   200 with a meta refresh to courses /user/cas?code=CODE-<n>&amp;next=…;
//                                 deletes "edu" (Max-Age=0) and sets "sso_sid=SSO-<n>; Path=/"
//                                 (no Domain); without a ticket a page with no refresh
//   5. courses /user/cas?code=…   200 with "session=SES-<n>-courses; Path=/; Secure; HttpOnly"
// "/user/index" with a live session answers the dashboard (200).
//
// The foreign host's "/plant" sets "session=planted" and "lang=evil" for the university's
// domains and redirects to courses /user/index; "/page" is a plain page.
//
// "https://<courses>/api/todos" with a live session answers {"todo_list": …}; without one it
// answers in the chosen rejection style. Replies queued on the server go first.
class FakeCourses {
public:
    struct Hosts {
        QString courses;
        QString signOn;
        QString identity;
        QString extra;
        QString foreign;
        QString parentDomain;
    };

    enum class Rejection {
        kickout,          // 200 {"kickout":1,…}
        codeUnauthorized, // 200 {"code":401,"message":"token expired"}
        redirectToSignOn, // 302 to the sign-on's login page
        html,             // 200 text/html: the platform's maintenance page
    };

    FakeCourses(TestServer& server, Hosts hosts);
    ~FakeCourses();

    void setRejection(Rejection rejection) { m_rejection = rejection; }
    // Every session issued so far stops being accepted (the platform signed the student out).
    void expireSessions() { m_live.clear(); }
    // The members of "todo_list" the interface answers with (a JSON array text).
    void setTodoList(const QByteArray& json) { m_todoList = json; }

    // Every session value issued, in order, and those still accepted.
    const QStringList& issuedSessions() const { return m_issued; }
    const QStringList& liveSessions() const { return m_live; }

    // Three homework items, two of them the student's.
    static QByteArray defaultTodoList();

private:
    std::optional<ScriptedReply> handle(const RecordedRequest& request);
    std::optional<ScriptedReply> coursesReply(const RecordedRequest& request);
    ScriptedReply rejection() const;
    bool hasLiveSession(const RecordedRequest& request) const;

    TestServer& m_server;
    Hosts m_hosts;
    TestServer::Fallback m_previous;
    Rejection m_rejection = Rejection::kickout;
    QByteArray m_todoList;
    QStringList m_issued;
    QStringList m_live;
    int m_codes = 0;
    int m_ssoSessions = 0;
};
