/*
 * Draws a text as a QR code scaled to the item. A new text or minimum version goes through
 * reencode(), which rebuilds the matrix; margin and background only schedule a repaint. paint()
 * reads the finished matrix and fills one rectangle per dark module.
 */
#include "design/qr_code_item.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QrCode::QrCode(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCode::setText(const QString& text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    reencode();
}

void QrCode::setMinimumVersion(int version)
{
    // Clamped before the comparison, so 0 counts as version 1 and causes no needless re-encoding.
    version = std::clamp(version, 1, 40);
    if (version == m_minimumVersion) {
        return;
    }
    m_minimumVersion = version;
    reencode();
}

void QrCode::setMargin(qreal margin)
{
    margin = std::max<qreal>(0, margin);
    // qFuzzyCompare is unreliable around zero; adding 1 keeps a margin of 0 comparable.
    if (qFuzzyCompare(margin + 1, m_margin + 1)) {
        return;
    }
    m_margin = margin;
    emit appearanceChanged();
    update();
}

void QrCode::setBackground(const QColor& color)
{
    if (color == m_background) {
        return;
    }
    m_background = color;
    emit appearanceChanged();
    update();
}

void QrCode::reencode()
{
    // Encoded before textChanged, which also announces moduleCount, so handlers read the new size.
    m_matrix = QrCodeMatrix::encode(m_text, m_minimumVersion);
    emit textChanged();
    update();
}

void QrCode::paint(QPainter* painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0) {
        return;
    }
    const QPointF origin((width() - side) / 2, (height() - side) / 2);
    if (m_background.alpha() > 0) {
        painter->fillRect(QRectF(origin, QSizeF(side, side)), m_background);
    }
    const int n = m_matrix.size();
    const qreal inner = side - 2 * m_margin;
    if (n == 0 || inner <= 0) {
        return;
    }
    // Edge i of the grid, rounded to a whole pixel.
    auto edge = [&](qreal start, int i) { return std::round(start + m_margin + inner * i / n); };
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < n; ++y) {
        const qreal top = edge(origin.y(), y);
        const qreal bottom = edge(origin.y(), y + 1);
        for (int x = 0; x < n; ++x) {
            if (!m_matrix.dark(x, y)) {
                continue;
            }
            // Neighbours share a rounded edge, so no gaps appear. In a 200 × 100 item with margin
            // 10 and 29 modules, the edges run 60, 63, 66, 68: widths of 3, 3 and 2 pixels.
            const qreal left = edge(origin.x(), x);
            const qreal right = edge(origin.x(), x + 1);
            painter->fillRect(QRectF(left, top, right - left, bottom - top), Qt::black);
        }
    }
}
