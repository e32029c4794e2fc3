// The LAN sync rules that are plain functions: which addresses count as the local network, which
// address the server shows, how a typed address is written, how a refusal or a network failure
// is explained, which Host headers are let in, and how a request is read off the wire.
#include "http/platform_exceptions.h"
#include "mod/sync/lan_http_request.h"
#include "mod/sync/lan_sync_client.h"
#include "mod/sync/lan_sync_server.h"

#include <gtest/gtest.h>

#include "common/qt_print.h"

#include <stdexcept>

namespace {

TEST(LanRules, PrivateAddresses)
{
    const struct {
        const char* address;
        bool isPrivate;
    } cases[] = {
        {"10.0.0.1", true},        {"10.255.255.255", true}, {"192.168.1.5", true},   {"192.169.1.5", false},
        {"172.16.0.1", true},      {"172.31.0.5", true},     {"172.32.0.5", false},   {"172.15.255.255", false},
        {"127.0.0.1", true},       {"127.8.9.10", true},     {"169.254.1.1", true},   {"203.0.113.5", false},
        {"8.8.8.8", false},        {"::1", true},            {"fe80::1", true},       {"fd00::1", true},
        {"fc00::1", true},         {"fe00::1", false},       {"2001:db8::1", false},  {"::ffff:192.168.1.5", true},
        {"::ffff:203.0.113.5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanSyncServer::_isPrivate(QHostAddress(QString::fromLatin1(c.address))), c.isPrivate) << c.address;
    }
    // An unknown caller is refused like a public one.
    EXPECT_FALSE(LanSyncServer::_isPrivate(QHostAddress()));
}

// Builds one listed interface from numeric addresses; QHostAddress looks up no names, so other
// text would give a null address. The order of the addresses is kept because the expected results
// depend on it, and the loopback flag is taken from the caller, not worked out from the addresses.
LanNetwork::Interface iface(std::initializer_list<const char*> addresses, bool loopback = false)
{
    LanNetwork::Interface i;
    i.loopback = loopback;
    for (const char* a : addresses) {
        i.addresses.append(QHostAddress(QString::fromLatin1(a)));
    }
    return i;
}

TEST(LanRules, FindLanIp)
{
    const struct {
        const char* name;
        QList<LanNetwork::Interface> interfaces;
        const char* expected;
    } cases[] = {
        {"nothing listed", {}, "127.0.0.1"},
        {"loopback and link-local only", {iface({"127.0.0.1", "::1"}, true), iface({"169.254.3.4", "fe80::1"})}, "127.0.0.1"},
        {"public only", {iface({"203.0.113.5", "2001:db8::1"})}, "127.0.0.1"},
        {"172 before 10 in the listing: 10 wins", {iface({"172.20.1.2"}), iface({"10.0.0.7"})}, "10.0.0.7"},
        {"10 before 192.168: 192.168 wins", {iface({"10.0.0.7"}), iface({"192.168.1.4"})}, "192.168.1.4"},
        {"within a group the listing order stays", {iface({"10.0.0.9", "10.0.0.7"})}, "10.0.0.9"},
        {"unique-local before 172 when listed first", {iface({"fd00::5"}), iface({"172.16.0.2"})}, "fd00::5"},
        {"a loopback interface is skipped", {iface({"10.1.1.1"}, true), iface({"172.16.0.2"})}, "172.16.0.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanSyncServer::_findLanIp(c.interfaces), QString::fromLatin1(c.expected)) << c.name;
    }

    // Only the families listened on.
    const QList<LanNetwork::Interface> mixed{iface({"fd00::5", "172.16.0.2"})};
    EXPECT_EQ(LanSyncServer::_findLanIp(mixed, {true, false}), QStringLiteral("172.16.0.2"));
    EXPECT_EQ(LanSyncServer::_findLanIp(mixed, {false, true}), QStringLiteral("fd00::5"));
    // An address of a family that is not served is no candidate, so the result is the fallback and
    // not an address nobody answers on.
    EXPECT_EQ(LanSyncServer::_findLanIp({iface({"fd00::5"})}, {true, false}), QStringLiteral("127.0.0.1"));
    // A wrapped IPv4 address counts as IPv4 and is shown in its plain dotted form.
    EXPECT_EQ(LanSyncServer::_findLanIp({iface({"::ffff:10.0.0.7"})}, {true, false}), QStringLiteral("10.0.0.7"));

    // What one socket answers on.
    const struct {
        // Both addresses are needed. A socket bound to AnyIPv6 serves both families when Any was
        // asked for, but IPv6 alone when AnyIPv6 was asked for.
        QHostAddress requested;
        QHostAddress bound;
        bool ipv4;
        bool ipv6;
    } listened[] = {
        {QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::Any), true, true},
        {QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::AnyIPv6), true, true},
        {QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::AnyIPv4), true, false},
        {QHostAddress(QHostAddress::AnyIPv4), QHostAddress(QHostAddress::AnyIPv4), true, false},
        {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost), true, false},
        {QHostAddress(QHostAddress::AnyIPv6), QHostAddress(QHostAddress::AnyIPv6), false, true},
    };
    for (const auto& c : listened) {
        const LanNetwork::Families f = LanSyncServer::_listenedFamilies(c.requested, c.bound);
        EXPECT_EQ(f.ipv4, c.ipv4) << c.requested.toString().toStdString() << " " << c.bound.toString().toStdString();
        EXPECT_EQ(f.ipv6, c.ipv6) << c.requested.toString().toStdString() << " " << c.bound.toString().toStdString();
    }
}

