// Pairing codes under guessing, on a stepped clock: the line's rules through _handle; over real
// sockets, the guess rate a flood from many source addresses gets (127.0.x.y stand for the
// addresses of a LAN) and the owner's first try during a flood from four addresses.
#include "lan_fixture.h"

#include "utils/clock.h"
#include "utils/json.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray kTooMany = R"({"ok":false,"error":"尝试次数太多，请稍后再试"})";
const QByteArray kWrong = R"({"ok":false,"error":"配对码不对"})";

// Codes that can be drawn: 100000 to 999998.
constexpr double kCodes = 899999;

// Wrong codes without pause over real sockets: `inFlight` requests at once, each on a new
// connection from the next source address in turn, the next one sent as soon as one is answered;
// beside them `idle` connections from each address that send nothing and hold their places.
class CodeFlood : public QObject {
public:
    CodeFlood(quint16 port, QList<QHostAddress> from, int inFlight, QByteArray right, int idle = 0)
        : m_port(port), m_from(std::move(from)), m_inFlight(inFlight), m_idle(idle), m_right(std::move(right))
    {
    }
    ~CodeFlood() override { stop(); }

    void start()
    {
        m_running = true;
        for (const QHostAddress& source : m_from) {
            for (int i = 0; i < m_idle; ++i) {
                auto* socket = new QTcpSocket(this);
                socket->bind(source, 0);
                socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
            }
        }
        for (int i = 0; i < m_inFlight; ++i) {
            send();
        }
    }
    void stop()
    {
        m_running = false;
        for (QTcpSocket* s : findChildren<QTcpSocket*>()) {
            s->abort();
        }
    }

    int sent = 0;
    int wrong = 0;
    int tooMany = 0;
    // Connections the server dropped unanswered (all of its connections were taken).
    int dropped = 0;
    int other = 0;

private:
    QByteArray nextGuess()
    {
        QByteArray guess;
        do {
            guess = QByteArray::number(m_guess);
            m_guess = m_guess >= 999998 ? 100000 : m_guess + 1;
        } while (guess == m_right);
        return guess;
    }

    void send()
    {
        sendPairCode(this, m_from[m_nextSource++ % m_from.size()], m_port, nextGuess(), [this](int status) {
            (status == 403 ? wrong : status == 429 ? tooMany : status == 0 ? dropped : other) += 1;
            if (m_running) {
                send();
            }
        });
        ++sent;
    }

    quint16 m_port;
    QList<QHostAddress> m_from;
    int m_inFlight;
    int m_idle;
    QByteArray m_right;
    int m_guess = 100000;
    int m_nextSource = 0;
    bool m_running = false;
};

class LanPairingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        server().resetForTests();
        ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == 0; }));
        LanNetwork::install(&network);
        runSync(server().start());
        ASSERT_TRUE(server().isRunning());
        port = server().port();
        right = server().pairingCode().toUtf8();
        wrong = right == "100000" ? "100001" : "100000";
    }
    void TearDown() override
    {
        LanSyncClient::instance().resetForTests();
        server().resetForTests();
        LanNetwork::install(nullptr);
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    static LanSyncServer& server() { return LanSyncServer::instance(); }

    // POST /pair from `caller` through _handle; it may wait in the line.
    static QCoro::Task<LanReply> pair(const QByteArray& code, const char* caller)
    {
        LanHttpParser p;
        const QByteArray body = "{\"code\":\"" + code + "\"}";
        p.feed("POST /pair HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        p.readBody();
        return server()._handle(p.takeRequest(), QHostAddress(QString::fromLatin1(caller)));
    }
    static int statusOf(QCoro::Task<LanReply>& task) { return task.isReady() ? runSync(std::move(task)).status : 0; }

    static QList<QHostAddress> loopbackSources(int count)
    {
        QList<QHostAddress> out;
        for (int i = 0; i < count; ++i) {
            out << QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250));
        }
        return out;
    }

    ManualClock clock;
    ManualTimerSource timers{clock};
    LanProfile profile;
    LoopbackNetwork network;
    quint16 port = 0;
    QByteArray right;
    QByteArray wrong;
};

