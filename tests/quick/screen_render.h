#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

// Renders a screen of the app offscreen and writes it as a PNG, so reviewers (and tests) can
// look at it. Needs a QGuiApplication; the QML engine is prepared like the program's.
struct ScreenRenderOptions {
    QSize size{1500, 900};
    bool dark = false;
    // Extra time for the screen to settle after its first frame (bindings, layouts).
    int settleMs = 50;
};

// Loads the QML file at `url` (its root must be an Item) into a window of the given size,
// waits for it to draw, and saves the frame at `pngPath` (folders are created). Returns the
// image, or a null image with the reason in `error`.
QImage renderScreenToPng(const QUrl& url, const QString& pngPath, const ScreenRenderOptions& options = {},
                         QString* error = nullptr);

// Where the screen tests write their pictures: <build>/screens.
QString screenshotDir();