// The result is rebuilt as http, host and port. An https scheme, user name, path, query and
// fragment are dropped, blanks inside the address are removed, and a missing port becomes 8686.
// Input without a host gives an empty string; QString compares null and empty as equal, so the
// rows do not tell those two apart.
TEST(LanRules, NormalizeAddress)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("  192.168.1.5  "), QStringLiteral("http://192.168.1.5:8686")},
        {QStringLiteral("https://192.168.1.5:8687/x?y=1"), QStringLiteral("http://192.168.1.5:8687")},
        {QStringLiteral("192.168. 1.5:8686"), QStringLiteral("http://192.168.1.5:8686")},
        {QStringLiteral("http://10.0.0.2:8688#frag"), QStringLiteral("http://10.0.0.2:8688")},
        {QStringLiteral("http://user:pw@10.0.0.2"), QStringLiteral("http://10.0.0.2:8686")},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("http://"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanSyncClient::normalizeAddress(c.in), c.out) << c.in.toStdString();
    }
}

// 401 and 403 have fixed wording of their own, so the "x" in the 401 reply is not shown. Otherwise
// the "error" value of a JSON object is used, with the number 12 turned into text. A null value,
// an array, plain text or an empty reply falls back to the status number.
TEST(LanRules, ExplainRefusals)
{
    const struct {
        int status;
        QString reply;
        QString expected;
    } cases[] = {
        {401, QStringLiteral("{\"ok\":false,\"error\":\"x\"}"), QStringLiteral("配对已失效，请重新输入配对码")},
        {403, QStringLiteral("仅限局域网访问"), QStringLiteral("对方只允许局域网访问（或者配对码过期了）")},
        {400, QStringLiteral("{\"ok\":false,\"error\":\"数据格式不对，不是 Miravet 的备份\"}"),
         QStringLiteral("数据格式不对，不是 Miravet 的备份")},
        {429, QStringLiteral("{\"ok\":false,\"error\":\"尝试次数太多，请稍后再试\"}"), QStringLiteral("尝试次数太多，请稍后再试")},
        {500, QStringLiteral("{\"error\":12}"), QStringLiteral("12")},
        {500, QStringLiteral("{\"error\":null}"), QStringLiteral("对方返回 HTTP 500")},
        {404, QStringLiteral("not found"), QStringLiteral("对方返回 HTTP 404")},
        {404, QString(), QStringLiteral("对方返回 HTTP 404")},
        {502, QStringLiteral("[\"error\"]"), QStringLiteral("对方返回 HTTP 502")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanSyncClient::_explain(c.status, c.reply), c.expected) << c.status << " " << c.reply.toStdString();
    }
}

TEST(LanRules, ExplainNetworkFailuresByKind)
{
    const struct {
        // Holding the failure as an exception_ptr keeps its concrete type, which lets one table
        // mix socket, timeout, HTTP and unrelated exceptions. Socket failures share a type and are
        // told apart by their message, so "Connection refused" and "errno = 61" must lead to the
        // same sentence. The "boom" text of an unexpected exception does not reach the user.
        std::exception_ptr failure;
        QString expected;
    } cases[] = {
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection refused (x), host: 10.0.0.2, port: 8686"))),
         QStringLiteral("连不上：对方没开局域网同步，或者端口不对")},
        {std::make_exception_ptr(SocketException(QStringLiteral("OS Error: errno = 61"))),
         QStringLiteral("连不上：对方没开局域网同步，或者端口不对")},
        {std::make_exception_ptr(SocketException(QStringLiteral("HTTP connection timed out after 6000 ms"))),
         QStringLiteral("超时：两台设备不在同一个 Wi-Fi 下？")},
        {std::make_exception_ptr(TimeoutException(QStringLiteral("等待对方回应超时"))),
         QStringLiteral("超时：两台设备不在同一个 Wi-Fi 下？")},
        {std::make_exception_ptr(SocketException(QStringLiteral("Failed host lookup: 'pc.local'"))),
         QStringLiteral("找不到这个地址，检查一下 IP")},
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection reset by peer"))),
         QStringLiteral("网络出错：连接被对方中途切断了，请稍后再试")},
        {std::make_exception_ptr(HttpException(QStringLiteral("Connection closed before full header was received, uri = http://10.0.0.2:8686/bundle"))),
         QStringLiteral("网络出错：连接在对方回应前断开了，请稍后再试")},
        {std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("网络出错：出了意外的问题，详情已记在诊断日志里")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanSyncClient::_explainNetwork(c.failure), c.expected);
    }
}

