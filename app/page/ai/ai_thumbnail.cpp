/*
 * Decodes a picture file into a small square image and paints it with rounded corners. A new
 * source or side goes through reload, which decodes at once in the calling thread; paint only
 * draws the image already held.
 */
#include "page/ai/ai_thumbnail.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

AiThumbnail::AiThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) {}

QImage AiThumbnail::decodeCover(const QString& path, int side)
{
    if (path.isEmpty() || side <= 0) {
        return {};
    }
    QImageReader reader(path);
    // Applies the orientation stored in the file. The size read below is the one before that turn,
    // which does no harm as a centred square stays centred when rotated.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        // Scaled so that the shorter edge is the square's side, then only the middle square is
        // read: decoders that can (JPEG) never produce the full picture.
        const qreal scale = qreal(side) / std::min(size.width(), size.height());
        // Rounding up and the lower bound keep both edges at least `side` long, so the clip square
        // fits inside. A 400 × 200 picture with side 100 scales to 200 × 100 and is cut from x =
        // 50.
        const QSize scaled(std::max(side, int(std::ceil(size.width() * scale))),
                           std::max(side, int(std::ceil(size.height() * scale))));
        reader.setScaledSize(scaled);
        reader.setScaledClipRect(
            QRect((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
        QImage image = reader.read();
        if (!image.isNull()) {
            return image;
        }
        // Reopens the file from its start after the failed read and drops the scaling, which would
        // otherwise apply to the second attempt too.
        reader.setFileName(path);
        reader.setScaledSize({});
        reader.setScaledClipRect({});
    }
    // A reader that cannot tell the size first: the whole picture, then cut.
    const QImage whole = reader.read();
    if (whole.isNull()) {
        return {};
    }
    const QImage covered = whole.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return covered.copy((covered.width() - side) / 2, (covered.height() - side) / 2, side, side);
}

void AiThumbnail::setSource(const QString& source)
{
    if (source == m_source) {
        return;
    }
    m_source = source;
    emit sourceChanged();
    reload();
}

void AiThumbnail::setSide(int side)
{
    if (side == m_side) {
        return;
    }
    m_side = side;
    emit sideChanged();
    reload();
}

void AiThumbnail::setRadius(qreal radius)
{
    if (radius == m_radius) {
        return;
    }
    m_radius = radius;
    emit radiusChanged();
    // The radius matters only while painting, so nothing is decoded again.
    update();
}

void AiThumbnail::reload()
{
    const bool wasReady = ready();
    m_image = decodeCover(m_source, m_side);
    // Swapping one readable picture for another leaves readiness as it was; only the repaint is
    // needed then.
    if (wasReady != ready()) {
        emit readyChanged();
    }
    update();
}

void AiThumbnail::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF box(0, 0, width(), height());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, m_radius, m_radius);
    painter->setClipPath(clip);
    // The image is stretched to the item's box, whose size may differ from `side`.
    painter->drawImage(box, m_image);
}
