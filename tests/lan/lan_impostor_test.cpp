// The machine at the saved address must prove it is the computer this one paired with before
// anything is sent to it or taken from it: a machine that never paired (another network's
// computer at the same private address) answers "ok" to everything, names files it lacks,
// sends tombstones and streams a large file, and gets no bundle, no token and no file, and
// changes nothing here. A proof captured for one nonce is worth nothing for the next. A pulled
// file stops at the limit and leaves nothing behind. A file sent to the paired computer over a
// slow network arrives however long it takes, and so does one pulled from it.
#include "lan_fixture.h"
#include "lan_proving_peer.h"
#include "lan_relay.h"
#include "test_server.h"

#include "mod/backup/data_bundle.h"
#include "utils/clock.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kImpostorHost = QStringLiteral("127.0.0.1");

// A client paired with `peer` (token "peer-token"), with a task "keep" whose file is held here.
class LanImpostorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client().resetForTests();
        ASSERT_TRUE(peer.start());
        held = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/5_held.txt"), "held bytes");
        Task keep = taskNamed(QStringLiteral("keep"));
        keep.attachments = {TaskAttachment::make(QStringLiteral("held.txt"), held, 10)};
        profile.setTasks({keep});
        peer.enqueue(kImpostorHost, "POST", QStringLiteral("/pair"), ScriptedReply::json(R"({"ok":true,"token":"peer-token"})"));
        ASSERT_TRUE(runSync(client().pair(address(), QStringLiteral("123456"))));
        client().stopAutoSync();
        pairedRequests = peer.requests().size();
    }
    void TearDown() override { client().resetForTests(); }

    static LanSyncClient& client() { return LanSyncClient::instance(); }
    QString address() const { return kImpostorHost + QLatin1Char(':') + QString::number(peer.httpPort()); }

    // What a machine that answers "ok" to everything says at each path.
    static std::optional<ScriptedReply> agreeable(const RecordedRequest& r, const QString& held)
    {
        if (r.path == QStringLiteral("/hello")) {
            return ScriptedReply::json(R"({"ok":true,"session":"0123456789abcdef"})");
        }
        if (r.path == QStringLiteral("/bundle") && r.method == "POST") {
            return ScriptedReply::json(QByteArray(R"({"ok":true,"summary":"合并","missingFiles":[")") + held.toUtf8() + R"("]})");
        }
        if (r.path == QStringLiteral("/bundle")) {
            DataBundle bundle;
            bundle.deviceId = QStringLiteral("stranger");
            bundle.tombstones = {TaskTombstone(QStringLiteral("keep"), Clock::now().addDays(1))};
            Task planted = taskNamed(QStringLiteral("planted"));
            planted.attachments = {TaskAttachment::make(QStringLiteral("big.bin"), QStringLiteral("/x/task_attachments/9_big.bin"), 1)};
            bundle.tasks = {planted};
            return ScriptedReply::json(bundle.encodeCompact());
        }
        if (r.path == QStringLiteral("/file") && r.method == "GET") {
            return ScriptedReply::endless("application/octet-stream", "x");
        }
        return ScriptedReply::json(R"({"ok":true})");
    }

    // Nothing but greetings reached the machine: no token, no body, no bundle, no file; and
    // nothing changed here.
    void expectNothingMoved()
    {
        for (qsizetype i = pairedRequests; i < peer.requests().size(); ++i) {
            const RecordedRequest& r = peer.requests()[i];
            EXPECT_EQ(r.path, QStringLiteral("/hello")) << r.method.constData() << ' ' << r.path.toStdString();
            EXPECT_TRUE(r.body.isEmpty());
            for (const auto& h : r.headers) {
                EXPECT_FALSE(h.second.contains("peer-token")) << h.first.constData();
            }
        }
        QStringList uids;
        for (const Task& t : profile.list.items()) {
            uids << t.uid;
        }
        EXPECT_EQ(uids, QStringList{QStringLiteral("keep")});
        EXPECT_EQ(QDir(profile.attachmentFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("5_held.txt")});
    }

    LanProfile profile;
    TestServer peer{{}};
    QString held;
    qsizetype pairedRequests = 0;
};

