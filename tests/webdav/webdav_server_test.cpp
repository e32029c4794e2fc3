#include "common/qt_print.h"
#include "dav_account.h"
#include "dav_server.h"
#include "holding_proxy.h"
#include "http/platform_exceptions.h"
#include "http/kvuServices/exceptions.h"
#include "mod/sync/webdav_client.h"
#include "run_sync.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>

// Test names and failure messages show the server by name.
void PrintTo(DavServer::Kind kind, std::ostream* os)
{
    *os << DavServer::nameOf(kind).toStdString();
}

namespace {

using Kind = DavServer::Kind;

// One server of each kind per test process, started on first use.
class WebDavServerTest : public ::testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() { s_servers.clear(); }

    void SetUp() override
    {
        if (const std::optional<QString> why = DavServer::unavailable(GetParam())) {
            GTEST_SKIP() << why->toStdString();
        }
        QString error;
        qint64 startMs = -1;
        m_server = s_servers.get(GetParam(), &error, &startMs);
        ASSERT_NE(m_server, nullptr) << error.toStdString();
        if (startMs >= 0)
            RecordProperty("server_start_ms", int(startMs));
        m_server->clearData();
    }

    WebDavClient client(const QString& password = kDavPassword) const
    {
        return WebDavClient(m_server->baseUrl(), kDavUser, password);
    }
    QString onDisk(const QString& relative) const { return m_server->dataPath() + QLatin1Char('/') + relative; }
    std::string log() const { return m_server->errorLog().toStdString(); }

    template <class T>
    WebDavException expectWebDavFailure(QCoro::Task<T> task)
    {
        try {
            runSync(std::move(task));
        } catch (const WebDavException& e) {
            return e;
        }
        ADD_FAILURE() << "no WebDavException\n" << log();
        return WebDavException(-1, QString());
    }

    DavServer* m_server = nullptr;

private:
    static inline DavServerPool s_servers;
};

TEST_P(WebDavServerTest, FoldersAreMadeOnceAndThenPass)
{
    WebDavClient c = client();
    runSync(c.ensureDirectory(QStringLiteral("Miravet/devices")));
    runSync(c.ensureDirectory(QStringLiteral("Miravet/devices")));
    EXPECT_TRUE(QFileInfo(onDisk(QStringLiteral("Miravet/devices"))).isDir()) << log();

    const QList<WebDavEntry> listing = runSync(c.propfind(QStringLiteral("Miravet"), 1));
    ASSERT_EQ(listing.size(), 2) << log();
    EXPECT_EQ(listing[0].path(), QStringLiteral("Miravet/"));
    EXPECT_TRUE(listing[0].isDir());
    EXPECT_EQ(listing[1].path(), QStringLiteral("Miravet/devices/"));
    EXPECT_TRUE(listing[1].isDir());
}

TEST_P(WebDavServerTest, PutStatGetDeleteOfAFileWithSpacesAndChinese)
{
    WebDavClient c = client();
    const QString path = QStringLiteral("Miravet/a b报.json");
    const QByteArray bytes = QStringLiteral(R"({"任务":[1,2,3]})").toUtf8();
    runSync(c.ensureDirectory(QStringLiteral("Miravet")));
    runSync(c.put(path, bytes));

    QFile stored(onDisk(path));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << log();
    EXPECT_EQ(stored.readAll(), bytes);

    const std::optional<WebDavEntry> entry = runSync(c.stat(path));
    ASSERT_TRUE(entry) << log();
    EXPECT_EQ(entry->path(), QStringLiteral("Miravet/a%20b%E6%8A%A5.json"));
    EXPECT_FALSE(entry->isDir());
    EXPECT_EQ(entry->size(), bytes.size());
    EXPECT_TRUE(entry->lastModified());
    EXPECT_FALSE(entry->fingerprint().isEmpty());

    EXPECT_EQ(runSync(c.get(path)), bytes);

    // A new version has a new fingerprint.
    runSync(c.put(path, bytes + "\n"));
    const std::optional<WebDavEntry> second = runSync(c.stat(path));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), bytes.size() + 1);

    runSync(c.remove(path));
    EXPECT_FALSE(QFile::exists(onDisk(path)));
    runSync(c.remove(path));
}

TEST_P(WebDavServerTest, MissingFilesAndRefusals)
{
    WebDavClient c = client();
    EXPECT_EQ(runSync(c.stat(QStringLiteral("Miravet/meta.json"))), std::nullopt);
    EXPECT_EQ(runSync(c.get(QStringLiteral("Miravet/meta.json"))), std::nullopt);

    WebDavClient wrong = client(QStringLiteral("not-the-password"));
    WebDavException e = expectWebDavFailure(wrong.propfind(QString(), 1));
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.message(), QStringLiteral("账号或应用密码不对（注意：多数网盘要用**应用密码**，不是登录密码）"));
    e = expectWebDavFailure(wrong.ensureDirectory(QStringLiteral("Miravet")));
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.message(), QStringLiteral("账号或应用密码不对，或者没有写权限"));

    // A file into a folder that does not exist: the server's own status (409 by RFC 4918,
    // 404 from some servers) with the explanation and the server's body.
    e = expectWebDavFailure(c.put(QStringLiteral("missing/x.json"), "{}"));
    EXPECT_TRUE(e.statusCode() == 409 || e.statusCode() == 404) << e.statusCode();
    EXPECT_TRUE(e.message().startsWith(WebDavClient::explain(e.statusCode()) + QLatin1Char(' ')))
        << e.message().toStdString();
    EXPECT_FALSE(QFile::exists(onDisk(QStringLiteral("missing/x.json"))));
}

