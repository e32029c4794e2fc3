/*
 * Runs a dbus-daemon for one test and connects the test, and the programs it starts, to it.
 * start() must succeed first: it writes a config into the temporary directory, launches the daemon
 * and reads from its output the address that connection() and startService() then use. The
 * destructor closes the connection before it stops the daemon.
 */
#include "private_bus.h"

#include "common/test_time_scale.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {
int g_connections = 0;
}

// Qt keeps connections under process-wide names, so each bus takes a fresh number: private-bus-1,
// then private-bus-2.
PrivateBus::PrivateBus() : m_connectionName(QStringLiteral("private-bus-%1").arg(++g_connections)) {}

PrivateBus::~PrivateBus()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Each of the two waits is bounded by stateWaitMs(), so a daemon that ignores terminate()
        // is killed after the first.
        if (!m_daemon.waitForFinished(stateWaitMs())) {
            m_daemon.kill();
            m_daemon.waitForFinished(stateWaitMs());
        }
    }
}

bool PrivateBus::start(QString* error)
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write ") + config;
        return false;
    }
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(m_dir.path()).toUtf8());
    file.close();
    // Without forking, the daemon stays the process m_daemon holds, so the destructor can stop it.
    // It prints its address to descriptor 1, read below, because unix:dir leaves the socket's name
    // to the daemon.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(stateWaitMs())) {
        if (error) *error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    QDeadlineTimer deadline(stateWaitMs());
    while (!m_daemon.canReadLine() && !deadline.hasExpired()) {
        m_daemon.waitForReadyRead(100);
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        if (error) *error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    if (!connection().isConnected()) {
        if (error) *error = QStringLiteral("cannot connect to ") + m_address;
        return false;
    }
    return true;
}

QDBusConnection PrivateBus::connection() const
{
    // Qt hands back the open connection of that name, so later calls share the one start() opened.
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

bool PrivateBus::startService(QProcess& process, const QString& program, const QStringList& arguments,
                              const QString& service, QString* error)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Changes the bus address for the child only; the test's own environment stays as it is.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(stateWaitMs())) {
        if (error) *error = program + QStringLiteral(" did not start");
        return false;
    }
    QDeadlineTimer deadline(stateWaitMs());
    QDBusConnectionInterface* bus = connection().interface();
    while (!deadline.hasExpired()) {
        if (bus && bus->isServiceRegistered(service).value()) {
            return true;
        }
        // Ends the wait once the program has exited, rather than polling every 20 ms until the
        // deadline.
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        QThread::msleep(20);
    }
    if (error) *error = program + QStringLiteral(" did not take ") + service;
    return false;
}
