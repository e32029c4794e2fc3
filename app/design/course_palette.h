#pragma once

#include "design/hsl.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The colour of a course in the timetable: close to the accent's hue, so the grid stays pink,
// with enough spread in hue, saturation and lightness to tell neighbours apart.
class CoursePalette : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The hue of the accent 0xFFFF699A, in degrees.
    static constexpr double kAccentHue = 340.4;

    // An empty identifier counts as the empty text.
    Q_INVOKABLE static QColor of(const QString& identifier);
    // The colour for a given identifier hash.
    static Hsl forHash(quint32 hash);
};
