/*
 * Drives the LAN server and client of one process through a whole sync and hands each result to a
 * callback, and also starts the client's automatic sync. The steps run strictly one after another,
 * since pairing needs the running server's address and code, and pull and push need the pairing.
 */
#include "mod/sync/lan_self_test.h"

#include "mod/sync/lan_sync_client.h"
#include "mod/sync/lan_sync_server.h"

#include <utility>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QCoro::Task<void> runLanSelfTest(std::function<void(const QString&)> line)
{
    LanSyncServer& server = LanSyncServer::instance();
    LanSyncClient& client = LanSyncClient::instance();
    {
        QCoro::Task<> starting = server.start();
        co_await std::move(starting);
    }
    line(QStringLiteral("server=%1 code=%2").arg(server.url().value_or(QStringLiteral("-")), server.pairingCode()));

    // Without a server address the empty string fails normalizeAddress(), and pair() returns false
    // before sending anything. A successful pairing replaces and stores the client's peer.
    QCoro::Task<bool> pairing = client.pair(server.url().value_or(QString()), server.pairingCode());
    const bool paired = co_await std::move(pairing);
    line(QStringLiteral("pair=%1 err=%2").arg(boolText(paired), client.error().value_or(QStringLiteral("-"))));

    // Runs even when pairing returned false; with no earlier pairing it then reports the
    // not-paired error.
    QCoro::Task<bool> pulling = client.pull();
    const bool pulled = co_await std::move(pulling);
    line(QStringLiteral("pull=%1 summary=%2 err=%3")
             .arg(boolText(pulled), client.summary(), client.error().value_or(QStringLiteral("-"))));

    QCoro::Task<bool> pushing = client.push();
    const bool pushed = co_await std::move(pushing);
    line(QStringLiteral("push=%1 summary=%2 err=%3")
             .arg(boolText(pushed), client.summary(), client.error().value_or(QStringLiteral("-"))));

    const QString sample = QStringLiteral("192.168.1.5");
    line(QStringLiteral("normalize: ") + LanSyncClient::normalizeAddress(sample) + QStringLiteral(" | ") +
         LanSyncClient::normalizeAddress(QStringLiteral("http://") + sample + QStringLiteral(":8686")) +
         QStringLiteral(" | ") + LanSyncClient::normalizeAddress(QLatin1Char(' ') + sample + QStringLiteral(":8686 ")));
}

QCoro::Task<void> startLanClientSync()
{
    LanSyncClient& client = LanSyncClient::instance();
    // Registered before the WebDAV service (9 s), so a change is offered to LAN sync first.
    client.registerChangeSignal();
    // Must finish before startAutoSync(), which starts no timer while the address and token are
    // not loaded.
    QCoro::Task<> loading = client.load();
    co_await std::move(loading);
    client.startAutoSync();
}
