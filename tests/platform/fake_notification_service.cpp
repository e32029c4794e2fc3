// A stand-in for the desktop's notification service, for tests. It owns
// org.freedesktop.Notifications on the session bus given by DBUS_SESSION_BUS_ADDRESS and writes
// every call it receives as one JSON line to the --log file.
//
//   fake_notification_service --log FILE [--delay-ms N] [--markup]
//
// --delay-ms holds every GetServerInformation answer back for N ms (a slow service);
// --markup lists "body-markup" among the capabilities.
// Besides the service's own methods it answers InvokeAction(id, key), which sends ActionInvoked
// as if the user had clicked the notification (and NotificationClosed after it, as services do
// for a notification removed by a click).

#include "../common/helper_main.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

// Receives notification calls over D-Bus and turns them into log lines and signals, displaying
// nothing. Main registers one instance, Qt dispatches incoming calls to its public slots, and the
// slots that clients of a real service use pass through write() before they answer. A caller that
// has its answer can therefore already find its line in the log. The options are fixed at
// construction, so the id counter is the state that changes between calls.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    FakeNotifications(QString logPath, int delayMs, bool markup)
        : m_logPath(std::move(logPath)), m_delayMs(delayMs), m_markup(markup)
    {
    }

public slots:
    // The reference parameters are D-Bus out arguments, so the answer carries four strings: the
    // returned name, then vendor, version and specVersion. The call is logged before any delay,
    // which lets a test see it while the answer is still pending.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        write({{QStringLiteral("method"), QStringLiteral("GetServerInformation")}});
        vendor = QStringLiteral("Miravet tests");
        version = QStringLiteral("1.0");
        specVersion = QStringLiteral("1.2");
        if (m_delayMs > 0) {
            // Tells Qt to send no automatic reply, so the value returned below is discarded for
            // this call. The reply is built now because message() is valid during the call, and
            // the lambda keeps its own copy until the timer fires.
            setDelayedReply(true);
            const QDBusMessage reply = message().createReply(
                QVariantList{QStringLiteral("fake"), vendor, version, specVersion});
            QTimer::singleShot(m_delayMs, this, [reply] { QDBusConnection::sessionBus().send(reply); });
        }
        return QStringLiteral("fake");
    }

    QStringList GetCapabilities()
    {
        write({{QStringLiteral("method"), QStringLiteral("GetCapabilities")}});
        QStringList caps{QStringLiteral("body")};
        if (m_markup) {
            caps.append(QStringLiteral("body-markup"));
        }
        return caps;
    }

    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(icon);
        Q_UNUSED(timeout);
        QJsonObject hintObject;
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            hintObject.insert(it.key(), QJsonValue::fromVariant(it.value()));
        }
        // Ids start at 1 because 0 in replacesId means a new notification. Two new ones get 1 and
        // 2; a call replacing 1 then answers 1 and leaves the counter at 2.
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        write({{QStringLiteral("method"), QStringLiteral("Notify")},
               {QStringLiteral("app"), appName},
               {QStringLiteral("id"), qint64(id)},
               {QStringLiteral("at"), QDateTime::currentMSecsSinceEpoch()},
               {QStringLiteral("replaces"), qint64(replacesId)},
               {QStringLiteral("summary"), summary},
               {QStringLiteral("body"), body},
               {QStringLiteral("actions"), QJsonValue::fromVariant(actions)},
               {QStringLiteral("hints"), hintObject}});
        return id;
    }

    // Reason 3 is the specification's code for a notification closed by this call. No list of open
    // ids is kept, so the signal goes out whatever the id.
    void CloseNotification(uint id)
    {
        write({{QStringLiteral("method"), QStringLiteral("CloseNotification")}, {QStringLiteral("id"), qint64(id)}});
        emit NotificationClosed(id, 3);
    }

    // The action goes first, so a client that forgets an id on closing can still match it. Reason
    // 2 means dismissed by the user. This call is not logged.
    void InvokeAction(uint id, const QString& key)
    {
        emit ActionInvoked(id, key);
        emit NotificationClosed(id, 2);
    }

signals:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);

private:
    void write(const QJsonObject& line)
    {
        // Opened anew for each call and closed on return, so another process can read the line at
        // once. Compact JSON escapes line breaks inside strings, which keeps one object to a line.
        QFile file(m_logPath);
        if (file.open(QIODevice::Append)) {
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    QString m_logPath;
    int m_delayMs = 0;
    bool m_markup = false;
    uint m_lastId = 0;
};

static int fakeNotificationServiceMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString logPath;
    int delayMs = 0;
    bool markup = false;
    for (int i = 1; i < args.size(); ++i) {
        // An option that lacks its value at the end of the arguments is skipped, as are unknown
        // arguments.
        if (args[i] == QLatin1String("--log") && i + 1 < args.size()) {
            logPath = args[++i];
        } else if (args[i] == QLatin1String("--delay-ms") && i + 1 < args.size()) {
            delayMs = args[++i].toInt();
        } else if (args[i] == QLatin1String("--markup")) {
            markup = true;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeNotifications service(logPath, delayMs, markup);
    // The object is registered before the name, so a client that waits for the name finds the
    // object in place.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.Notifications: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

MIRAVET_HELPER_MAIN("fake_notification_service", fakeNotificationServiceMain);

#include "fake_notification_service.moc"
