/*
 * Plays a sign-on host through the TestServer's fallback handler. The constructor makes an RSA key
 * pair and installs handle(), which answers the key request, the login page, the posted form and
 * requests for a service. A client first loads the login page for its JSESSIONID, fetches the key,
 * posts the password as a raw RSA number and receives a sign-on cookie, which it then trades for a
 * ticket on the redirect to the service. The cookies and tickets handed out stay in lists whose
 * lengths number the next one.
 */
#include "fake_cas.h"

#include <QUrl>
#include <QUrlQuery>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdexcept>

// Owns the three numbers. They start as null, which BN_free accepts, so the destructor also works
// when the constructor throws after filling only some of them.
struct FakeCas::Key {
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    BIGNUM* d = nullptr;
    ~Key()
    {
        BN_free(n);
        BN_free(e);
        BN_free(d);
    }
};

namespace {

// BN_bn2hex writes whole bytes in upper case, so 65537 comes out as "010001" and is returned as
// "10001". Zero keeps its single digit. Without the stripping, a decrypted password whose first
// byte is below 16 would not match perByteHex().
QString bnHex(const BIGNUM* bn)
{
    char* hex = BN_bn2hex(bn);
    QString out = QString::fromLatin1(hex).toLower();
    OPENSSL_free(hex);
    while (out.size() > 1 && out.startsWith(QLatin1Char('0')))
        out.remove(0, 1);
    return out;
}

// QUrlQuery leaves '+' alone, while a form uses it for a space, hence the replacement before
// parsing. A real plus arrives as %2B and survives: "a+b%2Bc" gives "a b+c".
QString formValue(const QByteArray& body, const QString& name)
{
    QByteArray plusDecoded = body;
    plusDecoded.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(plusDecoded)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

FakeCas::FakeCas(TestServer& server, QString host) : m_server(server), m_host(std::move(host)), m_key(new Key)
{
    EVP_PKEY* pkey = EVP_RSA_gen(1024);
    // Given a null pointer, the getter allocates a new BIGNUM, so Key holds its own copies and the
    // pkey can be freed afterwards.
    if (!pkey || EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &m_key->n) != 1 ||
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &m_key->e) != 1 ||
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &m_key->d) != 1)
        throw std::runtime_error("cannot make the sign-on test key");
    EVP_PKEY_free(pkey);
    m_server.setFallback([this](const RecordedRequest& request) { return handle(request); });
}

// The installed handler captures this object, so it must not stay on the server. Fakes stacked on
// top of this one have to be destroyed first, because their destructors put the handler they saved
// back.
FakeCas::~FakeCas()
{
    m_server.setFallback({});
}

void FakeCas::addAccount(const QString& username, const QString& password)
{
    m_accounts.insert(username, password);
}

QString FakeCas::modulusHex() const
{
    return bnHex(m_key->n);
}

QString FakeCas::exponentHex() const
{
    return bnHex(m_key->e);
}

// Computes c^d mod n with no padding, so the result is the bare number the client encrypted.
QString FakeCas::decrypt(const QString& encryptedHex) const
{
    BIGNUM* c = nullptr;
    const QByteArray digits = encryptedHex.toLatin1();
    // BN_hex2bn returns how many digits it read: for "12zz" that is 2 of 4, so the text is
    // refused. A partial read may already have allocated c, which is why it is freed here.
    if (digits.isEmpty() || BN_hex2bn(&c, digits.constData()) != digits.size()) {
        BN_free(c);
        return {};
    }
    BIGNUM* m = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(m, c, m_key->d, m_key->n, ctx);
    const QString out = bnHex(m);
    BN_CTX_free(ctx);
    BN_free(m);
    BN_free(c);
    return out;
}

// A leading zero is dropped from each byte, not just from the whole text: a tab between "a" and
// "b" gives "61962", not "610962".
QString FakeCas::perByteHex(const QString& password)
{
    static const char digits[] = "0123456789abcdef";
    QString out;
    for (const char c : password.toUtf8()) {
        // Where char is signed, a byte of a non-ASCII letter would be negative and lose its high
        // digit; as unsigned, "é" gives "c3a9".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 16)
            out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 15]);
    }
    return out;
}

