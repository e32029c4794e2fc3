/*
 * Builds the notice once per colour scheme on one shared QML engine and checks it as a live
 * window: first its geometry and texts, then a grabbed image, then what is left after it is
 * destroyed. The scheme lives in the SystemColors singleton, so it is set before each notice is
 * built and put back to light at the end. The close spy spans both passes, so a signal from either
 * one fails the test.
 */
#include "boot/ui_setup.h"
#include "common/test_time_scale.h"
#include "design/system_colors.h"
#include "platform/store_move_notice.h"
#include "screen_render.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <gtest/gtest.h>

#include <set>

namespace {

// The small window of a slow data move, in light and dark: a splash in the middle of the screen
// that says what is going on, all of its text inside it, gone with the notice, and its going does
// not end the program, whose own window is not shown yet. The renders go to
// <build>/screens/platform/store_move_notice-*.png.
TEST(StoreMoveNotice, SaysTheDataIsBeingMovedUntilItGoes)
{
    // Declared first so that it is destroyed last, after the windows that use it.
    QQmlEngine engine;
    UiSetup::prepare(engine);
    QQuickView programWindow(&engine, nullptr);
    QSignalSpy lastWindowClosed(qGuiApp, &QGuiApplication::lastWindowClosed);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        SystemColors::instance()->setDark(dark);
        auto notice = std::make_unique<StoreMoveNotice>(engine);
        // QPointer turns null if the view is deleted, so it can still be tested after the notice
        // is gone.
        QPointer<QQuickView> view = notice->view();
        ASSERT_EQ(view->status(), QQuickView::Ready);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.data(), stateWaitMs()));
        EXPECT_TRUE(view->flags().testFlag(Qt::SplashScreen));
        EXPECT_EQ(view->title(), QStringLiteral("Miravet"));
        EXPECT_LE(view->width(), 480);
        EXPECT_LE(view->height(), 200);
        const QRect screen = view->screen()->availableGeometry();
        // QRect::center() rounds to whole pixels: on a screen 1920 wide starting at 0 the centre
        // is 959, and a window 401 wide placed at x 760 has its centre at 960.
        EXPECT_LE(std::abs(view->geometry().center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(view->geometry().center().y() - screen.center().y()), 1);

        QQuickItem* root = view->rootObject();
        ASSERT_TRUE(root);
        auto* title = root->findChild<QQuickItem*>(QStringLiteral("storeMoveNoticeTitle"));
        auto* text = root->findChild<QQuickItem*>(QStringLiteral("storeMoveNoticeText"));
        ASSERT_TRUE(title && text);
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("正在移动 Miravet 的数据"));
        EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("文稿文件夹移到程序数据文件夹")));
        // Item boxes are mapped to scene coordinates, which are comparable with the view's size;
        // at a height of 200 the text must end by 192.
        for (QQuickItem* item : {title, text}) {
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_GE(box.left(), 0);
            EXPECT_LE(box.right(), view->width());
            EXPECT_LE(box.bottom(), view->height() - 8) << "text cut off at the bottom";
        }

        const QImage image = view->grabWindow();
        const QString png = QDir(screenshotDir()).filePath(QStringLiteral("platform/store_move_notice-%1.png")
                                                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // QImage::save() does not create missing folders.
        QDir().mkpath(QFileInfo(png).path());
        EXPECT_TRUE(image.save(png)) << png.toStdString();
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                colours.insert(image.pixel(x, y));
            }
        }
        // A blank window would give a single colour; smoothed glyph edges add blends between text
        // and background.
        EXPECT_GE(colours.size(), 5u) << "text drawn";
        // A pixel near the bottom right corner stands for the background; lightness runs from 0 to
        // 255, so 128 splits dark from light.
        const QColor background = image.pixelColor(image.width() - 2, image.height() - 2);
        EXPECT_EQ(background.lightness() < 128, dark);

        notice.reset();
        // Either outcome passes: the view already deleted, or still alive but hidden.
        EXPECT_TRUE(view.isNull() || !view->isVisible());
        QCoreApplication::processEvents();
        EXPECT_EQ(lastWindowClosed.count(), 0);
    }
    SystemColors::instance()->setDark(false);
}

}  // namespace
