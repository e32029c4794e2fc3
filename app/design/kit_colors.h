#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The adaptive iOS-style colours the design kit needs beyond SystemColors, resolved for the
// current appearance (SystemColors.dark). Values are the platform's light and dark pairs.
class KitColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY changed)
    Q_PROPERTY(QColor secondaryFill READ secondaryFill NOTIFY changed)
    Q_PROPERTY(QColor tertiaryFill READ tertiaryFill NOTIFY changed)
    Q_PROPERTY(QColor systemGreen READ systemGreen NOTIFY changed)
    Q_PROPERTY(QColor systemOrange READ systemOrange NOTIFY changed)
    Q_PROPERTY(QColor systemRed READ systemRed NOTIFY changed)
    Q_PROPERTY(QColor systemYellow READ systemYellow NOTIFY changed)
    Q_PROPERTY(QColor systemGrey READ systemGrey NOTIFY changed)
    // Sheets and pop-up cards: the system background on an elevated layer.
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY changed)
    // The dimmed backdrop behind modal sheets.
    Q_PROPERTY(QColor backdrop READ backdrop NOTIFY changed)

public:
    static KitColors* instance();
    static KitColors* create(class QQmlEngine*, class QJSEngine*);

    static bool dark();

    QColor tertiaryLabel() const;
    QColor secondaryFill() const;
    QColor tertiaryFill() const;
    QColor systemGreen() const;
    QColor systemOrange() const;
    QColor systemRed() const;
    QColor systemYellow() const;
    QColor systemGrey() const;
    QColor sheetBackground() const;
    QColor backdrop() const;

signals:
    void changed();

private:
    explicit KitColors(QObject* parent = nullptr);
};
