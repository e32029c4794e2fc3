/*
 * Paints sample pictures, lays them beside copies of the gallery QML files, and measures how sharp
 * a rendered image is. A render program prepares the folder first and then loads a gallery from it
 * by name, so the QML finds its pictures next to itself. The pictures are drawn in code from fixed
 * values, so repeated calls give the same content. Repeated calls in one process also share the
 * same folder.
 */
#include "kit_test_support.h"

#include "screen_render.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace KitTestSupport {

QByteArray captchaPng(const QString& code)
{
    QImage image(160, 56, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xE8));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The fixed seed draws the same noise on each call, so two pictures differ through the code
    // they show.
    QRandomGenerator random(7);
    for (int i = 0; i < 9; ++i) {
        p.setPen(QPen(QColor::fromHsv(random.bounded(360), 120, 170), 1.5));
        p.drawLine(random.bounded(160), random.bounded(56), random.bounded(160), random.bounded(56));
    }
    QFont font;
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    for (int i = 0; i < code.size(); ++i) {
        p.save();
        p.translate(22 + i * 32, 42);
        p.rotate(i % 2 ? 8 : -10);
        // Four characters get hues 200, 240, 280 and 320 at x 22, 54, 86 and 118; a fifth would
        // ask for hue 360, beyond the 0 to 359 that QColor accepts.
        p.setPen(QColor::fromHsv(200 + i * 40, 200, 140));
        p.drawText(0, 0, code.mid(i, 1));
        p.restore();
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writePhoto(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0x7F, 0xB8, 0xF0));
    sky.setColorAt(1, QColor(0xFF, 0xD8, 0xE4));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x66));
    p.drawEllipse(QPointF(width * 0.75, height * 0.25), height * 0.1, height * 0.1);
    p.setBrush(QColor(0x4E, 0x8B, 0x5F));
    QPolygonF hills{{0, double(height)}, {width * 0.3, height * 0.45}, {width * 0.55, height * 0.8},
                    {width * 0.8, height * 0.5}, {double(width), double(height)}};
    p.drawPolygon(hills);
    p.end();
    // No format is passed, so Qt picks the encoder from the suffix: photo_sample.jpg is written as
    // a JPEG.
    return image.save(path);
}

QString renderDir()
{
    return screenshotDir() + QStringLiteral("/design_kit");
}

QStringList galleries()
{
    return QDir(QStringLiteral(MIRAVET_KIT_RENDER_DIR)).entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name)
        .replaceInStrings(QStringLiteral(".qml"), QString());
}

QString prepareGalleries()
{
    // One folder per process, removed when it ends: the gallery render and the blur render run
    // in parallel, and another run of the same program (by hand, or a second test run) would
    // otherwise replace the files while this one loads them.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    // QTemporaryDir does not create missing parents, so the render folder has to exist before it.
    QDir().mkpath(renderDir());
    static const QTemporaryDir folder(renderDir() + QStringLiteral("/src-") + program + QStringLiteral("-XXXXXX"));
    const QString dir = folder.path();
    const QDir source(QStringLiteral(MIRAVET_KIT_RENDER_DIR));
    for (const QString& name : source.entryList({QStringLiteral("*.qml")}, QDir::Files)) {
        // QFile::copy refuses to overwrite, so a second call in the same process has to remove its
        // earlier copy first.
        QFile::remove(dir + QLatin1Char('/') + name);
        QFile::copy(source.filePath(name), dir + QLatin1Char('/') + name);
    }
    QFile captcha(dir + QStringLiteral("/captcha_sample.png"));
    if (captcha.open(QIODevice::WriteOnly)) {
        captcha.write(captchaPng());
    }
    writePhoto(dir + QStringLiteral("/photo_sample.jpg"));
    return dir;
}

// Averages the grey steps between neighbours: black and white columns one pixel wide give 255, a
// flat area gives 0, and so does a rectangle outside the image or one pixel wide, since no pair is
// counted.
double horizontalEdgeStrength(const QImage& image, const QRect& area)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRect box = area.intersected(rgb.rect());
    double sum = 0;
    qint64 count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = box.left() + 1; x <= box.right(); ++x) {
            sum += std::abs(qGray(line[x]) - qGray(line[x - 1]));
            ++count;
        }
    }
    return count ? sum / double(count) : 0;
}

}  // namespace KitTestSupport
