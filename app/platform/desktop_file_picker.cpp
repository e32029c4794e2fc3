/*
 * Asks the desktop's portal for files while a sheet in the window waits beside it, and falls back
 * to the kit's own sheet when the portal is not offered or fails. The coroutine awaits the sheet,
 * not the portal: the portal's signals only close the sheet, with or without addresses, and once
 * it is closed the portal call is closed too. The addresses then become local paths, and those
 * that cannot be opened are set aside with a reason before the rest are checked.
 */
#include "platform/desktop_file_picker.h"

#include "design/modal_kit.h"
#include "design/navigator.h"
#include "platform/portal_file_chooser.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

#include <memory>

namespace {

// The window the desktop's dialog stands over, as the portal names windows: "x11:<id>" on X11;
// elsewhere none.
QString portalParentWindow()
{
    QQuickItem* stack = Navigator::instance()->stackView();
    QQuickWindow* window = stack ? stack->window() : nullptr;
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return {};
    }
    // The id is written in hexadecimal without a 0x prefix: window 255 gives "x11:ff".
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

}  // namespace

DesktopFilePicker& DesktopFilePicker::instance()
{
    static DesktopFilePicker picker;
    return picker;
}

QCoro::Task<FilePickOutcome> DesktopFilePicker::pick(FilePickRequest request)
{
    const bool offered = co_await PortalFileChooserCall::offered();
    if (offered) {
        QPointer<QObject> sheet;
        ModalRequest* opened = ModalKit::instance()->openPopup(QStringLiteral("../platform/PortalFilePickerSheet.qml"),
                                                               {{QStringLiteral("title"), request.title}}, true, {}, &sheet);
        auto call = std::make_unique<PortalFileChooserCall>(request, portalParentWindow(), startFolder());
        bool failed = false;
        QObject::connect(call.get(), &PortalFileChooserCall::answered, sheet, [sheet](QStringList addresses, bool cancelled) {
            if (!sheet) {
                return;
            }
            if (cancelled) {
                QMetaObject::invokeMethod(sheet, "dismiss");
            } else {
                QMetaObject::invokeMethod(sheet, "finish", Q_ARG(QVariant, QVariant(addresses)));
            }
        });
        // The flag tells a failed portal from a cancelled pick: both dismiss the sheet, but only a
        // failure goes on to the kit's sheet below.
        QObject::connect(call.get(), &PortalFileChooserCall::failed, sheet, [sheet, &failed] {
            failed = true;
            if (sheet) {
                QMetaObject::invokeMethod(sheet, "dismiss");
            }
        });
        // A request that is already done has no sheet left to wait at, so no desktop dialog is
        // started for it.
        if (!opened->isDone()) {
            call->start();
        }
        const QVariant answer = co_await *opened;
        // The student closed the sheet: the desktop's dialog goes with it.
        call->close();
        if (!failed) {
            FilePickOutcome outcome;
            QStringList chosen;
            for (const QString& address : answer.toStringList()) {
                const QUrl url(address);
                // A name that text cannot hold (not valid UTF-8) cannot be opened by name: said so,
                // not taken for a file that is gone.
                const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
                // The raw bytes of the address are compared with the name encoded again from text.
                // A lone byte such as %FF does not survive the trip through text, so the two
                // differ.
                if (url.isLocalFile() && QFile::encodeName(url.toLocalFile()) != bytes) {
                    outcome.notTaken.append(FileNotTaken{QFileInfo(url.toLocalFile()).fileName(), FileTrouble::unnamable()});
                } else if (url.isLocalFile()) {
                    chosen.append(url.toLocalFile());
                } else {
                    outcome.notTaken.append(FileNotTaken{url.fileName(), QStringLiteral("这个文件不在这台电脑上，打不开")});
                }
            }
            FilePickOutcome checked = FilePicker::checked(chosen);
            // checked() returns an outcome of its own, so the refusals gathered in the loop are
            // joined to it here.
            checked.notTaken += outcome.notTaken;
            rememberFolderOf(checked.paths);
            co_return checked;
        }
    }
    QCoro::Task<FilePickOutcome> onSheet = SheetFilePicker::instance().pick(request);
    const FilePickOutcome outcome = co_await std::move(onSheet);
    co_return outcome;
}
