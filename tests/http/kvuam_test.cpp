/*
 * Runs the KvuAm sign-on against FakeCas, which plays the sign-on host on a scripted server. A
 * full exchange fetches the login page, then the public key, then posts the form with the
 * encrypted password, and ends with the iPlanetDirectoryPro cookie; getServiceCallback() later
 * trades that cookie for a service address with a ticket. Tests tell reuse from a new exchange by
 * counting requests and by the number inside the cookie value. Cached cookies, host names, the
 * clock and the Locator entry outlive a test, so fixtures and guards put them back.
 */
#include "common/qt_print.h"
#include "diagnostic_capture.h"
#include "http_test_support.h"

#include "common/test_support.h"
#include "database/database_helper.h"
#include "database/memory_secure_store.h"
#include "http/http_client.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvuServices/kvuam.h"
#include "http/kvu_hosts.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "fake_cas.h"
#include "resident_memory.h"
#include "run_sync.h"
#include "test_server.h"

#include <quarn/quarn.h>

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <iostream>
#include <new>

using namespace std::chrono_literals;

namespace {

// A tab and Han characters: the sign-on form must send every byte of it.
const QString kAwkwardPassword = QStringLiteral("Lan\tshan-岚大");
// Passed to getServiceCallback(), which puts it in front of its error messages.
const QString kLabel = QStringLiteral("教务系统");

class KvuAmTest : public ::testing::Test {
protected:
    // The old host names are saved before the identity host is replaced. The parent domain is left
    // as it is; a test that depends on it sets its own.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        savedIdentity = KvuHosts::identityHost();
        savedParent = KvuHosts::parentDomain();
        KvuHosts::setIdentityHost(kCas);
        cas.addAccount(kUser, kAwkwardPassword);
        Clock::install(&clock);
    }
    // The clock is taken out while the member it points to still exists. The cookies of both users
    // the tests sign in are then forgotten, so the next test starts with an empty cache for them.
    void TearDown() override
    {
        Clock::install(nullptr);
        KvuHosts::setIdentityHost(savedIdentity);
        KvuHosts::setParentDomain(savedParent);
        runSync(KvuAm::clearCachedSsoCookie(kUser));
        runSync(KvuAm::clearCachedSsoCookie(QStringLiteral("2023002")));
    }

    // withQuery picks one of two kinds of request to the same path. By default those with a query
    // are left out, so a service login to /cas/login?service=... isn't taken for the fetch of the
    // sign-on page.
    int count(const QByteArray& method, const QString& path, bool withQuery = false) const
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == method && r.path == path && (r.query.isEmpty() != withQuery);
        return n;
    }
    // A complete exchange adds three, a cookie served from the cache adds none.
    int signOnRequests() const
    {
        return count("GET", QStringLiteral("/cas/login")) + count("GET", QStringLiteral("/cas/v2/getPubKey")) +
               count("POST", QStringLiteral("/cas/login"));
    }

    HttpCookie signOn(HttpClient& client, const QString& user = kUser, const QString& password = kAwkwardPassword)
    {
        return runSync(KvuAm::getSsoCookie(client, user, password));
    }

    TestServer server{{kCas, kJw}};
    // Refers to server and must therefore be declared after it: members are built in the order of
    // declaration and destroyed in reverse.
    FakeCas cas{server, kCas};
    ManualClock clock;
    QString savedIdentity;
    QString savedParent;
};

// A DatabaseHelper on a scratch folder, registered as "db", whose secure store the test sees.
class RegisteredDb {
public:
    // The members are ready before this body runs, since they are initialised in the order of
    // declaration: the scheduler first, then quarn, which takes it.
    RegisteredDb()
    {
        quarn.init(QFile::encodeName(dir.path()).toStdString());
        Locator::put(std::make_unique<DatabaseHelper>(quarn, secure, dir.path()), QStringLiteral("db"));
    }
    // The helper leaves the Locator while quarn and the folder it was built on still exist,
    // because a destructor's body runs before the members are destroyed.
    ~RegisteredDb() { Locator::remove<DatabaseHelper>(QStringLiteral("db")); }

