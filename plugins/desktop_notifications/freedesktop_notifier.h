#pragma once

#include "desktop_notifier.h"

#include <QDBusConnection>

#include <optional>

// Toasts through org.freedesktop.Notifications on a D-Bus session bus. Set-up succeeds when the
// service answers GetServerInformation; with EntryPolicy::requireCreate it first makes sure the
// program's desktop entry exists (writing it when missing) and names it in the "desktop-entry"
// hint of every toast. Bodies are plain text: when the server renders markup they are escaped.
class FreedesktopNotifier final : public DesktopNotifier {
public:
    static constexpr const char* kDesktopEntryName = "velkaro";

    // `applicationsFolder` is where desktop entries live (the user's applications folder when
    // empty); `program` is the command the entry starts (this executable when empty).
    explicit FreedesktopNotifier(QDBusConnection bus, QString applicationsFolder = {}, QString program = {});
    // On the user's session bus, connected at the first call (not while the program starts).
    FreedesktopNotifier();

    QCoro::Task<Outcome> setUp(QString appName, EntryPolicy policy) override;
    QCoro::Task<Outcome> show(QString id, QString title, QString body, bool silent) override;

    // How long one call to the service may take.
    void setCallTimeoutMs(int ms) { m_timeoutMs = ms; }
    QString desktopEntryPath() const;

private:
    Outcome ensureDesktopEntry(const QString& appName) const;
    QDBusConnection bus();

    std::optional<QDBusConnection> m_bus;
    QString m_applicationsFolder;
    QString m_program;
    QString m_appName = QStringLiteral("Miravet");
    QString m_entryHint;
    bool m_bodyMarkup = false;
    int m_timeoutMs = 5000;
};
