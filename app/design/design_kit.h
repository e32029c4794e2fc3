#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// Process-wide switches and small helpers of the design kit that screens reach from QML.
//
// `animationsEnabled` turns every animation of the kit off (press feedback, rolling text, sheet
// transitions, the refresh spinner's turn): screen tests switch it off so that frames are
// stable. Time windows that decide what a tap means (the cards' 125 ms) are not animations and
// keep their length.
class DesignKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled WRITE setAnimationsEnabled NOTIFY animationsEnabledChanged)
    // The window's safe insets. A desktop window has none; the values exist so that the layouts
    // that keep clear of them read one place.
    Q_PROPERTY(qreal topSafeInset READ topSafeInset CONSTANT)
    Q_PROPERTY(qreal bottomSafeInset READ bottomSafeInset CONSTANT)

public:
    static DesignKit* instance();
    static DesignKit* create(class QQmlEngine*, class QJSEngine*);

    bool animationsEnabled() const { return m_animations; }
    void setAnimationsEnabled(bool enabled);
    qreal topSafeInset() const { return 0; }
    qreal bottomSafeInset() const { return 0; }

    // `ms` while animations are on, else 0.
    Q_INVOKABLE int duration(int ms) const { return m_animations ? ms : 0; }

    // A local file path as a URL for Image sources (file: URLs pass through).
    Q_INVOKABLE static QUrl fileUrl(const QString& path);

    // Whether the path names an image by its extension (compared in lower case at the end).
    Q_INVOKABLE static bool isImageFile(const QString& path);
    static const QStringList& imageExtensions();

    // The size text beside a file: "", "12 B", "1.5 KB", "3.2 MB".
    Q_INVOKABLE static QString fileSizeText(double bytes);

    // The style of the headers and footers of grouped list sections: the given base font at
    // 13 px and the secondary grey. Returns {font, color}.
    Q_INVOKABLE static QVariantMap sectionHeaderFooterStyle(const QFont& base);
    static QColor sectionHeaderFooterColor();

signals:
    void animationsEnabledChanged();

private:
    explicit DesignKit(QObject* parent = nullptr) : QObject(parent) {}
    bool m_animations = true;
};
