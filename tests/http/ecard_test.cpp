/*
 * Runs the ECard calls against a scripted local server and checks both the text they return and
 * the request they send. The fixture points the card host at a test name, queues a JSON reply and
 * drives the asynchronous call to its end, so that most tests read as body in, text out. Failures
 * are compared through their short text, which names the interface that failed. Time limits are
 * reached by advancing a manual clock instead of waiting.
 */
#include "common/qt_print.h"
#include "http_test_support.h"

#include "http/http_client.h"
#include "http/kvuServices/ecard.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvu_hosts.h"
#include "utils/clock.h"
#include "run_sync.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kCard = QStringLiteral("ecard.kvu.test");
const QString kCardsPath = QStringLiteral("/berserker-app/ykt/tsm/getCampusCards");
const QString kBarcodePath = QStringLiteral("/berserker-app/ykt/tsm/batchGetBarCodeGet");

class ECardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // Has to come before the client is made, because a client takes the server's authority at
        // construction.
        server.mapHostsIntoClients();
        saved = KvuHosts::cardHost();
        KvuHosts::setCardHost(kCard);
        client = std::make_unique<HttpClient>();
    }
    // The card host is a process-wide setting, and one test changes it again midway, so the value
    // saved first is put back here.
    void TearDown() override { KvuHosts::setCardHost(saved); }

    // The reply is queued before the call starts, because runSync returns only once the call has
    // ended.
    QString account(const QByteArray& body, int status = 200)
    {
        server.enqueue(kCard, "GET", kCardsPath, ScriptedReply::json(body, status));
        return runSync(ECard::getAccount(*client, QStringLiteral("tok")));
    }
    QString barcode(const QByteArray& body, const QString& forAccount = QStringLiteral("20231234"))
    {
        server.enqueue(kCard, "GET", kBarcodePath, ScriptedReply::json(body));
        return runSync(ECard::getBarcode(*client, QStringLiteral("tok"), forAccount));
    }

    // Declared before the client, so it is destroyed after it.
    TestServer server{{kCard}};
    std::unique_ptr<HttpClient> client;
    QString saved;
};

} // namespace

TEST_F(ECardTest, TheAccountOfTheCardWithTheLargestBalance)
{
    struct Row {
        const char* name;
        const char* body;
        const char* expected;
    };
    // The missing balance of 1004 counts as 0 and beats -3. The text "12.5" is compared as a
    // number, the numeric account 1006 comes back as text, and entries that are not objects are
    // passed over.
    const Row rows[] = {
        {"10.5 and 80", R"({"data":{"card":[{"account":"1001","db_balance":10.5},{"account":"1002","db_balance":80}]}})", "1002"},
        {"an empty account is ignored however rich",
         R"({"data":{"card":[{"account":"","db_balance":900},{"account":"1003","db_balance":1}]}})", "1003"},
        {"a missing balance counts as 0",
         R"({"data":{"card":[{"account":"1004"},{"account":"1005","db_balance":-3}]}})", "1004"},
        {"numbers as text and accounts as numbers",
         R"({"data":{"card":[{"account":1006,"db_balance":"12.5"},{"account":"1007","db_balance":"n/a"},"x",null]}})", "1006"},
        {"equal balances keep the answer's order",
         R"({"data":{"card":[{"account":"1008","db_balance":5},{"account":"1009","db_balance":5}]}})", "1008"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(account(row.body), QString::fromUtf8(row.expected));
    }
    const RecordedRequest& sent = server.requests().last();
    EXPECT_EQ(sent.scheme, QStringLiteral("https"));
    EXPECT_EQ(sent.header("Synjones-Auth"), QByteArray("Bearer tok"));
    EXPECT_TRUE(sent.query.isEmpty());
}

TEST_F(ECardTest, NoUsableCardFailsWithTheSummary)
{
    // An empty list, a blank account, null data and absent data must end in the same failure, not
    // in an empty account.
    for (const char* body : {R"({"data":{"card":[]}})", R"({"data":{"card":[{"account":""}]}})", R"({"data":null})",
                             R"({"code":200})"}) {
        SCOPED_TRACE(body);
        const auto failure = failureOf([&] { account(body); });
        EXPECT_TRUE(shortErrorText(failure).startsWith(QStringLiteral("校园卡账户接口：未返回有效卡片；响应摘要：<JSON对象；")))
            << shortErrorText(failure).toStdString();
    }
}

TEST_F(ECardTest, TheBarcode)
{
    EXPECT_EQ(barcode(R"({"data":{"barcode":["134567890123456789","2"]}})"), QStringLiteral("134567890123456789"));
    // The code is too long for a double: 134567890123456789 would round to 134567890123456784. A
    // number in the answer must therefore keep its digits exactly.
    EXPECT_EQ(barcode(R"({"data":{"barcode":[134567890123456789]}})"), QStringLiteral("134567890123456789"));

    const RecordedRequest& sent = server.requests().last();
    // payacc is "###", sent as %23%23%23, because a bare # would start the fragment and cut off
    // the rest of the query.
    EXPECT_EQ(sent.query, QStringLiteral("account=20231234&payacc=%23%23%23&paytype=1&synAccessSource=app"));
    // Both header name and value in lower case, as the service expects.
    ASSERT_FALSE(sent.headers.isEmpty());
    // Goes through the recorded header pairs so that the spelling of the name is compared too,
    // unlike the account call, which sends "Bearer" with a capital.
    bool found = false;
    for (const auto& [name, value] : sent.headers)
        if (name == "synjones-auth") {
            found = true;
            EXPECT_EQ(value, QByteArray("bearer tok"));
        }
    EXPECT_TRUE(found);

    for (const char* body : {R"({"data":{"barcode":[]}})", R"({"data":{"barcode":[""]}})", R"({"data":{}})"}) {
        SCOPED_TRACE(body);
        const auto failure = failureOf([&] { barcode(body); });
        EXPECT_TRUE(shortErrorText(failure).startsWith(QStringLiteral("校园卡付款码接口：未返回有效付款码；响应摘要：<JSON对象；")))
            << shortErrorText(failure).toStdString();
    }
}

TEST_F(ECardTest, AnAccountCannotChangeTheBarcodeRequest)
{
    // The account holds the characters that separate query parts. Encoded as %26, %3D and %23 they
    // stay inside its value, so paytype remains 1.
    barcode(R"({"data":{"barcode":["1"]}})", QStringLiteral("12&paytype=9#x"));
    EXPECT_EQ(server.requests().last().query,
              QStringLiteral("account=12%26paytype%3D9%23x&payacc=%23%23%23&paytype=1&synAccessSource=app"));
}

TEST_F(ECardTest, ARejectedTokenIsAnExpiredLogin)
{
    server.enqueue(kCard, "GET", kBarcodePath, ScriptedReply::json(R"({"code":401})", 401));
    const auto failure = failureOf([&] { runSync(ECard::getBarcode(*client, QStringLiteral("tok"), QStringLiteral("1"))); });
    try {
        // Rethrown so that the type is checked as well as the text, since callers can only react
        // to an expired login by catching its class.
        std::rethrow_exception(failure);
    } catch (const LoginExpiredException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("校园卡付款码接口：登录态已失效"));
    } catch (...) {
        ADD_FAILURE() << shortErrorText(failure).toStdString();
    }
    // Status 403 on the account call gives the same kind of text as 401 on the barcode call.
    const auto other = failureOf([&] { account(R"({"code":403})", 403); });
    EXPECT_EQ(shortErrorText(other), QStringLiteral("校园卡账户接口：登录态已失效"));
}