TEST_F(LanImpostorTest, AMachineThatNeverPairedGetsNothingAndChangesNothing)
{
    const QString heldPath = held;
    struct Proof {
        const char* what;
        // Sets the proof header the machine adds to its greeting, or leaves it out.
        std::function<void(ScriptedReply&)> sign;
    };
    const Proof proofs[] = {
        {"no proof", [](ScriptedReply&) {}},
        {"a made-up proof", [](ScriptedReply& r) { r.withHeader(LanProof::kProofHeader, LanProof::newNonce()); }},
        {"a proof by a key of its own",
         [](ScriptedReply& r) {
             r.withHeader(LanProof::kProofHeader, LanProof::replyProof(LanProof::key(QStringLiteral("its-own")), "n", {}, 200,
                                                                       LanProof::sha256Hex(r.body)));
         }},
    };
    const struct Operation {
        const char* what;
        std::function<QCoro::Task<bool>()> run;
    } operations[] = {
        {"push", [] { return client().push(); }},
        {"pull", [] { return client().pull(); }},
        {"sync both ways", [] { return client().syncBothWays(); }},
    };
    for (const Proof& proof : proofs) {
        peer.setFallback([heldPath, &proof](const RecordedRequest& r) {
            std::optional<ScriptedReply> reply = agreeable(r, heldPath);
            proof.sign(*reply);
            return reply;
        });
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(proof.what) + ", " + op.what);
            EXPECT_FALSE(runSync(op.run()));
            EXPECT_EQ(client().error(), LanSyncClient::kNotThePairedComputer);
        }
    }
    expectNothingMoved();
    EXPECT_TRUE(client().isPaired()) << "the pairing stays for the paired computer";
}

