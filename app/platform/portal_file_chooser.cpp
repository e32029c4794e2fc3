/*
 * Asks the desktop portal over D-Bus to open a file dialog and turns its reply into Qt signals.
 * start() subscribes to the Response signal of a request path it works out itself, then sends
 * OpenFile; gotResponse() later maps the response code to answered() or failed(). The path in
 * m_handle and the flag m_over tie the methods together: finish() sets the flag and drops the
 * subscription, and after that a late Response or a second close() has no effect. The stream
 * operators define how the file type filters are laid out on the bus.
 */
#include "platform/portal_file_chooser.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>

#include <atomic>
#include <memory>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace

// The portal's filter: a name and its glob patterns, a(sa(us)) on the bus.
struct PortalFilterRule {
    uint kind = 0;  // 0: a glob pattern
    QString pattern;
};
// The member order here and in PortalFilterRule follows the bus signature, and the stream
// operators must write and read the fields in that same order.
struct PortalFilter {
    QString name;
    QList<PortalFilterRule> rules;
};
Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

QDBusArgument& operator<<(QDBusArgument& arg, const PortalFilterRule& rule)
{
    arg.beginStructure();
    arg << rule.kind << rule.pattern;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalFilterRule& rule)
{
    arg.beginStructure();
    arg >> rule.kind >> rule.pattern;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const PortalFilter& filter)
{
    arg.beginStructure();
    arg << filter.name << filter.rules;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalFilter& filter)
{
    arg.beginStructure();
    arg >> filter.name >> filter.rules;
    arg.endStructure();
    return arg;
}

PortalFileChooserCall::PortalFileChooserCall(FilePickRequest request, QString parentWindow, QString startFolder,
                                             QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_parentWindow(std::move(parentWindow)), m_startFolder(std::move(startFolder))
{
    // A function-local static runs the registration once per process, at the first construction.
    // QtDBus needs it before start() can send the filters inside a variant map.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Withdraws a request that is still open, so the desktop's dialog does not outlive its caller.
PortalFileChooserCall::~PortalFileChooserCall()
{
    close();
}

QCoro::Task<bool> PortalFileChooserCall::offered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    // Reads the chooser's "version" property, which also shows that the interface exists. The call
    // gives up after 5000 ms, and an error reply counts as not offered.
    QDBusMessage ask = QDBusMessage::createMethodCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << kChooser << QStringLiteral("version");
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(ask, 5000));
    // A call that has already finished will not emit finished() again, so waiting for the signal
    // then would never end.
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    }
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    co_return !reply.isError() && reply.value().variant().toUInt() > 0;
}

void PortalFileChooserCall::listenAt(const QString& handle)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // One path is listened to at a time: the old subscription goes before m_handle is overwritten,
    // because disconnecting needs the old path.
    if (!m_handle.isEmpty()) {
        bus.disconnect(QString(), m_handle, kRequest, QStringLiteral("Response"), this,
                       SLOT(gotResponse(uint, QVariantMap)));
    }
    m_handle = handle;
    bus.connect(QString(), m_handle, kRequest, QStringLiteral("Response"), this, SLOT(gotResponse(uint, QVariantMap)));
}

void PortalFileChooserCall::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The request's handle is known before the call, so the answer is listened for before it can
    // come.
    static std::atomic<int> serial{0};
    // The counter makes the token unique within the process, so two dialogs never share a request
    // path; the first token is "miravet1".
    const QString token = QStringLiteral("miravet%1").arg(++serial);
    // The portal builds the request path from the caller's bus name without the colon and with
    // dots as underscores: ":1.42" becomes "1_42", giving ".../request/1_42/miravet1".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    listenAt(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), m_request.multiple}};
    if (!m_request.extensions.isEmpty()) {
        PortalFilter filter{m_request.filterName.isEmpty() ? QStringLiteral("文件") : m_request.filterName, {}};
        // Glob patterns are case-sensitive, so each extension is added in both cases: "pdf" gives
        // "*.pdf" and "*.PDF".
        for (const QString& extension : m_request.extensions) {
            filter.rules.append({0, QStringLiteral("*.") + extension.toLower()});
            filter.rules.append({0, QStringLiteral("*.") + extension.toUpper()});
        }
        options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter}));
        // The preselected filter has to equal an entry of "filters", hence the same object is used
        // for both.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
    }
    if (!m_startFolder.isEmpty()) {
        // The portal expects the folder as a byte array in the file system's encoding with a
        // closing null byte, not as a string.
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(m_startFolder) + '\0');
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kChooser, QStringLiteral("OpenFile"));
    call << m_parentWindow << m_request.title << options;
    // The reply to OpenFile brings only the request's path; the user's choice comes later through
    // Response. The watcher is a child of this object, so the lambda cannot run after the object
    // is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            finish();
            emit failed();
            return;
        }
        // An older portal names its own handle.
        if (reply.value().path() != m_handle) {
            listenAt(reply.value().path());
        }
    });
}

void PortalFileChooserCall::gotResponse(uint response, const QVariantMap& results)
{
    if (m_over) {
        return;
    }
    // finish() comes before the signals, so a receiver sees isOver() as true and may call close()
    // or delete the object later without a Close being sent for an ended request.
    finish();
    // Code 0 means files were chosen and 1 that the user cancelled; other codes mean the request
    // ended in some other way.
    if (response == 0) {
        emit answered(results.value(QStringLiteral("uris")).toStringList(), false);
    } else if (response == 1) {
        emit answered({}, true);
    } else {
        emit failed();
    }
}

void PortalFileChooserCall::close()
{
    // An empty handle means start() has not run, so there is nothing to withdraw.
    if (m_over || m_handle.isEmpty()) {
        return;
    }
    QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(kPortalService, m_handle, kRequest, QStringLiteral("Close")));
    finish();
}

void PortalFileChooserCall::finish()
{
    m_over = true;
    if (!m_handle.isEmpty()) {
        QDBusConnection::sessionBus().disconnect(QString(), m_handle, kRequest, QStringLiteral("Response"), this,
                                                 SLOT(gotResponse(uint, QVariantMap)));
    }
}
