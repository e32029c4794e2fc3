/*
 * Checks the payment code page, first as a bare ECardPayPage and then as the QML screen whose
 * picture is decoded. The page reads a token and an account from the secure store, looks the
 * account up at the card service when none is stored, and then asks for a barcode. Tests fill the
 * store and queue replies before they start a page, then wait for loading to end and compare the
 * code and the number of requests. The first load has one retry, while refreshes and taps have
 * none, and that decides how many replies a case must queue.
 */
#include "common/qt_print.h"

#include "campus_screen.h"
#include "option_test_env.h"
#include "test_server.h"

#include "design/system_colors.h"
#include "http/diagnostic_recorder.h"
#include "http/kvu_hosts.h"
#include "http/mock_spider.h"
#include "page/ecard/ecard_pay_page.h"

#include <QCoroTask>
#include <QQuickItem>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kCard = QStringLiteral("ecard.kvu.test");
const QString kCardsPath = QStringLiteral("/berserker-app/ykt/tsm/getCampusCards");
const QString kBarcodePath = QStringLiteral("/berserker-app/ykt/tsm/batchGetBarCodeGet");

// The default is the account the tests also store, so a looked-up account and a stored one lead to
// the same barcode request.
ScriptedReply cards(const QByteArray& account = "20231234")
{
    return ScriptedReply::json(R"({"data":{"card":[{"account":")" + account + R"(","db_balance":12}]}})");
}

// The code is placed in the JSON unescaped, so it must not contain quotes or backslashes.
ScriptedReply barcode(const QString& code)
{
    return ScriptedReply::json(R"({"data":{"barcode":[")" + code.toUtf8() + R"("]}})");
}

// A refusal with a readable JSON body: the page has to fail on the status, as the body carries no
// code either.
ScriptedReply serverError()
{
    return ScriptedReply::json(R"({"msg":"busy"})", 500);
}

class ECardPayPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is set up first and torn down last, so it is there for as long as a page may
        // read it.
        env.setUp();
        ASSERT_TRUE(server.start());
        server.mapHostsIntoClients();
        savedHost = KvuHosts::cardHost();
        KvuHosts::setCardHost(kCard);
    }
    void TearDown() override
    {
        screen.close();
        runPosted();
        KvuHosts::setCardHost(savedHost);
        SystemColors::instance()->setDark(false);
        env.tearDown();
    }

    // An empty account is not written, which makes the page look it up. It does not remove one
    // stored earlier.
    void storeToken(const QString& token, const QString& account = {})
    {
        env.setSecureValue(ECardPayPage::tokenKey, token);
        if (!account.isEmpty()) {
            env.setSecureValue(ECardPayPage::accountKey, account);
        }
    }
    int requests(const QString& path) const
    {
        int n = 0;
        for (const RecordedRequest& r : server.requests()) {
            n += r.path == path ? 1 : 0;
        }
        return n;
    }
    int allRequests() const { return int(server.requests().size()); }

    // A page whose first load has ended.
    std::unique_ptr<ECardPayPage> loadedPage()
    {
        auto page = std::make_unique<ECardPayPage>();
        page->start();
        EXPECT_TRUE(pumpUntil([&] { return !page->loading(); })) << server.logText().toStdString();
        return page;
    }
    // Relies on refresh() having turned loading on by the time it returns; otherwise the wait
    // would end at once with the old code. A tap does not turn it on, so taps are waited for by
    // their code instead.
    void refreshed(ECardPayPage& page)
    {
        page.refresh();
        EXPECT_TRUE(pumpUntil([&] { return !page.loading(); })) << server.logText().toStdString();
    }

    // Members are destroyed in reverse order: the screen, then the server, then the store's
    // environment.
    OptionTestEnv env;
    TestServer server{{kCard}};
    CampusScreen screen;
    QString savedHost;
};

} // namespace