TEST_F(LanPairingTest, CodesAreCheckedOneAtATimeFewestWrongFirst)
{
    // A wrong code is answered at once; nothing is checked for the next 6 s.
    QCoro::Task<LanReply> a = pair(wrong, "10.0.0.1");
    EXPECT_EQ(statusOf(a), 403);

    QCoro::Task<LanReply> b = pair(wrong, "10.0.0.2");
    EXPECT_FALSE(b.isReady()) << "waits for the pause";
    // One place in the line per caller, and the addresses of one IPv6 /64 are one caller. A
    // refused try costs the caller nothing.
    QCoro::Task<LanReply> bAgain = pair(wrong, "10.0.0.2");
    ASSERT_TRUE(bAgain.isReady());
    const LanReply refused = runSync(std::move(bAgain));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, kTooMany);
    EXPECT_EQ(server().pairingWrongFrom(QHostAddress(QStringLiteral("10.0.0.2"))), 0);
    QCoro::Task<LanReply> c = pair(wrong, "fd00::1");
    QCoro::Task<LanReply> cOther = pair(wrong, "fd00::ffff:2");
    EXPECT_EQ(statusOf(cOther), 429);
    EXPECT_FALSE(c.isReady());
    // The first caller, one code found wrong, ranks behind everyone with none, who go in the order
    // the server came to know them: b, c, then the owner's device.
    QCoro::Task<LanReply> aAgain = pair(wrong, "10.0.0.1");
    QCoro::Task<LanReply> owner = pair(right, "fd00:0:0:1::1");
    EXPECT_FALSE(aAgain.isReady());
    EXPECT_FALSE(owner.isReady());

    timers.advance(LanSyncServer::kPairingPause - 1ms);
    EXPECT_FALSE(b.isReady());
    timers.advance(1ms);
    EXPECT_EQ(statusOf(b), 403);
    EXPECT_FALSE(c.isReady());
    timers.advance(LanSyncServer::kPairingPause);
    EXPECT_EQ(statusOf(c), 403);
    EXPECT_FALSE(owner.isReady());
    timers.advance(LanSyncServer::kPairingPause);
    ASSERT_TRUE(owner.isReady());
    EXPECT_EQ(runSync(std::move(owner)).status, 200);
    // A right code pauses nothing: the next is checked at once.
    ASSERT_TRUE(aAgain.isReady());
    EXPECT_EQ(runSync(std::move(aAgain)).body, kWrong);
    EXPECT_EQ(server().pairingWrongFrom(QHostAddress(QStringLiteral("10.0.0.1"))), 2);

    // An empty code is refused without a check; guesses never change the code the page shows.
    QCoro::Task<LanReply> empty = pair({}, "10.0.0.3");
    EXPECT_EQ(statusOf(empty), 403);
    EXPECT_EQ(server().pairingChecks(), 5);
    EXPECT_EQ(server().pairingCode().toUtf8(), right);
}

TEST_F(LanPairingTest, AFullLineAndALongWait)
{
    QCoro::Task<LanReply> first = pair(wrong, "10.1.0.1");
    EXPECT_EQ(statusOf(first), 403);
    // Eight callers wait.
    std::vector<QCoro::Task<LanReply>> line;
    for (int i = 1; i <= LanSyncServer::kPairingLine; ++i) {
        line.push_back(pair(wrong, QStringLiteral("10.1.1.%1").arg(i).toLatin1().constData()));
    }
    EXPECT_EQ(server().pairingWaiting(), LanSyncServer::kPairingLine);
    // A newcomer ranks behind all of them, and so does the first caller, one code found wrong.
    QCoro::Task<LanReply> newcomer = pair(wrong, "10.1.2.1");
    EXPECT_EQ(statusOf(newcomer), 429);
    QCoro::Task<LanReply> firstAgain = pair(wrong, "10.1.0.1");
    EXPECT_EQ(statusOf(firstAgain), 429);

    // One check per pause. A place freed goes to whoever comes; when the newcomer tries again,
    // it ranks before a caller first heard of after its first try, and takes that one's place.
    timers.advance(LanSyncServer::kPairingPause);
    EXPECT_EQ(statusOf(line[0]), 403);
    QCoro::Task<LanReply> later = pair(wrong, "10.1.2.2");
    EXPECT_FALSE(later.isReady());
    QCoro::Task<LanReply> newcomerAgain = pair(wrong, "10.1.2.1");
    EXPECT_EQ(statusOf(later), 429);
    EXPECT_FALSE(newcomerAgain.isReady());

    // What has waited 20 s is refused at the next turn; the newcomer has waited 18 s of it.
    timers.advance(LanSyncServer::kPairingPause);
    EXPECT_EQ(statusOf(line[1]), 403);
    timers.advance(LanSyncServer::kPairingPause);
    EXPECT_EQ(statusOf(line[2]), 403);
    timers.advance(LanSyncServer::kPairingPause);
    for (int i = 3; i < LanSyncServer::kPairingLine; ++i) {
        EXPECT_EQ(statusOf(line[i]), 429) << i;
    }
    EXPECT_EQ(statusOf(newcomerAgain), 403);
    EXPECT_EQ(server().pairingWaiting(), 0);
    EXPECT_EQ(server().pairingChecks(), 5);

    // A stop refuses what waits.
    QCoro::Task<LanReply> again = pair(wrong, "10.1.0.1");
    QCoro::Task<LanReply> waiting = pair(wrong, "10.1.3.1");
    EXPECT_FALSE(again.isReady());
    EXPECT_FALSE(waiting.isReady());
    runSync(server().stop());
    EXPECT_EQ(statusOf(waiting), 429);
    EXPECT_EQ(statusOf(again), 429);
}

