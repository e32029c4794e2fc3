/*
 * Draws a named line icon with QPainter in one colour and stroke weight. The setters store a
 * property and schedule a repaint; paint then maps a 24 by 24 grid onto the item and runs the one
 * branch that matches the name. Coordinates and stroke widths in the branches are therefore grid
 * units, not pixels. names() is the gate in front of the branches, so a new icon needs both an
 * entry there and a branch in paint. Filled icons get their inner marks by erasing pixels, which
 * lets the background show through.
 */
#include "design/kit_icon.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <numbers>

KitIcon::KitIcon(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The size used when the QML side sets none; at 20 the grid is scaled by 20 / 24, about 0.83.
    setImplicitWidth(20);
    setImplicitHeight(20);
}

void KitIcon::setName(const QString& name)
{
    // An unchanged value stops here, which saves a repaint and keeps two-way bindings from
    // signalling for ever.
    if (name == m_name) {
        return;
    }
    // Stored before the signal, so that a handler reading the property back sees the new name.
    m_name = name;
    emit nameChanged();
    update();
}

void KitIcon::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    emit colorChanged();
    update();
}

void KitIcon::setWeight(qreal weight)
{
    // The comparison is relative, so a difference of mere rounding error neither signals nor
    // repaints.
    if (qFuzzyCompare(weight, m_weight)) {
        return;
    }
    m_weight = weight;
    emit weightChanged();
    update();
}

QStringList KitIcon::names()
{
    // The spelling must match the comparisons in paint exactly. A name with a branch but no entry
    // here is never drawn, and an entry without a branch leaves the item empty with no error.
    return {QStringLiteral("chevron_back"), QStringLiteral("chevron_forward"), QStringLiteral("checkmark"),
            QStringLiteral("check_circle_fill"), QStringLiteral("exclamation_circle"), QStringLiteral("refresh"),
            QStringLiteral("share"), QStringLiteral("xmark"), QStringLiteral("photo"),
            QStringLiteral("warning_triangle"), QStringLiteral("trash"), QStringLiteral("pencil"),
            QStringLiteral("copy"), QStringLiteral("info_circle"), QStringLiteral("ellipsis"),
            QStringLiteral("calendar"), QStringLiteral("checkmark_circle"), QStringLiteral("clock"),
            QStringLiteral("book"), QStringLiteral("gear"), QStringLiteral("doc_down"), QStringLiteral("doc_text"),
            QStringLiteral("arrow_right"), QStringLiteral("phone"), QStringLiteral("bell"), QStringLiteral("repeat"),
            QStringLiteral("arrow_up"), QStringLiteral("arrow_down"), QStringLiteral("chevron_down"),
            QStringLiteral("bell_fill"), QStringLiteral("hourglass"), QStringLiteral("flag"), QStringLiteral("tag"),
            QStringLiteral("location"), QStringLiteral("plus_circle"), QStringLiteral("circle"),
            // The course cards' lines.
            QStringLiteral("number"), QStringLiteral("person_2"), QStringLiteral("seal"), QStringLiteral("globe"),
            QStringLiteral("seat"),
            // The new-task page's.
            QStringLiteral("sparkles"), QStringLiteral("person"), QStringLiteral("list_bullet"),
            QStringLiteral("paperclip"), QStringLiteral("square_arrow_up"),
            // The to-do page's.
            QStringLiteral("search"), QStringLiteral("plus"), QStringLiteral("grid"), QStringLiteral("filter"),
            QStringLiteral("xmark_circle"),
            // The LAN sync page's.
            QStringLiteral("wifi"), QStringLiteral("link"),
            // The task detail page's.
            QStringLiteral("star"), QStringLiteral("star_fill"), QStringLiteral("alarm"),
            QStringLiteral("location_fill"), QStringLiteral("bell_slash"), QStringLiteral("bubble"),
            QStringLiteral("text_bubble"), QStringLiteral("arrow_up_circle_fill"),
            // The AI settings page's.
            QStringLiteral("bolt"),
            // The grade pages'.
            QStringLiteral("chart_bar"), QStringLiteral("square_split"), QStringLiteral("square_split_fill"),
            // The WebDAV settings page's password field.
            QStringLiteral("eye"), QStringLiteral("eye_slash"),
            // The attachment picker's.
            QStringLiteral("folder"),
            // The calendar tab's running picker.
            QStringLiteral("arrow_up_to_line")};
}

bool KitIcon::knows(const QString& name)
{
    // A linear, case-sensitive search over a list that is built anew on each call; paint makes
    // this call once per repaint.
    return names().contains(name);
}

