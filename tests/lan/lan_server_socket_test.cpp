// The LAN sync server over real sockets on 127.0.0.1 (free ports): tokens after a restart,
// attachment files, bundles and the meta reply, the Host check, the body limit, the connection
// limit and the start failures. Pairing under guessing is lan_pairing_test.cpp.
#include "lan_fixture.h"

#include "mod/backup/data_bundle.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Exercises the one process-wide LanSyncServer over real loopback sockets and compares status,
// headers and body bytes with fixed answers. The base fixture starts the server on a scratch
// profile, and a derived one adds a manual clock and timers so that deadlines can be stepped
// through. Most requests go from pair(), which gets a token, through request() to sendRaw(). The
// start tests at the end use no fixture and install networks of their own. Because the server
// outlives every test, each one resets it before and after, and an installed network must live for
// as long as the server may use it.
class LanServerSocketTest : public ::testing::Test {
protected:
    // The network is installed before start(), which takes the listen address and ports from it. A
    // failed assertion here keeps the test body from running against a stopped server.
    void SetUp() override
    {
        LanSyncServer::instance().resetForTests();
        // Connections left from an earlier test go away only while the event loop runs. Tests that
        // count connections need to begin at zero.
        ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == 0; }));
        LanNetwork::install(&network);
        runSync(LanSyncServer::instance().start());
        ASSERT_TRUE(LanSyncServer::instance().isRunning()) << LanSyncServer::instance().error().value_or(QString()).toStdString();
        // The port is known only once the server listens, so it is read after start().
        port = LanSyncServer::instance().port();
    }
    // Resets the server while its network is still installed, then takes out the pointer before
    // the fixture's members are destroyed. The clock is removed here too, although only the
    // stepped fixture installs one.
    void TearDown() override
    {
        LanSyncServer::instance().resetForTests();
        LanNetwork::install(nullptr);
        Clock::install(nullptr);
    }

    // Sends the code the server shows at this moment, so it also works after the code has changed,
    // and returns the token from the JSON reply. The status is checked with EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    QByteArray pair()
    {
        const WireReply r = sendRaw(port, request("POST", "/pair", {}, "{\"code\":\"" + LanSyncServer::instance().pairingCode().toUtf8() + "\"}"));
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return QByteArray::fromStdString(Json::parse(r.body.toStdString())["token"].get<std::string>());
    }
    // The path is percent-encoded so that it survives as a single query value: "a+b" goes out as
    // "a%2Bb" and a space as "%20". A bare plus could be read back as a space.
    WireReply getFile(const QString& path, const QByteArray& token)
    {
        return sendRaw(port, request("GET", "/file?path=" + QUrl::toPercentEncoding(path), token));
    }

    LanProfile profile;
    LoopbackNetwork network;
    // Zero until SetUp fills it in. A test that restarts the server has to read it again.
    quint16 port = 0;
};

TEST_F(LanServerSocketTest, TokensDieWithTheServer)
{
    const QByteArray a = pair();
    // A second pairing must not displace the first: both tokens are used below while the server
    // runs.
    const QByteArray b = pair();
    EXPECT_NE(a, b);
    EXPECT_EQ(sendRaw(port, request("GET", "/meta", a)).status, 200);
    EXPECT_EQ(sendRaw(port, request("GET", "/meta", b)).status, 200);

    runSync(LanSyncServer::instance().stop());
    EXPECT_FALSE(LanSyncServer::instance().url());
    EXPECT_TRUE(LanSyncServer::instance().pairingCode().isEmpty());
    runSync(LanSyncServer::instance().start());
    // The restarted server may have been given another free port.
    port = LanSyncServer::instance().port();
    for (const QByteArray& t : {a, b}) {
        const WireReply r = sendRaw(port, request("GET", "/meta", t));
        EXPECT_EQ(r.status, 401);
        // The body is compared byte for byte, so the order of the keys and the absence of spaces
        // are part of what is checked.
        EXPECT_EQ(r.body, QByteArray(R"({"ok":false,"error":"未配对或配对已失效，请重新输入配对码"})"));
    }
}

TEST_F(LanServerSocketTest, StartingTwiceKeepsTheCode)
{
    // A second start() on a running server must change nothing, or a code already shown to the
    // user would stop working. The url is compared with the port from SetUp, which shows that the
    // server did not move either.
    const QString code = LanSyncServer::instance().pairingCode();
    runSync(LanSyncServer::instance().start());
    EXPECT_EQ(LanSyncServer::instance().pairingCode(), code);
    EXPECT_EQ(LanSyncServer::instance().url(), QStringLiteral("http://127.0.0.1:%1").arg(port));
}

