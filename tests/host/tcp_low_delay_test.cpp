// The program's TCP connections go out with Nagle's algorithm off, including the ones Qt's HTTP
// client opens in its own thread, and nothing else changes: UDP and local sockets connect as
// before.
#include "../common/test_time_scale.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>

namespace {

std::optional<int> noDelayOf(int fd)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) {
        return std::nullopt;
    }
    return value;
}

// The Nagle setting of every socket of this process whose peer is 127.0.0.1:port.
QList<int> noDelayOfConnectionsTo(quint16 port)
{
    QList<int> found;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port) {
            continue;
        }
        found.append(noDelayOf(fd).value_or(-1));
    }
    return found;
}

TEST(TcpLowDelay, QtsHttpClientConnectsWithNagleOff)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    QList<int> seen;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        seen = noDelayOfConnectionsTo(port);
        peer->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        peer->disconnectFromHost();
    });

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(port)));
    QNetworkReply* reply = manager.put(request, QByteArray(64 * 1024, 'x'));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(stateWaitMs(), &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(seen, QList<int>{1});
    reply->deleteLater();
}

TEST(TcpLowDelay, OtherSocketsConnectUnchanged)
{
    // A UDP socket connects (Qt's host lookup does this) and takes no TCP option.
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(udp, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(noDelayOf(udp), std::nullopt);
    close(udp);

    // A local socket to a path where nothing listens fails as it would have.
    const int local = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(local, 0);
    sockaddr_un path{};
    path.sun_family = AF_UNIX;
    const QByteArray missing = QDir::temp().filePath(QStringLiteral("miravet-no-such-socket")).toLocal8Bit();
    qstrncpy(path.sun_path, missing.constData(), sizeof path.sun_path);
    errno = 0;
    EXPECT_EQ(connect(local, reinterpret_cast<sockaddr*>(&path), sizeof path), -1);
    EXPECT_EQ(errno, ENOENT);
    close(local);

    // A plain TCP socket made by hand gets it too.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    to.sin_port = htons(server.serverPort());
    EXPECT_EQ(connect(tcp, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    EXPECT_EQ(noDelayOf(tcp), 1);
    close(tcp);
}

} // namespace