// A listing carries the server's time, and an upload the tag the server names for what it
// stored, where it names one (lighttpd and rclone do, Apache does not; a server without tags
// never does): the sync knows its own bundle by it.
TEST_P(WebDavServerTest, AListingTellsTheServersTimeAndAnUploadItsTag)
{
    for (const bool stripTags : {false, true}) {
        SCOPED_TRACE(stripTags ? "without tags" : "with tags");
        HoldingProxy relay(m_server->port(), stripTags);
        WebDavClient c(relay.baseUrl(), kDavUser, kDavPassword);
        runSync(c.ensureDirectory(QStringLiteral("Miravet")));
        const std::optional<QString> tag = runSync(c.put(QStringLiteral("Miravet/bundle.json"), "{}"));
        const WebDavListing listing = runSync(c.list(QStringLiteral("Miravet"), 1));
        const std::optional<WebDavEntry> entry = listing.find(QStringLiteral("/Miravet/bundle.json/"));
        ASSERT_TRUE(entry) << log();
        ASSERT_TRUE(listing.servedAt);
        EXPECT_LE(std::abs(listing.servedAt->microsecondsSinceEpoch() - Clock::now().microsecondsSinceEpoch()), 5'000'000);
        EXPECT_FALSE(listing.find(QStringLiteral("Miravet/meta.json")));
        if (stripTags || GetParam() == Kind::Apache) {
            EXPECT_FALSE(tag) << tag->toStdString();
        } else {
            ASSERT_TRUE(tag);
            EXPECT_EQ(*tag, entry->version());
        }
        // Seen in the same second it was written, a version without a firm tag may still stand
        // for two contents; a firm one never does.
        EXPECT_EQ(entry->isSettled(entry->lastModified()), entry->hasFirmTag());
        ASSERT_TRUE(entry->lastModified());
        EXPECT_TRUE(entry->isSettled(entry->lastModified()->addSeconds(1)));
    }
}

// The tests change the served folder on disk too (emptied between cases, files put back by
// hand): each server serves it as it is now. rclone's directory cache, left on, went on listing
// removed files and answered their GET with a whole length and no body.
TEST_P(WebDavServerTest, AFolderChangedOnDiskIsServedAsItIsNow)
{
    WebDavClient c = client();
    runSync(c.ensureDirectory(QStringLiteral("Miravet")));
    runSync(c.put(QStringLiteral("Miravet/bundle.json"), "{\"a\":1}"));
    ASSERT_TRUE(runSync(c.stat(QStringLiteral("Miravet/bundle.json"))));
    m_server->clearData();
    EXPECT_EQ(runSync(c.get(QStringLiteral("Miravet/bundle.json"))), std::nullopt) << log();
    EXPECT_EQ(runSync(c.stat(QStringLiteral("Miravet/bundle.json"))), std::nullopt) << log();
    ASSERT_TRUE(QDir().mkpath(onDisk(QStringLiteral("Miravet"))));
    QFile f(onDisk(QStringLiteral("Miravet/bundle.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"b\":22}");
    f.close();
    EXPECT_EQ(runSync(c.get(QStringLiteral("Miravet/bundle.json"))), QByteArray("{\"b\":22}")) << log();
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavServerTest, ::testing::Values(Kind::Lighttpd, Kind::Apache, Kind::Rclone),
                         [](const auto& info) { return DavServer::nameOf(info.param).toStdString(); });

// A reply the server cuts short (its Content-Length promised more than it sent before closing)
// reaches the client cut short through the relay, in both of its ways: the relay that strips
// tags reads whole replies and once passed this one on as whole, rewriting its length, so a run
// took a bundle of no bytes for the server's word.
TEST(HoldingProxyTest, AReplyCutShortStaysCutShort)
{
    QTcpServer upstream;
    ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&upstream, &QTcpServer::newConnection, [&upstream] {
        while (QTcpSocket* socket = upstream.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 300\r\nETag: \"x\"\r\n\r\n{\"format\":");
                socket->disconnectFromHost();
            });
        }
    });
    for (const bool stripTags : {false, true}) {
        SCOPED_TRACE(stripTags ? "without tags" : "with tags");
        HoldingProxy relay(upstream.serverPort(), stripTags);
        WebDavClient c(relay.baseUrl(), kDavUser, kDavPassword);
        EXPECT_THROW(runSync(c.get(QStringLiteral("Miravet/bundle.json"))), HttpException);
    }
}

} // namespace
