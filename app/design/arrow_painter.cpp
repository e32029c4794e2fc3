/*
 * Fills a notched arrow outline that is rebuilt from the item's current size at each paint.
 */
#include "design/arrow_painter.h"

#include <QPainter>

ArrowPainter::ArrowPainter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ArrowPainter::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    emit colorChanged();
    update();
}

QPolygonF ArrowPainter::arrowPolygon(QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    // In a 10 by 10 box the tip is at (10, 5) and the notch at (5, 5); the last point repeats the
    // first to close the outline.
    return QPolygonF({QPointF(w / 2, 0), QPointF(w, h / 2), QPointF(w / 2, h), QPointF(0, h),
                      QPointF(w / 2, h / 2), QPointF(0, 0), QPointF(w / 2, 0)});
}

void ArrowPainter::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawPolygon(arrowPolygon(size()));
}
