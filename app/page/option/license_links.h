/*
 * Exposes the OptionLinks addresses to QML as properties of a singleton that forwards to static
 * getters and stores nothing.
 */
#pragma once

#include "http/option_links.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The addresses of OptionLinks for QML, read when the page asks.
class LicenseLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString gplText READ gplText CONSTANT)
    Q_PROPERTY(QString upstreamRepository READ upstreamRepository CONSTANT)
    Q_PROPERTY(QString editionRepository READ editionRepository CONSTANT)
    Q_PROPERTY(QString releasePage READ releasePage CONSTANT)

public:
    using QObject::QObject;

    // These back CONSTANT properties, so bindings are not told of changes; an address that could
    // change while the program runs would need a NOTIFY signal.
    static QString gplText() { return OptionLinks::gplText(); }
    static QString upstreamRepository() { return OptionLinks::upstreamRepository(); }
    static QString editionRepository() { return OptionLinks::editionRepository(); }
    static QString releasePage() { return OptionLinks::releasePage(); }
};