TEST_F(LanServerSocketTest, FilesOnlyFromTheAttachmentFolder)
{
    const QByteArray token = pair();
    // 307207 bytes, an odd size that does not end on a round block boundary. The values repeat
    // every 251 bytes, and 1024 is not a multiple of 251 (it leaves 20), so a 1 KiB block that is
    // lost, doubled or misplaced changes the content.
    QByteArray bytes(300 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 31 % 251);
    }
    // The name holds a space, a plus and non-ASCII characters, so the request succeeds only if the
    // path is decoded exactly.
    const QString inside = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/1700000000_讲义 a+b.pdf"), bytes);
    const WireReply ok = getFile(inside, token);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("content-type"), QByteArray("application/octet-stream"));
    EXPECT_EQ(ok.header("content-length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(ok.body, bytes);

    const QString secret = LanProfile::writeFile(profile.documents() + QStringLiteral("/secret.txt"), "secret");
    // A folder beside the attachment folder whose name is the same plus "2". Comparing the path
    // with the folder as a plain string prefix would let it through.
    const QString sibling = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("2/x.txt"), "x");
    const QString outside = LanProfile::writeFile(profile.home.path() + QStringLiteral("/outside.txt"), "out");
    // The link lies inside the folder but its target does not, so the check has to follow links
    // before it compares.
    QFile::link(outside, profile.attachmentFolder() + QStringLiteral("/link.txt"));
    const QString refusal = QStringLiteral(R"({"ok":false,"error":"只能取应用自己目录里的文件"})");
    // A step up, an absolute path elsewhere, the sibling folder, the link and a relative path all
    // get the same refusal. The secret, sibling and link targets were created above, so their 403
    // cannot come from a missing file.
    for (const QString& path : {profile.attachmentFolder() + QStringLiteral("/../secret.txt"), secret, sibling,
                                profile.attachmentFolder() + QStringLiteral("/link.txt"), QStringLiteral("task_attachments/x")}) {
        const WireReply r = getFile(path, token);
        EXPECT_EQ(r.status, 403) << path.toStdString();
        EXPECT_EQ(r.body, refusal.toUtf8()) << path.toStdString();
    }
    // The place is allowed and only the file is absent, which is the case that gets 404 instead of
    // 403.
    const WireReply missing = getFile(profile.attachmentFolder() + QStringLiteral("/gone.pdf"), token);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, QByteArray(R"({"ok":false,"error":"对方没有这个文件"})"));
}

TEST_F(LanServerSocketTest, BundlesAndMeta)
{
    const QByteArray token = pair();
    // Asks the server anew on every call, so later checks see the state after the merge.
    const auto meta = [&] { return Json::parse(sendRaw(port, request("GET", "/meta", token)).body.toStdString()); };
    EXPECT_TRUE(meta()["lastSyncAt"].is_null());
    EXPECT_EQ(meta()["lastSyncDeviceId"], "");

    // Well-formed JSON with a task list, refused for its format mark alone. The checks that follow
    // make sure a refused bundle does not count as a sync.
    const WireReply wrong = sendRaw(port, request("POST", "/bundle", token, R"({"format":"velkaro-other","tasks":[]})"));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.body, QByteArray(R"({"ok":false,"error":"数据格式不对，不是 Miravet 的备份"})"));
    EXPECT_FALSE(LanSyncServer::instance().lastSyncAt());
    EXPECT_TRUE(meta()["lastSyncAt"].is_null());

    DataBundle bundle;
    // This id comes back in three places: the merge reply, the meta reply and, through them, what
    // a peer sees as the last device.
    bundle.deviceId = QStringLiteral("peer-device");
    bundle.tasks = {taskNamed(QStringLiteral("t1"))};
    const WireReply merged = sendRaw(port, request("POST", "/bundle", token, bundle.encodeCompact()));
    ASSERT_EQ(merged.status, 200) << merged.body.toStdString();
    const Json answer = Json::parse(merged.body.toStdString());
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["device"], "peer-device");
    EXPECT_TRUE(answer.contains("summary"));
    EXPECT_TRUE(answer.contains("conflicts"));
    EXPECT_TRUE(LanSyncServer::instance().lastSyncAt());
    EXPECT_EQ(LanSyncServer::instance().lastSummary(), QString::fromStdString(answer["summary"].get<std::string>()));
    EXPECT_FALSE(meta()["lastSyncAt"].is_null());
    EXPECT_EQ(meta()["lastSyncDeviceId"], "peer-device");
    // The merge has to reach the live task list, not just the reply. ASSERT guards the element
    // access on the next line.
    ASSERT_EQ(profile.list.items().size(), 1u);
    EXPECT_EQ(profile.list.items()[0].uid, QStringLiteral("t1"));

    const WireReply served = sendRaw(port, request("GET", "/bundle", token));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.header("content-type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_FALSE(served.body.contains('\n')) << "compact";
    const std::optional<DataBundle> back = DataBundle::decode(served.body);
    ASSERT_TRUE(back);
    // The bundle served is built from the merged profile, so it contains the task the peer has
    // just sent.
    EXPECT_EQ(back->tasks.size(), 1);
    EXPECT_TRUE(LanSyncServer::instance().lastServedAt());
}

