#include "single_instance.h"

#include "utils/user_temp_folder.h"
#include "utils/velkaro_link.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

constexpr int kConnectMs = 1000;
constexpr int kReplyMs = 3000;
constexpr int kClientIdleMs = 5000;
// "LINK " + the longest link + "\n", with room for multi-byte characters.
constexpr qint64 kMaxMessageBytes = 5 + VelkaroLink::kMaxLength * 4 + 1;
// The first wait for the lock; then, while another start holds it, hand-over attempts with short
// waits for the lock in between, for this long at most.
constexpr int kFirstLockWaitMs = 5000;
constexpr int kRetryMs = 10000;
constexpr int kRetryLockWaitMs = 250;

const QByteArray kLinkVerb = "LINK ";
const QByteArray kRaiseVerb = "RAISE";

void warn(const QString& text)
{
    std::fprintf(stderr, "[Miravet] %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace

SingleInstance::SingleInstance(std::function<void(const QString&)> onLink, std::function<void()> onRaise, QObject* parent)
    : QObject(parent), m_onLink(std::move(onLink)), m_onRaise(std::move(onRaise))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
    }
}

SingleInstance::Role SingleInstance::claim(const QString& link)
{
    QString folder;
    try {
        folder = userTempRoot();
    } catch (const std::exception& e) {
        warn(QStringLiteral("单实例检查不可用：%1").arg(QString::fromUtf8(e.what())));
        return Role::primary;
    }
    m_path = QDir(folder).filePath(QStringLiteral("velkaro-instance"));

    // Two starts at the same moment: the lock makes one of them the instance and the other
    // find it, instead of both removing each other's socket.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    const bool withLink = !link.isEmpty();
    const QByteArray message = withLink ? kLinkVerb + link.toUtf8() + '\n' : kRaiseVerb + '\n';
    const Role handedOver = withLink ? Role::handedOver : Role::raised;

    bool locked = lock.tryLock(kFirstLockWaitMs);
    const QDeadlineTimer deadline(kRetryMs);
    for (;;) {
        switch (handOver(message)) {
        case HandOver::accepted:
            return handedOver;
        case HandOver::unanswered:
            // An instance is there but did not confirm (busy, or it refused the text): it keeps
            // its socket, and this start ends without taking over.
            warn(QStringLiteral("正在运行的实例没有确认，本次启动结束"));
            return Role::raised;
        case HandOver::noInstance:
            break;
        }
        if (locked) {
            // Under the lock and nobody answers: a socket file left by an instance that ended
            // without cleaning up.
            const Role role = listen();
            lock.unlock();
            return role;
        }
        // Without the lock another start is deciding right now: it will listen, or it already
        // does. Hand over to it as soon as it answers; never take its place.
        if (deadline.hasExpired()) {
            warn(QStringLiteral("另一个启动一直占着单实例锁，也没有实例应答，本次启动结束"));
            return Role::unclaimed;
        }
        locked = lock.tryLock(kRetryLockWaitMs);
    }
}

SingleInstance::Role SingleInstance::listen()
{
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        warn(QStringLiteral("单实例监听失败：%1").arg(m_server->errorString()));
        m_server.reset();
    } else {
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::serve);
    }
    return Role::primary;
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectMs)) {
        return HandOver::noInstance;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(kReplyMs)) {
        return HandOver::unanswered;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kReplyMs)) {
            return HandOver::unanswered;
        }
    }
    return socket.readLine().trimmed() == "OK" ? HandOver::accepted : HandOver::unanswered;
}

void SingleInstance::serve()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setReadBufferSize(kMaxMessageBytes + 1);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(kClientIdleMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes + 1).trimmed();
            if (line == kRaiseVerb) {
                socket->write("OK\n");
                socket->flush();
                socket->disconnectFromServer();
                if (m_onRaise) {
                    m_onRaise();
                }
                return;
            }
            if (line.startsWith(kLinkVerb)) {
                const QString link = QString::fromUtf8(line.mid(kLinkVerb.size()));
                if (VelkaroLink::isAcceptable(link)) {
                    socket->write("OK\n");
                    socket->flush();
                    socket->disconnectFromServer();
                    if (m_onLink) {
                        m_onLink(link);
                    }
                    return;
                }
            }
            socket->write("NO\n");
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}