// withSession is false for a refused form, so the client keeps the session it has and can post
// again.
ScriptedReply FakeCas::loginPage(bool withSession)
{
    const QByteArray page = "<!DOCTYPE html><html><body><form id=\"casLoginForm\" method=\"post\">"
                            "<input name=\"username\"><input type=\"password\" name=\"password\">"
                            "<input type=\"hidden\" name=\"execution\" value=\"E1\">"
                            "<input type=\"hidden\" name=\"_eventId\" value=\"submit\"></form></body></html>";
    ScriptedReply reply = ScriptedReply::text(page, "text/html;charset=UTF-8");
    if (withSession)
        reply.withHeader("Set-Cookie", "JSESSIONID=S" + QByteArray::number(++m_sessions) + "; Path=/cas; HttpOnly");
    return reply;
}

std::optional<ScriptedReply> FakeCas::handle(const RecordedRequest& request)
{
    if (request.host.compare(m_host, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const bool hasSession = !request.cookie("JSESSIONID").isEmpty();

    if (request.method == "GET" && request.path == QLatin1String("/cas/v2/getPubKey")) {
        // The presence of a JSESSIONID is enough here; its value is not compared with those handed
        // out.
        if (!hasSession)
            return ScriptedReply::json(R"({"code":401,"message":"会话不存在"})", 401);
        const QString modulus = m_publishedModulus.isEmpty() ? modulusHex() : m_publishedModulus;
        return ScriptedReply::json(QStringLiteral(R"({"modulus":"%1","exponent":"%2"})")
                                       .arg(modulus, exponentHex())
                                       .toUtf8());
    }
    if (request.path != QLatin1String("/cas/login"))
        return std::nullopt;

    if (request.method == "POST") {
        ++m_forms;
        const QString username = formValue(request.body, QStringLiteral("username"));
        const QString password = formValue(request.body, QStringLiteral("password"));
        // The account lookup comes before the password comparison, because value() gives an empty
        // string for an unknown name.
        const bool good = hasSession && formValue(request.body, QStringLiteral("execution")) == QLatin1String("E1") &&
                          m_accounts.contains(username) &&
                          decrypt(password) == perByteHex(m_accounts.value(username));
        if (!good)
            return loginPage(false);
        ++m_accepted;
        const QString cookie = QStringLiteral("TGT-%1-cas").arg(m_cookies.size() + 1);
        m_cookies << cookie;
        return ScriptedReply::redirect("https://" + m_host.toUtf8() + "/cas/home")
            .withHeader("Set-Cookie", "iPlanetDirectoryPro=" + cookie.toUtf8() + "; Domain=kvu.test; Path=/; HttpOnly");
    }

    if (request.method != "GET")
        return std::nullopt;
    const QUrlQuery query(request.query);
    // Without a service the form is shown with a new session, even to a client whose sign-on
    // cookie is still good.
    if (!query.hasQueryItem(QStringLiteral("service")))
        return loginPage(true);
    const QString presented = QString::fromUtf8(request.cookie("iPlanetDirectoryPro"));
    // endSessions() copies the list as it stands, so a cookie issued after that call is not in
    // m_ended and works.
    if (!m_cookies.contains(presented) || m_ended.contains(presented))
        return loginPage(true);
    const QString ticket = QStringLiteral("ST-%1-cas").arg(m_tickets.size() + 1);
    m_tickets << ticket;
    const QUrl service(query.queryItemValue(QStringLiteral("service"), QUrl::FullyDecoded));
    QUrlQuery serviceQuery(service);
    serviceQuery.addQueryItem(QStringLiteral("ticket"), ticket);
    QUrl callback = service;
    callback.setQuery(serviceQuery);
    return ScriptedReply::redirect(callback.toString(QUrl::FullyEncoded).toUtf8());
}
