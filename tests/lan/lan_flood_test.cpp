// The LAN sync server over real sockets under callers that do not pair: their addresses are
// 127.0.x.y, the server's clock and timers are stepped by the test, so minutes pass in moments.
// Callers that trickle their requests, or never read their answers, never keep a paired device
// out, and the owner pairs within two minutes of a paced flood of wrong codes from fresh
// addresses of its own /24.
#include "lan_fixture.h"

#include "utils/clock.h"
#include "utils/json.h"

#include <QFile>
#include <QUrl>

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Lets the sockets of this process exchange what they have without moving the stepped clock.
void letBytesFlow(int ms = 20)
{
    runEventsFor(std::chrono::milliseconds(ms));
}

// A caller that holds a connection and sends its request one byte at a time, every `every` of
// stepped time; when the server closes it, it connects again at once from the same address.
class Trickler : public QObject {
public:
    Trickler(QHostAddress from, quint16 port, std::chrono::milliseconds every)
        : m_from(std::move(from)), m_port(port), m_every(every)
    {
        connectAgain();
    }
    // Sends the next byte when one is due at `now`.
    void tick(std::chrono::milliseconds now)
    {
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            ++closed;
            connectAgain();
            m_next = now;
        }
        if (m_socket->state() == QAbstractSocket::ConnectedState && now >= m_next) {
            m_socket->write(kHead.mid(m_sent % kHead.size(), 1));
            ++m_sent;
            m_next = now + m_every;
        }
    }

    // Times the server closed this caller's connection.
    int closed = 0;

private:
    static inline const QByteArray kHead = "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 20\r\n\r\n";

    void connectAgain()
    {
        if (m_socket) {
            m_socket->deleteLater();
        }
        m_socket = new QTcpSocket(this);
        m_socket->bind(m_from, 0);
        m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        m_sent = 0;
    }

    QHostAddress m_from;
    quint16 m_port;
    std::chrono::milliseconds m_every;
    std::chrono::milliseconds m_next{0};
    QTcpSocket* m_socket = nullptr;
    int m_sent = 0;
};

// A caller that asks for the browser page and never reads the answer, over a connection that
// says it takes segments of a Wi-Fi network's size into a small receive buffer: the server's
// system takes some 37 KB of the page before its sending stops, the rest waits in the server
// for the caller to read. As the server's quiet time for the connection runs out (the server
// closes it then, though the caller, which reads nothing, cannot tell), it connects again from
// the same address and asks again.
class SlowReader {
public:
    SlowReader(QByteArray from, quint16 port) : m_from(std::move(from)), m_port(port) { connectAgain(); }
    ~SlowReader() { ::close(m_fd); }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    void tick(std::chrono::milliseconds now)
    {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 0);
        if ((p.revents & (POLLERR | POLLHUP)) || now - m_since >= LanSyncServer::kIdleTimeout) {
            ++closed;
            ::close(m_fd);
            connectAgain();
            m_since = now;
            return;
        }
        if (!m_asked && (p.revents & POLLOUT)) {
            static const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            m_asked = ::send(m_fd, head.constData(), static_cast<size_t>(head.size()), MSG_NOSIGNAL) == head.size();
        }
    }

    // Whether it has asked for the page on the connection it holds now.
    bool asked() const { return m_asked; }
    // Times this caller connected again.
    int closed = 0;

private:
    void connectAgain()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int buffer = 1024;
        const int segment = 1400;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_from.constData(), &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(m_port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        m_asked = false;
    }

    QByteArray m_from;
    quint16 m_port;
    int m_fd = -1;
    bool m_asked = false;
    std::chrono::milliseconds m_since{0};
};

// Wrong pairing codes, each on a connection of its own from the address given; the answers are
// counted by status.
class Guesser : public QObject {
public:
    Guesser(quint16 port, QByteArray right) : m_port(port), m_right(std::move(right)) {}
    // The sockets still open are closed by QObject's destructor, after this one's members are
    // gone: their handlers, which count into those members, must not run then.
    ~Guesser() override
    {
        for (QTcpSocket* socket : findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
            socket->disconnect();
        }
    }
    Guesser(const Guesser&) = delete;
    Guesser& operator=(const Guesser&) = delete;