TEST_F(LanServerSocketTest, ForeignHostNameIsRefused)
{
    // The token is valid, so the Host header alone decides the outcome. The port written there,
    // 8686, need not be the one listened on: with "localhost" the same port is accepted.
    const QByteArray token = pair();
    const WireReply r = sendRaw(port, request("GET", "/bundle", token, {}, "evil.example:8686"));
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, QByteArray("仅限局域网访问"));
    EXPECT_EQ(sendRaw(port, request("GET", "/meta", token, {}, "localhost:8686")).status, 200);
}

TEST_F(LanServerSocketTest, LargeOrUnauthorisedBodiesAreRefusedUnread)
{
    const QByteArray token = pair();
    // Only the head goes out: the answer comes without the body ever being sent.
    const WireReply big = sendRaw(port, "POST /bundle HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lan-Token: " + token +
                                            "\r\nContent-Length: " + QByteArray::number(LanSyncServer::kMaxBodyBytes + 1) + "\r\n\r\n");
    // The announced length is one byte over the limit, the smallest value that must be refused.
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(big.body, QByteArray(R"({"ok":false,"error":"数据太大"})"));
    // The connection cannot be reused: body bytes arriving later would be taken for the start of
    // another request.
    EXPECT_TRUE(big.closed);
    // Announces 1 MiB without a token. The 401 has to come from the head, since waiting for the
    // body would wait for bytes that are never sent.
    const WireReply stranger = sendRaw(port, "POST /bundle HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n");
    EXPECT_EQ(stranger.status, 401);
    EXPECT_TRUE(stranger.closed);
    // Not a request line of method, target and version, so it fails in parsing, before any token
    // or path matters.
    const WireReply garbage = sendRaw(port, "HELLO\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
}

// The server's timers on a stepped clock: minutes pass in moments while the sockets are real.
class LanServerSteppedTest : public LanServerSocketTest {
protected:
    // Clock and timers go in before the base SetUp starts the server, so that the timers it
    // creates run on stepped time.
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        LanServerSocketTest::SetUp();
    }
    void TearDown() override
    {
        // The connections' timers belong to this test's timer source.
        LanServerSocketTest::TearDown();
        // The clock is already out by now, removed by the base TearDown.
        TimerSource::install(nullptr);
    }
    // Lets the sockets exchange what they have without moving the clock.
    static void settle() { spinUntil([] { return false; }, 30ms); }
    // Starts a connection and returns at once, so callers wait for it on the event loop. The
    // vector owns the socket, and the returned pointer stays valid as the vector grows because
    // only the unique_ptr moves. The index in the vector is the order of opening.
    static QTcpSocket* open(std::vector<std::unique_ptr<QTcpSocket>>& sockets, quint16 port)
    {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return sockets.back().get();
    }

    // Must be declared before the timers, which are built on it: members are initialised in order
    // of declaration.
    ManualClock clock;
    ManualTimerSource timers{clock};
};

