#include "platform/desktop_file_picker.h"

#include "design/modal_kit.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUrl>

#include <memory>

DesktopFilePicker& DesktopFilePicker::instance()
{
    static DesktopFilePicker picker;
    return picker;
}

bool DesktopFilePicker::portalTheme()
{
    const QString theme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    return theme == QLatin1String("xdgdesktopportal") || theme == QLatin1String("flatpak") ||
           theme == QLatin1String("snap");
}

QCoro::Task<bool> DesktopFilePicker::portalOffersFileChooser()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(ask, 5000));
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    }
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    co_return !reply.isError() && reply.value().variant().toUInt() > 0;
}

QStringList DesktopFilePicker::nameFilters(const FilePickRequest& request)
{
    if (request.extensions.isEmpty()) {
        return {};
    }
    QStringList patterns;
    for (const QString& extension : request.extensions) {
        patterns.append(QStringLiteral("*.") + extension.toLower());
        patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    const QString name = request.filterName.isEmpty() ? QStringLiteral("文件") : request.filterName;
    return {name + QStringLiteral(" (") + patterns.join(u' ') + u')'};
}

QCoro::Task<FilePickOutcome> DesktopFilePicker::pick(FilePickRequest request)
{
    bool portal = false;
    if (portalTheme()) {
        portal = co_await portalOffersFileChooser();
    }
    if (!portal) {
        QCoro::Task<FilePickOutcome> onSheet = SheetFilePicker::instance().pick(request);
        const FilePickOutcome outcome = co_await std::move(onSheet);
        co_return outcome;
    }
    const QVariantMap properties{{QStringLiteral("title"), request.title},
                                 {QStringLiteral("multiple"), request.multiple},
                                 {QStringLiteral("nameFilters"), nameFilters(request)},
                                 {QStringLiteral("startFolder"), QUrl::fromLocalFile(startFolder())}};
    ModalRequest* opened =
        ModalKit::instance()->openPopup(QStringLiteral("../platform/PortalFilePickerSheet.qml"), properties, true);
    const QVariant answer = co_await *opened;
    if (ModalRequest::isNothing(answer)) {
        co_return FilePickOutcome{};
    }
    QStringList chosen;
    FilePickOutcome outcome;
    for (const QVariant& address : answer.toList()) {
        const QUrl url(address.toString());
        if (url.isLocalFile()) {
            chosen.append(url.toLocalFile());
        } else {
            outcome.notTaken.append(FileNotTaken{url.fileName(), QStringLiteral("这个文件不在这台电脑上，打不开")});
        }
    }
    FilePickOutcome checked = FilePicker::checked(chosen);
    checked.notTaken += outcome.notTaken;
    rememberFolderOf(checked.paths);
    co_return checked;
}