    ScratchDir dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl quarn{scheduler};
    // Shared with the DatabaseHelper, so a test can add entries or make writes fail while the
    // helper uses the same store.
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
};

} // namespace

TEST_F(KvuAmTest, ConcurrentCallersShareOneExchangeAndTheCookieIsReusedFor120Seconds)
{
    HttpClient client;
    // The task starts as soon as it is created. The second caller therefore arrives while the
    // first exchange is still under way and has to join it, not start its own.
    auto first = KvuAm::getSsoCookie(client, kUser, kAwkwardPassword);
    auto second = KvuAm::getSsoCookie(client, kUser, kAwkwardPassword);
    const HttpCookie a = runSync(std::move(first));
    const HttpCookie b = runSync(std::move(second));

    EXPECT_EQ(a, b);
    EXPECT_EQ(a.name, QStringLiteral("iPlanetDirectoryPro"));
    EXPECT_EQ(a.value, QStringLiteral("TGT-1-cas"));
    EXPECT_EQ(count("GET", QStringLiteral("/cas/login")), 1) << server.logText().toStdString();
    EXPECT_EQ(count("GET", QStringLiteral("/cas/v2/getPubKey")), 1);
    EXPECT_EQ(count("POST", QStringLiteral("/cas/login")), 1);

    // 60 seconds in, the cookie is still good, and the count stays at the three requests of the
    // first exchange.
    clock.advance(60s);
    EXPECT_EQ(signOn(client), a);
    EXPECT_EQ(signOnRequests(), 3);

    // That makes 121 seconds since the sign-on, one past the limit, so three more requests go out
    // and the server issues its second cookie.
    clock.advance(61s);
    const HttpCookie fresh = signOn(client);
    EXPECT_EQ(fresh.value, QStringLiteral("TGT-2-cas"));
    EXPECT_EQ(signOnRequests(), 6);

    // Another user on the same client, or the same user on another client, signs on apart.
    cas.addAccount(QStringLiteral("2023002"), QStringLiteral("other"));
    EXPECT_EQ(signOn(client, QStringLiteral("2023002"), QStringLiteral("other")).value, QStringLiteral("TGT-3-cas"));
    HttpClient other;
    EXPECT_EQ(signOn(other).value, QStringLiteral("TGT-4-cas"));
}

// Cookies belong to a client. If the cache told clients apart by address alone, a new client in
// the place of a destroyed one would be given the old one's session.
TEST_F(KvuAmTest, ANewClientAtAFreedAddressDoesNotInheritTheCookie)
{
    // Raw storage guarantees that both clients lie at the same address, which the heap would do
    // only by chance.
    alignas(HttpClient) unsigned char storage[sizeof(HttpClient)];
    auto* first = new (storage) HttpClient;
    EXPECT_EQ(signOn(*first).value, QStringLiteral("TGT-1-cas"));
    first->~HttpClient();

    auto* second = new (storage) HttpClient;
    EXPECT_EQ(signOn(*second).value, QStringLiteral("TGT-2-cas"));
    EXPECT_EQ(signOnRequests(), 6);
    // An object made with placement new isn't destroyed when its storage goes out of scope, so its
    // destructor is called by hand.
    second->~HttpClient();
}

TEST_F(KvuAmTest, AFailureReachesEveryWaiterAndIsNotKept)
{
    HttpClient client;
    auto first = KvuAm::getSsoCookie(client, kUser, QStringLiteral("wrong"));
    auto second = KvuAm::getSsoCookie(client, kUser, QStringLiteral("wrong"));
    const auto e1 = failureOf([&] { runSync(std::move(first)); });
    const auto e2 = failureOf([&] { runSync(std::move(second)); });
    ASSERT_TRUE(e1);
    // Two exception_ptrs are equal when they refer to the same exception object, so this shows one
    // shared failure and not two alike.
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(shortErrorText(e1), QStringLiteral("统一身份认证：请求失败"));
    EXPECT_EQ(count("POST", QStringLiteral("/cas/login")), 1);
    EXPECT_EQ(cas.formsAccepted(), 0);

    // The right password works at once, without the clock being moved: a failed exchange leaves
    // nothing behind that would block or answer the next call.
    EXPECT_EQ(signOn(client).value, QStringLiteral("TGT-1-cas"));
    EXPECT_EQ(count("POST", QStringLiteral("/cas/login")), 2);
}