// At the limit a newcomer takes the place of the oldest connection that has not delivered its
// request; a paired device's request in the middle of its body keeps its place.
TEST_F(LanServerSteppedTest, AtTheLimitANewcomerTakesTheOldestUndeliveredPlace)
{
    const QByteArray token = pair();
    DataBundle bundle;
    bundle.deviceId = QStringLiteral("peer-device");
    const QByteArray body = bundle.encodeCompact();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Opened first and waited for, so the upload is the oldest connection and would be the first
    // to go if age alone counted.
    QTcpSocket* upload = open(sockets, port);
    ASSERT_TRUE(spinUntil([&] { return upload->state() == QAbstractSocket::ConnectedState; }));
    // A complete head with a valid token but only the first ten bytes of the body, which leaves
    // the request under way.
    upload->write("POST /bundle HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lan-Token: " + token + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body.left(10));
    settle();
    // Starts at 1 because the upload holds one place. The sockets at index 1 and up never send
    // anything.
    for (int i = 1; i < LanSyncServer::kMaxConnections; ++i) {
        open(sockets, port);
    }
    ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == LanSyncServer::kMaxConnections; }));

    // Round 1 drops sockets[1] and keeps sockets[2], round 2 drops sockets[2] and keeps
    // sockets[3], and so on. The newcomer is answered and leaves, which frees its place again.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // With a place still free the newcomer would push nobody out, so the server has to be full
        // before each round.
        ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == LanSyncServer::kMaxConnections; }));
        EXPECT_EQ(sendRaw(port, request("GET", "/")).status, 200);
        EXPECT_TRUE(spinUntil([&] { return sockets[i]->state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(sockets[i + 1]->state(), QAbstractSocket::ConnectedState);
        // The place taken again by a quiet caller, the newest.
        open(sockets, port);
    }
    EXPECT_EQ(upload->state(), QAbstractSocket::ConnectedState);
    // The rest of the body completes the upload, which shows that the server kept its request and
    // not just an open socket.
    upload->write(body.mid(10));
    QByteArray answer;
    EXPECT_TRUE(spinUntil([&] {
        // The answer may arrive in pieces, so it is gathered across turns of the event loop.
        answer += upload->readAll();
        return answer.startsWith("HTTP/1.1 200");
    })) << answer.toStdString();
}

// A connection has 20 s to deliver its request head and 30 s for the whole request, however it
// trickles its bytes.
TEST_F(LanServerSteppedTest, ARequestMustArriveInTimeWhateverItTrickles)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QTcpSocket* silent = open(sockets, port);
    QTcpSocket* headTrickle = open(sockets, port);
    QTcpSocket* bodyTrickle = open(sockets, port);
    QTcpSocket* late = open(sockets, port);
    // All four must be accepted before the clock moves, so that their deadlines count from 0 s.
    ASSERT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == 4; }));
    // 60 bytes long, so one byte a second delivers at most 20 of them by the head deadline. The
    // body trickle sends at most 30 of the 40 announced bytes, so neither request ever completes.
    const QByteArray head = "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 40\r\n\r\n";
    bodyTrickle->write(head);
    QByteArray lateAnswer;
    const auto closed = [](QTcpSocket* s) { return s->state() == QAbstractSocket::UnconnectedState; };
    for (int second = 1; second <= 30; ++second) {
        SCOPED_TRACE(second);
        for (QTcpSocket* s : {headTrickle, bodyTrickle}) {
            if (s->state() == QAbstractSocket::ConnectedState) {
                s->write(s == headTrickle ? head.mid(second - 1, 1) : QByteArray(" "));
            }
        }
        if (second == 19) {
            // The clock stands at 18 s here, because this round has not advanced it yet. A whole
            // request sent this late is still answered.
            late->write(request("GET", "/favicon.ico"));
            EXPECT_TRUE(spinUntil([&] {
                lateAnswer += late->readAll();
                return lateAnswer.startsWith("HTTP/1.1 204");
            }));
        }
        // The bytes must reach the server before the clock moves, and a close must reach the
        // client after it, or the checks below would look too early.
        settle();
        timers.advance(1s);
        settle();
        // The clock now stands at this second. Up to 19 s all three are open, from 20 s the two
        // without a full head are gone, and the body trickle lasts until 30 s.
        if (second < 20) {
            EXPECT_FALSE(closed(silent) || closed(headTrickle) || closed(bodyTrickle));
        } else if (second < 30) {
            EXPECT_TRUE(spinUntil([&] { return closed(silent) && closed(headTrickle); }));
            EXPECT_FALSE(closed(bodyTrickle));
        }
    }
    EXPECT_TRUE(spinUntil([&] { return closed(bodyTrickle); }));
    // The count also covers the late caller, whose closing is not watched in the loop.
    EXPECT_TRUE(spinUntil([] { return LanSyncServer::instance().openConnections() == 0; }));
}

