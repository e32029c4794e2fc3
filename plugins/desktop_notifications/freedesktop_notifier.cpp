/*
 * Shows, replaces and closes toasts by calling the freedesktop notification service over D-Bus,
 * and passes its click and close signals on to one events callback. setUp() comes first: it can
 * write the desktop entry, checks that the service answers, and stores the app name, entry hint
 * and markup support that present() puts into each toast. show() is a plain form of present().
 * Every call is asynchronous, and a missing bus or an error reply comes back as a failed Outcome
 * with a text.
 */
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

// Gives "name: message", or the bare error name when the reply has no message, so the text is not
// left with a dangling colon.
QString errorText(const QDBusMessage& reply)
{
    const QString message = reply.errorMessage();
    return message.isEmpty() ? reply.errorName() : reply.errorName() + QStringLiteral(": ") + message;
}

// One argument of the Exec key, as the Desktop Entry format reads it: quoted when it holds a
// reserved character (inside the quotes `"`, `` ` ``, `$` and `\` take a backslash), and every
// "%" doubled, since a single one starts a field code.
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
    QString argument = program;
    if (quote) {
        // Backslashes are doubled first, because the loop below adds new ones that must stay
        // single. A program /opt/a$b becomes "/opt/a\$b" with its quotes here, and
        // desktopEntryString() then turns that one backslash into two.
        argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        for (const char* c : {"\"", "`", "$"}) {
            argument.replace(QLatin1String(c), QStringLiteral("\\") + QLatin1String(c));
        }
        argument = QLatin1Char('"') + argument + QLatin1Char('"');
    }
    // Runs whether or not quotes were added, since "%" is not in the reserved list: /opt/50%/app
    // becomes /opt/50%%/app without quotes.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return argument;
}

// A value of the string type: backslashes and the characters that cannot stand in a line
// written as escapes. (For Exec this comes after the quoting above, so a backslash inside a
// quoted argument ends up as four.)
QString desktopEntryString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        // A raw line break in an app name would end the Name line and let the rest be read as
        // another key; written as an escape it stays within the value.
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

// An empty applicationsFolder or program is allowed: desktopEntryPath() then uses the user's
// standard applications folder, and ensureDesktopEntry() the path of the running executable.
FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QString applicationsFolder, QString program)
    : m_bus(std::move(bus)), m_applicationsFolder(std::move(applicationsFolder)), m_program(std::move(program))
{
}

FreedesktopNotifier::FreedesktopNotifier() = default;

FreedesktopNotifier::~FreedesktopNotifier()
{
    // The names, path and slot signatures here must stay the same as those in listen(), or the
    // subscriptions are not found and removed.
    if (m_listening && m_bus) {
        m_bus->disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), m_signals.get(),
                          SLOT(actionInvoked(uint,QString)));
        m_bus->disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), m_signals.get(),
                          SLOT(notificationClosed(uint,uint)));
    }
}

void FreedesktopSignals::actionInvoked(uint id, const QString& actionKey)
{
    // Only the "default" key counts as a click, the one action that present() offers on an
    // activatable toast.
    if (events && actionKey == QLatin1String("default")) {
        events(QStringLiteral("activated"), id);
    }
}

void FreedesktopSignals::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    if (events) {
        events(QStringLiteral("closed"), id);
    }
}

void FreedesktopNotifier::setEvents(Events events)
{
    // The callback is kept on the object that receives the signals, so it can be set or replaced
    // before or after listen() without subscribing again. An empty one drops the reports.
    m_signals->events = std::move(events);
}

void FreedesktopNotifier::listen(QDBusConnection& connection)
{
    if (m_listening) {
        return;
    }
    // Both signals go to every listener on the bus; the app keeps to the numbers of its own toasts.
    const bool invoked = connection.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), m_signals.get(),
                                            SLOT(actionInvoked(uint,QString)));
    const bool closed = connection.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                                           m_signals.get(), SLOT(notificationClosed(uint,uint)));
    m_listening = invoked && closed;
}

QDBusConnection FreedesktopNotifier::bus()
{
    // The session bus is opened on first use, unless a connection was given to the constructor.
    // The result is kept even when it is not connected, which is why callers test isConnected().
    // The returned copy refers to the same connection.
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
    // The file name without ".desktop" is also what setUp() keeps as the "desktop-entry" hint, so
    // both must come from the same constant.
    return folder + QLatin1Char('/') + QLatin1String(kDesktopEntryName) + QStringLiteral(".desktop");
}

