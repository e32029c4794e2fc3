#pragma once

#include "http/kvuServices/http_cookie.h"
#include "model/session.h"
#include "utils/json.h"
#include "utils/tuple.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>

class HttpClient;

// The graduate affairs system ("智慧研工"). The undergraduate spider signs it in beside its
// other sites and asks it for a semester's timetable only when the academic system has none.
// One login that keeps the cookies the system sets, then plain queries that hand their
// failure back instead of throwing. No re-login, no cache, no request spacing of its own.
class Eta {
public:
    Eta() = default;

    // Signs in through the sign-on with `ssoCookie` (and no other cookie) and keeps every cookie
    // the system's landing page sets. Throws when it set none; the cookies are emptied first,
    // so a failed login leaves the client logged out.
    QCoro::Task<> login(HttpClient& client, HttpCookie ssoCookie);
    bool isLoggedIn() const { return !_sessionCookies.isEmpty(); }
    // The semester's sessions; `xnxq` is "2024-2025-1" and the like. Never throws: a failure
    // (a missing login included) comes back first, converted, with an empty list.
    QCoro::Task<Tuple<std::exception_ptr, QList<Session>>> getTimetable(HttpClient& client, QString xnxq);

    const QList<HttpCookie>& sessionCookies() const { return _sessionCookies; }

    // The sign-on's service address of the system (plain http, as the system registered it).
    static QUrl serviceUri();
    // The timetable address of a semester, `xnxq` encoded as one query value.
    static QUrl timetableUri(const QString& xnxq);

private:
    QList<HttpCookie> _sessionCookies;
};

// Sessions whose half-terms had to be assumed, named as "name(xxq=…)". sessionFromEtaEntry
// adds to it and parseEtaTimetable reports and empties it; parsing never waits in between,
// so one parse sees only its own entries.
QStringList& etaHalfDiag();

// The sessions of a decoded timetable answer: the lists under data.kbList, in order. Anything
// of another shape gives no sessions.
QList<Session> parseEtaTimetable(const Json& json);
// One timetable entry as a session; none without a day, a start period of at least 1 or a
// course name.
std::optional<Session> sessionFromEtaEntry(const Json& entry);
