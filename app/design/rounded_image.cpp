/*
 * Decodes an image from a path or from bytes and paints it with rounded corners. Whichever of
 * setSource() and setData() was called last supplies the input, as m_fromData records. A new input
 * or decode width goes through reload(), which decodes, sets the status and repaints; radius and
 * fill mode reuse the decoded image.
 */
#include "design/rounded_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

QImage readScaled(QImageReader& reader, int decodeWidth)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only shrinks. With decodeWidth 800, 4000 × 3000 becomes 800 × 600; a 4000 × 3 strip would
    // come out at height 0, so 1 is the least.
    if (decodeWidth > 0 && size.isValid() && size.width() > decodeWidth) {
        reader.setScaledSize(QSize(decodeWidth, std::max(1, size.height() * decodeWidth / size.width())));
    }
    return reader.read();
}

}  // namespace

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QImage RoundedImage::decodeFile(const QString& source, int decodeWidth)
{
    const QUrl url(source);
    const QString path = url.isLocalFile() ? url.toLocalFile() : source;
    if (path.isEmpty()) {
        return {};
    }
    QImageReader reader(path);
    return readScaled(reader, decodeWidth);
}

QImage RoundedImage::decodeBytes(const QByteArray& bytes, int decodeWidth)
{
    if (bytes.isEmpty()) {
        return {};
    }
    // Declared before the reader, which does not own it, so that it is destroyed after the reader.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readScaled(reader, decodeWidth);
}

void RoundedImage::setSource(const QString& source)
{
    // After setData() the same source must load again, so equal text alone is not enough to
    // return.
    if (source == m_source && !m_fromData) {
        return;
    }
    m_source = source;
    m_fromData = false;
    emit sourceChanged();
    reload();
}

void RoundedImage::setData(const QByteArray& data)
{
    if (data == m_data && m_fromData) {
        return;
    }
    m_data = data;
    m_fromData = true;
    emit dataChanged();
    reload();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius)) {
        return;
    }
    m_radius = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::setDecodeWidth(int width)
{
    if (width == m_decodeWidth) {
        return;
    }
    m_decodeWidth = width;
    emit decodeWidthChanged();
    // Detail dropped by a smaller decode cannot be scaled back, so the input is decoded anew.
    reload();
}

void RoundedImage::setFillMode(FillMode mode)
{
    if (mode == m_fillMode) {
        return;
    }
    m_fillMode = mode;
    emit fillModeChanged();
    update();
}

void RoundedImage::reload()
{
    const bool empty = m_fromData ? m_data.isEmpty() : m_source.isEmpty();
    m_image = m_fromData ? decodeBytes(m_data, m_decodeWidth) : decodeFile(m_source, m_decodeWidth);
    // A missing image is Null when there was no input and Error when decoding failed; the implicit
    // size then keeps its last value.
    m_status = m_image.isNull() ? (empty ? Null : Error) : Ready;
    if (!m_image.isNull()) {
        setImplicitSize(m_image.width(), m_image.height());
    }
    emit statusChanged();
    update();
}

void RoundedImage::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const QRectF box(0, 0, width(), height());
    QRectF target = box;
    QRectF sourceRect(QPointF(0, 0), QSizeF(m_image.size()));
    const qreal scaleX = box.width() / m_image.width();
    const qreal scaleY = box.height() / m_image.height();
    if (m_fillMode == Cover) {
        // Crop the middle of the image to the box's aspect.
        const qreal scale = std::max(scaleX, scaleY);
        // Measured in image pixels: a 400 × 200 image in a 100 × 100 box has scale 0.5, so its
        // middle 200 × 200, from x = 100, is drawn.
        const QSizeF shown(box.width() / scale, box.height() / scale);
        sourceRect = QRectF(QPointF((m_image.width() - shown.width()) / 2, (m_image.height() - shown.height()) / 2),
                            shown);
    } else {
        // Here the same image scales by 0.25 to 100 × 50 and sits at y = 25.
        const qreal scale = std::min(scaleX, scaleY);
        const QSizeF shown(m_image.width() * scale, m_image.height() * scale);
        target = QRectF(QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // Rounds the drawn image rather than the box, so a picture with bands beside it has round
    // corners too.
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image, sourceRect);
}
