/*
 * Shows the captcha dialog and turns its answer into a typed code or nothing. Both show() methods
 * go through open(), which clears the shared field, opens the popup and ties the request's
 * triggered signal to the refresher. A refresh runs as a coroutine of its own beside the waiting
 * request, and only writes new bytes into the popup's imageData.
 */
#include "design/image_code_portal.h"

#include "design/image_code_input.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace {

const QString kLog = QStringLiteral("[captcha]");

// Nobody awaits this task, so it catches everything itself. Its parameters are copies because it
// outlives the signal handler that starts it.
QCoro::Task<> refreshImage(QPointer<QObject> popup, ImageCodePortal::Refresher refresher)
{
    try {
        const QByteArray bytes = co_await refresher();
        // The dialog may have been closed and destroyed while the image was being fetched; the
        // QPointer is then null and the bytes are dropped.
        if (popup) {
            popup->setProperty("imageData", bytes);
        }
    } catch (const std::exception& e) {
        devLog(kLog, QStringLiteral("refreshing the image failed: %1")
                         .arg(sanitizeDiagnosticText(QString::fromUtf8(e.what()))));
    } catch (...) {
        devLog(kLog, QStringLiteral("refreshing the image failed"));
    }
}

QCoro::Task<QByteArray> callJsRefresher(QJSValue refresher)
{
    const QJSValue bytes = refresher.call();
    // A JavaScript exception comes back as an error value. Thrown on from here, it reaches the
    // catch in refreshImage(), which logs it and leaves the image alone.
    if (bytes.isError()) {
        throw std::runtime_error(bytes.toString().toStdString());
    }
    co_return bytes.toVariant().toByteArray();
}

}  // namespace

ImageCodePortal* ImageCodePortal::instance()
{
    static ImageCodePortal* portal = new ImageCodePortal;
    return portal;
}

ImageCodePortal* ImageCodePortal::create(QQmlEngine*, QJSEngine*)
{
    ImageCodePortal* portal = instance();
    QJSEngine::setObjectOwnership(portal, QJSEngine::CppOwnership);
    return portal;
}

ModalRequest* ImageCodePortal::open(const QByteArray& image, Refresher refresher)
{
    ModalKit* kit = ModalKit::instance();
    // Without the root navigator there is nothing to show the dialog over: the request answers
    // null at once (the caller treats that as a cancelled captcha) and the shared field keeps
    // its text.
    if (Navigator::instance()->stackView()) {
        ImageCodeInput::instance()->setText(QString());
    }
    QPointer<QObject> popup;
    ModalRequest* request = kit->openPopup(QStringLiteral("ImageCodePopup.qml"),
                                           {{QStringLiteral("imageData"), image}}, false, {}, &popup);
    // The lambda copies popup, so it has to be made after openPopup() has been given the pointer
    // to fill. With the request as context, the connection ends when the request is destroyed.
    QObject::connect(request, &ModalRequest::triggered, request, [popup, refresher](int) {
        if (refresher) {
            refreshImage(popup, refresher);
        }
    });
    return request;
}

QCoro::Task<std::optional<QString>> ImageCodePortal::show(QByteArray image, Refresher refresher)
{
    const QVariant answer = co_await *open(image, std::move(refresher));
    // An empty string is still a valid QVariant, so confirming an empty field returns "" and not
    // nullopt.
    if (!answer.isValid()) {
        co_return std::nullopt;
    }
    co_return answer.toString();
}

ModalRequest* ImageCodePortal::show(const QByteArray& image, const QJSValue& refresher)
{
    Refresher wrapped;
    // Anything but a function leaves the refresher empty, and a tap on the image then does
    // nothing.
    if (refresher.isCallable()) {
        wrapped = [refresher] { return callJsRefresher(refresher); };
    }
    return open(image, wrapped);
}
