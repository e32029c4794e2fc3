#pragma once

#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

// Receives the service's signals about toasts and hands them on.
class FreedesktopSignals : public QObject {
    Q_OBJECT

public:
    DesktopNotifier::Events events;

public slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);
};

// Toasts through org.freedesktop.Notifications on a D-Bus session bus. Set-up succeeds when the
// service answers GetServerInformation; with EntryPolicy::requireCreate it first makes sure the
// program's desktop entry is in place (written when missing or different) and names it in the
// "desktop-entry" hint of every toast. Bodies are plain text: when the server renders markup
// they are escaped. An activatable toast carries the "default" action (a click on the toast).
class FreedesktopNotifier final : public DesktopNotifier {
public:
    static constexpr const char* kDesktopEntryName = "velkaro";

    // `applicationsFolder` is where desktop entries live (the user's applications folder when
    // empty); `program` is the command the entry starts (this executable when empty).
    explicit FreedesktopNotifier(QDBusConnection bus, QString applicationsFolder = {}, QString program = {});
    // On the user's session bus, connected at the first call (not while the program starts).
    FreedesktopNotifier();
    ~FreedesktopNotifier() override;

    QCoro::Task<Outcome> setUp(QString appName, EntryPolicy policy) override;
    QCoro::Task<Outcome> show(QString id, QString title, QString body, bool silent) override;
    QCoro::Task<Outcome> present(Toast toast) override;
    QCoro::Task<Outcome> close(uint serverId) override;
    void setEvents(Events events) override;

    // How long one call to the service may take.
    void setCallTimeoutMs(int ms) { m_timeoutMs = ms; }
    QString desktopEntryPath() const;
    // The entry's full text for `program` (its Exec key escaped as desktop entries require).
    static QByteArray desktopEntryText(const QString& appName, const QString& program);

private:
    Outcome ensureDesktopEntry(const QString& appName) const;
    QDBusConnection bus();
    void listen(QDBusConnection& connection);

    std::optional<QDBusConnection> m_bus;
    QString m_applicationsFolder;
    QString m_program;
    QString m_appName = QStringLiteral("Miravet");
    QString m_entryHint;
    bool m_bodyMarkup = false;
    bool m_listening = false;
    int m_timeoutMs = 5000;
    std::unique_ptr<FreedesktopSignals> m_signals = std::make_unique<FreedesktopSignals>();
};
