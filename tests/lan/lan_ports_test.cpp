// The server on the real ports 8686 to 8689 (on 127.0.0.1): with 8686 taken by another program
// it listens on 8687. Runs alone (RESOURCE_LOCK lan_ports).
#include "lan_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

TEST(LanPorts, TakenFirstPortMovesToTheNext)
{
    QTcpServer other;
    if (!other.listen(QHostAddress(QHostAddress::LocalHost), 8686)) {
        GTEST_SKIP() << "port 8686 is held by a program outside the test";
    }
    LanSyncServer::instance().resetForTests();
    LoopbackNetwork network(LanNetwork().ports());
    LanNetwork::install(&network);
    runSync(LanSyncServer::instance().start());
    EXPECT_TRUE(LanSyncServer::instance().isRunning()) << LanSyncServer::instance().error().value_or(QString()).toStdString();
    EXPECT_EQ(LanSyncServer::instance().port(), 8687);
    EXPECT_EQ(LanSyncServer::instance().url(), QStringLiteral("http://127.0.0.1:8687"));
    EXPECT_EQ(sendRaw(8687, request("GET", "/favicon.ico")).status, 204);
    runSync(LanSyncServer::instance().stop());
    LanNetwork::install(nullptr);
    LanSyncServer::instance().resetForTests();
}
