#pragma once

#include <QColor>
#include <QPolygonF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Fills a right-pointing arrow head with a notch on its left side, in one colour, over the
// whole item. The arrow marker of customDecoration is this item.
class ArrowPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit ArrowPainter(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The arrow's outline in a box of the given size, origin top left.
    static QPolygonF arrowPolygon(QSizeF size);

    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor m_color = Qt::black;
};
