#pragma once

#include "design/qr_code_matrix.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A QR code of `text`: black square modules on `background` (white; transparent lets the item
// below show through), with `margin` pixels of quiet zone around them, in the largest square
// that fits the item. Module edges fall on whole pixels, so a reader sees crisp modules at any
// size. The empty text draws only the background.
class QrCode : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int minimumVersion READ minimumVersion WRITE setMinimumVersion NOTIFY textChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY appearanceChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY appearanceChanged)
    // Modules per side of the code drawn; 0 when nothing is drawn.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    explicit QrCode(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    int minimumVersion() const { return m_minimumVersion; }
    void setMinimumVersion(int version);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    QColor background() const { return m_background; }
    void setBackground(const QColor& color);
    int moduleCount() const { return m_matrix.size(); }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void appearanceChanged();

private:
    void reencode();

    QString m_text;
    int m_minimumVersion = QrCodeMatrix::defaultMinimumVersion;
    qreal m_margin = 10;
    QColor m_background = Qt::white;
    QrCodeMatrix m_matrix;
};
