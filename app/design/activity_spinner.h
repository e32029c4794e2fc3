#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The iOS-style activity spinner: eight ticks around the centre, fading behind the leading
// one. `tickFraction` below 1 draws only that share of the ticks (the still spinner of a pull
// in progress); `phase` (0..1, driven by an animation) turns it. Drawn with QPainter.
class ActivitySpinner : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal tickFraction READ tickFraction WRITE setTickFraction NOTIFY changed)
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    static constexpr int tickCount = 8;

    explicit ActivitySpinner(QQuickItem* parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal tickFraction() const { return m_fraction; }
    void setTickFraction(qreal fraction);
    qreal phase() const { return m_phase; }
    void setPhase(qreal phase);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // How many ticks a fraction draws.
    static int ticksFor(qreal fraction);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    qreal m_radius = 14;
    qreal m_fraction = 1;
    qreal m_phase = 0;
    QColor m_color = QColor(0x99, 0x99, 0x99);
};