// A machine that replays what the paired computer once answered: a greeting's proof for an
// earlier nonce, or the proof of an earlier push answer under a fresh greeting.
TEST_F(LanImpostorTest, AProofReplayedForAnOldNonceIsRefused)
{
    auto greeting = std::make_shared<ScriptedReply>();
    proveAs(peer, QStringLiteral("peer-token"), greeting);
    peer.enqueue(kImpostorHost, "POST", QStringLiteral("/bundle"), ScriptedReply::json(R"({"ok":true,"summary":"合并"})"));
    ASSERT_TRUE(runSync(client().push())) << client().error().value_or(QString()).toStdString();
    // The push answer as it went out, proof and all, from the paired computer.
    const QByteArray oldNonce = peer.requests().back().header("x-lan-nonce").value_or(QByteArray());
    const QByteArray oldSession = peer.requests().back().header("x-lan-session").value_or(QByteArray());
    ASSERT_FALSE(oldNonce.isEmpty());
    ScriptedReply answered = ScriptedReply::json(QByteArray(R"({"ok":true,"summary":"合并","missingFiles":[")") + held.toUtf8() + R"("]})");
    answered.withHeader(LanProof::kProofHeader, LanProof::replyProof(LanProof::key(QStringLiteral("peer-token")), oldNonce,
                                                                     oldSession, 200, LanProof::sha256Hex(answered.body)));
    pairedRequests = peer.requests().size();

    // The old greeting again, for every nonce.
    const ScriptedReply oldGreeting = *greeting;
    peer.setReplyFilter([oldGreeting](const RecordedRequest& r, ScriptedReply& reply) {
        if (r.path == QStringLiteral("/hello")) {
            reply = oldGreeting;
        }
    });
    EXPECT_FALSE(runSync(client().push()));
    EXPECT_EQ(client().error(), LanSyncClient::kNotThePairedComputer);
    expectNothingMoved();

    // A fresh greeting relayed from the paired computer, then the old answer in place of the
    // new one: only the greeting is signed afresh, the answer keeps its old proof.
    peer.enqueue(kImpostorHost, "POST", QStringLiteral("/bundle"), answered);
    const QByteArray key = LanProof::key(QStringLiteral("peer-token"));
    peer.setReplyFilter([key](const RecordedRequest& r, ScriptedReply& reply) {
        const QByteArray nonce = r.header("x-lan-nonce").value_or(QByteArray());
        if (r.path == QStringLiteral("/hello")) {
            reply = ScriptedReply::json("{\"ok\":true,\"session\":\"" + LanProof::newNonce() + "\"}");
            reply.withHeader(LanProof::kProofHeader, LanProof::replyProof(key, nonce, QByteArray(), 200, LanProof::sha256Hex(reply.body)));
        }
    });
    const QString summaryBefore = client().summary();
    EXPECT_FALSE(runSync(client().push()));
    EXPECT_EQ(client().error(), LanSyncClient::kNotThePairedComputer);
    EXPECT_EQ(client().summary(), summaryBefore) << "nothing of the swapped answer is taken";
    for (qsizetype i = pairedRequests; i < peer.requests().size(); ++i) {
        EXPECT_NE(peer.requests()[i].path, QStringLiteral("/file")) << "the files it names are not sent";
    }
}

// "断开连接" while a push or a pull waits for the peer (its greeting, or its bundle): the computer
// that then answers, proof and all, is no longer paired with this one, and nothing more goes to
// it or comes from it (no bundle posted after the greeting, none merged), however long it took.
TEST_F(LanImpostorTest, NothingMovesAfterThePairingIsForgottenMidSync)
{
    proveAs(peer, QStringLiteral("peer-token"));
    LanRelay relay(peer.httpPort());
    const QString viaRelay = relay.url().mid(QStringLiteral("http://").size());
    DataBundle theirs;
    theirs.deviceId = QStringLiteral("peer");
    theirs.tasks = {taskNamed(QStringLiteral("theirs"))};
    theirs.tombstones = {TaskTombstone(QStringLiteral("keep"), Clock::now().addDays(1))};
    const struct Row {
        const char* what;
        std::function<QCoro::Task<bool>()> run;
        // The request that waits in the relay while the pairing is forgotten.
        QByteArray heldMethod;
        QByteArray heldPath;
    } rows[] = {
        {"push, at its greeting", [] { return client().push(); }, "GET", "/hello"},
        {"pull, at its greeting", [] { return client().pull(); }, "GET", "/hello"},
        {"pull, at its bundle", [] { return client().pull(); }, "GET", "/bundle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        peer.enqueue(kImpostorHost, "POST", QStringLiteral("/pair"), ScriptedReply::json(R"({"ok":true,"token":"peer-token"})"));
        ASSERT_TRUE(runSync(client().pair(viaRelay, QStringLiteral("123456"))));
        client().stopAutoSync();
        peer.enqueue(kImpostorHost, "POST", QStringLiteral("/bundle"), ScriptedReply::json(R"({"ok":true,"summary":"合并"})"));
        peer.enqueue(kImpostorHost, "GET", QStringLiteral("/bundle"), ScriptedReply::json(theirs.encodeCompact()));
        const qsizetype before = peer.requests().size();
        relay.holdNext(row.heldMethod, row.heldPath);
        auto running = std::make_shared<QCoro::Task<bool>>(row.run());
        ASSERT_TRUE(relay.waitHeld());
        runSync(client().forget());
        relay.release();
        ASSERT_TRUE(spinUntil([&] { return running->isReady(); }));
        EXPECT_FALSE(runSync(std::move(*running)));
        for (qsizetype i = before; i < peer.requests().size(); ++i) {
            const RecordedRequest& r = peer.requests()[i];
            EXPECT_TRUE(r.path == QStringLiteral("/hello") || r.path.toUtf8() == row.heldPath) << r.method.constData() << ' ' << r.path.toStdString();
            EXPECT_TRUE(r.body.isEmpty());
        }
        QStringList uids;
        for (const Task& t : profile.list.items()) {
            uids << t.uid;
        }
        EXPECT_EQ(uids, QStringList{QStringLiteral("keep")}) << "nothing of the forgotten computer's bundle is merged";
        EXPECT_FALSE(client().isPaired());
    }
}

// A pulled file obeys the same limit as one the server takes: past it (announced, or as it
// streams without a length) the file is stopped, nothing of it stays, and the pull says so.
TEST_F(LanImpostorTest, APulledFileStopsAtTheLimitAndLeavesNothing)
{
    proveAs(peer, QStringLiteral("peer-token"));
    LanSyncClient::BodyLimits limits;
    limits.file = 256 * 1024;
    client().setBodyLimits(limits);
    const QString theirs = QStringLiteral("/home/peer/task_attachments/9_big.bin");
    const struct Row {
        const char* what;
        ScriptedReply file;
    } rows[] = {
        {"announced", ScriptedReply::make(200, {{"Content-Type", "application/octet-stream"}}, QByteArray(limits.file + 1, 'b'))},
        {"streamed without a length", ScriptedReply::endless("application/octet-stream", "b")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DataBundle bundle;
        bundle.deviceId = QStringLiteral("peer");
        Task big = taskNamed(QStringLiteral("big"));
        big.attachments = {TaskAttachment::make(QStringLiteral("big.bin"), theirs, limits.file + 1)};
        bundle.tasks = {big};
        peer.enqueue(kImpostorHost, "GET", QStringLiteral("/bundle"), ScriptedReply::json(bundle.encodeCompact()));
        peer.enqueue(kImpostorHost, "GET", QStringLiteral("/file"), row.file);
        ASSERT_TRUE(runSync(client().pull())) << client().error().value_or(QString()).toStdString();
        EXPECT_TRUE(client().summary().contains(QStringLiteral("1 个附件超出大小上限，没传"))) << client().summary().toStdString();
        EXPECT_EQ(QDir(profile.attachmentFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("5_held.txt")});
        for (const Task& t : profile.list.items()) {
            if (t.uid == QStringLiteral("big")) {
                EXPECT_EQ(t.attachments.value(0)->path, theirs);
            }
        }
    }
}

}  // namespace

namespace {

// The paired computer on a slow network: it proves "peer-token" as this build's server does and
// reads what comes to it a piece at a time, when the test says, through small buffers, so that a
// large request body takes many of the test's steps to go out.
class SlowReadingPeer {
public:
    explicit SlowReadingPeer(QString lacking) : m_lacking(std::move(lacking))
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // Little waits in the system for the peer: what the client counts as gone out
                // reaches the peer soon after.
                s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
                s->setReadBufferSize(256 * 1024);
                m_open.push_back({s, std::make_shared<LanHttpParser>(), false});
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    // Reads up to `bytes` from each open connection, and answers a request once it is whole.
    void readSome(qint64 bytes)
    {
        for (Open& o : m_open) {
            if (o.answered || !o.socket) {
                continue;
            }
            const QByteArray piece = o.socket->read(bytes);
            if (piece.isEmpty()) {
                continue;
            }
            o.parser->feed(piece);
            if (o.parser->state() == LanHttpParser::State::HeadReady) {
                o.parser->readBody();
            }
            if (o.parser->state() == LanHttpParser::State::Complete) {
                answer(o);
            }
        }
    }
    // Bytes that have come in and wait to be read, on the connections not yet answered.
    qint64 waiting() const
    {
        qint64 n = 0;
        for (const Open& o : m_open) {
            if (!o.answered && o.socket) {
                n += o.socket->bytesAvailable();
            }
        }
        return n;
    }
    // The size of the last file body taken whole.
    qint64 taken = -1;

private:
    struct Open {
        QPointer<QTcpSocket> socket;
        std::shared_ptr<LanHttpParser> parser;
        bool answered;
    };
    void answer(Open& o)
    {
        o.answered = true;
        const LanHttpRequest& r = o.parser->request();
        const QByteArray nonce = r.header("x-lan-nonce").value_or(QByteArray());
        QByteArray body;
        QByteArray session;
        if (r.path == "/hello") {
            body = "{\"ok\":true,\"session\":\"" + LanProof::newNonce() + "\"}";
        } else if (r.path == "/bundle") {
            session = r.header("x-lan-session").value_or(QByteArray());
            body = "{\"ok\":true,\"summary\":\"合并\",\"missingFiles\":[\"" + m_lacking.toUtf8() + "\"]}";
        } else {
            session = r.header("x-lan-session").value_or(QByteArray());
            body = "{\"ok\":true}";
            taken = r.body.size();
        }
        const QByteArray proof = LanProof::replyProof(m_key, nonce, session, 200, LanProof::sha256Hex(body));
        o.socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Lan-Proof: " + proof +
                        "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        o.socket->disconnectFromHost();
    }

    const QString m_lacking;
    const QByteArray m_key = LanProof::key(QStringLiteral("peer-token"));
    QTcpServer m_server;
    std::vector<Open> m_open;
};

// A file that goes out slowly but steadily reaches the peer, however long it takes beside the
// client's wait, which counts only the time without progress.
TEST(LanClientSlowUpload, AFileThatKeepsFlowingArrives)
{
    LanProfile profile;
    LanSyncClient& client = LanSyncClient::instance();
    client.resetForTests();
    constexpr qint64 kSize = 48 * 1024 * 1024;
    const QString held = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/8_video.mp4"), QByteArray(kSize, 'v'));
    Task t = taskNamed(QStringLiteral("mine"));
    t.attachments = {TaskAttachment::make(QStringLiteral("video.mp4"), held, kSize)};
    profile.setTasks({t});

    TestServer pairing{{}};
    ASSERT_TRUE(pairing.start());
    pairing.enqueue(kImpostorHost, "POST", QStringLiteral("/pair"), ScriptedReply::json(R"({"ok":true,"token":"peer-token"})"));
    ASSERT_TRUE(runSync(client.pair(kImpostorHost + QLatin1Char(':') + QString::number(pairing.httpPort()), QStringLiteral("123456"))));
    client.stopAutoSync();
    // The same pairing, now with the peer on its slow network.
    SlowReadingPeer peer(held);
    const QString address = kImpostorHost + QLatin1Char(':') + QString::number(peer.port());
    runSync(DatabaseHelper::putAndWait(profile.run.db->optionsBox(), QStringLiteral("lanSyncPeerAddress"),
                                       quarn::Value((QStringLiteral("http://") + address).toStdString())));
    runSync(client.load());
    ASSERT_EQ(client.peerAddress(), QStringLiteral("http://") + address);

    LanSyncClient::Timeouts quick;
    quick.reply = 2000ms;
    quick.file = 2000ms;
    client.setTimeouts(quick);
    // The client's waits run on a stepped clock, and the peer's network is as slow as the test
    // makes it: 256 KiB taken per 20 ms of that clock, so the file takes about twice the
    // client's wait. Time moves only once the peer has seen more of the request, whatever the
    // machine is busy with, so the client's wait counts just the pace set here.
    ManualClock clock;
    ManualTimerSource timers(clock);
    TimerSource::install(&timers);
    auto pushing = std::make_shared<QCoro::Task<bool>>(client.push());
    std::chrono::milliseconds stepped{0};
    while (!pushing->isReady()) {
        ASSERT_TRUE(spinUntil([&] { return pushing->isReady() || peer.waiting() > 0; }, 120s));
        if (pushing->isReady()) {
            break;
        }
        peer.readSome(256 * 1024);
        // What the client reported of the bytes the peer has just seen comes in before the clock
        // moves on.
        QCoreApplication::processEvents();
        timers.advance(20ms);
        stepped += 20ms;
    }
    TimerSource::install(nullptr);
    EXPECT_TRUE(runSync(std::move(*pushing))) << client.error().value_or(QString()).toStdString();
    EXPECT_EQ(peer.taken, kSize);
    EXPECT_EQ(client.summary(), QStringLiteral("合并，传给对方 1 个文件"));
    EXPECT_GT(stepped, quick.file) << "the file went out within the client's wait";
    std::cout << "[ slow upload ] " << kSize / (1024 * 1024) << " MiB in " << stepped.count() << " ms of the stepped clock" << std::endl;
    client.resetForTests();
}

}  // namespace

namespace {

// The paired computer serving a file over a slow network: it proves "peer-token" as this build's
// server does, names the file `theirs` in its bundle, and sends the file's head (its length and
// the proof over all of its bytes) at once and its bytes only as the test hands them out.
class PacedServingPeer {
public:
    PacedServingPeer(QString theirs, QByteArray file) : m_theirs(std::move(theirs)), m_file(std::move(file))
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                auto parser = std::make_shared<LanHttpParser>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, parser] {
                    parser->feed(s->readAll());
                    if (parser->state() == LanHttpParser::State::HeadReady) {
                        answer(s, parser->request());
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // The file's request has come and its head has gone out (since the last forget()).
    bool fileAsked() const { return !m_fileSocket.isNull(); }
    void forget() { m_fileSocket = nullptr; }
    // The next `bytes` of the file go out.
    void sendPiece(qint64 bytes)
    {
        m_fileSocket->write(m_file.mid(m_sent, bytes));
        m_sent += std::min<qint64>(bytes, m_file.size() - m_sent);
        if (m_sent == m_file.size()) {
            m_fileSocket->disconnectFromHost();
        }
    }
    qint64 sent() const { return m_sent; }

private:
    void answer(QTcpSocket* s, const LanHttpRequest& r)
    {
        const QByteArray nonce = r.header("x-lan-nonce").value_or(QByteArray());
        const QByteArray session = r.header("x-lan-session").value_or(QByteArray());
        QByteArray body;
        if (r.path == "/hello") {
            body = "{\"ok\":true,\"session\":\"" + LanProof::newNonce() + "\"}";
        } else if (r.path == "/bundle") {
            DataBundle bundle;
            bundle.deviceId = QStringLiteral("peer");
            Task big = taskNamed(QStringLiteral("big"));
            big.attachments = {TaskAttachment::make(QStringLiteral("big.bin"), m_theirs, m_file.size())};
            bundle.tasks = {big};
            body = bundle.encodeCompact();
        } else {
            const QByteArray proof = LanProof::replyProof(m_key, nonce, session, 200, LanProof::sha256Hex(m_file));
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Lan-Proof: " + proof +
                     "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(m_file.size()) + "\r\n\r\n");
            m_fileSocket = s;
            m_sent = 0;
            return;
        }
        const QByteArray proof = LanProof::replyProof(m_key, nonce, session, 200, LanProof::sha256Hex(body));
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Lan-Proof: " + proof +
                 "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }

    const QString m_theirs;
    const QByteArray m_file;
    const QByteArray m_key = LanProof::key(QStringLiteral("peer-token"));
    QTcpServer m_server;
    QPointer<QTcpSocket> m_fileSocket;
    qint64 m_sent = 0;
};

// A file pulled from the paired computer that comes slowly but steadily (a crowded Wi-Fi) arrives
// however long it takes beside the client's wait, which counts only the time without a byte; one
// whose bytes stop for that long is cut, and nothing of it stays. The client's clock is stepped.
TEST(LanClientSlowPull, AFileThatKeepsFlowingArrivesAndOneThatStopsIsCut)
{
    LanProfile profile;
    // The clock and timers of the client stepped by the test, until the test ends however it ends.
    struct Stepped {
        Stepped()
        {
            Clock::install(&clock);
            TimerSource::install(&timers);
        }
        ~Stepped()
        {
            LanSyncClient::instance().resetForTests();
            TimerSource::install(nullptr);
            Clock::install(nullptr);
        }
        ManualClock clock;
        ManualTimerSource timers{clock};
    } stepped;
    ManualTimerSource& timers = stepped.timers;
    LanSyncClient& client = LanSyncClient::instance();
    client.resetForTests();

    TestServer pairing{{}};
    ASSERT_TRUE(pairing.start());
    pairing.enqueue(kImpostorHost, "POST", QStringLiteral("/pair"), ScriptedReply::json(R"({"ok":true,"token":"peer-token"})"));
    ASSERT_TRUE(runSync(client.pair(kImpostorHost + QLatin1Char(':') + QString::number(pairing.httpPort()), QStringLiteral("123456"))));
    client.stopAutoSync();

    constexpr qint64 kPiece = 128 * 1024;
    constexpr int kPieces = 8;
    QByteArray bytes;
    for (int i = 0; i < kPieces; ++i) {
        bytes += QByteArray(kPiece, char('a' + i));
    }
    const QString theirs = QStringLiteral("/home/peer/task_attachments/4_big.bin");
    PacedServingPeer peer(theirs, bytes);
    const QString address = QStringLiteral("http://") + kImpostorHost + QLatin1Char(':') + QString::number(peer.port());
    runSync(DatabaseHelper::putAndWait(profile.run.db->optionsBox(), QStringLiteral("lanSyncPeerAddress"),
                                       quarn::Value(address.toStdString())));
    runSync(client.load());
    ASSERT_EQ(client.peerAddress(), address);
    LanSyncClient::Timeouts timeouts;
    timeouts.reply = 20s;
    timeouts.file = 20s;
    client.setTimeouts(timeouts);

    const QDir folder(profile.attachmentFolder());
    // What the client has written of the file it is pulling: the file has no name until it is
    // whole, so it is found among the files this process holds open in the folder.
    const auto written = [&folder] {
        qint64 n = 0;
        const QDir open(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : open.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString link = open.filePath(fd);
            if (QFile::symLinkTarget(link).startsWith(folder.absolutePath() + QLatin1Char('/'))) {
                n += QFileInfo(link).size();
            }
        }
        return n;
    };
    const struct Row {
        const char* what;
        // Pieces sent, 5 s of stepped time apart, before the file stops or ends.
        int pieces;
        bool arrives;
    } rows[] = {
        // 35 s in all, well past the wait, and never 20 s without a byte.
        {"flowing", kPieces, true},
        // Half the file, then the wait without a byte.
        {"stopped", kPieces / 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        peer.forget();
        auto pulling = std::make_shared<QCoro::Task<bool>>(client.pull());
        ASSERT_TRUE(spinUntil([&] { return peer.fileAsked() || pulling->isReady(); }));
        ASSERT_TRUE(peer.fileAsked()) << client.error().value_or(QString()).toStdString();
        for (int i = 0; i < row.pieces && !pulling->isReady(); ++i) {
            if (i > 0) {
                timers.advance(5s);
            }
            peer.sendPiece(kPiece);
            // Taken by the client: all of it in the file it writes, but what that file buffers.
            ASSERT_TRUE(spinUntil([&] { return pulling->isReady() || written() + 32 * 1024 >= peer.sent(); }));
        }
        if (!row.arrives) {
            timers.advance(timeouts.file);
        }
        ASSERT_TRUE(spinUntil([&] { return pulling->isReady(); }));
        EXPECT_TRUE(runSync(std::move(*pulling))) << client.error().value_or(QString()).toStdString();
        const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden);
        QString path;
        for (const Task& t : profile.list.items()) {
            if (t.uid == QStringLiteral("big")) {
                path = t.attachments.value(0)->path;
            }
        }
        if (row.arrives) {
            EXPECT_TRUE(client.summary().endsWith(QStringLiteral("，取回 1 个文件"))) << client.summary().toStdString();
            ASSERT_EQ(files.size(), 1);
            QFile kept(files.first().absoluteFilePath());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == bytes);
            EXPECT_EQ(path, files.first().absoluteFilePath());
            // The next row starts from the peer's path again, without the file here.
            QFile::remove(path);
            Task big = profile.list.items().front();
            big.attachments.first()->path = theirs;
            profile.setTasks({big});
        } else {
            EXPECT_TRUE(client.summary().contains(QStringLiteral("1 个附件这次没传成，下次再试"))) << client.summary().toStdString();
            EXPECT_TRUE(files.isEmpty()) << "nothing of a file that stopped stays";
            EXPECT_EQ(path, theirs);
        }
    }
}

}  // namespace