    void send(const QHostAddress& from)
    {
        QByteArray guess;
        do {
            guess = QByteArray::number(m_guess++);
        } while (guess == m_right);
        sendPairCode(this, from, m_port, guess, [this](int status) {
            (status == 403 ? wrong : status == 429 ? tooMany : status == 0 ? dropped : other) += 1;
            --waiting;
        });
        ++sent;
        ++waiting;
    }

    int sent = 0;
    // Sent and not answered yet.
    int waiting = 0;
    int wrong = 0;
    int tooMany = 0;
    int dropped = 0;
    int other = 0;

private:
    quint16 m_port;
    QByteArray m_right;
    int m_guess = 100000;
};

class LanFloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        LanSyncClient::instance().resetForTests();
        server().resetForTests();
        ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == 0; }));
        LanNetwork::install(&network);
        runSync(server().start());
        ASSERT_TRUE(server().isRunning());
        port = server().port();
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
    static LanSyncClient& client() { return LanSyncClient::instance(); }

    // Runs the task to its end without moving the stepped clock.
    template <class T>
    static T finish(QCoro::Task<T> task)
    {
        EXPECT_TRUE(spinUntil([&] { return task.isReady(); }));
        return runSync(std::move(task));
    }

    ManualClock clock;
    ManualTimerSource timers{clock};
    LanProfile profile;
    LoopbackNetwork network;
    quint16 port = 0;
};

// Thirty-two callers from 32 addresses each hold a connection and send a byte of a pairing
// request every 3 s, under every time limit a quiet connection would meet, and connect again as
// soon as they lose it: every place is taken all along. A paired device syncs once a minute for
// five minutes, and every sync succeeds.
TEST_F(LanFloodTest, TricklingCallersKeepNoPairedDeviceOut)
{
    ASSERT_TRUE(finish(client().pair(*server().url(), server().pairingCode()))) << client().error().value_or(QString()).toStdString();
    client().stopAutoSync();

    std::vector<std::unique_ptr<Trickler>> tricklers;
    for (int i = 1; i <= LanSyncServer::kMaxConnections; ++i) {
        tricklers.push_back(std::make_unique<Trickler>(QHostAddress(QStringLiteral("127.0.1.%1").arg(i)), port, 3s));
    }
    std::chrono::milliseconds now{0};
    const auto step = [&](std::chrono::milliseconds by) {
        timers.advance(by);
        now += by;
        letBytesFlow();
        for (const auto& t : tricklers) {
            t->tick(now);
        }
        letBytesFlow();
    };
    ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == LanSyncServer::kMaxConnections; }));

    int synced = 0;
    for (int minute = 1; minute <= 5; ++minute) {
        SCOPED_TRACE(minute);
        for (int s = 0; s < 60; ++s) {
            step(1s);
        }
        ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == LanSyncServer::kMaxConnections; }))
            << "every place is taken when the device syncs";
        const bool ok = finish(client().syncBothWays());
        EXPECT_TRUE(ok) << client().error().value_or(QString()).toStdString();
        synced += ok ? 1 : 0;
    }
    int closed = 0;
    for (const auto& t : tricklers) {
        closed += t->closed;
    }
    std::cout << "[ tricklers ] 32 callers held every place for 5 minutes (" << closed
              << " of their connections closed); the paired device synced " << synced << " times of 5" << std::endl;
    EXPECT_EQ(synced, 5);
    EXPECT_GE(closed, 5 * 32) << "a trickled request is closed within its time, however it trickles";
}

