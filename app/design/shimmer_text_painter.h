#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One line of text painted with the shimmer's moving gradient, on a layer of its own: the
// endless shimmer repaints this item only. With t = progress / 0.45 clamped to 0..1, the text
// is filled with a horizontal gradient base, highlight, base at 0.35, 0.5 and 0.65 of the
// width, shifted right by width × (3t − 1.5), the end colours extending beyond it. Text wider
// than the item ends in an ellipsis.
class ShimmerTextPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal pixelSize READ pixelSize WRITE setPixelSize NOTIFY pixelSizeChanged)
    Q_PROPERTY(QColor baseColor READ baseColor WRITE setBaseColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY colorsChanged)
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    // The width the whole text needs.
    Q_PROPERTY(qreal textWidth READ textWidth NOTIFY metricsChanged)

public:
    explicit ShimmerTextPainter(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    qreal pixelSize() const { return m_pixelSize; }
    void setPixelSize(qreal size);
    QColor baseColor() const { return m_base; }
    void setBaseColor(const QColor& color);
    QColor highlightColor() const { return m_highlight; }
    void setHighlightColor(const QColor& color);
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    qreal textWidth() const { return m_textWidth; }

    // Where the gradient starts for a given progress and width: width × (3t − 1.5).
    static qreal gradientShift(qreal progress, qreal width);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void pixelSizeChanged();
    void colorsChanged();
    void progressChanged();
    void metricsChanged();

private:
    QFont font() const;
    void measure();

    QString m_text;
    qreal m_pixelSize = 13;
    QColor m_base = Qt::gray;
    QColor m_highlight = Qt::white;
    qreal m_progress = 0;
    qreal m_textWidth = 0;
};