TEST_F(KvuAmTest, ThePasswordIsEncryptedSoTheServerDecryptsItsBytes)
{
    HttpClient client;
    signOn(client);
    ASSERT_EQ(cas.formsAccepted(), 1);

    // The form is the last step of the exchange and so the last request recorded.
    const RecordedRequest& form = server.requests().last();
    EXPECT_EQ(form.header("content-type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    // The session cookie set by the login page has to be sent back with the form, and no other
    // cookie goes with it.
    EXPECT_EQ(form.header("cookie"), QByteArray("JSESSIONID=S1"));
    // The password must be lower-case hexadecimal of at least 128 digits, the width to which
    // encryptPassword() pads. Order and spelling of the other fields are fixed as well.
    static const QRegularExpression shape(
        QStringLiteral("^username=2023001&password=([0-9a-f]{128,})&execution=E1&_eventId=submit&rememberMe=true$"));
    const QRegularExpressionMatch m = shape.match(QString::fromUtf8(form.body));
    ASSERT_TRUE(m.hasMatch()) << form.body.toStdString();
    // The tab (byte 9) contributes the single digit "9".
    EXPECT_EQ(FakeCas::perByteHex(QStringLiteral("a\tb")), QStringLiteral("61962"));
    // The comparison is made on hexadecimal text because the encoding can't be reversed for
    // certain: with single digits allowed, 61962 has no unique split into bytes.
    EXPECT_EQ(cas.decrypt(m.captured(1)), FakeCas::perByteHex(kAwkwardPassword));
}

// Modulus and exponent are given in hexadecimal, in either case: CA1 is 3233 and 11 is 17. The
// result is padded on the left to 128 digits, hence 125 zeros before a three-digit result.
TEST_F(KvuAmTest, EncryptionIsTextbookRsaOfThePerByteHexadecimal)
{
    // n = 3233, e = 17: 65 ("A") encrypts to 2790 (0xae6).
    EXPECT_EQ(KvuAm::encryptPassword(QStringLiteral("A"), QStringLiteral("CA1"), QStringLiteral("11")),
              QString(125, QLatin1Char('0')) + QStringLiteral("ae6"));
    // "\x01\x02" is the number 0x12 = 18, not 0x0102; 18^17 mod 3233 = 2100 (0x834).
    EXPECT_EQ(KvuAm::encryptPassword(QStringLiteral("\x01\x02"), QStringLiteral("ca1"), QStringLiteral("11")),
              QString(125, QLatin1Char('0')) + QStringLiteral("834"));
    // Refused are a modulus or exponent that isn't hexadecimal, an empty, zero or negative
    // modulus, and an empty password. The result is then empty, which the sign-on has to turn into
    // an error.
    for (const auto& [password, modulus, exponent] :
         {std::tuple{"A", "zz", "11"}, std::tuple{"A", "ca1", "g"}, std::tuple{"A", "", "11"},
          std::tuple{"A", "0", "11"}, std::tuple{"A", "-ca1", "11"}, std::tuple{"", "ca1", "11"}})
        EXPECT_FALSE(KvuAm::encryptPassword(QString::fromUtf8(password), QString::fromUtf8(modulus),
                                            QString::fromUtf8(exponent)))
            << password << " " << modulus << " " << exponent;
}

// The key is fetched but can't be used, so the exchange has to stop there. The short text stays
// general; the reason and the original exception type appear only in the details.
TEST_F(KvuAmTest, AnUnusableKeyFailsAsAnInvalidPassword)
{
    cas.setPublishedModulus(QStringLiteral("zz"));
    HttpClient client;
    const auto failure = failureOf([&] { signOn(client); });
    EXPECT_EQ(shortErrorText(failure), QStringLiteral("统一身份认证：请求失败"));
    const QString details = detailedErrorText(failure);
    EXPECT_TRUE(details.contains(QStringLiteral("原始异常类型：LoginException"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("密码不合法"))) << details.toStdString();
    // Nothing is posted, so the password doesn't leave the program in any form when it can't be
    // encrypted.
    EXPECT_EQ(count("POST", QStringLiteral("/cas/login")), 0);
}

TEST_F(KvuAmTest, SignOnAnswers)
{
    // The fallback domain for a cookie that comes without a Domain or with a blank one.
    KvuHosts::setParentDomain(QStringLiteral("kvu.test"));
    struct Row {
        const char* name;
        ScriptedReply reply;
        QString value;  // empty: the sign-on fails
        QString domain;
        QString path;
        std::optional<QString> sameSite;
    };
    // Builds the reply to the posted form. A 302 carries a Location, any other status here gives a
    // plain page, and the cookies are added as separate Set-Cookie headers in the given order.
    auto answer = [](std::initializer_list<const char*> cookies, int status = 302) {
        ScriptedReply r = status == 302 ? ScriptedReply::redirect("https://cas.kvu.test/cas/home")
                                        : ScriptedReply::text("<html><body>welcome</body></html>", "text/html");
        for (const char* c : cookies)
            r.withHeader("Set-Cookie", c);
        return r;
    };
    // In the first row A and B are usable, and B comes later. The rest are blank, have a Max-Age
    // of zero or less, or are past their Expires, so B wins though it isn't the last one sent.
    // Success depends on the cookie and not on the status, as the 200 with cookie G shows.
    const Row rows[] = {
        {"the last valid cookie wins",
         answer({"iPlanetDirectoryPro=A; Domain=sso.kvu.test; Path=/a", "JSESSIONID=x",
                 "iPlanetDirectoryPro=B; Domain=.kvu.test; Path=/b", "iPlanetDirectoryPro=; Path=/",
                 "iPlanetDirectoryPro=C; Max-Age=0", "iPlanetDirectoryPro=D; Max-Age=-1",
                 "iPlanetDirectoryPro=E; Expires=Sun, 03 Mar 2024 07:59:59 GMT"}),
         QStringLiteral("B"), QStringLiteral(".kvu.test"), QStringLiteral("/b"), std::nullopt},
        {"no domain, no path", answer({"iPlanetDirectoryPro=F"}), QStringLiteral("F"), QStringLiteral("kvu.test"),
         QStringLiteral("/"), std::nullopt},
        {"blank domain and path, future expiry, SameSite kept",
         answer({"iPlanetDirectoryPro=G; Domain= ; Path=; Expires=Fri, 01 Jan 2100 00:00:00 GMT; SameSite=None; Max-Age=7200"}, 200),
         QStringLiteral("G"), QStringLiteral("kvu.test"), QStringLiteral("/"), QStringLiteral("None")},
        {"form again", answer({}, 200), QString(), {}, {}, {}},
        {"only expired cookies", answer({"iPlanetDirectoryPro=H; Max-Age=0"}), QString(), {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the answer to the form is scripted; the login page and the key still come from the
        // fake server.
        server.enqueue(kCas, "POST", QStringLiteral("/cas/login"), row.reply);
        // A new client for each row, since a cookie cached for the previous one would skip the
        // exchange and leave the scripted reply unused.
        HttpClient client;
        if (!row.value.isEmpty()) {
            const HttpCookie c = signOn(client);
            EXPECT_EQ(c.value, row.value);
            EXPECT_EQ(c.domain, row.domain);
            EXPECT_EQ(c.path, row.path);
            EXPECT_EQ(c.sameSite, row.sameSite);
            continue;
        }
        const auto failure = failureOf([&] { signOn(client); });
        EXPECT_EQ(shortErrorText(failure), QStringLiteral("统一身份认证：请求失败"));
        const QString details = detailedErrorText(failure);
        // The status is part of the details, because 200 and 302 point to different causes: the
        // form shown again, or a redirect without a usable cookie.
        EXPECT_TRUE(details.contains(QStringLiteral("统一身份认证失败，学号或密码错误，或认证会话已失效；HTTP ") +
                                     QString::number(row.reply.status)))
            << details.toStdString();
        // Checked in both directions: the redirect row must name its Location, and the row that
        // answers 200 must not mention one.
        EXPECT_EQ(details.contains(QStringLiteral("；Location https://cas.kvu.test/cas/home")), row.reply.status == 302)
            << details.toStdString();
    }
}

// The first step expects a page, so a redirect there ends the exchange at once. The details keep
// the target for diagnosis but drop its query, where the ticket is.
TEST_F(KvuAmTest, ALoginPageRedirectFailsWithItsLocationAndTheTicketMasked)
{
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"),
                   ScriptedReply::redirect("https://cas.kvu.test/cas/login?ticket=ST-77-secret"));
    HttpClient client;
    const auto failure = failureOf([&] { signOn(client); });
    EXPECT_EQ(shortErrorText(failure), QStringLiteral("统一身份认证：请求失败"));
    const QString details = detailedErrorText(failure);
    EXPECT_TRUE(details.contains(QStringLiteral("原始异常类型：LoginException")));
    EXPECT_TRUE(details.contains(
        QStringLiteral("统一身份认证登录页请求失败；HTTP 302；Location https://cas.kvu.test/cas/login")))
        << details.toStdString();
    EXPECT_FALSE(details.contains(QStringLiteral("ST-77"))) << details.toStdString();
    EXPECT_EQ(count("GET", QStringLiteral("/cas/v2/getPubKey")), 0);
}

// A page with status 200 is still useless without the execution value, which the form has to send
// back. The details describe the page by kind and length and don't quote it.
TEST_F(KvuAmTest, ALoginPageWithoutExecutionFails)
{
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"),
                   ScriptedReply::text("<html><body>维护中</body></html>", "text/html"));
    HttpClient client;
    const auto failure = failureOf([&] { signOn(client); });
    EXPECT_TRUE(detailedErrorText(failure).contains(
        QStringLiteral("统一身份认证登录页无法获取 execution；HTTP 200；响应摘要：<HTML响应；长度=")))
        << detailedErrorText(failure).toStdString();
}

TEST_F(KvuAmTest, ALoginPageWithoutEndFailsAsABrokenReplyWithinItsLimit)
{
    // A first sign-on brings in what any connection needs (the TLS library and its authorities).
    HttpClient warm;
    signOn(warm);
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"), ScriptedReply::endless("text/html;charset=UTF-8", "<html>"));
    // The warm client already holds a cookie, so the endless page has to be asked for by a new
    // one.
    HttpClient client;
    // The peak counter doesn't fall by itself, so without a reset it could show the use of an
    // earlier test. If the reset isn't possible, the current size is read instead.
    const bool peakKept = ResidentMemory::resetPeak();
    const qint64 before = ResidentMemory::statusKiB("VmRSS");
    const auto failure = failureOf([&] { signOn(client); });
    const qint64 peak = ResidentMemory::statusKiB(peakKept ? "VmHWM" : "VmRSS");
    EXPECT_EQ(shortErrorText(failure), QStringLiteral("统一身份认证：返回数据格式异常"));
    // 4194304 bytes are 4 MiB. The read stops with an error there, and the user sees a format
    // failure, not a timeout.
    EXPECT_TRUE(detailedErrorText(failure).contains(QStringLiteral("Response body exceeds 4194304 bytes")))
        << detailedErrorText(failure).toStdString();
    EXPECT_EQ(count("GET", QStringLiteral("/cas/v2/getPubKey")), 1);  // the first sign-on's only
    std::cout << "[ sign-on page without end ] resident " << ResidentMemory::mib(before) << " MiB before, peak "
              << ResidentMemory::mib(peak) << " MiB" << std::endl;
    // The page held up to its limit of 4 MiB, and little besides.
    EXPECT_LT(peak - before, 10 * 1024);
}

// First a complete run with a ticket from the fake server, then scripted redirects that test which
// callback addresses are accepted.
TEST_F(KvuAmTest, ServiceCallbacks)
{
    HttpClient client;
    const HttpCookie sso = signOn(client);
    // The service has a query of its own. Its '&' must not end the service parameter when it is
    // sent, and the ticket has to be added behind it when it comes back.
    const QUrl service(QStringLiteral("https://jw.kvu.test/sso/login?from=app&lang=zh"));

    // The fake server hands out a real ticket for the cookie it issued.
    const QUrl callback = runSync(KvuAm::getServiceCallback(client, sso, service, kLabel));
    EXPECT_EQ(callback.toString(), QStringLiteral("https://jw.kvu.test/sso/login?from=app&lang=zh&ticket=ST-1-cas"));
    const RecordedRequest& asked = server.requests().last();
    // Just the sign-on cookie goes along; the session cookie of the earlier form isn't sent.
    EXPECT_EQ(asked.header("cookie"), QByteArray("iPlanetDirectoryPro=TGT-1-cas"));
    EXPECT_EQ(QUrlQuery(asked.query).queryItemValue(QStringLiteral("service"), QUrl::FullyDecoded), service.toString());

    struct Row {
        const char* name;
        QByteArray location;
        QString service;
        QString expected;  // empty: "回调无效"
    };
    // The target must match the service in scheme, host, port and path and must carry a ticket
    // that isn't empty. Ports are compared by effect, so a written :443 equals none for https, yet
    // the returned address keeps it. Relative targets are resolved against the sign-on host first.
    // In the last row the query has text but no ticket key.
    const Row rows[] = {
        {"relative path on the sign-on host", "/portal/index?ticket=ST-5", QStringLiteral("https://cas.kvu.test/portal/index"),
         QStringLiteral("https://cas.kvu.test/portal/index?ticket=ST-5")},
        {"network-path reference", "//jw.kvu.test/sso/login?ticket=ST-6", QStringLiteral("https://jw.kvu.test/sso/login"),
         QStringLiteral("https://jw.kvu.test/sso/login?ticket=ST-6")},
        {"default port written out", "https://jw.kvu.test:443/sso/login?ticket=ST-7",
         QStringLiteral("https://jw.kvu.test/sso/login"), QStringLiteral("https://jw.kvu.test:443/sso/login?ticket=ST-7")},
        {"other host", "https://jw.evil.test/sso/login?ticket=ST-8", QStringLiteral("https://jw.kvu.test/sso/login"), {}},
        {"other port", "https://jw.kvu.test:8443/sso/login?ticket=ST-9", QStringLiteral("https://jw.kvu.test/sso/login"), {}},
        {"other scheme", "http://jw.kvu.test/sso/login?ticket=ST-10", QStringLiteral("https://jw.kvu.test/sso/login"), {}},
        {"other path", "https://jw.kvu.test/sso/other?ticket=ST-11", QStringLiteral("https://jw.kvu.test/sso/login"), {}},
        {"empty ticket", "https://jw.kvu.test/sso/login?ticket=", QStringLiteral("https://jw.kvu.test/sso/login"), {}},
        {"no ticket", "https://jw.kvu.test/sso/login?ST-12", QStringLiteral("https://jw.kvu.test/sso/login"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Status 303 here, so redirects other than 302 have to be accepted as well.
        server.enqueue(kCas, "GET", QStringLiteral("/cas/login"), ScriptedReply::redirect(row.location, 303));
        if (!row.expected.isEmpty()) {
            EXPECT_EQ(runSync(KvuAm::getServiceCallback(client, sso, QUrl(row.service), kLabel)).toString(), row.expected);
            continue;
        }
        const auto failure = failureOf([&] { runSync(KvuAm::getServiceCallback(client, sso, QUrl(row.service), kLabel)); });
        // The label appears twice because the message already begins with it and the short form
        // puts it in front once more.
        EXPECT_EQ(shortErrorText(failure), QStringLiteral("教务系统：教务系统：CAS service 回调无效"));
    }
}

// An expired sign-on has its own exception type, so a caller can tell it from a broken service. A
// login form with status 200 means expired; the scripted replies further down mean a failed
// request.
TEST_F(KvuAmTest, AServiceLoginThatShowsTheFormIsAnExpiredSignOn)
{
    HttpClient client;
    HttpCookie stale;
    stale.name = QStringLiteral("iPlanetDirectoryPro");
    stale.value = QStringLiteral("TGT-old");
    const QUrl service(QStringLiteral("https://jw.kvu.test/sso/login"));

    // The fake server does not know the cookie and shows its form.
    const auto failure = failureOf([&] { runSync(KvuAm::getServiceCallback(client, stale, service, kLabel)); });
    // Throwing the failure again gives access to the typed fields, which the text helpers don't
    // show one by one.
    try {
        std::rethrow_exception(failure);
    } catch (const AuthenticationExpiredException& e) {
        EXPECT_EQ(e.typeName(), QStringLiteral("AuthenticationExpiredException"));
        EXPECT_EQ(e.message(), QStringLiteral("教务系统：未获得 CAS ticket"));
        EXPECT_TRUE(e.details()->startsWith(QStringLiteral("HTTP 200\nContent-Type：text/html;charset=UTF-8\n响应摘要：<HTML响应；")))
            << e.details()->toStdString();
    } catch (...) {
        ADD_FAILURE() << "not an AuthenticationExpiredException: " << shortErrorText(failure).toStdString();
    }

    // A server error and a redirect without a Location give no sign that the cookie is stale. Both
    // must be reported as a failed request.
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"), ScriptedReply::json("{}", 500));
    server.enqueue(kCas, "GET", QStringLiteral("/cas/login"), ScriptedReply::make(302, {}, {}));
    for (int i = 0; i < 2; ++i) {
        const auto other = failureOf([&] { runSync(KvuAm::getServiceCallback(client, stale, service, kLabel)); });
        EXPECT_EQ(shortErrorText(other), QStringLiteral("教务系统：教务系统：CAS service 请求失败"));
    }
}

// Covers a sign-on and a service login that succeed, and then a failing sign-on whose redirect
// carries a ticket, since an error line is where an address could be written out whole.
TEST_F(KvuAmTest, NoLogLineHoldsThePasswordTheCookieOrTheTicket)
{
    // The checks below search the whole log, so lines from earlier tests have to go first.
    runSync(DiagnosticLogService::instance().clear());
    HttpClient client;
    client.setLogModule(QStringLiteral("统一身份认证"));
    const HttpCookie sso = signOn(client);
    runSync(KvuAm::getServiceCallback(client, sso, QUrl(QStringLiteral("https://jw.kvu.test/sso/login")), kLabel));
    server.enqueue(kCas, "POST", QStringLiteral("/cas/login"),
                   ScriptedReply::redirect("https://cas.kvu.test/cas/login?ticket=ST-99-leak"));
    // The first client has a cached cookie and would not post the form again.
    HttpClient second;
    // The exception itself doesn't matter here, only the lines that the failure leaves in the log.
    failureOf([&] { signOn(second); });

    const QString log = DiagnosticLogService::instance().currentText();
    // Shows that something was logged at all; on an empty log the checks for absence would pass
    // without meaning anything.
    EXPECT_TRUE(log.contains(QStringLiteral("operation=casService"))) << log.toStdString();
    for (const QString& secret : {kAwkwardPassword, QStringLiteral("TGT-1-cas"), QStringLiteral("ST-1-cas"),
                                  QStringLiteral("ST-99-leak"), QStringLiteral("JSESSIONID=S")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << "\n" << log.toStdString();
}

// Clearing works by user across all clients: both clients lose the cookie of the first user, while
// the second user's cookie and store entry stay.
TEST_F(KvuAmTest, ClearingForgetsOnlyThatUsersCookiesAndTheirLegacyEntry)
{
    RegisteredDb db;
    db.secure->set(QStringLiteral("kvu_sso_cookie_2023001"), QStringLiteral("old"));
    db.secure->set(QStringLiteral("kvu_sso_cookie_2023002"), QStringLiteral("old"));
    cas.addAccount(QStringLiteral("2023002"), QStringLiteral("other"));

    HttpClient one;
    HttpClient two;
    signOn(one);
    // The exchange removed the user's legacy entry first.
    EXPECT_FALSE(db.secure->contains(QStringLiteral("kvu_sso_cookie_2023001")));
    signOn(two);
    signOn(one, QStringLiteral("2023002"), QStringLiteral("other"));
    // The exchanges above removed the entries, so they are put back to see what clearing itself
    // removes.
    db.secure->set(QStringLiteral("kvu_sso_cookie_2023001"), QStringLiteral("old"));
    db.secure->set(QStringLiteral("kvu_sso_cookie_2023002"), QStringLiteral("old"));
    const int before = signOnRequests();

    runSync(KvuAm::clearCachedSsoCookie(kUser));
    EXPECT_FALSE(db.secure->contains(QStringLiteral("kvu_sso_cookie_2023001")));
    EXPECT_TRUE(db.secure->contains(QStringLiteral("kvu_sso_cookie_2023002")));
    // A missing entry is removed successfully.
    runSync(KvuAm::clearCachedSsoCookie(kUser));

    signOn(one, QStringLiteral("2023002"), QStringLiteral("other"));
    // The second user's cookie still comes from the cache, so no request was added.
    EXPECT_EQ(signOnRequests(), before);
    signOn(one);
    signOn(two);
    // Each of the two clients has to sign the first user on again, at three requests apiece.
    EXPECT_EQ(signOnRequests(), before + 6);
}

// The old entry is deleted before anything is sent, so when that fails the host isn't contacted at
// all. Once the store works again the next call succeeds, as the failure isn't kept.
TEST_F(KvuAmTest, AStoreThatCannotDeleteTheLegacyEntryFailsTheExchange)
{
    RegisteredDb db;
    db.secure->setWriteBehaviour(MemorySecureStore::Behaviour::Fail);
    HttpClient client;
    const auto failure = failureOf([&] { signOn(client); });
    EXPECT_EQ(shortErrorText(failure), QStringLiteral("统一身份认证：请求失败"));
    EXPECT_EQ(server.requests().size(), 0);

    db.secure->setWriteBehaviour(std::nullopt);
    EXPECT_EQ(signOn(client).value, QStringLiteral("TGT-1-cas"));
}

// Uses no fixture, so it saves and restores the identity host itself.
TEST(KvuAmAddressTest, ServiceLoginAndGraduateAddresses)
{
    const QString saved = KvuHosts::identityHost();
    KvuHosts::setIdentityHost(QStringLiteral("cas.kvu.test"));
    // The space becomes %20 inside the service address, and its percent sign is then encoded again
    // as the address becomes a parameter, giving %2520. One decoding on the server yields the
    // address with %20. The '&' and '#' are encoded too, or they would cut the parameter short.
    EXPECT_EQ(KvuAm::buildServiceLoginUri(QUrl(QStringLiteral("https://jw.kvu.test/a b/c?x=1&y=2#top")))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://cas.kvu.test/cas/login?service=https%3A%2F%2Fjw.kvu.test%2Fa%2520b%2Fc%3Fx%3D1%26y%3D2%23top"));
    // Restored before the checks below, which expect the identity host to have its default value
    // again.
    KvuHosts::setIdentityHost(saved);

    // The deployment names the university's hosts; until then they lie under a reserved domain.
    EXPECT_EQ(KvuAm::graduateServiceUri().toString(), QStringLiteral("https://yjs.kvu.example/"));
    for (const QString& host : {KvuHosts::identityHost(), KvuHosts::graduateHost(), KvuHosts::cardHost(),
                                KvuHosts::parentDomain()})
        EXPECT_TRUE(host.endsWith(QStringLiteral("kvu.example"))) << host.toStdString();
}
