#include "screen_render.h"

#include "../common/test_time_scale.h"
#include "posted_work.h"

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
#include <QtQuickTest/quicktest.h>

QString screenshotDir()
{
    return QStringLiteral(MIRAVET_SCREENSHOT_DIR);
}

namespace {

// Whether an Image (or any picture item) or an asynchronous Loader below the item is still
// loading: both give status 2 (Loading) while they do.
bool stillLoading(const QQuickItem* item)
{
    if (!item) {
        return false;
    }
    for (const QMetaObject* m = item->metaObject(); m; m = m->superClass()) {
        const QByteArray name = m->className();
        if (name == "QQuickImageBase" || name == "QQuickLoader") {
            if (item->property("status").toInt() == 2) {
                return true;
            }
            break;
        }
    }
    for (const QQuickItem* child : item->childItems()) {
        if (stillLoading(child)) {
            return true;
        }
    }
    return false;
}

bool isQuickPopup(const QObject* object)
{
    return object && object->inherits("QQuickPopup");
}

// Whether a pop-up below the item is on its way in or out: shown, yet not (or no longer) fully
// open, its transition still running.
bool popupMoving(const QQuickItem* root)
{
    const QList<QObject*> objects = root ? root->findChildren<QObject*>() : QList<QObject*>();
    for (const QObject* object : objects) {
        if (isQuickPopup(object) && object->property("visible").toBool() && !object->property("opened").toBool()) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool popupOpenBelow(const QQuickItem* root)
{
    const QList<QObject*> objects = root ? root->findChildren<QObject*>() : QList<QObject*>();
    for (const QObject* object : objects) {
        if (isQuickPopup(object) && object->property("opened").toBool()) {
            return true;
        }
    }
    return false;
}

bool timersFiredBelow(const QQuickItem* root)
{
    const QList<QObject*> objects = root ? root->findChildren<QObject*>() : QList<QObject*>();
    for (const QObject* object : objects) {
        // A Timer stays running until its triggered handler has been called.
        if (object->inherits("QQmlTimer") && object->property("running").toBool()
            && !object->property("repeat").toBool()) {
            return false;
        }
    }
    return true;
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
    const int frameWait = 60000 * testTimeScale();
    if (!QTest::qWaitForWindowExposed(&view, frameWait) || (swapped.isEmpty() && !swapped.wait(frameWait))) {
        return fail(QStringLiteral("the window never drew a frame"));
    }
    if (options.ready && !QTest::qWaitFor([&] { return options.ready(qobject_cast<QQuickItem*>(view.rootObject())); }, frameWait)) {
        return fail(QStringLiteral("the screen never reached the state asked for"));
    }
    // What the first frame and the screen's start posted (queued calls, deferred loads) is run
    // before each look at the scene. Pictures and asynchronous loaders still loading, items still
    // waiting for their polish (their layout) and pop-ups on their way in are drawn by a later
    // frame, however long a busy machine takes to get to them: the picture is taken of a frame
    // drawn after the last of them came in. A frame can start new work of its own (a popup a
    // timer opened, a picture it shows, a layout that grew), so the scene must still be settled
    // once that frame is out; otherwise wait for the next.
    const auto settled = [&view] {
        return !stillLoading(view.contentItem()) && !QQuickTest::qIsPolishScheduled(&view)
               && !popupMoving(qobject_cast<QQuickItem*>(view.rootObject()));
    };
    for (;;) {
        if (!runPostedWork(frameWait) || !QTest::qWaitFor(settled, frameWait)) {
            return fail(QStringLiteral("a picture, loader or layout never finished"));
        }
        swapped.clear();
        view.update();
        if (!swapped.wait(frameWait)) {
            return fail(QStringLiteral("the window never drew the loaded frame"));
        }
        if (runPostedWork(frameWait) && settled()) {
            break;
        }
    }
    if (!view.isExposed()) {
        return fail(QStringLiteral("the window is no longer shown"));
    }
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
