#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The blurred shadow of a rounded box the size of the item: the box with corner `radius`,
// filled with `color` and blurred by `blur` (the blur length of a CSS box shadow, twice the
// standard deviation), so the shadow reaches about `blur` beyond the item's edges. Drawn as
// nine pieces of one small prepared image, which works on every scene graph (the software one
// included) and costs the same for a card of any size.
class BoxShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)

public:
    explicit BoxShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);

    // The prepared image at scale 1: a square of side 2 * (margin + core) + 1 holding the
    // blurred box inset by `margin` on every side, where margin = ceil(1.5 * blur) and core =
    // max(radius, margin); the middle row and column are the ones stretched. Premultiplied.
    static QImage shadowImage(const QColor& color, qreal radius, qreal blur, qreal scale = 1);
    // How far the shadow reaches beyond the box, in item units.
    static int marginFor(qreal blur);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

signals:
    void colorChanged();
    void radiusChanged();
    void blurChanged();

private:
    void changed();

    QColor m_color = QColor(0, 0, 0, 40);
    qreal m_radius = 0;
    qreal m_blur = 0;
    bool m_imageDirty = true;
};
