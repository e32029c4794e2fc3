/*
 * Draws a named line icon by scaling a 24 unit grid into the item and running the branch that
 * matches the name. The setters store a new name or colour, emit their own signal and schedule a
 * repaint. All branches start with the same round-ended pen and no fill, so a branch that needs
 * filled shapes has to switch both itself.
 */
#include "design/design_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

DesignIcon::DesignIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitWidth(20);
    setImplicitHeight(20);
}

void DesignIcon::setName(const QString& name)
{
    if (name == m_name) {
        return;
    }
    m_name = name;
    emit nameChanged();
    update();
}

void DesignIcon::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    emit colorChanged();
    update();
}

QStringList DesignIcon::names()
{
    // This list is separate from the branches in the paint step, so a new icon has to be added in
    // both places.
    return {QStringLiteral("calendar"), QStringLiteral("checkmark"), QStringLiteral("clock"),
            QStringLiteral("book"), QStringLiteral("gear"), QStringLiteral("doc_down")};
}

void DesignIcon::paint(QPainter* p)
{
    // Icons are designed on a 24 × 24 grid and scaled into the item, centred.
    const qreal side = std::min(width(), height());
    if (side <= 0) {
        return;
    }
    p->setRenderHint(QPainter::Antialiasing);
    // Moving before scaling keeps the offset in item units: in a 48 by 24 item the side is 24 and
    // the icon shifts 12 to the right.
    p->translate((width() - side) / 2, (height() - side) / 2);
    p->scale(side / 24.0, side / 24.0);
    // The width is in grid units and scales with the icon; at the implicit size of 20 it comes to
    // 1.5.
    QPen pen(m_color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);

    if (m_name == QLatin1String("calendar")) {
        p->drawRoundedRect(QRectF(3, 4.5, 18, 16.5), 3, 3);
        p->drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p->drawLine(QPointF(8, 2.5), QPointF(8, 6));
        p->drawLine(QPointF(16, 2.5), QPointF(16, 6));
        // The day dots are filled without an outline, which would make them larger than their 1.1
        // radius.
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                // The dots sit at x 8, 12 and 16, on rows 13.5 and 17.5.
                p->drawEllipse(QPointF(8 + col * 4, 13.5 + row * 4), 1.1, 1.1);
            }
        }
    } else if (m_name == QLatin1String("checkmark")) {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath tick;
        tick.moveTo(7.5, 12.3);
        tick.lineTo(10.6, 15.3);
        tick.lineTo(16.5, 9);
        p->drawPath(tick);
    } else if (m_name == QLatin1String("clock")) {
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawLine(QPointF(12, 12), QPointF(12, 6.5));
        p->drawLine(QPointF(12, 12), QPointF(15.5, 14));
    } else if (m_name == QLatin1String("book")) {
        // Each page is an open path that begins and ends on the spine; the line drawn last closes
        // both.
        QPainterPath left;
        left.moveTo(12, 6.5);
        left.cubicTo(9.5, 4.8, 6, 4.5, 3, 5);
        left.lineTo(3, 19);
        left.cubicTo(6, 18.5, 9.5, 18.8, 12, 20.5);
        QPainterPath right;
        right.moveTo(12, 6.5);
        right.cubicTo(14.5, 4.8, 18, 4.5, 21, 5);
        right.lineTo(21, 19);
        right.cubicTo(18, 18.5, 14.5, 18.8, 12, 20.5);
        p->drawPath(left);
        p->drawPath(right);
        p->drawLine(QPointF(12, 6.5), QPointF(12, 20.5));
    } else if (m_name == QLatin1String("gear")) {
        QPainterPath gear;
        constexpr int kTeeth = 8;
        for (int i = 0; i < kTeeth * 4; ++i) {
            // Each of the 32 points is 11.25 degrees from the next. The half step back puts points
            // 0 and 1 at -5.625 and 5.625 degrees, which centres the first tooth on the right-hand
            // axis.
            const double a = (i - 0.5) * 2 * std::numbers::pi / (kTeeth * 4);
            // Of every four points the first two lie on the outer radius and the next two on the
            // inner one, forming one tooth and one gap.
            const double r = (i % 4 < 2) ? 9.5 : 7.2;
            const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
            if (i == 0) {
                gear.moveTo(pt);
            } else {
                gear.lineTo(pt);
            }
        }
        gear.closeSubpath();
        p->drawPath(gear);
        p->drawEllipse(QPointF(12, 12), 3, 3);
    } else if (m_name == QLatin1String("doc_down")) {
        QPainterPath doc;
        // The outline starts where the folded corner begins and runs round to (20, 8.5), so
        // closing it draws the diagonal of the fold.
        doc.moveTo(14, 2.5);
        doc.lineTo(6, 2.5);
        doc.quadTo(4, 2.5, 4, 4.5);
        doc.lineTo(4, 19.5);
        doc.quadTo(4, 21.5, 6, 21.5);
        doc.lineTo(18, 21.5);
        doc.quadTo(20, 21.5, 20, 19.5);
        doc.lineTo(20, 8.5);
        doc.closeSubpath();
        p->drawPath(doc);
        p->drawLine(QPointF(14, 2.5), QPointF(14, 8.5));
        p->drawLine(QPointF(14, 8.5), QPointF(20, 8.5));
        p->drawLine(QPointF(12, 10.5), QPointF(12, 17.5));
        QPainterPath head;
        head.moveTo(9, 14.8);
        // The tip lies just past the end of the shaft at 17.5, so the two strokes join without a
        // gap.
        head.lineTo(12, 17.8);
        head.lineTo(15, 14.8);
        p->drawPath(head);
    }
}
