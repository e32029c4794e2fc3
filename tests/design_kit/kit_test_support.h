#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Shared by the design kit's tests and render programs.
namespace KitTestSupport {

// A captcha-like picture (160 × 56, "7K3P" over noise lines) as PNG bytes.
QByteArray captchaPng(const QString& code = QStringLiteral("7K3P"));
// A colourful landscape picture of the given size, written as PNG to `path`.
bool writePhoto(const QString& path, int width = 1200, int height = 800);

// Where the design kit's renders go: <build>/screens/design_kit.
QString renderDir();
// Copies the gallery QML files next to freshly written sample pictures in a folder of this
// process under <renderDir> (removed when the process ends) and returns that folder, so
// galleries find "captcha_sample.png" and "photo_sample.jpg" beside themselves.
QString prepareGalleries();
// The gallery names (file names without ".qml").
QStringList galleries();

// Mean absolute difference of horizontally neighbouring pixels inside the rectangle: high for
// sharp stripes, low once they are blurred.
double horizontalEdgeStrength(const QImage& image, const QRect& area);

}  // namespace KitTestSupport
