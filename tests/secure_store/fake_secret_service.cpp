// A stand-in for the desktop's keyring service (the freedesktop Secret Service), for tests: a
// gnome-keyring without a login keyring whose person closes its "new keyring" window every time.
// It owns org.freedesktop.secrets on the session bus given by DBUS_SESSION_BUS_ADDRESS and writes
// every method call it receives as one JSON line ({path, interface, member}) to the --log file,
// and every window it opens as the line {member: "NewKeyringWindow"}.
//
//   fake_secret_service --log FILE
//
// As gnome-keyring does, the default alias names the login keyring, which does not exist: storing
// an item into it opens the window that asks for the new keyring's password, and once the person
// has closed it (here after 50 ms) the call fails with "Object does not exist". Sessions are
// "plain" only; searches find nothing, so reads find no entry and removals have nothing to do.

#include "../common/helper_main.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

class FakeSecretService final : public QDBusVirtualObject {
public:
    explicit FakeSecretService(QString logPath) : m_logPath(std::move(logPath)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        write(message);
        QDBusConnection bus(connection);
        const QDBusMessage reply = answer(message, bus);
        if (reply.type() != QDBusMessage::InvalidMessage) {
            bus.send(reply);
        }
        return true;
    }

private:
    QDBusMessage answer(const QDBusMessage& message, QDBusConnection& bus)
    {
        const QString path = message.path();
        const QString member = message.member();
        const QString interface = message.interface();
        const QVariantList args = message.arguments();
        const QDBusObjectPath none(QStringLiteral("/"));

        if (interface == kPropertiesInterface && path == kRoot) {
            const QVariant collections = QVariant::fromValue(QList<QDBusObjectPath>{});
            if (member == QLatin1String("GetAll")) {
                return message.createReply(QVariant::fromValue(QVariantMap{{QStringLiteral("Collections"), collections}}));
            }
            if (member == QLatin1String("Get")) {
                return message.createReply(QVariant::fromValue(QDBusVariant(collections)));
            }
        }
        if (interface == kServiceInterface && path == kRoot) {
            if (member == QLatin1String("OpenSession")) {
                if (args.value(0).toString() != QLatin1String("plain")) {
                    return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                    QStringLiteral("only plain sessions"));
                }
                return message.createReply({QVariant::fromValue(QDBusVariant(QString())),
                                            QVariant::fromValue(QDBusObjectPath(kRoot + QStringLiteral("/session/1")))});
            }
            if (member == QLatin1String("SearchItems")) {
                return message.createReply({QVariant::fromValue(QList<QDBusObjectPath>{}),
                                            QVariant::fromValue(QList<QDBusObjectPath>{})});
            }
            if (member == QLatin1String("ReadAlias")) {
                return message.createReply(QVariant::fromValue(QDBusObjectPath(kLogin)));
            }
            if (member == QLatin1String("Unlock") || member == QLatin1String("Lock")) {
                return message.createReply({args.value(0), QVariant::fromValue(none)});
            }
        }
        if (path == kLogin || path == kRoot + QStringLiteral("/aliases/default")) {
            // The window for the new login keyring; the person closes it, and the call fails.
            writeLine({{QStringLiteral("member"), QStringLiteral("NewKeyringWindow")}});
            const QDBusMessage refusal = message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                QStringLiteral("Object does not exist at path “%1”").arg(kLogin));
            QTimer::singleShot(50, [bus, refusal] { QDBusConnection(bus).send(refusal); });
            return {};
        }
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                        QStringLiteral("not served here: ") + interface + QLatin1Char('.') + member);
    }

    void write(const QDBusMessage& message)
    {
        writeLine({{QStringLiteral("path"), message.path()},
                   {QStringLiteral("interface"), message.interface()},
                   {QStringLiteral("member"), message.member()}});
    }
    void writeLine(const QJsonObject& line)
    {
        QFile file(m_logPath);
        if (file.open(QIODevice::Append)) {
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    QString m_logPath;
};

}  // namespace

static int fakeSecretServiceMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString logPath;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--log") && i + 1 < args.size()) {
            logPath = args[++i];
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeSecretService service(logPath);
    if (!bus.registerVirtualObject(kRoot, &service, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.secrets: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

MIRAVET_HELPER_MAIN("fake_secret_service", fakeSecretServiceMain);
