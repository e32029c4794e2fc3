#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A D-Bus bus of the test's own: a dbus-daemon with its own address and no service files, so
// nothing of the machine (a real notification daemon) can be started on it.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    bool start(QString* error = nullptr);
    QString address() const { return m_address; }
    QDBusConnection connection() const;

    // Starts `program` with this bus as its session bus and waits until it owns `service`.
    bool startService(QProcess& process, const QString& program, const QStringList& arguments, const QString& service,
                      QString* error = nullptr);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
};
