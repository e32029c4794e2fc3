#pragma once

#include "test_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The graduate affairs system as the tests meet it, on one logical host. Construct the FakeCas
// first: requests for other hosts go on to the handler installed before this one.
//
// "https://<host>/zftal-xgxt-web/teacher/xtgl/index/check.zf?ticket=…" is the landing page the
// sign-on sends the student to. With a ticket it answers 302 to the student's home and sets
// "JSESSIONID=ETA-<n>-sid; Path=/zftal-xgxt-web", "route=r1; Path=/" and an empty "blank" cookie;
// with issuing switched off a plain page without cookies; without a ticket the sign-on's page.
//
// ".../student/xtgl/index/getTableKcb.zf?xnxq=…" with a live JSESSIONID answers the timetable
// set for that semester (an empty kbList by default); without one it redirects to the sign-on.
class FakeEta {
public:
    FakeEta(TestServer& server, QString host, QString signOnHost);
    ~FakeEta();

    void setIssueCookies(bool issue) { m_issueCookies = issue; }
    void setTimetable(const QString& xnxq, const QByteArray& json) { m_timetables.insert(xnxq, json); }
    void expireSessions() { m_live.clear(); }

    const QStringList& liveSessions() const { return m_live; }
    // The xnxq values asked for, decoded, in order.
    const QStringList& timetableRequests() const { return m_asked; }

    static const QString kLandingPath;
    static const QString kTimetablePath;

private:
    std::optional<ScriptedReply> handle(const RecordedRequest& request);

    TestServer& m_server;
    QString m_host;
    QString m_signOnHost;
    TestServer::Fallback m_previous;
    bool m_issueCookies = true;
    QHash<QString, QByteArray> m_timetables;
    QStringList m_live;
    QStringList m_asked;
    int m_sessions = 0;
};