TEST(LanRules, HostHeaders)
{
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"192.168.1.5:8686", true}, {"192.168.1.5", true},      {"127.0.0.1:8687", true},  {"localhost:8686", true},
        {"LOCALHOST", true},        {"[::1]:8686", true},       {"[fe80::1]", true},       {"evil.example:8686", false},
        {"evil.example", false},    {"1.2.3.4.evil.example", false}, {"192.168.1.256", false}, {"[evil]:80", false},
        {"192.168.1.5:86x", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanSyncServer::_hostAllowed(QByteArray(c.host)), c.allowed) << c.host;
    }
}

TEST(LanHttpParser, ReadsHeadThenBodyOnRequest)
{
    LanHttpParser p;
    // Split anywhere: the head is found across pieces.
    EXPECT_EQ(p.feed(QByteArray("POST /bundle?x=1 HTTP/1.1\r\nHost: a\r\nX-Lan-Token: t\r\n")), LanHttpParser::State::ReadingHead);
    // The blank line that ends the head is cut in the middle here: this piece ends in \r and its
    // \n opens the next one, so the parser has to match the end across calls to feed().
    EXPECT_EQ(p.feed(QByteArray("Content-Length: 5\r\n\r")), LanHttpParser::State::ReadingHead);
    // Two body bytes arrive with the end of the head, yet the state stops at HeadReady. The caller
    // can judge the request by its head before it asks for the body.
    EXPECT_EQ(p.feed(QByteArray("\nab")), LanHttpParser::State::HeadReady);
    EXPECT_EQ(p.request().path, QByteArray("/bundle"));
    EXPECT_EQ(p.request().query, QByteArray("x=1"));
    // Sent as X-Lan-Token and found by its lower-case name.
    EXPECT_EQ(p.request().header("x-lan-token"), QByteArray("t"));
    EXPECT_EQ(p.request().contentLength, 5);
    // The "ab" that came early is kept and counts: 2 of 5 bytes are there, so more must be fed.
    EXPECT_EQ(p.readBody(), LanHttpParser::State::ReadingBody);
    // Three more bytes complete the 5 announced; "EXTRA" lies past Content-Length and stays out of
    // the body.
    EXPECT_EQ(p.feed(QByteArray("cdeEXTRA")), LanHttpParser::State::Complete);
    EXPECT_EQ(p.request().body, QByteArray("abcde"));
}

// The status tells the kinds of refusal apart: 400 for a malformed head, 431 for one that is too
// long, 501 for a transfer encoding and 505 for another HTTP version. The long head is otherwise
// well formed and complete, so its size alone causes the refusal.
TEST(LanHttpParser, RefusesWhatItDoesNotRead)
{
    const struct {
        const char* name;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"chunked body", "POST /bundle HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"blank before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"bare LF", "GET / HTTP/1.1\nHost: x\r\n\r\n", 400},
        {"control character", QByteArray("GET / HTTP/1.1\r\nA: b\x01\r\n\r\n"), 400},
        {"head too long", "GET / HTTP/1.1\r\nA: " + QByteArray(20000, 'x') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        // A new parser for each row keeps one failure from carrying over into the next.
        LanHttpParser p;
        EXPECT_EQ(p.feed(c.bytes), LanHttpParser::State::Failed) << c.name;
        EXPECT_EQ(p.errorStatus(), c.status) << c.name;
    }
}

TEST(LanHttpParser, QueryParametersAreFormDecoded)
{
    LanHttpParser p;
    // The order of decoding matters: + must become a blank before %2B becomes a plus, or "a+b%2B"
    // would end in a blank instead of "+". The three bytes E6 96 87 form one UTF-8 character.
    p.feed(QByteArray("GET /file?path=%2Fhome%2Fa+b%2B%E6%96%87.txt&x=1 HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(p.state(), LanHttpParser::State::HeadReady);
    EXPECT_EQ(p.request().queryParameter(QStringLiteral("path")), QString::fromUtf8("/home/a b+文.txt"));
    // An absent parameter is nullopt, which callers can tell from one that is present but empty.
    EXPECT_EQ(p.request().queryParameter(QStringLiteral("missing")), std::nullopt);
}

}  // namespace
