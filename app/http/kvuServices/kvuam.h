#pragma once

#include "http/kvuServices/http_cookie.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class HttpClient;

// The university's single sign-on (a CAS server on the identity host). Signs in with the
// student number and password, lets the sub-site logins of one login run share the sign-on
// cookie for a short while, makes two callers who need the same sign-on at the same time share
// one exchange, and turns the sign-on cookie into a service ticket for any sub-site.
//
// Static operations with process-wide state, on the UI thread. The state is keyed by the
// caller's HttpClient and the user name: a new client (every login of a spider makes one)
// always starts a fresh exchange. Clients are told apart by a serial number given to each
// on first use and never given again, not by their address, which a later client may reuse.
//
// Every failure leaves as a member of the ExceptionWithMessage family.
class KvuAm {
public:
    static constexpr std::chrono::seconds kCookieReuse{120};
    static constexpr std::chrono::seconds kStepTimeout{8};
    static inline const QString kSsoCookieName = QStringLiteral("iPlanetDirectoryPro");

    // The sign-on cookie (non-empty value, a domain and a path) for this client and user.
    static QCoro::Task<HttpCookie> getSsoCookie(HttpClient& client, QString username, QString password);
    // Asks the sign-on service for a ticket to `serviceUri` with the sign-on cookie and returns
    // the service address with that ticket, which the caller then opens on the sub-site.
    static QCoro::Task<QUrl> getServiceCallback(HttpClient& client, HttpCookie ssoCookie, QUrl serviceUri,
                                                QString label);
    // "https://<identity host>/cas/login?service=<serviceUri, query-encoded>".
    static QUrl buildServiceLoginUri(const QUrl& serviceUri);
    // Forgets the user's sign-on cookies (of every client) and deletes the cookie older versions
    // kept in the secure store.
    static QCoro::Task<> clearCachedSsoCookie(QString username);
    // The graduate school's root address, its API's sign-on service.
    static QUrl graduateServiceUri();

    // The password as the sign-on form sends it: textbook RSA (no padding) of the password's
    // UTF-8 bytes, each written in lower-case hexadecimal without a leading zero, under the
    // hexadecimal modulus and exponent; lower-case hexadecimal, left-padded with "0" to 128.
    // The server decodes exactly this form. None when the key cannot be used.
    static std::optional<QString> encryptPassword(const QString& password, const QString& modulusHex,
                                                  const QString& exponentHex);

    // Whether `callback` is the service address (same scheme, host, port and path) with a
    // non-empty "ticket".
    static bool isValidServiceCallback(const QUrl& callback, const QUrl& service);

    // The number of remembered sign-on cookies (for tests).
    static int activeCookieCount();

private:
    static QCoro::Task<HttpCookie> createFreshSsoCookie(HttpClient* client, quint64 clientSerial, QString username,
                                                        QString password);
    static QCoro::Task<HttpCookie> signOn(HttpClient* client, QString username, QString password);
    static QCoro::Task<HttpCookie> signOnSteps(HttpClient* client, QString username, QString password);
    static QCoro::Task<QUrl> serviceCallbackSteps(HttpClient* client, HttpCookie ssoCookie, QUrl serviceUri,
                                                  QString label, QUrl loginUri);
    static QCoro::Task<> deleteLegacyCachedSsoCookie(QString username);
    static QString cookieStorageKey(const QString& username);
};
