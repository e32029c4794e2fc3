/*
 * Draws a soft box shadow by preparing one small blurred image and stretching it over nine scene
 * graph pieces. A setter marks the image as stale and asks for an update; the next paint node
 * update rebuilds the image and its texture if needed, then lays out the pieces for the item's
 * current size. Resizing therefore reuses the image, while a change of colour, radius, blur or
 * device pixel ratio makes a new one. The image builder and the node update must agree on margin
 * and core, since both cut the image at the same places.
 */
#include "design/box_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Blurs an 8-bit mask with a Gaussian of the given deviation, rows then columns.
void gaussianBlur(std::vector<float>& mask, int side, qreal sigma)
{
    // Without a deviation the mask stays sharp, and the division by sigma below is never reached.
    if (sigma <= 0) {
        return;
    }
    // The kernel is cut off at three deviations, so a sigma of 2 reaches 6 pixels and has 13
    // weights.
    const int reach = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * reach + 1);
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[i + reach] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[i + reach];
    }
    // Weights that sum to 1 keep fully covered areas at full strength.
    for (float& k : kernel) {
        k /= sum;
    }
    std::vector<float> scratch(mask.size());
    // One routine serves both directions: `step` is the distance between neighbouring samples on a
    // line, `across` the distance between lines.
    auto pass = [&](const std::vector<float>& from, std::vector<float>& to, int step, int across) {
        for (int line = 0; line < side; ++line) {
            for (int at = 0; at < side; ++at) {
                float value = 0;
                for (int i = -reach; i <= reach; ++i) {
                    const int p = at + i;
                    // Samples outside the image count as empty and the weights are not rescaled,
                    // so the shadow keeps fading towards the border.
                    if (p >= 0 && p < side) {
                        value += kernel[i + reach] * from[line * across + p * step];
                    }
                }
                to[line * across + at * step] = value;
            }
        }
    };
    pass(mask, scratch, 1, side);   // along the rows
    pass(scratch, mask, side, 1);   // along the columns
}

// The nine pieces' node: owns the one texture they share.
class ShadowNode : public QSGNode {
public:
    ~ShadowNode() override = default;
    std::unique_ptr<QSGTexture> texture;
    // Pixels per item unit the texture was made for; a different ratio of the window forces a
    // rebuild.
    qreal imageScale = 1;
    int imageSide = 0;
    int core = 0;  // margin + max(radius, margin), in item units
};

}  // namespace

BoxShadow::BoxShadow(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void BoxShadow::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    changed();
    emit colorChanged();
}

void BoxShadow::setRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    // The comparison is relative and hardly ever matches against zero, so both sides are moved up
    // by 1.
    if (qFuzzyCompare(radius + 1, m_radius + 1)) {
        return;
    }
    m_radius = radius;
    changed();
    emit radiusChanged();
}

void BoxShadow::setBlur(qreal blur)
{
    blur = std::max<qreal>(0, blur);
    if (qFuzzyCompare(blur + 1, m_blur + 1)) {
        return;
    }
    m_blur = blur;
    changed();
    emit blurChanged();
}

void BoxShadow::changed()
{
    m_imageDirty = true;
    update();
}

int BoxShadow::marginFor(qreal blur)
{
    // The deviation is half the blur, so this is three deviations: a blur of 10 gives a margin of
    // 15.
    return int(std::ceil(1.5 * std::max<qreal>(0, blur)));
}