QByteArray FreedesktopNotifier::desktopEntryText(const QString& appName, const QString& program)
{
    // Both values are filled in by one arg() call, so a "%2" inside the app name is not taken for
    // a placeholder; "%u" is no arg() marker and stays as the field code that receives the link.
    // ensureDesktopEntry() compares this text byte for byte, so a change here rewrites existing
    // entries at the next set-up that requires one.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2 %u\n"
                                        "Terminal=false\n"
                                        "Categories=Education;Office;\n"
                                        "MimeType=x-scheme-handler/velkaro;\n")
                             .arg(desktopEntryString(appName), desktopEntryString(execArgument(program)));
    return text.toUtf8();
}

DesktopNotifier::Outcome FreedesktopNotifier::ensureDesktopEntry(const QString& appName) const
{
    const QString path = desktopEntryPath();
    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    const QByteArray text = desktopEntryText(appName, program);
    // An entry written by an earlier version, or for a program that has moved since, is
    // replaced; one that already says the same is left alone.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text) {
        return Outcome::success();
    }
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return Outcome::failure(QStringLiteral("无法创建文件夹 ") + QFileInfo(path).absolutePath());
    }
    QSaveFile file(path);
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure in an
    // earlier step leaves the old entry as it was. The permissions (0644) are set before that, so
    // the entry appears with them.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(mode) || file.write(text) < 0 || !file.commit()) {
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
        // The entry is written before the service is asked anything, so it can exist even when
        // set-up then fails for lack of a notification service.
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
    // Stored only after the service has answered, so a failed set-up keeps the earlier name and
    // hint. With the ignore policy the hint is cleared, and present() then sends no
    // "desktop-entry".
    m_appName = appName;
    m_entryHint = policy == EntryPolicy::requireCreate ? QString::fromLatin1(kDesktopEntryName) : QString();
    co_return Outcome::success();
}

QCoro::Task<DesktopNotifier::Outcome> FreedesktopNotifier::show(QString id, QString title, QString body, bool silent)
{
    Q_UNUSED(id);  // the service hands out its own numbers
    Toast toast;
    toast.title = std::move(title);
    toast.body = std::move(body);
    toast.silent = silent;
    const Outcome outcome = co_await present(std::move(toast));
    co_return outcome;
}

QCoro::Task<DesktopNotifier::Outcome> FreedesktopNotifier::present(Toast toast)
{
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        co_return Outcome::failure(QStringLiteral("没有 D-Bus 会话总线"));
    }
    if (toast.activatable) {
        // Subscribed before the toast is sent, so that a quick click is not missed. Until the
        // first activatable toast nothing is subscribed, and closings are not reported either.
        listen(connection);
    }
    QVariantMap hints;
    if (!m_entryHint.isEmpty()) {
        hints.insert(QStringLiteral("desktop-entry"), m_entryHint);
    }
    hints.insert(QStringLiteral("suppress-sound"), toast.silent);
    // "default" is the click on the toast itself; its label is shown only by services that list
    // the default action as a button.
    const QStringList actions = toast.activatable ? QStringList{QStringLiteral("default"), QStringLiteral("打开")} : QStringList();
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // The order and the D-Bus types of these arguments are fixed by Notify: replaces must go out
    // as a uint and the timeout as an int, where -1 leaves the duration to the service. The empty
    // string is the icon. A body "a < b" is sent as "a &lt; b" to a service that renders markup,
    // which would otherwise read it as a tag, and unchanged to one that does not.
    call << m_appName << toast.replaces << QString() << toast.title
         << (m_bodyMarkup ? toast.body.toHtmlEscaped() : toast.body) << actions << hints << int(-1);
    const QDBusPendingCall pending = connection.asyncCall(call, m_timeoutMs);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        co_return Outcome::failure(errorText(reply));
    }
    // This number is what later replaces, close() and the events refer to. A reply without
    // arguments gives 0, which as a replaces value means a new toast.
    const uint serverId = reply.arguments().isEmpty() ? 0 : reply.arguments().first().toUInt();
    co_return Outcome::success(serverId);
}

QCoro::Task<DesktopNotifier::Outcome> FreedesktopNotifier::close(uint serverId)
{
    QDBusConnection connection = bus();
    if (!connection.isConnected()) {
        co_return Outcome::failure(QStringLiteral("没有 D-Bus 会话总线"));
    }
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << serverId;
    const QDBusPendingCall pending = connection.asyncCall(call, m_timeoutMs);
    const QDBusMessage reply = co_await pending;
    // An error from the service, or no answer within m_timeoutMs, ends up here as a failure; on
    // success the caller gets back the number it passed in.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        co_return Outcome::failure(errorText(reply));
    }
    co_return Outcome::success(serverId);
}
