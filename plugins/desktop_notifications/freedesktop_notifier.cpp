#include "freedesktop_notifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariantMap>

#include <QCoroDBusPendingCall>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

QString errorText(const QDBusMessage& reply)
{
    const QString message = reply.errorMessage();
    return message.isEmpty() ? reply.errorName() : reply.errorName() + QStringLiteral(": ") + message;
}

// A value for the Exec key: quoted when it holds characters the desktop entry format reserves.
QString execArgument(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = false;
    for (const QChar c : program) {
        if (reserved.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        return program;
    }
    QString escaped = program;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (const char* c : {"\"", "`", "$"}) {
        escaped.replace(QLatin1String(c), QStringLiteral("\\") + QLatin1String(c));
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QString applicationsFolder, QString program)
    : m_bus(std::move(bus)), m_applicationsFolder(std::move(applicationsFolder)), m_program(std::move(program))
{
}

FreedesktopNotifier::FreedesktopNotifier() = default;

QDBusConnection FreedesktopNotifier::bus()
{
    if (!m_bus) {
        m_bus = QDBusConnection::sessionBus();
    }
    return *m_bus;
}

QString FreedesktopNotifier::desktopEntryPath() const
{
    const QString folder = m_applicationsFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                               : m_applicationsFolder;
    return folder + QLatin1Char('/') + QLatin1String(kDesktopEntryName) + QStringLiteral(".desktop");
}

DesktopNotifier::Outcome FreedesktopNotifier::ensureDesktopEntry(const QString& appName) const
{
    const QString path = desktopEntryPath();
    if (QFileInfo(path).isFile()) {
        return Outcome::success();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return Outcome::failure(QStringLiteral("无法创建文件夹 ") + QFileInfo(path).absolutePath());
    }
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2 %u\n"
                                        "Terminal=false\n"
                                        "Categories=Education;Office;\n"
                                        "MimeType=x-scheme-handler/velkaro;\n")
                             .arg(appName, execArgument(program));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        return Outcome::failure(QStringLiteral("无法写入 ") + path + QStringLiteral("：") + file.errorString());
    }
    return Outcome::success();
}

QCoro::Task<DesktopNotifier::Outcome> FreedesktopNotifier::setUp(QString appName, EntryPolicy policy)
{
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        co_return Outcome::failure(QStringLiteral("没有 D-Bus 会话总线"));
    }
    if (policy == EntryPolicy::requireCreate) {
        const Outcome entry = ensureDesktopEntry(appName);
        if (!entry.ok) {
            co_return entry;
        }
    }
    const QDBusPendingCall infoCall = connection.asyncCall(methodCall(QStringLiteral("GetServerInformation")), m_timeoutMs);
    const QDBusMessage info = co_await infoCall;
    if (info.type() != QDBusMessage::ReplyMessage) {
        co_return Outcome::failure(errorText(info));
    }
    // Whether the server renders markup in bodies; an answer missing here only means plain text.
    const QDBusPendingCall capsCall = connection.asyncCall(methodCall(QStringLiteral("GetCapabilities")), m_timeoutMs);
    const QDBusMessage caps = co_await capsCall;
    m_bodyMarkup = caps.type() == QDBusMessage::ReplyMessage && !caps.arguments().isEmpty()
                   && caps.arguments().first().toStringList().contains(QStringLiteral("body-markup"));
    m_appName = appName;
    m_entryHint = policy == EntryPolicy::requireCreate ? QString::fromLatin1(kDesktopEntryName) : QString();
    co_return Outcome::success();
}

QCoro::Task<DesktopNotifier::Outcome> FreedesktopNotifier::show(QString id, QString title, QString body, bool silent)
{
    Q_UNUSED(id);  // the service hands out its own numbers
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        co_return Outcome::failure(QStringLiteral("没有 D-Bus 会话总线"));
    }
    QVariantMap hints;
    if (!m_entryHint.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), m_entryHint);
    }
    hints.insert(QStringLiteral("suppress-sound"), silent);
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    call << m_appName << uint(0) << QString() << title << (m_bodyMarkup ? body.toHtmlEscaped() : body)
         << QStringList() << hints << int(-1);
    const QDBusPendingCall pending = connection.asyncCall(call, m_timeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        co_return Outcome::failure(errorText(reply));
    }
    co_return Outcome::success();
}