// Thirty-two callers from 32 addresses each ask for the browser page and never read it, so that
// its answer stays on its way; when the server closes one after its quiet time, it asks again at
// once. A paired device syncs once a minute for five minutes, and every sync succeeds: an answer
// to a caller that did not pair cannot hold a place against a paired device.
TEST_F(LanFloodTest, CallersThatNeverReadTheirAnswerKeepNoPairedDeviceOut)
{
    ASSERT_TRUE(finish(client().pair(*server().url(), server().pairingCode()))) << client().error().value_or(QString()).toStdString();
    client().stopAutoSync();

    std::vector<std::unique_ptr<SlowReader>> readers;
    for (int i = 1; i <= LanSyncServer::kMaxConnections; ++i) {
        readers.push_back(std::make_unique<SlowReader>(QByteArray("127.0.1.") + QByteArray::number(i), port));
    }
    std::chrono::milliseconds now{0};
    // Until every caller has asked again and the server has read what reached it.
    const auto settle = [&] {
        ASSERT_TRUE(spinUntil([&] {
            bool asked = true;
            for (const auto& r : readers) {
                r->tick(now);
                asked = asked && r->asked();
            }
            return asked;
        })) << "a caller never asked";
        letBytesFlow();
    };
    settle();
    ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == LanSyncServer::kMaxConnections; }));

    int synced = 0;
    for (int minute = 1; minute <= 5; ++minute) {
        SCOPED_TRACE(minute);
        for (int s = 0; s < 12; ++s) {
            timers.advance(5s);
            now += 5s;
            settle();
        }
        ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == LanSyncServer::kMaxConnections; }))
            << "every place is taken when the device syncs";
        const bool ok = finish(client().syncBothWays());
        EXPECT_TRUE(ok) << client().error().value_or(QString()).toStdString();
        synced += ok ? 1 : 0;
    }
    int closed = 0;
    for (const auto& r : readers) {
        closed += r->closed;
    }
    std::cout << "[ slow readers ] 32 callers held every place for 5 minutes (on " << closed
              << " connections in turn); the paired device synced " << synced << " times of 5" << std::endl;
    EXPECT_EQ(synced, 5);
}

