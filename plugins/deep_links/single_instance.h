#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// One running instance per user. The first start listens on a local socket in the user's own
// folder ("<tmp>/miravet-<uid>", mode 0700, see user_temp_folder.h), so no other user can
// connect or plant a socket there. A later start connects, sends one line — "LINK <link>" or
// "RAISE" — waits for "OK" and ends.
//
// Only links that VelkaroLink::isAcceptable lets through are sent or accepted; a connection that
// sends more than one line's worth or nothing usable within a few seconds is dropped.
//
// Only the holder of the lock file "velkaro-instance.lock" beside the socket removes a leftover
// socket and listens. A start that cannot take the lock keeps trying to hand its arguments over
// (another start holds the lock and is about to listen) and ends without listening when nobody
// takes them.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // unclaimed: the lock stayed taken and no instance answered; this start ends.
    enum class Role { primary, handedOver, raised, unclaimed };

    // `onLink` receives each link handed over; `onRaise` is called when a start without a link
    // asks for the window.
    SingleInstance(std::function<void(const QString&)> onLink, std::function<void()> onRaise, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides this start's role. `link` is the link this start was given (empty when none).
    // When another instance answers, it gets the link (or the raise request); otherwise this
    // process starts listening. A folder that cannot be made safely leaves this start the
    // instance, without a socket.
    Role claim(const QString& link);

    // The socket's path (empty before claim() or without a safe folder).
    QString socketPath() const { return m_path; }
    bool isListening() const { return m_server && m_server->isListening(); }

private:
    enum class HandOver { noInstance, accepted, unanswered };
    HandOver handOver(const QByteArray& message);
    Role listen();
    void serve();

    std::function<void(const QString&)> m_onLink;
    std::function<void()> m_onRaise;
    std::unique_ptr<QLocalServer> m_server;
    QString m_path;
};