TEST_F(ECardTest, TimeOutTextsOfEachStep)
{
    // Installed before the calls start, so that their limits run on this clock.
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);

    // Waiting for the response.
    ScriptedReply slow = ScriptedReply::json(R"({"data":{"barcode":["1"]}})");
    // Far beyond the 8 s the clock is moved, so the call's own limit ends the wait.
    slow.delay = 60s;
    server.enqueue(kCard, "GET", kBarcodePath, slow);
    server.enqueue(kCard, "GET", kCardsPath, slow);
    auto barcodeTask = ECard::getBarcode(*client, QStringLiteral("tok"), QStringLiteral("1"));
    // The clock moves only after the server has recorded the request, which puts the call in its
    // waiting step.
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 1; }));
    timers.advance(8s);
    EXPECT_EQ(errorTextForm(failureOf([&] { runSync(std::move(barcodeTask)); })),
              QStringLiteral("TimeoutException: 请求超时"));
    HttpClient other;
    auto accountTask = ECard::getAccount(other, QStringLiteral("tok"));
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 2; }));
    timers.advance(8s);
    EXPECT_EQ(errorTextForm(failureOf([&] { runSync(std::move(accountTask)); })),
              QStringLiteral("TimeoutException: 请求超时"));

    // Opening: a host that takes the connection but never finishes the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Keeps the accepted sockets without answering, so the client's handshake cannot finish. The
    // sockets belong to the QTcpServer, which deletes them.
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    HttpClient::mapHost(QStringLiteral("stuck.kvu.test"), {QStringLiteral("127.0.0.1"), 0, silent.serverPort()});
    KvuHosts::setCardHost(QStringLiteral("stuck.kvu.test"));
    HttpClient patient;
    // Longer than the 8 s advanced below, so the connect limit is not what ends the call. The
    // expected text ends in 1, which tells a time-out while opening from one while waiting for the
    // response.
    patient.setConnectTimeout(20s);
    auto opening = ECard::getBarcode(patient, QStringLiteral("tok"), QStringLiteral("1"));
    ASSERT_TRUE(pumpUntil([&] { return !held.isEmpty(); }));
    timers.advance(8s);
    EXPECT_EQ(errorTextForm(failureOf([&] { runSync(std::move(opening)); })), QStringLiteral("TimeoutException: 请求超时1"));

    // The source is a local of this test, so the installed pointer must not outlive it.
    TimerSource::install(nullptr);
}
