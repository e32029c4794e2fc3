#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The page background: white in light appearance, black in dark, and 0xFF1C1C1E in dark on
// elevated layers (sheets, pop-ups).
QColor pageBackground(bool dark, bool elevated = false);

// The iOS-style system colours resolved for the current appearance: the one colour source of the
// screens and the design kit (the accent lives in AppAccent). The root app sets `dark` from the
// brightness setting; every screen reads the colours from here. Values are the platform's light
// and dark pairs.
class SystemColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor systemBackground READ systemBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor secondarySystemBackground READ secondarySystemBackground NOTIFY darkChanged)
    // Cards laid on a grouped page (iOS secondary grouped background).
    Q_PROPERTY(QColor secondaryGroupedBackground READ secondaryGroupedBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor label READ label NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor quaternaryLabel READ quaternaryLabel NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryFill READ secondaryFill NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiaryFill READ tertiaryFill NOTIFY darkChanged)
    Q_PROPERTY(QColor systemBlue READ systemBlue NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGreen READ systemGreen NOTIFY darkChanged)
    Q_PROPERTY(QColor systemOrange READ systemOrange NOTIFY darkChanged)
    Q_PROPERTY(QColor systemRed READ systemRed NOTIFY darkChanged)
    Q_PROPERTY(QColor systemYellow READ systemYellow NOTIFY darkChanged)
    Q_PROPERTY(QColor systemGrey READ systemGrey NOTIFY darkChanged)
    // Sheets and pop-up cards: the system background on an elevated layer.
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY darkChanged)
    // The dimmed backdrop behind modal sheets.
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY darkChanged)

public:
    static SystemColors* instance();
    static SystemColors* create(class QQmlEngine*, class QJSEngine*);

    bool dark() const { return m_dark; }
    void setDark(bool dark);

    QColor systemBackground() const;
    QColor secondarySystemBackground() const;
    QColor secondaryGroupedBackground() const;
    QColor label() const;
    QColor secondaryLabel() const;
    QColor separator() const;
    QColor tertiaryLabel() const;
    // The faintest label grey (iOS quaternary label): text of a row that cannot be used.
    QColor quaternaryLabel() const;
    QColor secondaryFill() const;
    QColor tertiaryFill() const;
    QColor systemBlue() const;
    QColor systemGreen() const;
    QColor systemOrange() const;
    QColor systemRed() const;
    QColor systemYellow() const;
    QColor systemGrey() const;
    QColor sheetBackground() const;
    QColor backdrop() const;

    Q_INVOKABLE QColor pageBackground(bool elevated = false) const;

signals:
    void darkChanged();

private:
    explicit SystemColors(QObject* parent = nullptr) : QObject(parent) {}
    bool m_dark = false;
};
