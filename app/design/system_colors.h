#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The page background: white in light appearance, black in dark, and 0xFF1C1C1E in dark on
// elevated layers (sheets, pop-ups).
QColor pageBackground(bool dark, bool elevated = false);

// The iOS-style system colours resolved for the current appearance. The root app sets `dark`
// from the brightness setting; every screen reads the colours from here.
class SystemColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor systemBackground READ systemBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor secondarySystemBackground READ secondarySystemBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor label READ label NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)

public:
    static SystemColors* instance();
    static SystemColors* create(class QQmlEngine*, class QJSEngine*);

    bool dark() const { return m_dark; }
    void setDark(bool dark);

    QColor systemBackground() const;
    QColor secondarySystemBackground() const;
    QColor label() const;
    QColor secondaryLabel() const;
    QColor separator() const;

    Q_INVOKABLE QColor pageBackground(bool elevated = false) const;

signals:
    void darkChanged();

private:
    explicit SystemColors(QObject* parent = nullptr) : QObject(parent) {}
    bool m_dark = false;
};
