// Renders the pinned header over scrolled, striped content on a real OpenGL scene graph (run
// under Xvfb: the offscreen platform draws no blur) and checks the header blurs what lies
// under it: the stripes' edges must almost vanish below the header while staying sharp beside
// it. Writes <build>/screens/design_kit/header_blur-xvfb-{light,dark}.png.

#include "../common/helper_main.h"

#include "kit_test_support.h"

#include "boot/ui_setup.h"
#include "design/design_kit.h"
#include "screen_render.h"

#include <QGuiApplication>
#include <QUrl>

#include <cstdio>

static int designKitBlurMain(int argc, char** argv)
{
    UiSetup::applyStyle();
    QGuiApplication app(argc, argv);
    DesignKit::instance()->setAnimationsEnabled(false);
    const QString sources = KitTestSupport::prepareGalleries();
    int failures = 0;
    for (const bool dark : {false, true}) {
        ScreenRenderOptions options;
        options.size = QSize(800, 600);
        options.dark = dark;
        const QString png = QStringLiteral("%1/header_blur-xvfb-%2.png").arg(KitTestSupport::renderDir(), dark ? "dark" : "light");
        QString error;
        const QImage image = renderScreenToPng(QUrl::fromLocalFile(sources + QStringLiteral("/header_blur.qml")), png,
                                               options, &error);
        if (image.isNull()) {
            std::fprintf(stderr, "render failed: %s\n", qPrintable(error));
            return 1;
        }
        // The gallery's header lies over the top 48 px; the stripes run on below it. The
        // measured strip lies between the back button and the title.
        const double under = KitTestSupport::horizontalEdgeStrength(image, QRect(80, 4, 220, 40));
        const double beside = KitTestSupport::horizontalEdgeStrength(image, QRect(80, 200, 220, 40));
        std::printf("%s: edge strength under the header %.2f, in the open %.2f\n", dark ? "dark" : "light", under, beside);
        // Half-opaque background alone would leave half the edge strength; a blur of sigma
        // 10 over 6 px stripes leaves almost none.
        if (!(beside > 10 && under < 0.15 * beside)) {
            std::fprintf(stderr, "the header does not blur the content under it (%s)\n", qPrintable(png));
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

MIRAVET_HELPER_MAIN("design_kit_blur", designKitBlurMain);