QImage BoxShadow::shadowImage(const QColor& color, qreal radius, qreal blur, qreal scale)
{
    const int margin = marginFor(blur);
    // With radius 8 and blur 10 the margin is 15 and the core 15 + 15 = 30, which makes a side of
    // 61 at scale 1. The core covers the whole corner and the blur's reach inward, so the middle
    // row and column can be stretched without distorting either.
    const int core = margin + std::max(int(std::ceil(radius)), margin);
    const int side = int(std::ceil((2 * core + 1) * scale));
    const qreal inset = margin * scale;

    // The box's coverage, drawn antialiased, then blurred as floats so faint tails keep their
    // shape before the final rounding.
    QImage box(side, side, QImage::Format_Alpha8);
    box.fill(0);
    {
        QPainter p(&box);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), radius * scale, radius * scale);
        p.fillPath(path, Qt::black);
    }
    std::vector<float> mask(size_t(side) * side);
    for (int y = 0; y < side; ++y) {
        const uchar* line = box.constScanLine(y);
        for (int x = 0; x < side; ++x) {
            mask[size_t(y) * side + x] = line[x] / 255.0f;
        }
    }
    // Half the blur is the deviation in item units; the scale turns it into pixels.
    gaussianBlur(mask, side, blur * scale / 2);

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    const QColor rgb = color.toRgb();
    const float alpha = float(rgb.alphaF());
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const float a = std::clamp(mask[size_t(y) * side + x], 0.0f, 1.0f) * alpha;
            // The format is premultiplied, so each colour channel carries the alpha as well.
            line[x] = qRgba(int(std::lround(rgb.redF() * a * 255)), int(std::lround(rgb.greenF() * a * 255)),
                            int(std::lround(rgb.blueF() * a * 255)), int(std::lround(a * 255)));
        }
    }
    return image;
}

QSGNode* BoxShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<ShadowNode*>(old);
    QQuickWindow* win = window();
    if (!win || width() <= 0 || height() <= 0 || m_color.alpha() == 0) {
        // When nothing is returned, the old node has to be deleted here, and its texture goes with
        // it.
        delete node;
        return nullptr;
    }
    const qreal scale = win->effectiveDevicePixelRatio();
    if (!node) {
        node = new ShadowNode;
        for (int i = 0; i < 9; ++i) {
            QSGImageNode* piece = win->createImageNode();
            piece->setFiltering(QSGTexture::Linear);
            node->appendChildNode(piece);
        }
        // A new node has no texture, even if the flag was cleared for an earlier node.
        m_imageDirty = true;
    }
    if (m_imageDirty || !qFuzzyCompare(node->imageScale, scale)) {
        const QImage image = shadowImage(m_color, m_radius, m_blur, scale);
        // This frees the old texture while the pieces may still point at it; the loop below must
        // run before the node is returned, to give them the new one.
        node->texture.reset(win->createTextureFromImage(image));
        node->imageScale = scale;
        node->imageSide = image.width();
        const int margin = marginFor(m_blur);
        node->core = margin + std::max(int(std::ceil(m_radius)), margin);
        m_imageDirty = false;
    }

    // Nine pieces: corners of `core` at their size, edges and middle stretched from the image's
    // middle row and column. The shadow reaches `margin` beyond the item on every side.
    const int margin = marginFor(m_blur);
    const qreal c = node->core;
    const QRectF outer(-margin, -margin, width() + 2 * margin, height() + 2 * margin);
    // A box smaller than two corners shrinks the corners to meet in its middle.
    const qreal cx = std::min(c, outer.width() / 2);
    const qreal cy = std::min(c, outer.height() / 2);
    const qreal s = node->imageSide;
    const qreal ts = node->imageScale;
    // For an item 100 wide with margin 15 and core 30, the cuts are at -15, 15, 85 and 115; in a
    // 122 pixel image at scale 2 they are at 0, 60, 62 and 122.
    const std::array<qreal, 4> xs{outer.left(), outer.left() + cx, outer.right() - cx, outer.right()};
    const std::array<qreal, 4> ys{outer.top(), outer.top() + cy, outer.bottom() - cy, outer.bottom()};
    const std::array<qreal, 4> us{0, cx * ts, s - cx * ts, s};
    const std::array<qreal, 4> vs{0, cy * ts, s - cy * ts, s};
    QSGNode* child = node->firstChild();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col, child = child->nextSibling()) {
            auto* piece = static_cast<QSGImageNode*>(child);
            piece->setTexture(node->texture.get());
            // The node owns the texture; if the pieces owned it too, it would be deleted more than
            // once.
            piece->setOwnsTexture(false);
            // The stretched middle samples the centre of the middle texel, not its neighbours.
            QRectF source(QPointF(us[col], vs[row]), QPointF(us[col + 1], vs[row + 1]));
            if (col == 1) {
                source.setLeft(s / 2 - 0.25);
                source.setRight(s / 2 + 0.25);
            }
            if (row == 1) {
                source.setTop(s / 2 - 0.25);
                source.setBottom(s / 2 + 0.25);
            }
            piece->setSourceRect(source);
            piece->setRect(QRectF(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1])));
        }
    }
    return node;
}
