// A stand-in for the desktop portal's file chooser, for tests. It owns
// org.freedesktop.portal.Desktop on the session bus given by DBUS_SESSION_BUS_ADDRESS, offers
// org.freedesktop.portal.FileChooser (version 3) at /org/freedesktop/portal/desktop, and writes
// every call it receives as one JSON line to the --log file.
//
//   fake_file_chooser --log FILE --answers FILE
//
// Each OpenFile takes the next line of the --answers file: "cancel" answers that the user
// cancelled, "hold" answers nothing until the caller closes the request, anything else is the
// chosen files' paths (or file: addresses, given as they are) separated by tabs. The answer comes as the request's Response signal, a
// moment after the call returned its handle, as the real portal's does. Closing a request
// (org.freedesktop.portal.Request.Close) is logged too.

#include "../common/helper_main.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

namespace {

void writeLine(const QString& path, const QJsonObject& line)
{
    QFile file(path);
    if (file.open(QIODevice::Append)) {
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
}

// The patterns of the "filters" option, a(sa(us)): ["图片: *.png *.PNG", …].
QJsonArray filtersOf(const QVariant& option)
{
    QJsonArray out;
    if (!option.canConvert<QDBusArgument>()) {
        return out;
    }
    const QDBusArgument arg = option.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString name;
        QStringList patterns;
        arg.beginStructure();
        arg >> name;
        arg.beginArray();
        while (!arg.atEnd()) {
            uint kind = 0;
            QString pattern;
            arg.beginStructure();
            arg >> kind >> pattern;
            arg.endStructure();
            patterns.append(pattern);
        }
        arg.endArray();
        arg.endStructure();
        out.append(name.trimmed() + QStringLiteral(": ") + patterns.join(u' '));
    }
    arg.endArray();
    return out;
}

}  // namespace

// A request's handle: answers Close.
class FakeRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    FakeRequest(QString logPath, QObject* parent) : QObject(parent), m_logPath(std::move(logPath)) {}

public slots:
    void Close() { writeLine(m_logPath, {{QStringLiteral("method"), QStringLiteral("Close")}}); }

private:
    QString m_logPath;
};

class FakeFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    FakeFileChooser(QString logPath, QStringList answers) : m_logPath(std::move(logPath)), m_answers(std::move(answers)) {}
    uint version() const { return 3; }

public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        QString sender = message().service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        const QString answer = m_answers.isEmpty() ? QStringLiteral("cancel") : m_answers.takeFirst();
        writeLine(m_logPath, {{QStringLiteral("method"), QStringLiteral("OpenFile")},
                              {QStringLiteral("parent"), parentWindow},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("multiple"), options.value(QStringLiteral("multiple")).toBool()},
                              {QStringLiteral("modal"), options.value(QStringLiteral("modal")).toBool()},
                              {QStringLiteral("folder"), QString::fromUtf8(options.value(QStringLiteral("current_folder")).toByteArray())},
                              {QStringLiteral("filters"), filtersOf(options.value(QStringLiteral("filters")))}});
        auto* request = new FakeRequest(m_logPath, this);
        QDBusConnection::sessionBus().registerObject(path, request, QDBusConnection::ExportAllSlots);
        if (answer == QLatin1String("hold")) {
            return QDBusObjectPath(path);
        }
        QTimer::singleShot(100, this, [path, answer] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            QStringList uris;
            if (answer != QLatin1String("cancel")) {
                for (const QString& file : answer.split(u'\t', Qt::SkipEmptyParts)) {
                    // An address as it is (a name in bytes that are not UTF-8), or a path.
                    uris.append(file.startsWith(QLatin1String("file://")) ? file : QUrl::fromLocalFile(file).toString());
                }
            }
            response << uint(answer == QLatin1String("cancel") ? 1 : 0)
                     << QVariantMap{{QStringLiteral("uris"), uris}};
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QString m_logPath;
    QStringList m_answers;
};

static int fakeFileChooserMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString logPath;
    QStringList answers;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--log") && i + 1 < args.size()) {
            logPath = args[++i];
        } else if (args[i] == QLatin1String("--answers") && i + 1 < args.size()) {
            QFile file(args[++i]);
            if (file.open(QIODevice::ReadOnly)) {
                answers = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
            }
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakeFileChooser chooser(logPath, answers);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &chooser,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.portal.Desktop: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

MIRAVET_HELPER_MAIN("fake_file_chooser", fakeFileChooserMain);

#include "fake_file_chooser.moc"