// However many addresses guess, codes are checked at one per pause: the expected time to pair by
// guessing follows from that rate and the code space.
TEST_F(LanPairingTest, AFloodFromManyAddressesGetsOneCheckPerPause)
{
    const QList<QHostAddress> sources = loopbackSources(750);
    CodeFlood flood(port, sources, 64, right);
    flood.start();
    // The flood's first code is checked at once: the rate counts from there.
    ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().pairingChecks() > 0; }));
    const int before = server().pairingChecks();
    // Each pause ends with the line full and ten more codes sent, however slowly this machine
    // lets the flood refill it: a code that came in since the last check is there to be checked.
    const int pauses = 40;
    for (int i = 0; i < pauses; ++i) {
        const int sent = flood.sent;
        ASSERT_TRUE(spinUntil([&] { return server().pairingWaiting() == LanSyncServer::kPairingLine && flood.sent >= sent + 10; }))
            << "pause " << i << ": " << server().pairingWaiting() << " waiting, " << flood.sent - sent << " sent, "
            << server().openConnections() << " connections open";
        timers.advance(LanSyncServer::kPairingPause);
    }
    flood.stop();

    const int checks = server().pairingChecks() - before;
    const double stepped = pauses * std::chrono::duration<double>(LanSyncServer::kPairingPause).count();
    const double secondsPerCheck = stepped / checks;
    // A guesser tries codes in turn: half the codes on average.
    const double days = (kCodes + 1) / 2 * secondsPerCheck / 86400;
    std::cout << "[ guessing ] " << flood.sent << " codes sent from " << sources.size() << " addresses: " << checks
              << " checked in " << stepped << " s, one per " << secondsPerCheck << " s (" << flood.tooMany
              << " refused as too many, " << flood.dropped << " connections dropped); expected time to pair by guessing "
              << days << " days" << std::endl;
    EXPECT_GE(flood.sent, 10 * checks) << "a flood, not a trickle";
    EXPECT_GT(flood.tooMany, 0);
    EXPECT_EQ(before, 1);
    // One check at the end of each pause: guesses are slowed, never stopped.
    EXPECT_EQ(checks, pauses);
    EXPECT_GE(days, 30);
    EXPECT_EQ(flood.other, 0);
    EXPECT_EQ(server().pairingCode().toUtf8(), right);
}

// Any number of IPv6 networks gains a guesser nothing: each /64 is a caller of its own, and codes
// are still checked at one per pause.
TEST_F(LanPairingTest, GuessesFromAnyNumberOfIpv6NetworksAreCheckedOnePerPause)
{
    std::vector<QCoro::Task<LanReply>> guesses;
    int guess = 100000;
    const int before = server().pairingChecks();
    const int pauses = 50;
    const int perPause = 20;
    for (int i = 0; i < pauses; ++i) {
        for (int k = 0; k < perPause; ++k) {
            QByteArray code = QByteArray::number(guess++);
            if (code == right) {
                code = QByteArray::number(guess++);
            }
            const QByteArray network = QStringLiteral("fd00:%1::7").arg(i * perPause + k, 0, 16).toLatin1();
            guesses.push_back(pair(code, network.constData()));
        }
        timers.advance(LanSyncServer::kPairingPause);
    }
    const int checks = server().pairingChecks() - before;
    const double seconds = pauses * std::chrono::duration<double>(LanSyncServer::kPairingPause).count();
    const double days = (kCodes + 1) / 2 * (seconds / checks) / 86400;
    std::cout << "[ guessing ] " << pauses * perPause << " codes from as many IPv6 /64 networks: " << checks
              << " checked in " << seconds << " s; expected time to pair by guessing " << days << " days" << std::endl;
    EXPECT_EQ(checks, pauses + 1) << "the first at once, then one at the end of each pause";
    EXPECT_GE(days, 30);
}