TEST_F(ECardPayPageTest, WhatEachStoreAndServerGive)
{
    // The replies are what the server will give in turn, and requests is what the page may send
    // for them, card look-ups included.
    struct Row {
        const char* name;
        QString token;
        QString account;
        QList<ScriptedReply> replies;  // barcode replies; a stored account or not decides the rest
        bool lookUpAccount;
        QString code;
        int requests;
    };
    const QString code18 = QStringLiteral("134567890123456789");
    const Row rows[] = {
        {"no token: nothing asked, no retry", {}, {}, {}, false, {}, 0},
        {"a stored account: one barcode request", QStringLiteral("tok"), QStringLiteral("20231234"), {barcode(code18)},
         false, code18, 1},
        {"no account: looked up first", QStringLiteral("tok"), {}, {barcode(code18)}, true, code18, 2},
        {"first load failing once: the retry's code", QStringLiteral("tok"), QStringLiteral("20231234"),
         {serverError(), barcode(code18)}, false, code18, 2},
        {"failing twice: failed", QStringLiteral("tok"), QStringLiteral("20231234"), {serverError(), serverError()}, false,
         {}, 2},
        {"no account, no code twice: two per attempt", QStringLiteral("tok"), {}, {serverError(), serverError()}, true, {},
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store for each row. Otherwise the account stored by the second row would still
        // be there for the third, which has to look it up.
        env.setUp();
        // The server is shared by the rows, so each row counts its requests from here.
        const int before = allRequests();
        if (!row.token.isEmpty()) {
            storeToken(row.token, row.account);
        }
        for (const ScriptedReply& reply : row.replies) {
            // Each attempt without an account asks for the cards before the barcode, so a card
            // reply goes with each barcode reply. The third row makes 1 + 1 = 2 requests, the last
            // one 2 + 2 = 4.
            if (row.lookUpAccount) {
                server.enqueue(kCard, "GET", kCardsPath, cards());
            }
            server.enqueue(kCard, "GET", kBarcodePath, reply);
        }
        auto page = loadedPage();
        EXPECT_EQ(page->code(), row.code);
        EXPECT_EQ(allRequests() - before, row.requests) << server.logText().toStdString();
        // A reply left over would mean a skipped request, and it would be served to the next row.
        EXPECT_EQ(server.pendingReplies(), 0);
        // Nothing is written back, the looked-up account included.
        EXPECT_EQ(env.secure()->writes(), 0);
        // Reads as: a row that stored no account must still have none. Rows that stored one pass
        // either way.
        EXPECT_FALSE(env.secure()->contains(ECardPayPage::accountKey) && row.account.isEmpty());
    }

    // The card service saw the token, the account and the program's user agent.
    const RecordedRequest& sent = server.requests().at(0);
    EXPECT_EQ(sent.path, kBarcodePath);
    EXPECT_EQ(sent.header("User-Agent"), QByteArray("E-CampusKVU/2.3.20 (iPhone; iOS 17.5.1; Scale/3.00)"));
    EXPECT_EQ(sent.header("synjones-auth"), QByteArray("bearer tok"));
    // The closing ampersand makes sure the account ends there and that more parameters follow.
    EXPECT_TRUE(sent.query.startsWith(QStringLiteral("account=20231234&")));
}

// The demo user name stored as the token makes the page produce its codes itself, so no reply is
// queued.
TEST_F(ECardPayPageTest, TheDemoTokenGivesANewNumberPerRefreshWithoutARequest)
{
    storeToken(MockSpider::demoUsername());
    auto page = loadedPage();
    const QRegularExpression sixteenDigits(QStringLiteral("^[0-9]{16}$"));
    QStringList seen{page->code()};
    for (int i = 0; i < 3; ++i) {
        refreshed(*page);
        seen << page->code();
    }
    for (const QString& code : seen) {
        EXPECT_TRUE(sixteenDigits.match(code).hasMatch()) << code.toStdString();
    }
    seen.removeDuplicates();
    // One code from the load and three from the refreshes, so four must remain once duplicates are
    // removed.
    EXPECT_EQ(seen.size(), 4);
    EXPECT_TRUE(page->showsQrCode());
    EXPECT_EQ(allRequests(), 0);
}

TEST_F(ECardPayPageTest, RefreshesAndTapsTryOnceAndReadTheStoreAgain)
{
    // No token at first: failed, no request.
    auto page = loadedPage();
    EXPECT_EQ(page->code(), QString());

    // A token stored while the page is open is used at the next refresh.
    storeToken(QStringLiteral("tok"), QStringLiteral("20231234"));
    server.enqueue(kCard, "GET", kBarcodePath, barcode(QStringLiteral("111")));
    refreshed(*page);
    EXPECT_EQ(page->code(), QStringLiteral("111"));

    // A failed refresh is not tried again.
    server.enqueue(kCard, "GET", kBarcodePath, serverError());
    refreshed(*page);
    // A failed refresh also clears the code shown before, here 111, so an outdated code does not
    // stay on the page.
    EXPECT_EQ(page->code(), QString());
    EXPECT_EQ(allRequests(), 2);

    // A tap keeps the old code and the page out of loading until the new one is there.
    server.enqueue(kCard, "GET", kBarcodePath, barcode(QStringLiteral("222")));
    refreshed(*page);
    // The delay leaves time to look at the page between the tap and its answer.
    ScriptedReply slow = barcode(QStringLiteral("333"));
    slow.delay = 300ms;
    server.enqueue(kCard, "GET", kBarcodePath, slow);
    page->tapCode();
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(page->code(), QStringLiteral("222"));
    ASSERT_TRUE(pumpUntil([&] { return page->code() == QStringLiteral("333"); }));
    EXPECT_FALSE(page->loading());

    // Logged out (the token removed): the next refresh fails without a request.
    QCoro::waitFor(env.secure()->remove(ECardPayPage::tokenKey));
    refreshed(*page);
    EXPECT_EQ(page->code(), QString());
    // The codes 111, 222 and 333 and the one error make four; the loads without a token added
    // none.
    EXPECT_EQ(allRequests(), 4);
}

// A store that reports an error and one that does not answer must end alike: no code, no longer
// loading, and nothing sent to the server.
TEST_F(ECardPayPageTest, AFailingOrSilentStoreEndsAsAFailure)
{
    storeToken(QStringLiteral("tok"), QStringLiteral("20231234"));
    // The hanging store is given up at this limit, so a short one keeps that case quick; it has to
    // be set before a page starts reading.
    DatabaseLimits limits;
    limits.secureStore = 200ms;
    env.db()->setLimits(limits);
    for (auto behaviour : {MemorySecureStore::Behaviour::Fail, MemorySecureStore::Behaviour::Hang}) {
        env.secure()->setBehaviour(behaviour);
        auto page = loadedPage();
        EXPECT_FALSE(page->loading());
        EXPECT_EQ(page->code(), QString());
        // Read again for the one retry of the first load.
        EXPECT_GE(env.secure()->reads(), 2);
    }
    // Lets the hanging reads finish after the pages that asked are gone.
    env.secure()->release();
    EXPECT_EQ(allRequests(), 0);
}

// A tap's request is overtaken by a later refresh. The late answer must be dropped, though it
// arrives last.
TEST_F(ECardPayPageTest, AnOlderCodeNeverReplacesANewerOne)
{
    storeToken(QStringLiteral("tok"), QStringLiteral("20231234"));
    server.enqueue(kCard, "GET", kBarcodePath, barcode(QStringLiteral("100")));
    auto page = loadedPage();
    ASSERT_EQ(page->code(), QStringLiteral("100"));

    // Every answer the client reads is logged as it is read.
    int answersRead = 0;
    DiagnosticRecorder::install([&answersRead](const DiagnosticLogEvent& e) {
        answersRead += e.operation == QStringLiteral("httpResponse");
    });
    // The sink refers to the local counter, so it must be taken out however the test ends, a
    // failed ASSERT included. Declared after the counter, the guard is destroyed before it.
    struct SinkGuard {
        ~SinkGuard() { DiagnosticRecorder::install({}); }
    } sinkGuard;

    // The tap's reply is held; the refresh that follows is answered first.
    ScriptedReply held = barcode(QStringLiteral("OLD"));
    held.held = true;
    // Queued in the order of the requests: the tap takes the held reply, the refresh the one after
    // it.
    server.enqueue(kCard, "GET", kBarcodePath, held);
    server.enqueue(kCard, "GET", kBarcodePath, barcode(QStringLiteral("NEW")));
    page->tapCode();
    // The first load and the tap make two. Refreshing before the tap's request has arrived could
    // give the held reply to the refresh.
    ASSERT_TRUE(pumpUntil([&] { return allRequests() == 2; }));
    page->refresh();
    ASSERT_TRUE(pumpUntil([&] { return !page->loading(); }));
    EXPECT_EQ(page->code(), QStringLiteral("NEW"));
    // The held reply lands and is dropped.
    server.releaseHeldReplies();
    ASSERT_TRUE(pumpUntil([&] { return answersRead == 2; }));
    // The answer is logged as it is read, which may be before the page handles it; what is still
    // queued must run before the code is compared.
    ASSERT_TRUE(runPosted());
    EXPECT_EQ(server.pendingReplies(), 0);
    EXPECT_EQ(page->code(), QStringLiteral("NEW"));
    EXPECT_FALSE(page->loading());
}

TEST_F(ECardPayPageTest, ClosingDuringARequestChangesNothing)
{
    storeToken(QStringLiteral("tok"), QStringLiteral("20231234"));
    ScriptedReply held = barcode(QStringLiteral("LATE"));
    held.held = true;
    server.enqueue(kCard, "GET", kBarcodePath, held);
    auto page = std::make_unique<ECardPayPage>();
    page->start();
    // Destroying the page before its request has arrived would not test an answer that comes late.
    ASSERT_TRUE(pumpUntil([&] { return allRequests() == 1; }));
    page.reset();
    // The answer comes after the page is gone; the client is done once its connection is.
    server.releaseHeldReplies();
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
    ASSERT_TRUE(runPosted());

    // The same through the screen, popped while the request is held.
    server.enqueue(kCard, "GET", kBarcodePath, held);
    ASSERT_EQ(screen.load(QStringLiteral("page/ecard/ECardPayScreen.qml")), QString());
    ASSERT_TRUE(pumpUntil([&] { return allRequests() == 2; }));
    screen.close();
    server.releaseHeldReplies();
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
    ASSERT_TRUE(runPosted());
}

// Takes the picture a scanner would see and has zbarimg decode it, in both colour schemes, since a
// code must stay readable on a dark page.
TEST_F(ECardPayPageTest, TheScreenDrawsWhatTheTillReads)
{
    struct Row {
        const char* name;
        QString code;
        int zbarExit;
    };
    // 26 letters and 3 digits make 29 characters, the longest code drawn as a QR code. One more
    // gives 30, which is shown as text, and zbarimg then exits with 4 because it finds no symbol.
    const QString code29 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ012");
    const QString code30 = code29 + QLatin1Char('3');
    const Row rows[] = {
        {"qr", QStringLiteral("1345678901234567"), 0},
        {"29", code29, 0},
        {"30", code30, 4},
    };
    storeToken(QStringLiteral("tok"), QStringLiteral("20231234"));
    for (const bool dark : {false, true}) {
        SystemColors::instance()->setDark(dark);
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (dark ? " dark" : " light"));
            server.enqueue(kCard, "GET", kBarcodePath, barcode(row.code));
            ASSERT_EQ(screen.load(QStringLiteral("page/ecard/ECardPayScreen.qml")), QString());
            QObject* state = screen.state();
            ASSERT_TRUE(state);
            ASSERT_TRUE(pumpUntil([&] { return !state->property("loading").toBool(); }));
            QQuickItem* qr = screen.find(QStringLiteral("qrCode"));
            QQuickItem* text = screen.find(QStringLiteral("codeText"));
            ASSERT_TRUE(qr && text);
            EXPECT_EQ(qr->isVisible(), row.code.size() < 30);
            EXPECT_EQ(text->isVisible(), row.code.size() >= 30);
            EXPECT_EQ(screen.find(QStringLiteral("statusLine"))->property("text").toString(),
                      QStringLiteral("付款码：") + row.code);
            EXPECT_TRUE(screen.find(QStringLiteral("refreshButton"))->isVisible());
            const QImage image = screen.grab(QStringLiteral("ecard_pay_") + QString::fromLatin1(row.name) + suffix);
            const ZbarResult read = readQrCodes(image);
            EXPECT_EQ(read.exitCode, row.zbarExit);
            EXPECT_EQ(read.text, row.zbarExit == 0 ? row.code : QString());
        }

        // Loading: the spinner and "加载中...", no button.
        ScriptedReply held = barcode(QStringLiteral("1"));
        // Holding the reply keeps the page loading for as long as the checks and the picture need.
        held.held = true;
        server.enqueue(kCard, "GET", kBarcodePath, held);
        ASSERT_EQ(screen.load(QStringLiteral("page/ecard/ECardPayScreen.qml")), QString());
        EXPECT_EQ(screen.find(QStringLiteral("statusLine"))->property("text").toString(), QStringLiteral("加载中..."));
        EXPECT_TRUE(screen.find(QStringLiteral("codeSpinner"))->isVisible());
        EXPECT_FALSE(screen.find(QStringLiteral("refreshButton"))->isVisible());
        screen.grab(QStringLiteral("ecard_pay_loading") + suffix);
        // Closed before the reply is released, so the code 1 does not reach a page; the wait then
        // ends this connection before the next case begins.
        screen.close();
        server.releaseHeldReplies();
        ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));

        // Failed: an empty square, "付款码：加载失败" and the button.
        server.enqueue(kCard, "GET", kBarcodePath, serverError());
        server.enqueue(kCard, "GET", kBarcodePath, serverError());
        ASSERT_EQ(screen.load(QStringLiteral("page/ecard/ECardPayScreen.qml")), QString());
        ASSERT_TRUE(pumpUntil([&] { return !screen.state()->property("loading").toBool(); }));
        EXPECT_EQ(screen.find(QStringLiteral("statusLine"))->property("text").toString(), QStringLiteral("付款码：加载失败"));
        EXPECT_TRUE(screen.find(QStringLiteral("codeSquare"))->isVisible());
        EXPECT_TRUE(screen.find(QStringLiteral("refreshButton"))->isVisible());
        // The square is visible but must hold nothing that decodes, such as the code of an earlier
        // load.
        EXPECT_EQ(readQrCodes(screen.grab(QStringLiteral("ecard_pay_failed") + suffix)).exitCode, 4);
    }
}

TEST_F(ECardPayPageTest, TheDemoCodeOnScreenDecodes)
{
    storeToken(MockSpider::demoUsername());
    ASSERT_EQ(screen.load(QStringLiteral("page/ecard/ECardPayScreen.qml")), QString());
    ASSERT_TRUE(pumpUntil([&] { return !screen.state()->property("loading").toBool(); }));
    // The code is made up by the page, so what was decoded is compared with the page's own state.
    const QString code = screen.state()->property("code").toString();
    const ZbarResult read = readQrCodes(screen.grab());
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.text, code);
    EXPECT_EQ(code.size(), 16);
}
