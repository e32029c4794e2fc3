#include "screen_render.h"

#include "../common/test_time_scale.h"

#include "boot/ui_setup.h"
#include "design/system_colors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

QString screenshotDir()
{
    return QStringLiteral(MIRAVET_SCREENSHOT_DIR);
}

QImage renderScreenToPng(const QUrl& url, const QString& pngPath, const ScreenRenderOptions& options, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return QImage();
    };
    SystemColors::instance()->setDark(options.dark);

    QQmlEngine engine;
    UiSetup::prepare(engine);
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(options.size);
    view.setSource(url);
    if (view.status() != QQuickView::Ready || !view.rootObject()) {
        QStringList messages;
        for (const QQmlError& e : view.errors()) {
            messages << e.toString();
        }
        return fail(QStringLiteral("cannot load %1: %2").arg(url.toString(), messages.join(QLatin1Char('\n'))));
    }
    QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view) || (swapped.isEmpty() && !swapped.wait(5000))) {
        return fail(QStringLiteral("the window never drew a frame"));
    }
    QTest::qWait(options.settleMs * testTimeScale());
    const QImage image = view.grabWindow();
    if (image.isNull()) {
        return fail(QStringLiteral("grabbing the window failed"));
    }
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    if (!image.save(pngPath, "PNG")) {
        return fail(QStringLiteral("cannot write %1").arg(pngPath));
    }
    return image;
}
