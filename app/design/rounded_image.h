#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// An image with rounded corners, from a file or from encoded bytes, drawn with QPainter so the
// corners are clipped on every scene graph. `decodeWidth` bounds the decoded width (thumbnails
// decode at three times their shown width, not at the file's full size). `status` tells
// whether the image could be read; callers show their own replacement on Error.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QByteArray data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY decodeWidthChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY statusChanged)

public:
    enum FillMode { Cover, Fit };
    Q_ENUM(FillMode)
    enum Status { Null, Ready, Error };
    Q_ENUM(Status)

    explicit RoundedImage(QQuickItem* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);
    QByteArray data() const { return m_data; }
    void setData(const QByteArray& data);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    int decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(int width);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);
    Status status() const { return m_status; }
    QSize decodedSize() const { return m_image.size(); }

    // Reads a file (a path or a file: URL) or bytes, at most `decodeWidth` wide when > 0.
    static QImage decodeFile(const QString& source, int decodeWidth);
    static QImage decodeBytes(const QByteArray& bytes, int decodeWidth);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void dataChanged();
    void radiusChanged();
    void decodeWidthChanged();
    void fillModeChanged();
    void statusChanged();

private:
    void reload();

    QString m_source;
    QByteArray m_data;
    bool m_fromData = false;
    qreal m_radius = 0;
    int m_decodeWidth = 0;
    FillMode m_fillMode = Cover;
    Status m_status = Null;
    QImage m_image;
};
