#pragma once

#include "test_server.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class FakeCas;

// The graduate school's API as the tests meet it, on one logical host of a TestServer that
// also serves a FakeCas (requests for other hosts are handed on to the handler installed
// before this one).
//
// "validateLogin" accepts a ticket the FakeCas issued, once, for the service "https://<host>/",
// and answers a new token "GT-<n>" (or, as the test chooses, success without a token, an empty
// token, or a failure). The four API paths demand a live token in "X-Access-Token"; a missing
// or stale one gets the chosen expired answer: the envelope {"success":false,"code":500} or
// 401, or a 302 to the sign-on. A live token gets the reply the test set for the path (the
// course details one per "kcbh"), else {"success":false,"code":404}.
class FakeGrs {
public:
    enum class Validation { token, successWithoutToken, emptyToken, failure };
    enum class Stale { envelope500, envelope401, redirectToSignOn };

    static inline const QString kTimetablePath = QStringLiteral("/dataapi/py/pyKcbj/queryXskbByLoginUser");
    static inline const QString kDetailsPath = QStringLiteral("/dataapi/py/pyKcbj/queryKcbjDetailInfoPage");
    static inline const QString kGradesPath = QStringLiteral("/dataapi/py/pyXsxk/queryXsxkByXnxqXs");
    static inline const QString kExamsPath = QStringLiteral("/dataapi/py/pyKsxsxx/queryPageByXs");
    static inline const QString kValidatePath = QStringLiteral("/dataapi/sys/cas/client/validateLogin");

    FakeGrs(TestServer& server, QString host, const FakeCas& cas, QString casHost);
    ~FakeGrs();

    void setValidation(Validation mode) { m_validation = mode; }
    void setStale(Stale mode) { m_stale = mode; }
    // Every token issued so far stops working.
    void expireTokens() { m_live.clear(); }
    // Every API call is answered as stale, whatever the token.
    void setAlwaysStale(bool on) { m_alwaysStale = on; }

    void setReply(const QString& path, QByteArray body) { m_replies.insert(path, std::move(body)); }
    void setDetailsReply(const QString& kcbh, QByteArray body) { m_details.insert(kcbh, std::move(body)); }

    const QStringList& issuedTokens() const { return m_tokens; }
    int validations() const { return m_validations; }

private:
    std::optional<ScriptedReply> handle(const RecordedRequest& request);
    ScriptedReply validate(const RecordedRequest& request);
    ScriptedReply staleReply() const;

    TestServer& m_server;
    QString m_host;
    const FakeCas& m_cas;
    QString m_casHost;
    TestServer::Fallback m_next;
    Validation m_validation = Validation::token;
    Stale m_stale = Stale::envelope500;
    bool m_alwaysStale = false;
    QSet<QString> m_usedTickets;
    QSet<QString> m_live;
    QStringList m_tokens;
    int m_validations = 0;
    QHash<QString, QByteArray> m_replies;
    QHash<QString, QByteArray> m_details;
};
