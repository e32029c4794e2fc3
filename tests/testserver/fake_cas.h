#pragma once

#include "test_server.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The university's single sign-on as the tests meet it, served by a TestServer on one logical
// host: the login page (execution "E1" and a session cookie), the RSA public key of a key pair
// made for this run, the login form, and service tickets.
//
// The form is judged as the real server does: the session cookie must come back, the execution
// must be "E1", and the password, decrypted with the private key, must be the account's one in
// the per-byte hexadecimal form the form sends. A good login answers 302 with a fresh
// "iPlanetDirectoryPro" cookie; a bad one shows the form again (200). "/cas/login?service=…"
// with a cookie it issued answers 302 to the service with "ticket=ST-<n>", else the form.
//
// Replies queued on the server for the same path go first, so a test can script a variant.
class FakeCas {
public:
    FakeCas(TestServer& server, QString host);
    ~FakeCas();

    void addAccount(const QString& username, const QString& password);
    // Ends every sign-on session issued so far, as the server does when the password is changed:
    // their cookies no longer open a service (the form is shown instead).
    void endSessions() { m_ended = m_cookies; }
    // Replaces the key the server hands out (the private key stays), e.g. with "zz".
    void setPublishedModulus(const QString& modulusHex) { m_publishedModulus = modulusHex; }

    QString modulusHex() const;
    QString exponentHex() const;
    // The plain number behind an encrypted password, as lower-case hexadecimal; empty when the
    // text is not hexadecimal.
    QString decrypt(const QString& encryptedHex) const;

    // Every sign-on cookie value and every ticket handed out, in order.
    const QStringList& issuedCookies() const { return m_cookies; }
    const QStringList& issuedTickets() const { return m_tickets; }
    // Login forms received, and how many of them were accepted.
    int formsReceived() const { return m_forms; }
    int formsAccepted() const { return m_accepted; }

    // The form's password field for a password, written independently of the client: the
    // UTF-8 bytes in lower-case hexadecimal without leading zeros.
    static QString perByteHex(const QString& password);

private:
    struct Key;
    std::optional<ScriptedReply> handle(const RecordedRequest& request);
    ScriptedReply loginPage(bool withSession);

    TestServer& m_server;
    QString m_host;
    std::unique_ptr<Key> m_key;
    QString m_publishedModulus;
    QHash<QString, QString> m_accounts;
    QStringList m_cookies;
    QStringList m_tickets;
    QStringList m_ended;
    int m_forms = 0;
    int m_accepted = 0;
    int m_sessions = 0;
};
