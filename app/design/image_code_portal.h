#pragma once

#include "design/modal_request.h"

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// The captcha dialog: asks the student to read an image code in the middle of a data request.
// A modal popup from the bottom of the window that its backdrop cannot close: the title
// "安全验证", the image (tap to fetch a new one), the hint "点击图片刷新", the code field and the
// buttons "取消" and "确定". It waits without a time-out until one of the buttons is pressed.
class ImageCodePortal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Yields the bytes of a fresh captcha image (fetched with the same session).
    using Refresher = std::function<QCoro::Task<QByteArray>()>;

    static ImageCodePortal* instance();
    static ImageCodePortal* create(class QQmlEngine*, class QJSEngine*);

    // The typed code exactly as typed ("确定", possibly empty), or nothing for "取消" or when the
    // root navigator is not built yet (then nothing is shown). A refresher that fails leaves
    // the old image in place.
    static QCoro::Task<std::optional<QString>> show(QByteArray image, Refresher refresher);

    // The same for QML: `refresher` is a function that returns the new image's bytes
    // (an ArrayBuffer). Answers with the code or null.
    Q_INVOKABLE ModalRequest* show(const QByteArray& image, const QJSValue& refresher);

    // Opens the dialog; the building block of both.
    static ModalRequest* open(const QByteArray& image, Refresher refresher);

private:
    explicit ImageCodePortal(QObject* parent = nullptr) : QObject(parent) {}
};
