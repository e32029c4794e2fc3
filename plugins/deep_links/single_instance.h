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
// Only "velkaro://" links of at most kMaxLinkLength characters without control characters are
// sent or accepted; a connection that sends more than one line's worth or nothing usable within
// a few seconds is dropped.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxLinkLength = 2048;

    enum class Role { primary, handedOver, raised };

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

    static bool isAcceptableLink(const QString& text);

private:
    enum class HandOver { noInstance, accepted, unanswered };
    HandOver handOver(const QByteArray& message);
    void serve();

    std::function<void(const QString&)> m_onLink;
    std::function<void()> m_onRaise;
    std::unique_ptr<QLocalServer> m_server;
    QString m_path;
};
