#include "kit_test_support.h"

#include "design/design_kit.h"
#include "design/system_colors.h"
#include "screen_render.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <set>

namespace {

// Every gallery of components in light and dark, written to <build>/screens/design_kit/ for
// review, each pictured once the steps it scripts have run. A render that fails to load, or
// comes out as one flat colour, fails the test.
TEST(DesignKitRender, EveryGalleryInLightAndDark)
{
    DesignKit::instance()->setAnimationsEnabled(false);
    const QString sources = KitTestSupport::prepareGalleries();
    const QStringList names = KitTestSupport::galleries();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        for (const bool dark : {false, true}) {
            ScreenRenderOptions options;
            options.size = QSize(900, 700);
            options.dark = dark;
            // Most galleries open their pop-up from a Timer once the window is up (the date-time
            // sheet then taps a day 40 ms later): the picture waits until each has fired.
            options.ready = timersFiredBelow;
            const QString png = QStringLiteral("%1/%2-%3.png")
                                    .arg(KitTestSupport::renderDir(), name, dark ? "dark" : "light");
            QString error;
            const QImage image = renderScreenToPng(
                QUrl::fromLocalFile(sources + QLatin1Char('/') + name + QStringLiteral(".qml")), png, options, &error);
            ASSERT_FALSE(image.isNull()) << name.toStdString() << ": " << error.toStdString();
            std::set<QRgb> colours;
            for (int y = 0; y < image.height() && colours.size() < 50; y += 7) {
                for (int x = 0; x < image.width() && colours.size() < 50; x += 7) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 20u) << png.toStdString() << " looks empty";
        }
    }
    SystemColors::instance()->setDark(false);
}

}  // namespace
