#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QQuickItem;

// Renders a screen of the app offscreen and writes it as a PNG, so reviewers (and tests) can
// look at it. Needs a QGuiApplication; the QML engine is prepared like the program's.
struct ScreenRenderOptions {
    QSize size{1500, 900};
    bool dark = false;
    // A state the screen must reach before its picture is taken, beyond the scene at rest (what
    // was posted run, pictures and loaders loaded, layouts done, every pop-up shown fully open):
    // a pop-up a timer opens (timersFiredBelow), a list a request fills. Asked of the screen's
    // root item. Without it the picture may be taken a few milliseconds after the first frame,
    // before a Timer of the screen, however short, has fired.
    std::function<bool(QQuickItem* root)> ready;
};

// Whether some pop-up below `root` is shown and fully open (its opening transition done).
bool popupOpenBelow(const QQuickItem* root);

// Whether every one-shot Timer below `root` has fired: none is still counting down, so the steps
// the screen put off until after its start (open a pop-up, tap a day in it) have run. Repeating
// timers never finish and are left out.
bool timersFiredBelow(const QQuickItem* root);

// Loads the QML file at `url` (its root must be an Item) into a window of the given size,
// waits for it to draw, and saves the frame at `pngPath` (folders are created). Returns the
// image, or a null image with the reason in `error`.
QImage renderScreenToPng(const QUrl& url, const QString& pngPath, const ScreenRenderOptions& options = {},
                         QString* error = nullptr);

// Where the screen tests write their pictures: <build>/screens.
QString screenshotDir();
