#pragma once

#include "design/hsl.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The colour of a task or calendar entry from its uid: anywhere on the wheel except the reds
// (hue 20 up to 330), bright and saturated.
class UidColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // An empty uid counts as the empty text.
    Q_INVOKABLE static QColor colorFromUid(const QString& uid);
    static Hsl forHash(quint32 hash);
};