// While it answers, a connection is closed after 30 s without traffic: a caller that stops
// reading a file it asked for loses its place then, and not while the file still flows.
TEST_F(LanServerSteppedTest, AnAnswerNobodyReadsIsDroppedAfterThirtyQuietSeconds)
{
    const QByteArray token = pair();
    // 24 MiB is meant to be far more than the socket buffers on both sides take, so the answer
    // cannot be handed over whole.
    const QString path = LanProfile::writeFile(profile.attachmentFolder() + QStringLiteral("/1_big.bin"),
                                               QByteArray(24 * 1024 * 1024, 'x'));
    QTcpSocket reader;
    // Qt stops taking data from the system once 4096 bytes wait unread, and nothing here reads
    // them, so the sender is soon held up.
    reader.setReadBufferSize(4096);
    reader.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(spinUntil([&] { return reader.state() == QAbstractSocket::ConnectedState; }));
    reader.write(request("GET", "/file?path=" + QUrl::toPercentEncoding(path), token));
    // The socket buffers fill and the answer stalls; the last traffic is at 0 s or later.
    spinUntil([] { return false; }, 200ms);
    int second = 0;
    for (; second < 29; ++second) {
        timers.advance(1s);
        settle();
    }
    EXPECT_EQ(LanSyncServer::instance().openConnections(), 1);
    EXPECT_EQ(reader.state(), QAbstractSocket::ConnectedState);
    // Bytes may still move while the clock is stepped, and that restarts the quiet period, so the
    // drop may come later than 30 s. The bound of 90 keeps the loop from running for ever, and the
    // last check tells a drop from running into it.
    while (LanSyncServer::instance().openConnections() > 0 && second < 90) {
        timers.advance(1s);
        settle();
        ++second;
    }
    EXPECT_EQ(LanSyncServer::instance().openConnections(), 0);
    EXPECT_LT(second, 90);
}

TEST(LanServerStart, AllPortsTaken)
{
    LanSyncServer::instance().resetForTests();
    std::vector<std::unique_ptr<QTcpServer>> holders;
    QList<quint16> ports;
    // Port 0 lets the system pick free ports. The holders stay open to the end of the test, so the
    // server can bind none of them.
    for (int i = 0; i < 4; ++i) {
        holders.push_back(std::make_unique<QTcpServer>());
        ASSERT_TRUE(holders.back()->listen(QHostAddress(QHostAddress::LocalHost), 0));
        ports << holders.back()->serverPort();
    }
    LoopbackNetwork network(ports);
    LanNetwork::install(&network);
    runSync(LanSyncServer::instance().start());
    EXPECT_FALSE(LanSyncServer::instance().isRunning());
    // The message names all the ports in the order in which the network offers them.
    EXPECT_EQ(LanSyncServer::instance().error(), QStringLiteral("端口被占用（%1、%2、%3、%4）").arg(ports[0]).arg(ports[1]).arg(ports[2]).arg(ports[3]));
    EXPECT_FALSE(LanSyncServer::instance().url());
    LanNetwork::install(nullptr);
    LanSyncServer::instance().resetForTests();
}

// The real lookup over a machine without a private address (it never yields loopback).
class PublicOnlyNetwork final : public LanNetwork {
public:
    // Overrides only the list of interfaces, so the inherited lookup makes the choice. It finds
    // two loopback addresses, an IPv4 address outside the private ranges and a link-local IPv6
    // address, none of which it may pick.
    QList<Interface> interfaces() const override
    {
        Interface lo;
        lo.loopback = true;
        lo.addresses = {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("::1"))};
        Interface eth;
        eth.addresses = {QHostAddress(QStringLiteral("203.0.113.5")), QHostAddress(QStringLiteral("fe80::1"))};
        return {lo, eth};
    }
};

// A machine whose private addresses are the ones given, the server listening on `listen`
// (every interface by default) on a free port.
class LanListedNetwork final : public LanNetwork {
public:
    LanListedNetwork(QStringList addresses, QHostAddress listen = QHostAddress(QHostAddress::Any))
        : m_addresses(std::move(addresses)), m_listen(std::move(listen))
    {
    }
    QList<Interface> interfaces() const override
    {
        Interface lo;
        lo.loopback = true;
        lo.addresses = {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("::1"))};
        Interface eth;
        // The link-local address comes first, so the lookup has to pass over it to reach the given
        // ones.
        eth.addresses.append(QHostAddress(QStringLiteral("fe80::1")));
        for (const QString& a : m_addresses) {
            eth.addresses.append(QHostAddress(a));
        }
        return {lo, eth};
    }
    // In Qt, Any accepts both IPv4 and IPv6 while LocalHost is IPv4 only. The tests use this to
    // decide which address family may be shown.
    QHostAddress listenAddress() const override { return m_listen; }
    QList<quint16> ports() const override { return {0}; }

