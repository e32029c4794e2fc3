#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A square picture thumbnail of the compose sheet: the file scaled to cover the square and cut
// to its middle, with rounded corners. The file is decoded straight at the square's size (a
// 12-megapixel photo is never held whole); `status` says whether it could be read, and the sheet
// shows its grey square when it could not.
class AiThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int side READ side WRITE setSide NOTIFY sideChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit AiThumbnail(QQuickItem* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);
    // The decoded square's side in pixels.
    int side() const { return m_side; }
    void setSide(int side);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool ready() const { return !m_image.isNull(); }

    // The picture at `path` as a `side` × `side` square covering it (the middle is kept), read at
    // that size; a null image when the file cannot be decoded.
    static QImage decodeCover(const QString& path, int side);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void sideChanged();
    void radiusChanged();
    void readyChanged();

private:
    void reload();

    QString m_source;
    int m_side = 92;
    qreal m_radius = 10;
    QImage m_image;
};
