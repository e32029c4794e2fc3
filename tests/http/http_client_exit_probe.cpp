#include "../common/event_wait.h"
#include "../common/helper_main.h"
#include "../common/test_time_scale.h"
#include "../common/network_threads.h"

#include "http/http_client.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

QCoro::Task<> sendForever(quint16 port)
{
    HttpClient client;
    HttpRequest request = HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(port)));
    request.responseTimeout = std::chrono::hours(1);
    co_await client.send(std::move(request));
}

} // namespace

// Ends the application object while a request is on the wire, held by a coroutine that never
// resumes (as when the program quits in the middle of a refresh), and prints how many network
// threads are still running once it is gone.
static int httpClientExitProbeMain(int argc, char** argv)
{
    {
        QCoreApplication app(argc, argv);
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return 2;
        bool received = false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received] { received = true; });
        });
        sendForever(server.serverPort());
        const QDeadlineTimer deadline(stateWaitMs());
        while (!received && !deadline.hasExpired())
            handleEventsOrWait(std::chrono::milliseconds(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
        if (!received)
            return 3;
    }
    // A stopped thread may take a moment to leave the kernel's list; one that never leaves it
    // is counted after the wait for a state.
    network_threads::awaitEnd(kStateWait * testTimeScale());
    std::printf("%d\n", network_threads::count());
    return 0;
}

MIRAVET_HELPER_MAIN("http_client_exit_probe", httpClientExitProbeMain);