void KitIcon::paint(QPainter* p)
{
    const qreal side = std::min(width(), height());
    // An empty or unknown name leaves the item blank. The size test keeps a zero scale away from
    // the painter.
    if (side <= 0 || !knows(m_name)) {
        return;
    }
    p->setRenderHint(QPainter::Antialiasing);
    // Centres the square drawing area in the item. This comes before the scale so that the offset
    // is in item units: an item of 48 by 24 has side 24 and moves the grid right by 12.
    p->translate((width() - side) / 2, (height() - side) / 2);
    // The pen is scaled along with the shapes, so a weight of 2 is drawn 4 units wide in an item
    // of side 48.
    p->scale(side / 24.0, side / 24.0);
    // The default pen for the branches. They may replace the pen and brush without putting them
    // back, because just one branch runs and nothing is drawn after it. Inside a branch the order
    // matters: strokes come before the pen is switched off for dots.
    const QPen pen(m_color, m_weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // Draws the points as one open path, so that inner corners get the pen's round join. It needs
    // at least one point, since the first is read unconditionally. Repeating the first point at
    // the end closes the shape, and a brush that is still set would fill it.
    auto polyline = [p](std::initializer_list<QPointF> points) {
        QPainterPath path;
        auto it = points.begin();
        path.moveTo(*it);
        for (++it; it != points.end(); ++it) {
            path.lineTo(*it);
        }
        p->drawPath(path);
    };
    // Cuts a glyph out of a filled shape (the painted item draws on a transparent image).
    auto cut = [p](const std::function<void()>& draw) {
        p->save();
        // Clear mode erases whatever the shape covers, so the black used by the callers is never
        // seen; it only has to be opaque. The save and restore around it also undo the pen and
        // brush changes made inside draw.
        p->setCompositionMode(QPainter::CompositionMode_Clear);
        draw();
        p->restore();
    };

    // The bell of "bell" and "bell_slash": its outline, the hanger and the clapper.
    auto bell = [p] {
        QPainterPath outline;
        outline.moveTo(4.5, 17.5);
        outline.lineTo(6, 15.5);
        outline.lineTo(6, 10.5);
        outline.cubicTo(6, 6.8, 8.6, 4.2, 12, 4.2);
        outline.cubicTo(15.4, 4.2, 18, 6.8, 18, 10.5);
        outline.lineTo(18, 15.5);
        outline.lineTo(19.5, 17.5);
        outline.closeSubpath();
        p->drawPath(outline);
        p->drawLine(QPointF(12, 2.5), QPointF(12, 4.2));
        // Arc angles are in sixteenths of a degree, counted anticlockwise from three o'clock.
        // Starting at 180 and sweeping 180 gives the lower half of the ellipse, from y 19.5 down
        // to 21.5.
        p->drawArc(QRectF(9.5, 17.5, 5, 4), 180 * 16, 180 * 16);
    };

    if (m_name == QLatin1String("chevron_back")) {
        polyline({{15, 4}, {7, 12}, {15, 20}});
    } else if (m_name == QLatin1String("chevron_forward")) {
        polyline({{9, 4}, {17, 12}, {9, 20}});
    } else if (m_name == QLatin1String("checkmark")) {
        polyline({{4.5, 12.5}, {9.5, 17.5}, {19.5, 6.5}});
    } else if (m_name == QLatin1String("check_circle_fill")) {
        // Without a pen the disc keeps its radius of 10.5 at any weight, which leaves a margin of
        // 1.5 grid units.
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(12, 12), 10.5, 10.5);
        cut([&] {
            // The width is fixed at 2.2, so the tick does not follow the weight property. The
            // brush must go, or the open tick would be filled as a triangle and erased as well.
            p->setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p->setBrush(Qt::NoBrush);
            polyline({{7.3, 12.4}, {10.6, 15.6}, {16.8, 8.8}});
        });
    } else if (m_name == QLatin1String("exclamation_circle")) {
        p->drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p->drawLine(QPointF(12, 7), QPointF(12, 13));
        // A dot is filled without a stroke so that its radius stays 1.3; a pen of weight 2 would
        // make it 2.3.
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(12, 16.6), 1.3, 1.3);
    } else if (m_name == QLatin1String("refresh")) {
        // An almost closed circle with an arrow head at its open end.
        p->drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        polyline({{16, 3.2}, {16.4, 7.4}, {12.2, 7.9}});
    } else if (m_name == QLatin1String("share")) {
        // The box is left open between x 8.5 and 15.5 at the top, where the arrow's shaft passes
        // through.
        polyline({{8.5, 9.5}, {6, 9.5}, {6, 21}, {18, 21}, {18, 9.5}, {15.5, 9.5}});
        p->drawLine(QPointF(12, 2.5), QPointF(12, 14.5));
        polyline({{8.5, 6}, {12, 2.5}, {15.5, 6}});
    } else if (m_name == QLatin1String("xmark")) {
        p->drawLine(QPointF(5.5, 5.5), QPointF(18.5, 18.5));
        p->drawLine(QPointF(18.5, 5.5), QPointF(5.5, 18.5));
    } else if (m_name == QLatin1String("photo")) {
        p->drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
        polyline({{3.5, 17}, {9, 11.5}, {13.5, 16}, {16, 13.5}, {20.5, 18}});
        // The round spot comes last because the frame and the ridge above still need the pen.
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(16, 9.3), 1.6, 1.6);
    } else if (m_name == QLatin1String("warning_triangle")) {
        QPainterPath triangle;
        triangle.moveTo(12, 2.5);
        triangle.lineTo(22.5, 20.8);
        triangle.lineTo(1.5, 20.8);
        triangle.closeSubpath();
        // The outline has the fill's colour and serves to round the three corners. It adds 0.75 to
        // each side, half of its fixed width.
        p->setPen(QPen(m_color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(m_color);
        p->drawPath(triangle);
        cut([&] {
            // The bar of the exclamation mark is a stroke and its dot a fill, so the pen is
            // dropped between the two.
            p->setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
            p->drawLine(QPointF(12, 8.5), QPointF(12, 14));
            p->setPen(Qt::NoPen);
            p->setBrush(Qt::black);
            p->drawEllipse(QPointF(12, 17.4), 1.3, 1.3);
        });
    } else if (m_name == QLatin1String("trash")) {
        p->drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
        polyline({{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}});
        polyline({{5.5, 6}, {6.8, 20.5}, {17.2, 20.5}, {18.5, 6}});
        p->drawLine(QPointF(10, 10), QPointF(10, 17));
        p->drawLine(QPointF(14, 10), QPointF(14, 17));
    } else if (m_name == QLatin1String("pencil")) {
        // The last point repeats the first, which closes the outline at the tip.
        polyline({{4, 20}, {5, 15.5}, {16, 4.5}, {19.5, 8}, {8.5, 19}, {4, 20}});
        // Joins the two long edges: both ends lie exactly on them, where x + y is 20.5 on one and
        // 27.5 on the other.
        p->drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
    } else if (m_name == QLatin1String("copy")) {
        p->drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        // The sheet behind is an open line that stops at (16, 5) and (6, 17), short of the front
        // sheet's corner region at (8, 8), so the two outlines do not cross.
        polyline({{16, 5}, {16, 4.5}, {14.5, 3}, {5.5, 3}, {4, 4.5}, {4, 15.5}, {5.5, 17}, {6, 17}});
    } else if (m_name == QLatin1String("info_circle")) {
        p->drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p->drawLine(QPointF(12, 11), QPointF(12, 17));
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(12, 7.4), 1.3, 1.3);
    } else if (m_name == QLatin1String("ellipsis")) {
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        // Centres 7 apart around the middle; with the radius of 1.8 the row reaches from 3.2 to
        // 20.8.
        for (qreal x : {5.0, 12.0, 19.0}) {
            p->drawEllipse(QPointF(x, 12), 1.8, 1.8);
        }
    } else if (m_name == QLatin1String("calendar")) {
        p->drawRoundedRect(QRectF(3, 4.5, 18, 16.5), 3, 3);
        p->drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p->drawLine(QPointF(8, 2.5), QPointF(8, 6));
        p->drawLine(QPointF(16, 2.5), QPointF(16, 6));
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Two rows of three dots, 4 apart: x is 8, 12 and 16, y is 13.5 and 17.5.
                p->drawEllipse(QPointF(8 + col * 4, 13.5 + row * 4), 1.1, 1.1);
            }
        }
    } else if (m_name == QLatin1String("checkmark_circle")) {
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
        // The pages mirror each other about x 12, so a point moved on one side needs its partner
        // at 24 - x moved too. Both paths are open at the spine, which is drawn as its own line.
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
        // Four points make one tooth, two on the outer radius and two on the inner, so 32 points
        // are 11.25 degrees apart.
        for (int i = 0; i < kTeeth * 4; ++i) {
            // The shift by half a step centres a tooth on its axis: points 0 and 1 fall at -5.6
            // and +5.6 degrees, both at radius 9.5, and points 2 and 3 form the gap that follows.
            const double a = (i - 0.5) * 2 * std::numbers::pi / (kTeeth * 4);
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
        // Starts at the top of the folded corner and runs anticlockwise to its lower end, so that
        // closing the path draws the slanted edge from (20, 8.5) back to (14, 2.5). The two lines
        // after it complete the fold.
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
        head.lineTo(12, 17.8);
        head.lineTo(15, 14.8);
        p->drawPath(head);
    } else if (m_name == QLatin1String("folder")) {
        // A folder: the tab on the back at the top left, the body below.
        QPainterPath folder;
        // Starts on the left side above the bottom corner. Each quadTo uses the square corner as
        // its control point, which rounds it by 1.5 units.
        folder.moveTo(3, 18.5);
        folder.lineTo(3, 6);
        folder.quadTo(3, 4.5, 4.5, 4.5);
        folder.lineTo(9, 4.5);
        folder.lineTo(11, 7);
        folder.lineTo(19.5, 7);
        folder.quadTo(21, 7, 21, 8.5);
        folder.lineTo(21, 18.5);
        folder.quadTo(21, 20, 19.5, 20);
        folder.lineTo(4.5, 20);
        folder.quadTo(3, 20, 3, 18.5);
        folder.closeSubpath();
        p->drawPath(folder);
        p->drawLine(QPointF(3, 10), QPointF(21, 10));
    } else if (m_name == QLatin1String("doc_text")) {
        QPainterPath doc;
        // The same page outline as in "doc_down"; the coordinates are written out in both, so a
        // change to the page shape has to be made twice.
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
        p->drawLine(QPointF(8, 12.5), QPointF(16, 12.5));
        p->drawLine(QPointF(8, 16.5), QPointF(16, 16.5));
    } else if (m_name == QLatin1String("arrow_right")) {
        // The shaft ends at the point of the head, so that the round caps merge into one tip.
        p->drawLine(QPointF(4, 12), QPointF(19.5, 12));
        polyline({{13, 5.5}, {19.5, 12}, {13, 18.5}});
    } else if (m_name == QLatin1String("bell")) {
        bell();
    } else if (m_name == QLatin1String("repeat")) {
        // Two arrows chasing each other round a rounded loop.
        polyline({{4, 11}, {4, 9}, {6.5, 6.5}, {19, 6.5}});
        polyline({{16, 3.5}, {19, 6.5}, {16, 9.5}});
        // The second arrow is the first turned by 180 degrees about the centre: (4, 11) becomes
        // (20, 13) and (19, 6.5) becomes (5, 17.5).
        polyline({{20, 13}, {20, 15}, {17.5, 17.5}, {5, 17.5}});
        polyline({{8, 14.5}, {5, 17.5}, {8, 20.5}});
    } else if (m_name == QLatin1String("arrow_up")) {
        p->drawLine(QPointF(12, 20), QPointF(12, 4.5));
        polyline({{5.5, 11}, {12, 4.5}, {18.5, 11}});
    } else if (m_name == QLatin1String("arrow_up_to_line")) {
        p->drawLine(QPointF(5, 4), QPointF(19, 4));
        // The tip stops at 8.5, which keeps the arrow 4.5 units clear of the bar at y 4.
        p->drawLine(QPointF(12, 20), QPointF(12, 8.5));
        polyline({{6.5, 14}, {12, 8.5}, {17.5, 14}});
    } else if (m_name == QLatin1String("arrow_down")) {
        p->drawLine(QPointF(12, 4), QPointF(12, 19.5));
        polyline({{5.5, 13}, {12, 19.5}, {18.5, 13}});
    } else if (m_name == QLatin1String("chevron_down")) {
        polyline({{5, 9}, {12, 16}, {19, 9}});
    } else if (m_name == QLatin1String("bell_fill")) {
        // A path that hides the lambda of the same name in this branch. Its points repeat the
        // lambda's, so the two must be changed together to keep the filled and outlined bells the
        // same shape.
        QPainterPath bell;
        bell.moveTo(4.5, 17.5);
        bell.lineTo(6, 15.5);
        bell.lineTo(6, 10.5);
        bell.cubicTo(6, 6.8, 8.6, 4.2, 12, 4.2);
        bell.cubicTo(15.4, 4.2, 18, 6.8, 18, 10.5);
        bell.lineTo(18, 15.5);
        bell.lineTo(19.5, 17.5);
        bell.closeSubpath();
        p->setBrush(m_color);
        p->drawPath(bell);
        p->drawLine(QPointF(12, 2.5), QPointF(12, 4.2));
        // A chord instead of the arc in the outlined bell: drawArc ignores the brush, while a
        // chord closes the half ellipse with a straight line and fills it.
        p->drawChord(QRectF(9.5, 17.5, 5, 4), 180 * 16, 180 * 16);
    } else if (m_name == QLatin1String("hourglass")) {
        p->drawLine(QPointF(6, 3), QPointF(18, 3));
        p->drawLine(QPointF(6, 21), QPointF(18, 21));
        // The two sides mirror each other about x 12 and touch at the centre, which forms the
        // neck.
        polyline({{7, 3}, {7, 6}, {12, 12}, {7, 18}, {7, 21}});
        polyline({{17, 3}, {17, 6}, {12, 12}, {17, 18}, {17, 21}});
    } else if (m_name == QLatin1String("flag")) {
        p->drawLine(QPointF(5, 21), QPointF(5, 3.5));
        QPainterPath flag;
        // The path stays open on the left, where the pole already draws that edge. The lower curve
        // is the upper one moved down by 9 and run backwards, so the cloth keeps an even height.
        flag.moveTo(5, 4);
        flag.cubicTo(9, 2, 12, 6, 19, 4);
        flag.lineTo(19, 13);
        flag.cubicTo(12, 15, 9, 11, 5, 13);
        p->drawPath(flag);
    } else if (m_name == QLatin1String("tag")) {
        QPainterPath tag;
        tag.moveTo(3, 4.5);
        tag.quadTo(3, 3, 4.5, 3);
        tag.lineTo(11.5, 3);
        tag.lineTo(21, 12.5);
        tag.lineTo(12.5, 21);
        tag.lineTo(3, 11.5);
        // Closing the path draws the straight left edge from (3, 11.5) up to (3, 4.5).
        tag.closeSubpath();
        p->drawPath(tag);
        p->drawEllipse(QPointF(8, 8), 1.5, 1.5);
    } else if (m_name == QLatin1String("location")) {
        QPainterPath pin;
        // Starts and ends at the tip, so the outline is closed without closeSubpath.
        // "location_fill" repeats these points and needs the same edits.
        pin.moveTo(12, 21.5);
        pin.cubicTo(7, 16, 5, 12.5, 5, 9.5);
        pin.cubicTo(5, 5.5, 8.2, 2.5, 12, 2.5);
        pin.cubicTo(15.8, 2.5, 19, 5.5, 19, 9.5);
        pin.cubicTo(19, 12.5, 17, 16, 12, 21.5);
        p->drawPath(pin);
        p->drawEllipse(QPointF(12, 9.5), 2.6, 2.6);
    } else if (m_name == QLatin1String("plus_circle")) {
        p->drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p->drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p->drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
    } else if (m_name == QLatin1String("circle")) {
        p->drawEllipse(QPointF(12, 12), 9.5, 9.5);
    } else if (m_name == QLatin1String("search")) {
        p->drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        // The handle starts just outside the lens: at 45 degrees the circle of radius 6.5 reaches
        // about 15.1 on both axes.
        p->drawLine(QPointF(15.3, 15.3), QPointF(20.5, 20.5));
    } else if (m_name == QLatin1String("plus")) {
        p->drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
        p->drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
    } else if (m_name == QLatin1String("grid")) {
        // Squares of 6.5 with a gap of 3 fill the range from 4 to 20 in both directions.
        p->drawRoundedRect(QRectF(4, 4, 6.5, 6.5), 1.5, 1.5);
        p->drawRoundedRect(QRectF(13.5, 4, 6.5, 6.5), 1.5, 1.5);
        p->drawRoundedRect(QRectF(4, 13.5, 6.5, 6.5), 1.5, 1.5);
        p->drawRoundedRect(QRectF(13.5, 13.5, 6.5, 6.5), 1.5, 1.5);
    } else if (m_name == QLatin1String("filter")) {
        // The first point is given again at the end to close the funnel's outline.
        polyline({{3.5, 5}, {20.5, 5}, {14, 12.5}, {14, 19}, {10, 20.5}, {10, 12.5}, {3.5, 5}});
    } else if (m_name == QLatin1String("sparkles")) {
        // A large four-pointed star and a small one above it.
        auto star = [p](QPointF c, qreal r) {
            QPainterPath path;
            path.moveTo(c.x(), c.y() - r);
            // With the control point at the centre, each side bends inwards between two tips. Its
            // middle lies a quarter of the radius from the centre on each axis, about 1.9 units
            // for the large star.
            path.quadTo(c.x(), c.y(), c.x() + r, c.y());
            path.quadTo(c.x(), c.y(), c.x(), c.y() + r);
            path.quadTo(c.x(), c.y(), c.x() - r, c.y());
            path.quadTo(c.x(), c.y(), c.x(), c.y() - r);
            p->drawPath(path);
        };
        star(QPointF(10, 14), 7.5);
        star(QPointF(18.5, 5.5), 3.5);
    } else if (m_name == QLatin1String("person")) {
        p->drawEllipse(QPointF(12, 8), 4, 4);
        QPainterPath body;
        // The shoulders are an open curve, so no line is drawn along the bottom.
        body.moveTo(4, 21);
        body.cubicTo(4, 16, 7.5, 13.5, 12, 13.5);
        body.cubicTo(16.5, 13.5, 20, 16, 20, 21);
        p->drawPath(body);
    } else if (m_name == QLatin1String("list_bullet")) {
        for (qreal y : {6.0, 12.0, 18.0}) {
            p->drawLine(QPointF(9, y), QPointF(20.5, y));
        }
        // The lines above need the pen and the dots must not have it, hence two loops. Their y
        // values have to stay the same for each dot to sit beside its line.
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        for (qreal y : {6.0, 12.0, 18.0}) {
            p->drawEllipse(QPointF(4.5, y), 1.4, 1.4);
        }
    } else if (m_name == QLatin1String("paperclip")) {
        // Three legs joined by two turns, leaning right.
        p->save();
        // Moves the origin to the centre first, so that the turn of 40 degrees clockwise is about
        // the middle of the grid. The clip itself is described upright around (0, 0).
        p->translate(12, 12);
        p->rotate(40);
        QPainterPath clip;
        clip.moveTo(0.8, -3.5);
        clip.lineTo(0.8, 5);
        clip.cubicTo(0.8, 7.6, -3.2, 7.6, -3.2, 5);
        clip.lineTo(-3.2, -5.5);
        clip.cubicTo(-3.2, -10, 3.8, -10, 3.8, -5.5);
        clip.lineTo(3.8, 6.5);
        p->drawPath(clip);
        p->restore();
    } else if (m_name == QLatin1String("square_arrow_up")) {
        polyline({{8.5, 9}, {5.5, 9}, {5.5, 21}, {18.5, 21}, {18.5, 9}, {15.5, 9}});
        p->drawLine(QPointF(12, 2.5), QPointF(12, 14.5));
        polyline({{8.5, 6}, {12, 2.5}, {15.5, 6}});
    } else if (m_name == QLatin1String("star") || m_name == QLatin1String("star_fill")) {
        // Five points, the inner corners at 0.42 of the outer radius.
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners 36 degrees apart. The start at -90 degrees puts the first outer corner
            // straight up, since y grows downwards.
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const double r = (i % 2 == 0) ? 10 : 4.2;
            // The centre is lowered to 12.8 because a star reaches less far down than up: the top
            // is at 2.8 and the lowest points at about 20.9, which balances it in the grid.
            const QPointF pt(12 + r * std::cos(a), 12.8 + r * std::sin(a));
            if (i == 0) {
                star.moveTo(pt);
            } else {
                star.lineTo(pt);
            }
        }
        star.closeSubpath();
        // Only the brush differs; the stroke is drawn in both forms, so they have the same outer
        // size.
        if (m_name == QLatin1String("star_fill")) {
            p->setBrush(m_color);
        }
        p->drawPath(star);
    } else if (m_name == QLatin1String("alarm")) {
        // A round clock on two feet with two bells on top.
        p->drawEllipse(QPointF(12, 13), 7.5, 7.5);
        p->drawLine(QPointF(12, 13), QPointF(12, 9));
        p->drawLine(QPointF(12, 13), QPointF(14.8, 14.8));
        // The bells are quarter arcs facing outwards: 90 to 180 degrees is the upper left quarter,
        // and 0 to 90 on the next line the upper right one.
        p->drawArc(QRectF(2.5, 2.5, 6, 6), 90 * 16, 90 * 16);
        p->drawArc(QRectF(15.5, 2.5, 6, 6), 0, 90 * 16);
        p->drawLine(QPointF(7, 19.5), QPointF(5.5, 21.5));
        p->drawLine(QPointF(17, 19.5), QPointF(18.5, 21.5));
    } else if (m_name == QLatin1String("location_fill")) {
        QPainterPath pin;
        pin.moveTo(12, 21.5);
        pin.cubicTo(7, 16, 5, 12.5, 5, 9.5);
        pin.cubicTo(5, 5.5, 8.2, 2.5, 12, 2.5);
        pin.cubicTo(15.8, 2.5, 19, 5.5, 19, 9.5);
        pin.cubicTo(19, 12.5, 17, 16, 12, 21.5);
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawPath(pin);
        cut([&] {
            // No pen is set here because the one switched off above still applies inside cut, so
            // the hole has exactly the radius of 2.6.
            p->setBrush(Qt::black);
            p->drawEllipse(QPointF(12, 9.5), 2.6, 2.6);
        });
    } else if (m_name == QLatin1String("bell_slash")) {
        bell();
        // The stroke across, with a gap cut on each side so it reads over the outline.
        cut([&] {
            // The erased band is 2.4 wider than the stroke, which leaves 1.2 on either side: at
            // weight 2 it is 4.4 wide. The order of bell, cut and stroke matters, as a later cut
            // would remove the stroke itself.
            p->setPen(QPen(Qt::black, m_weight + 2.4, Qt::SolidLine, Qt::RoundCap));
            p->drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        });
        p->drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
    } else if (m_name == QLatin1String("bubble") || m_name == QLatin1String("text_bubble")) {
        // A rounded speech bubble with its tail at the lower left; the text bubble has two lines.
        QPainterPath bubble;
        // Starts where the tail meets the body, and the last curve returns to this point, so the
        // outline needs no closing.
        bubble.moveTo(7, 17.5);
        bubble.lineTo(5.5, 21);
        bubble.lineTo(10.5, 17.5);
        bubble.lineTo(17.5, 17.5);
        bubble.quadTo(21, 17.5, 21, 14);
        bubble.lineTo(21, 7);
        bubble.quadTo(21, 3.5, 17.5, 3.5);
        bubble.lineTo(6.5, 3.5);
        bubble.quadTo(3, 3.5, 3, 7);
        bubble.lineTo(3, 14);
        bubble.quadTo(3, 17.5, 7, 17.5);
        p->drawPath(bubble);
        // Both forms share the outline; the second line of text is shorter, ending at 13.5 instead
        // of 16.5.
        if (m_name == QLatin1String("text_bubble")) {
            p->drawLine(QPointF(7.5, 8.5), QPointF(16.5, 8.5));
            p->drawLine(QPointF(7.5, 12.5), QPointF(13.5, 12.5));
        }
    } else if (m_name == QLatin1String("arrow_up_circle_fill")) {
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(12, 12), 10.5, 10.5);
        cut([&] {
            p->setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // As with the tick in the filled circle, the brush is dropped so that the open arrow
            // head is not erased as a solid triangle.
            p->setBrush(Qt::NoBrush);
            p->drawLine(QPointF(12, 17), QPointF(12, 7.5));
            polyline({{7.8, 11.5}, {12, 7.3}, {16.2, 11.5}});
        });
    } else if (m_name == QLatin1String("bolt")) {
        // A lightning bolt, filled.
        QPainterPath bolt;
        bolt.moveTo(13.5, 2);
        bolt.lineTo(5, 13.5);
        bolt.lineTo(11.2, 13.5);
        bolt.lineTo(10, 22);
        bolt.lineTo(19, 10);
        bolt.lineTo(12.8, 10);
        bolt.closeSubpath();
        // Filled without a stroke, so the weight property has no effect on this icon.
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawPath(bolt);
    } else if (m_name == QLatin1String("xmark_circle")) {
        p->drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p->drawLine(QPointF(8.8, 8.8), QPointF(15.2, 15.2));
        p->drawLine(QPointF(15.2, 8.8), QPointF(8.8, 15.2));
    } else if (m_name == QLatin1String("phone")) {
        // A handset: the grip curving from the earpiece (top left) to the mouthpiece.
        QPainterPath grip;
        grip.moveTo(6.2, 4.8);
        grip.cubicTo(3.2, 8.5, 9.5, 17.5, 19.2, 17.8);
        // The grip has a fixed width of 2.6 and ignores the weight property, in proportion to the
        // two solid ends, which do not change either.
        p->setPen(QPen(m_color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(grip);
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->save();
        // Each end piece is described around (0, 0), moved to its end of the grip and turned
        // there. The save and restore pairs keep the second from being placed relative to the
        // first.
        p->translate(6.6, 4.6);
        p->rotate(-40);
        p->drawRoundedRect(QRectF(-3.4, -2.2, 6.8, 4.4), 1.8, 1.8);
        p->restore();
        p->save();
        p->translate(19.3, 17.4);
        p->rotate(-10);
        p->drawRoundedRect(QRectF(-2.2, -3.4, 4.4, 6.8), 1.8, 1.8);
        p->restore();
    } else if (m_name == QLatin1String("number")) {
        // The number sign: two slanted uprights crossed by two bars.
        p->drawLine(QPointF(10, 3.5), QPointF(8, 20.5));
        p->drawLine(QPointF(16, 3.5), QPointF(14, 20.5));
        p->drawLine(QPointF(4.5, 9), QPointF(20, 9));
        p->drawLine(QPointF(4, 15), QPointF(19.5, 15));
    } else if (m_name == QLatin1String("person_2")) {
        // Two people: the one in front at the left, the one behind at the right.
        p->drawEllipse(QPointF(9, 8), 3.5, 3.5);
        QPainterPath front;
        front.moveTo(2.5, 20);
        front.cubicTo(2.5, 15.5, 5.5, 13.5, 9, 13.5);
        front.cubicTo(12.5, 13.5, 15.5, 15.5, 15.5, 20);
        p->drawPath(front);
        // The person behind is drawn only where visible, as open curves to the right of the front
        // figure. Nothing is erased here, so a full circle and full shoulders would show through
        // the front outline.
        QPainterPath backHead;
        backHead.moveTo(14.2, 4.9);
        backHead.cubicTo(17.5, 4, 19.5, 6.5, 18.6, 9.2);
        backHead.cubicTo(18.1, 10.6, 16.9, 11.4, 15.4, 11.5);
        p->drawPath(backHead);
        QPainterPath back;
        back.moveTo(17, 13.6);
        back.cubicTo(19.8, 14.2, 21.5, 16.5, 21.5, 20);
        p->drawPath(back);
    } else if (m_name == QLatin1String("seal")) {
        // A rosette with a tick: a wavy ring of twelve lobes.
        QPainterPath ring;
        constexpr int kLobes = 12;
        // Runs one step past the 24 corners, which are 15 degrees apart: the last index is a full
        // turn and lands on the first point again, closing the ring.
        for (int i = 0; i <= kLobes * 2; ++i) {
            const double a = i * std::numbers::pi / kLobes;
            const double r = (i % 2 == 0) ? 9.5 : 8;
            const QPointF pt(12 + r * std::cos(a), 12 + r * std::sin(a));
            if (i == 0) {
                ring.moveTo(pt);
            } else {
                ring.lineTo(pt);
            }
        }
        p->drawPath(ring);
        polyline({{8.5, 12.2}, {11, 14.7}, {15.8, 9.6}});
    } else if (m_name == QLatin1String("wifi")) {
        // Three arcs over a dot, opening upwards.
        p->drawArc(QRectF(2, 7, 20, 20), 45 * 16, 90 * 16);
        p->drawArc(QRectF(5.5, 10.5, 13, 13), 45 * 16, 90 * 16);
        p->drawArc(QRectF(9, 14, 6, 6), 45 * 16, 90 * 16);
        p->setPen(Qt::NoPen);
        p->setBrush(m_color);
        p->drawEllipse(QPointF(12, 17.5), 1.6, 1.6);
    } else if (m_name == QLatin1String("link")) {
        // Two rounded links of a chain, crossing at 45 degrees.
        p->save();
        p->translate(12, 12);
        // A negative angle turns anticlockwise, so the chain rises to the right.
        p->rotate(-45);
        // The corner radius is half the height of 7, which makes the ends fully round. The two
        // links overlap between x -1 and 1.
        p->drawRoundedRect(QRectF(-9.5, -3.5, 10.5, 7), 3.5, 3.5);
        p->drawRoundedRect(QRectF(-1, -3.5, 10.5, 7), 3.5, 3.5);
        p->restore();
    } else if (m_name == QLatin1String("globe")) {
        p->drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p->drawEllipse(QPointF(12, 12), 4, 9.5);
        p->drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        // At 5 units above or below the centre the circle is about 8.1 wide to each side, so lines
        // from 4 to 20 end on its edge.
        p->drawLine(QPointF(4, 7), QPointF(20, 7));
        p->drawLine(QPointF(4, 17), QPointF(20, 17));
    } else if (m_name == QLatin1String("seat")) {
        // A chair seen from the side: the back, the seat and two legs.
        polyline({{7, 3.5}, {7, 14}, {18, 14}});
        p->drawLine(QPointF(7, 14), QPointF(7, 20.5));
        p->drawLine(QPointF(17, 14), QPointF(17, 20.5));
        p->drawLine(QPointF(7, 10), QPointF(16, 10));
    } else if (m_name == QLatin1String("chart_bar")) {
        // Three bars of rising height on a base line.
        p->drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        // Top plus height is 20.5 for the three bars, which sets them on the base line; a change
        // to one value needs the opposite change to the other.
        p->drawRoundedRect(QRectF(5, 12, 3.5, 8.5), 1, 1);
        p->drawRoundedRect(QRectF(10.25, 7, 3.5, 13.5), 1, 1);
        p->drawRoundedRect(QRectF(15.5, 3.5, 3.5, 17), 1, 1);
    } else if (m_name == QLatin1String("square_split") || m_name == QLatin1String("square_split_fill")) {
        // A rounded square split in two by a vertical line; the filled form fills the left half.
        const QRectF square(3.5, 3.5, 17, 17);
        if (m_name == QLatin1String("square_split_fill")) {
            p->save();
            p->setPen(Qt::NoPen);
            p->setBrush(m_color);
            // The square spans 3.5 to 20.5, so x 12 is its middle. The whole rounded square is
            // painted and the clip keeps its left half, which preserves the rounded outer corners.
            // The restore must drop the clip before the outline is drawn in full.
            p->setClipRect(QRectF(0, 0, 12, 24));
            p->drawRoundedRect(square, 3.5, 3.5);
            p->restore();
        }
        p->drawRoundedRect(square, 3.5, 3.5);
        p->drawLine(QPointF(12, 3.5), QPointF(12, 20.5));
    } else if (m_name == QLatin1String("eye") || m_name == QLatin1String("eye_slash")) {
        // An open eye: two arcs meeting at the corners around a round pupil; crossed out by a
        // diagonal for the slashed form.
        QPainterPath lids;
        lids.moveTo(2.5, 12);
        // The control point lies far above the lid, as the curve goes only halfway towards it: the
        // top is at y 6.75 and the bottom at 17.25, leaving room for the pupil between 8.8 and
        // 15.2.
        lids.quadTo(12, 1.5, 21.5, 12);
        lids.quadTo(12, 22.5, 2.5, 12);
        p->drawPath(lids);
        p->drawEllipse(QPointF(12, 12), 3.2, 3.2);
        if (m_name == QLatin1String("eye_slash")) {
            // Drawn straight over the eye, with no gap erased around it as there is in
            // "bell_slash".
            p->drawLine(QPointF(4, 4), QPointF(20, 20));
        }
    }
}
