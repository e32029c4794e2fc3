/*
 * Draws one line of text through a moving three-stop gradient and keeps the item's implicit size
 * at what the text needs. Changes of text or pixel size run measure() before asking for a repaint,
 * while changes of colour or progress ask for the repaint alone. Measuring and painting both take
 * their font from font(), so the reported size matches the drawn glyphs.
 */
#include "design/shimmer_text_painter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

ShimmerTextPainter::ShimmerTextPainter(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    measure();
}

QFont ShimmerTextPainter::font() const
{
    QFont font = QGuiApplication::font();
    // Rounds to whole pixels and keeps at least 1, because QFont rejects a pixel size of zero or
    // less: 13.4 gives 13 and 0.2 gives 1.
    font.setPixelSize(std::max(1, int(std::lround(m_pixelSize))));
    return font;
}

void ShimmerTextPainter::measure()
{
    const QFontMetricsF metrics(font());
    // Rounded up so that an item given exactly its implicit width is not a fraction too narrow,
    // which could make paint() elide the text.
    m_textWidth = std::ceil(metrics.horizontalAdvance(m_text));
    setImplicitSize(m_textWidth, std::ceil(metrics.height()));
    emit metricsChanged();
}

void ShimmerTextPainter::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    measure();
    emit textChanged();
    update();
}

void ShimmerTextPainter::setPixelSize(qreal size)
{
    if (qFuzzyCompare(size, m_pixelSize)) {
        return;
    }
    m_pixelSize = size;
    measure();
    emit pixelSizeChanged();
    update();
}

void ShimmerTextPainter::setBaseColor(const QColor& color)
{
    if (color == m_base) {
        return;
    }
    m_base = color;
    emit colorsChanged();
    update();
}

void ShimmerTextPainter::setHighlightColor(const QColor& color)
{
    if (color == m_highlight) {
        return;
    }
    m_highlight = color;
    emit colorsChanged();
    update();
}

void ShimmerTextPainter::setProgress(qreal progress)
{
    if (qFuzzyCompare(progress, m_progress)) {
        return;
    }
    m_progress = progress;
    emit progressChanged();
    update();
}

qreal ShimmerTextPainter::gradientShift(qreal progress, qreal width)
{
    // The sweep uses the first 45 % of the progress and then rests. For width 200, progress 0
    // gives -300, 0.225 gives 0, and 0.45 or more gives 300; at both ends the highlight lies
    // outside the item.
    const qreal t = std::clamp(progress / 0.45, 0.0, 1.0);
    return width * (3 * t - 1.5);
}

void ShimmerTextPainter::paint(QPainter* painter)
{
    if (m_text.isEmpty() || width() <= 0) {
        return;
    }
    const QFont f = font();
    const QFontMetricsF metrics(f);
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, width());
    const qreal w = width();
    const qreal shift = gradientShift(m_progress, w);
    QLinearGradient gradient(QPointF(shift, 0), QPointF(shift + w, 0));
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0.35, m_base);
    gradient.setColorAt(0.5, m_highlight);
    gradient.setColorAt(0.65, m_base);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(f);
    // drawText colours glyphs with the pen, so the gradient has to be the pen's brush.
    painter->setPen(QPen(QBrush(gradient), 1));
    painter->drawText(QRectF(0, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
