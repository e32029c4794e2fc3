/*
 * Renders the settings and terms pages to PNG files and fails when a picture is null or too
 * uniform. Each case gets its own environment and a small QML file in a scratch folder, which is
 * then rendered. No reference picture is compared, so a shifted layout passes as long as enough
 * samples differ from the background.
 */
#include "option_test_env.h"
#include "screen_render.h"

#include "design/design_kit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The body becomes the root element after the two imports. EXPECT_TRUE records a failed open
// without leaving the function, as ASSERT_TRUE cannot be used where a value is returned.
QString writeScreen(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.filePath(name + QStringLiteral(".qml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((QStringLiteral("import QtQuick\nimport Miravet\n") + body).toUtf8());
    return path;
}

// Not a blank page: rows, texts and cards put many colours on it.
int differingSamples(const QImage& image)
{
    int differing = 0;
    // The background is taken 3 pixels in from the bottom left corner, so that spot has to be bare
    // page in every rendered case.
    const QColor background = image.pixelColor(3, image.height() - 3);
    // Every seventh pixel both ways is enough: 720 by 1400 gives 103 * 200 = 20600 samples, of
    // which a threshold of 1500 asks for about 7 percent.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            differing += image.pixelColor(x, y) != background;
    return differing;
}

}  // namespace

// The settings page signed in (with a new version to show) and signed out, and the terms page,
// in light and dark. The PNGs land in <build>/screens/option for review.
TEST(OptionRender, SettingsAndTermsPages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The kit is shared by the whole process. With animations off, a picture does not catch a
    // transition halfway.
    DesignKit::instance()->setAnimationsEnabled(false);
    struct Case {
        const char* name;
        bool signedIn;
        const char* body;
        bool dark;
        int minDiffering;
        int height = 1400;
    };
    const Case cases[] = {
        {"option_page_signed_in", true, "OptionPage {}", false, 1500},
        {"option_page_signed_in_dark", true, "OptionPage {}", true, 1500},
        // The whole page, every section of it.
        {"option_page_signed_in_full", true, "OptionPage {}", false, 4000, 2300},
        {"option_page_signed_in_full_dark", true, "OptionPage {}", true, 4000, 2300},
        {"option_page_signed_out", false, "OptionPage {}", false, 800},
        {"option_page_signed_out_dark", false, "OptionPage {}", true, 800},
        {"custom_license_page", false, "CustomLicensePage {}", false, 150},
        {"custom_license_page_dark", false, "CustomLicensePage {}", true, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case; its destructor tears it down, so a signed-in student does not
        // carry over into the signed-out cases.
        OptionTestEnv env;
        env.setUp();
        if (c.signedIn) {
            env.signIn(QStringLiteral("3200100001"));
            env.setHasNewVersion(true);
        }
        const QString qml = writeScreen(dir, QString::fromLatin1(c.name), QString::fromLatin1(c.body));
        QString error;
        const QString png = QDir(screenshotDir()).filePath(QStringLiteral("option/") + QString::fromLatin1(c.name) + QStringLiteral(".png"));
        const QImage image = renderScreenToPng(QUrl::fromLocalFile(qml), png, {QSize(720, c.height), c.dark, {}}, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        EXPECT_GT(differingSamples(image), c.minDiffering);
    }
    DesignKit::instance()->setAnimationsEnabled(true);
}
