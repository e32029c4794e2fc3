/*
 * Paints a ring of rounded ticks whose opacity falls off behind a leading tick. Each setter stores
 * its value, emits the shared signal and schedules a repaint, and does none of this when the value
 * is unchanged. The paint step derives the tick count from the fraction and the leading tick from
 * the phase, so the ring turns only as the phase is set anew.
 */
#include "design/activity_spinner.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Opacity of each tick behind the leading one.
constexpr double kAlphas[ActivitySpinner::tickCount] = {1.0, 0.89, 0.78, 0.66, 0.55, 0.44, 0.32, 0.32};

}  // namespace

ActivitySpinner::ActivitySpinner(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitWidth(28);
    setImplicitHeight(28);
}

void ActivitySpinner::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius)) {
        return;
    }
    m_radius = radius;
    emit changed();
    update();
}

void ActivitySpinner::setTickFraction(qreal fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (qFuzzyCompare(fraction, m_fraction)) {
        return;
    }
    m_fraction = fraction;
    emit changed();
    update();
}

void ActivitySpinner::setPhase(qreal phase)
{
    if (qFuzzyCompare(phase, m_phase)) {
        return;
    }
    m_phase = phase;
    emit changed();
    update();
}

void ActivitySpinner::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    emit changed();
    update();
}

int ActivitySpinner::ticksFor(qreal fraction)
{
    // The tiny offset keeps a tick that rounding would push just below a whole number; 0.49 still
    // gives 3.92 and so 3 ticks.
    return int(std::floor(std::clamp(fraction, 0.0, 1.0) * tickCount + 1e-9));
}

void ActivitySpinner::paint(QPainter* painter)
{
    const int ticks = ticksFor(m_fraction);
    if (m_radius <= 0.01 || ticks == 0) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(width() / 2, height() / 2);
    // The remainder brings phase 1 back to tick 0; phase 0.3 gives 2.4, so tick 2 leads.
    const int lead = int(std::floor(m_phase * tickCount)) % tickCount;
    const qreal tickWidth = m_radius / 5;
    const QRectF tick(-tickWidth / 2, -m_radius, tickWidth, m_radius / 2);
    painter->setPen(Qt::NoPen);
    for (int i = 0; i < ticks; ++i) {
        // A partly drawn (still) spinner shows every tick at full strength.
        const int behind = (lead - i + tickCount) % tickCount;
        QColor c = m_color;
        // With tick 2 leading, tick 5 is (2 - 5 + 8) % 8 = 5 behind and gets 0.44 of the colour's
        // own alpha.
        c.setAlphaF(float(m_color.alphaF() * (ticks < tickCount ? 1.0 : kAlphas[behind])));
        painter->save();
        painter->rotate(360.0 * i / tickCount);
        painter->setBrush(c);
        painter->drawRoundedRect(tick, tickWidth / 2, tickWidth / 2);
        painter->restore();
    }
}