// Four addresses send wrong codes without pause and hold most of the server's connections; the
// owner types the code the page shows and pairs at the first try, every time, after at most the
// pause then running.
TEST_F(LanPairingTest, TheOwnerPairsAtTheFirstTryDuringAFloodFromFourAddresses)
{
    const QList<QHostAddress> sources = loopbackSources(4);
    CodeFlood flood(port, sources, 48, right, 7);
    flood.start();
    // Pauses end, each with a guess of the flood in line, however slowly this machine lets the
    // flood send one, until a code of each of its addresses has been found wrong.
    const auto allFoundWrong = [&] {
        return std::all_of(sources.cbegin(), sources.cend(), [](const QHostAddress& a) { return server().pairingWrongFrom(a).value_or(0) > 0; });
    };
    ASSERT_TRUE(spinUntil([] { return server().pairingChecks() > 0; }));
    for (int i = 0; !allFoundWrong(); ++i) {
        ASSERT_LT(i, 20);
        ASSERT_TRUE(spinUntil([] { return server().pairingWaiting() > 0; })) << i;
        timers.advance(LanSyncServer::kPairingPause);
    }
    const int floodChecksBefore = server().pairingChecks();
    LanSyncClient& client = LanSyncClient::instance();
    // The clock below is stepped while the owner's code waits at the server. The client learns
    // that its connection is open from the network thread, a turn later than the server reads the
    // code; its own connection limit (6 s, on the same clock) is not what this test measures, so
    // it is set past anything stepped here.
    LanSyncClient::Timeouts timeouts;
    timeouts.connect = std::chrono::hours(1);
    client.setTimeouts(timeouts);
    const std::chrono::milliseconds step = 500ms;
    std::chrono::milliseconds longest{0};
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        // A right code pauses nothing: a code of the flood is checked after each of the owner's
        // (at once when one waits, else the next that comes), so the owner comes while a pause
        // runs.
        ASSERT_TRUE(spinUntil([&] { return server().pairingChecks() >= floodChecksBefore + 2 * attempt; }, 60000ms));
        const QString code = server().pairingCode();
        QCoro::Task<bool> pairing = client.pair(*server().url(), code);
        // The clock stands still until the code has reached the server.
        const int tokens = server().tokenCount();
        ASSERT_TRUE(spinUntil([&] {
            return server().pairingWaitsFrom(QHostAddress(QHostAddress::LocalHost)) || server().tokenCount() > tokens ||
                pairing.isReady();
        }));
        // Stepped until the server has answered it: the clock moves only while the code waits in
        // the line, where nothing but the end of a pause moves it on.
        std::chrono::milliseconds waited{0};
        const auto answered = [&] { return server().tokenCount() > tokens || pairing.isReady(); };
        while (!answered() && waited < 30s) {
            ASSERT_TRUE(spinUntil([&] { return answered() || server().pairingWaitsFrom(QHostAddress(QHostAddress::LocalHost)); }));
            if (!answered()) {
                timers.advance(step);
                waited += step;
            }
        }
        ASSERT_TRUE(spinUntil([&] { return pairing.isReady(); }));
        EXPECT_TRUE(runSync(std::move(pairing))) << client.error().value_or(QString()).toStdString();
        EXPECT_LE(waited, LanSyncServer::kPairingPause);
        longest = std::max(longest, waited);
        client.stopAutoSync();
    }
    ASSERT_TRUE(spinUntil([&] { return server().pairingChecks() >= floodChecksBefore + 2 * 5; }, 60000ms));
    flood.stop();
    const int floodChecks = server().pairingChecks() - 5;
    std::cout << "[ owner ] paired 5 times of 5 during a flood from 4 addresses (" << flood.sent << " codes sent, "
              << floodChecks << " of them checked, " << flood.dropped << " connections dropped); longest wait "
              << longest.count() << " ms" << std::endl;
    EXPECT_GT(flood.dropped, 0) << "the flood had more connections than the server keeps";
}

}  // namespace
