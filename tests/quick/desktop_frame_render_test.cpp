#include "screen_render.h"

#include "boot/ui_setup.h"
#include "model/option.h"
#include "model/shared_values.h"
#include "page/desktop/desktop_nav.h"
#include "utils/locator.h"

#include <QColor>
#include <QDir>

#include <gtest/gtest.h>

namespace {

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

}  // namespace

// The whole window as the program shows it at start, light and dark, at 1500 × 900. The PNGs
// land in <build>/screens for review; the checks pin the colours that make the layout.
TEST(DesktopFrameRender, RendersTheRootAppInLightAndDark)
{
    struct Case {
        bool dark;
        const char* file;
        QRgb rail;
        QRgb page;
    };
    const Case cases[] = {
        {false, "desktop_frame_light.png", 0xFFF2F2F7u, 0xFFFFFFFFu},
        {true, "desktop_frame_dark.png", 0xFF1C1C1Eu, 0xFF000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The root app takes its brightness from the settings, as in the program.
        auto option = std::make_unique<Option>();
        option->brightnessMode.set(c.dark ? BrightnessMode::dark : BrightnessMode::light);
        Locator::put<Option>(std::move(option), SharedTags::option);
        DesktopNav::goAndPop(0);
        QString error;
        const QString path = QDir(screenshotDir()).filePath(QString::fromLatin1(c.file));
        const QImage image = renderScreenToPng(UiSetup::rootUrl(), path, {QSize(1500, 900), c.dark, {}}, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        ASSERT_EQ(image.size(), QSize(1500, 900));
        // Rail background below the entries, above the hint.
        EXPECT_EQ(pixel(image, 100, 500).rgba(), c.rail);
        // Page background beside the content (outside the 920 px column) and inside it.
        EXPECT_EQ(pixel(image, 1480, 800).rgba(), c.page);
        EXPECT_EQ(pixel(image, 700, 800).rgba(), c.page);
        // The selected entry (日程) is on the accent at 14 % over the rail: pinker than the rail.
        const QColor selected = pixel(image, 150, 78);
        EXPECT_GT(selected.red(), selected.blue()) << selected.name().toStdString();
        Locator::remove<Option>(SharedTags::option);
    }
}