// The owner's device and a flood share a /24 (127.0.0.x). The flood keeps 8 wrong codes waiting,
// each from an address it never used: whenever fewer wait, it sends one more (about 0.4 a
// second). The owner types the code the page shows and tries again every 30 s; it pairs within
// 2 minutes.
TEST_F(LanFloodTest, TheOwnerPairsWithinTwoMinutesOfAPacedFloodFromFreshAddresses)
{
    Guesser flood(port, server().pairingCode().toUtf8());
    int fresh = 2;
    std::chrono::milliseconds now{0};
    const auto step = [&](std::chrono::milliseconds by) {
        timers.advance(by);
        now += by;
        if (flood.waiting < LanSyncServer::kPairingLine) {
            flood.send(QHostAddress(QStringLiteral("127.0.0.%1").arg(fresh++)));
        }
        letBytesFlow();
    };
    // A minute of flood first.
    while (now < 60s) {
        step(500ms);
    }
    ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().pairingWaiting() == LanSyncServer::kPairingLine; }));

    const QHostAddress owner(QHostAddress::LocalHost);
    const std::chrono::milliseconds start = now;
    int attempts = 0;
    bool paired = false;
    while (!paired && now - start <= 120s) {
        ++attempts;
        const std::chrono::milliseconds tried = now;
        QCoro::Task<bool> pairing = client().pair(*server().url(), server().pairingCode());
        // The clock moves on once the code is in the line or answered.
        ASSERT_TRUE(spinUntil([&] { return server().pairingWaitsFrom(owner) || pairing.isReady(); }));
        while (!pairing.isReady()) {
            step(500ms);
        }
        paired = runSync(std::move(pairing));
        if (!paired) {
            EXPECT_EQ(client().error(), QStringLiteral("尝试次数太多，请稍后再试"));
            while (now < tried + 30s) {
                step(500ms);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(now - start).count();
    std::cout << "[ paced flood ] " << flood.sent << " wrong codes from as many fresh addresses in "
              << std::chrono::duration<double>(now).count() << " s, " << flood.wrong << " checked, " << flood.tooMany
              << " refused; the owner " << (paired ? "paired" : "did not pair") << " at try " << attempts << ", "
              << seconds << " s after the first" << std::endl;
    EXPECT_TRUE(paired);
    EXPECT_LE(seconds, 120);
    EXPECT_EQ(flood.other, 0);
    EXPECT_GT(flood.wrong, 0) << "the flood's codes are checked as any other";
}

// One connection that sends a request head and then its body in pieces, each piece when the
// test says.
class PacedSender {
public:
    PacedSender(quint16 port, QByteArray head) : m_head(std::move(head))
    {
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        EXPECT_TRUE(spinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
        send(m_head);
    }
    // Sends the bytes and waits until the server has read them.
    void send(const QByteArray& bytes)
    {
        const std::int64_t before = LanSyncServer::instance().bytesRead();
        m_socket.write(bytes);
        EXPECT_TRUE(spinUntil([&] { return closed() || LanSyncServer::instance().bytesRead() >= before + bytes.size(); }));
    }
    bool closed()
    {
        m_reply += m_socket.readAll();
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }
    // The status of the answer once the server has closed the connection; 0 when it closed it
    // unanswered.
    int status()
    {
        EXPECT_TRUE(spinUntil([this] { return closed(); }));
        return m_reply.startsWith("HTTP/1.1 ") ? m_reply.mid(9, 3).toInt() : 0;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_head;
    QByteArray m_reply;
};

// A paired device's file that flows slowly but steadily (a crowded Wi-Fi) is taken however long
// it takes; one whose bytes stop is closed after the quiet time, and a caller without a paired
// device's token keeps 30 s for its whole request, however steadily it trickles.
TEST_F(LanFloodTest, ASlowPairedUploadArrivesWhileAnIdleOrUnpairedOneIsCut)
{
    const WireReply pairing =
        sendRaw(port, request("POST", "/pair", {}, "{\"code\":\"" + server().pairingCode().toUtf8() + "\"}"));
    ASSERT_EQ(pairing.status, 200);
    const QByteArray token = QByteArray::fromStdString(Json::parse(pairing.body.toStdString()).value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());
    const QString theirs = QStringLiteral("/home/peer/task_attachments/3_slow.bin");
    Task t = taskNamed(QStringLiteral("slow"));
    t.attachments = {TaskAttachment::make(QStringLiteral("slow.bin"), theirs, 1)};
    profile.setTasks({t});

    constexpr int kPieces = 16;
    constexpr int kPiece = 64 * 1024;
    QByteArray body;
    for (int i = 0; i < kPieces; ++i) {
        body += QByteArray(kPiece, char('a' + i));
    }
    const auto fileHead = [&](const QByteArray& withToken) {
        QByteArray head = "POST /file?path=" + QUrl::toPercentEncoding(theirs) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!withToken.isEmpty()) {
            head += "X-Lan-Token: " + withToken + "\r\n";
        }
        return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    };

    // Idle: half the body, then nothing.
    PacedSender idle(port, fileHead(token));
    idle.send(body.left(kPiece));
    timers.advance(LanSyncServer::kIdleTimeout - 1s);
    EXPECT_FALSE(idle.closed()) << "a quiet time shorter than the limit closes nothing";
    timers.advance(1s);
    EXPECT_EQ(idle.status(), 0) << "a body that stopped flowing is closed";

    // Not paired: a pairing request trickled in over more than 30 s.
    const QByteArray code = "{\"code\":\"000000\"}   ";
    PacedSender unpaired(port, "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(code.size()) + "\r\n\r\n");
    for (int i = 0; i < 5; ++i) {
        unpaired.send(code.mid(i, 1));
        timers.advance(5s);
    }
    EXPECT_FALSE(unpaired.closed());
    unpaired.send(code.mid(5, 1));
    timers.advance(5s);
    EXPECT_EQ(unpaired.status(), 0) << "an unpaired caller keeps 30 s for its whole request";

    // Paired and flowing: 80 s of stepped time, a piece every 5 s.
    PacedSender slow(port, fileHead(token));
    for (int i = 0; i < kPieces; ++i) {
        timers.advance(5s);
        slow.send(body.mid(qsizetype(i) * kPiece, kPiece));
    }
    EXPECT_EQ(slow.status(), 200);
    QFile stored(profile.attachmentFolder() + QStringLiteral("/3_slow.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == body);
}

}  // namespace
