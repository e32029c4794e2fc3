#include "design/box_shadow.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace {

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

}  // namespace

// The prepared image holds the box inset by the margin, full colour inside, half strength at
// its edge, fading to nothing at the image's border, with the colour premultiplied.
TEST(BoxShadowTest, ImageFadesFromTheBoxOutward)
{
    const QColor color(0, 0, 0, 128);
    const qreal blur = 10;
    const int margin = BoxShadow::marginFor(blur);
    ASSERT_EQ(margin, 15);
    const QImage image = BoxShadow::shadowImage(color, 16, blur);
    const int core = margin + 16;
    ASSERT_EQ(image.width(), 2 * core + 1);
    ASSERT_EQ(image.height(), image.width());

    const int mid = core;
    EXPECT_NEAR(alphaAt(image, mid, mid), 128, 1) << "inside the box";
    EXPECT_NEAR(alphaAt(image, margin, mid), 64, 6) << "on the box's edge";
    EXPECT_LE(alphaAt(image, 0, mid), 2) << "at the shadow's reach";
    EXPECT_LE(alphaAt(image, 0, 0), 1) << "beyond the rounded corner";
    int previous = 256;
    for (int x = mid; x >= 0; --x) {
        const int a = alphaAt(image, x, mid);
        EXPECT_LE(a, previous) << "falls off outward at x = " << x;
        previous = a;
    }
    // A rounded corner lies further in than the straight edge beside it.
    EXPECT_LT(alphaAt(image, margin + 2, margin + 2), alphaAt(image, margin + 2, mid));
}

TEST(BoxShadowTest, ColourIsPremultipliedAndScaled)
{
    const QImage image = BoxShadow::shadowImage(QColor(200, 100, 0, 255), 4, 0, 2);
    // No blur: a hard box; the image doubles at scale 2.
    const int side = 2 * (0 + 4) + 1;
    ASSERT_EQ(image.width(), 2 * side);
    const QRgb inside = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_EQ(qAlpha(inside), 255);
    EXPECT_EQ(qRed(inside), 200);
    EXPECT_EQ(qGreen(inside), 100);

    const QImage faint = BoxShadow::shadowImage(QColor(200, 100, 0, 51), 4, 0);
    const QRgb tint = faint.pixel(faint.width() / 2, faint.height() / 2);
    EXPECT_EQ(qAlpha(tint), 51);
    EXPECT_EQ(qRed(tint), 40);  // 200 × 0.2, premultiplied
}
