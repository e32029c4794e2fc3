#pragma once

#include "fake_cas.h"
#include "test_server.h"

#include <QHash>
#include <QSet>
#include <QString>

// The undergraduate academic system as the tests meet it, on one logical host of a TestServer,
// beside a FakeCas whose tickets it accepts.
//
// "/jwglxt/xtgl/login_ssologin.html?ticket=…" with a ticket the sign-on server issued (and no
// cookie) answers 302 to the menu page and sets "JSESSIONID=J<n>" and "route=R<n>" (or only one
// of them, see setLandingCookies); another ticket gets the sign-on form. With a session the
// captcha "/jwglxt/kaptcha" answers a PNG and the query paths their set answer; without one
// (or after expireSessions) they answer 302 to the sign-on form, as the real site does.
//
// Replies queued on the server for the same path go first.
class FakeJwxt {
public:
    static inline const QString kLandingPath = QStringLiteral("/jwglxt/xtgl/login_ssologin.html");
    static inline const QString kCaptchaPath = QStringLiteral("/jwglxt/kaptcha");
    static inline const QString kTimetablePath = QStringLiteral("/jwglxt/kbcx/xskbcx_cxXsKb.html");
    static inline const QString kTranscriptPath = QStringLiteral("/jwglxt/cxdy/xscjcx_cxXscjIndex.html");
    static inline const QString kExamsPath = QStringLiteral("/jwglxt/xskscx/kscx_cxXsgrksIndex.html");
    static inline const QString kMajorGradePath = QStringLiteral("/jwglxt/zycjtj/xszgkc_cxXsZgkcIndex.html");
    static inline const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

    enum class LandingCookies { both, onlyJsession, onlyRoute };

    FakeJwxt(TestServer& server, QString host, QString casHost, const FakeCas& cas);
    ~FakeJwxt();

    void setLandingCookies(LandingCookies cookies) { m_landingCookies = cookies; }
    // The answer a query path gives to a request with a live session (default: no rows).
    void setAnswer(const QString& path, ScriptedReply reply) { m_answers.insert(path, std::move(reply)); }
    // Every session handed out so far is rejected from now on; with `always`, new ones too.
    void expireSessions(bool always = false);

    int sessionsIssued() const { return m_issued; }

    // "<ordinary-looking rows>" helpers: a JSON object with one array.
    static QByteArray rowsBody(const char* array, const QByteArray& rowsJson);

private:
    std::optional<ScriptedReply> handle(const RecordedRequest& request);
    ScriptedReply toSignOn() const;

    TestServer& m_server;
    QString m_host;
    QString m_casHost;
    const FakeCas& m_cas;
    TestServer::Fallback m_previous;
    LandingCookies m_landingCookies = LandingCookies::both;
    QHash<QString, ScriptedReply> m_answers;
    QSet<QString> m_live;
    bool m_rejectAll = false;
    int m_issued = 0;
};
