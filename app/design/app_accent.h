#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The pink accent and its two companions, shared by every screen.
class AppAccent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor light READ light CONSTANT)

public:
    using QObject::QObject;

    // The accent, 0xFFFF699A.
    static QColor primary();
    // Accent-coloured text, 0xFFB8285C.
    static QColor text();
    // A lighter accent, 0xFFFF8FB3.
    static QColor light();
    // The accent at the given opacity (clamped to 0..1).
    Q_INVOKABLE static QColor soft(double opacity);
};
