/*
 * Shows the one-field alert popup and turns its answer into an optional string.
 */
#include "design/text_field_alert.h"

#include "design/modal_kit.h"

// The strings are taken by value, so the coroutine frame owns them.
QCoro::Task<std::optional<QString>> showTextFieldAlert(QString title, QString text, QString placeholder, QString note,
                                                       QString cancelLabel, QString confirmLabel)
{
    const QVariantMap properties{{QStringLiteral("title"), title},
                                 {QStringLiteral("text"), text},
                                 {QStringLiteral("placeholder"), placeholder},
                                 {QStringLiteral("note"), note},
                                 {QStringLiteral("cancelLabel"), cancelLabel},
                                 {QStringLiteral("confirmLabel"), confirmLabel}};
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("TextFieldAlertPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    // Tested before toString, which would turn a missing answer into an empty string and make a
    // cancel look like blank text.
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    co_return answer.toString();
}