private:
    QStringList m_addresses;
    QHostAddress m_listen;
};

// Finds out by binding the IPv6 loopback address on a free port. The probe stops listening when it
// goes out of scope.
bool lanMachineHasIpv6()
{
    QTcpServer probe;
    return probe.listen(QHostAddress(QHostAddress::LocalHostIPv6), 0);
}

// The only private address is unique-local IPv6: the server shows it and answers on it, and on
// IPv4 as before.
TEST(LanServerStart, UniqueLocalAddressAloneIsShownAndAnswers)
{
    if (!lanMachineHasIpv6()) {
        GTEST_SKIP() << "this machine has no IPv6";
    }
    LanSyncServer::instance().resetForTests();
    // The public address is listed first and must be passed over for the unique-local one.
    LanListedNetwork network({QStringLiteral("203.0.113.5"), QStringLiteral("fd00::2")});
    LanNetwork::install(&network);
    runSync(LanSyncServer::instance().start());
    ASSERT_TRUE(LanSyncServer::instance().isRunning()) << LanSyncServer::instance().error().value_or(QString()).toStdString();
    const quint16 port = LanSyncServer::instance().port();
    // An IPv6 address needs brackets in a URL, or its colons would run into the port.
    EXPECT_EQ(LanSyncServer::instance().url(), QStringLiteral("http://[fd00::2]:%1").arg(port));
    // fd00::2 itself may not exist here: the loopback address of the same family stands in.
    const QByteArray host = "[::1]:" + QByteArray::number(port);
    EXPECT_EQ(sendRaw(port, request("GET", "/", {}, {}, host), stateWaitMs(), QHostAddress(QHostAddress::LocalHostIPv6)).status, 200);
    EXPECT_EQ(sendRaw(port, request("GET", "/")).status, 200) << "IPv4 still answers";
    LanNetwork::install(nullptr);
    LanSyncServer::instance().resetForTests();
}

// Where the server listens on IPv4 only, an IPv6 address is never shown: an IPv4 one is, and
// with none the server stays stopped and says why.
TEST(LanServerStart, OnlyAddressesListenedOnAreShown)
{
    LanSyncServer::instance().resetForTests();
    {
        LanListedNetwork network({QStringLiteral("fd00::2"), QStringLiteral("172.16.0.2")}, QHostAddress(QHostAddress::LocalHost));
        LanNetwork::install(&network);
        runSync(LanSyncServer::instance().start());
        ASSERT_TRUE(LanSyncServer::instance().isRunning());
        EXPECT_EQ(LanSyncServer::instance().url(), QStringLiteral("http://172.16.0.2:%1").arg(LanSyncServer::instance().port()));
        LanSyncServer::instance().resetForTests();
    }
    {
        LanListedNetwork network({QStringLiteral("fd00::2")}, QHostAddress(QHostAddress::LocalHost));
        LanNetwork::install(&network);
        runSync(LanSyncServer::instance().start());
        EXPECT_FALSE(LanSyncServer::instance().isRunning());
        EXPECT_FALSE(LanSyncServer::instance().url());
        EXPECT_EQ(LanSyncServer::instance().error(), QStringLiteral("没有找到局域网地址，请先连接 Wi-Fi"));
        EXPECT_TRUE(LanSyncServer::instance().pairingCode().isEmpty());
    }
    LanNetwork::install(nullptr);
    LanSyncServer::instance().resetForTests();
}

TEST(LanServerStart, NoPrivateAddressFound)
{
    LanSyncServer::instance().resetForTests();
    PublicOnlyNetwork network;
    LanNetwork::install(&network);
    runSync(LanSyncServer::instance().start());
    EXPECT_FALSE(LanSyncServer::instance().isRunning());
    EXPECT_EQ(LanSyncServer::instance().error(), QStringLiteral("没有找到局域网地址，请先连接 Wi-Fi"));
    // The lookup falls back to loopback for display, and that fallback does not let the server
    // start.
    EXPECT_EQ(LanSyncServer::instance().lanAddress(), QStringLiteral("127.0.0.1"));
    LanNetwork::install(nullptr);
    LanSyncServer::instance().resetForTests();
}

}  // namespace
