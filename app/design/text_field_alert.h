#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The alert with one text field (TextFieldAlertPopup.qml) over the root navigator: completes
// with the field's text as typed for the confirm action or a submitted field, or none for the
// cancel action, a tap outside or when no navigator exists. `note` (when not empty) stands under
// the field.
QCoro::Task<std::optional<QString>> showTextFieldAlert(QString title, QString text, QString placeholder,
                                                       QString note = {}, QString cancelLabel = QStringLiteral("取消"),
                                                       QString confirmLabel = QStringLiteral("好"));
