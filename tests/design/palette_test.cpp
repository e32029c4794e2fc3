/*
 * Pins the accent colours, the colours worked out from identifiers, the arrow outline and the page
 * backgrounds to fixed values. An identifier is hashed by identifierHash, and a palette's forHash
 * turns the hash into hue, saturation and lightness. The formula tests pass hashes in directly, so
 * an error in a palette can be told from one in the hash. One test starts a helper program at the
 * path in MIRAVET_HASH_PROBE, which has to be built beforehand.
 */
#include "../common/test_time_scale.h"
#include "design/app_accent.h"
#include "design/arrow_painter.h"
#include "design/course_palette.h"
#include "design/identifier_hash.h"
#include "design/system_colors.h"
#include "design/uid_colors.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

TEST(AppAccent, ColoursAndSoftOpacity)
{
    EXPECT_EQ(AppAccent::primary().rgba(), 0xFFFF699Au);
    EXPECT_EQ(AppAccent::text().rgba(), 0xFFB8285Cu);
    EXPECT_EQ(AppAccent::light().rgba(), 0xFFFF8FB3u);
    const QColor quarter = AppAccent::soft(0.25);
    // rgb() leaves the opacity out, so this compares the colour channels alone; the opacity is
    // checked next, with a tolerance because QColor stores it in whole steps.
    EXPECT_EQ(quarter.rgb(), AppAccent::primary().rgb());
    EXPECT_NEAR(quarter.alphaF(), 0.25, 1e-3);
    EXPECT_EQ(AppAccent::soft(1.0), AppAccent::primary());
    // The accent's own hue is what the course palette centres on.
    EXPECT_NEAR(AppAccent::primary().hslHueF() * 360.0, CoursePalette::kAccentHue, 0.05);
}

// Worked example for 27: 27 mod 5 is 2, so the hue is 334.4 + 2 * 3 = 340.4; 27 div 5 is 5, which
// is odd, so the saturation is 0.86; 27 div 10 is 2, so the lightness is 0.70.
TEST(CoursePalette, FormulaForGivenHashes)
{
    struct Case {
        quint32 hash;
        double hue;
        double saturation;
        double lightness;
    };
    // h mod 5 picks the hue step, (h div 5) mod 2 the saturation, (h div 10) mod 3 the lightness.
    const Case cases[] = {
        {0, 334.4, 0.78, 0.62},   {1, 337.4, 0.78, 0.62},  {2, 340.4, 0.78, 0.62},
        {3, 343.4, 0.78, 0.62},   {4, 346.4, 0.78, 0.62},  {5, 334.4, 0.86, 0.62},
        {10, 334.4, 0.78, 0.66},  {27, 340.4, 0.86, 0.70}, {0x7fffffff, 340.4, 0.86, 0.62},
        // Bits above the low 31 are ignored.
        {0x80000002u, 340.4, 0.78, 0.62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hash);
        const Hsl hsl = CoursePalette::forHash(c.hash);
        EXPECT_NEAR(hsl.hue, c.hue, 1e-9);
        EXPECT_NEAR(hsl.saturation, c.saturation, 1e-9);
        EXPECT_NEAR(hsl.lightness, c.lightness, 1e-9);
    }
}

// Hashes 0 and 1 lie 19 degrees of hue apart. For the largest hash, 19 * 2147483647 is
// 40802189293, well above the 32-bit limit of 4294967295.
TEST(UidColors, FormulaForGivenHashes)
{
    struct Case {
        quint32 hash;
        double hue;
        double saturation;
        double lightness;
    };
    const Case cases[] = {
        {0, 153, 0.95, 0.74},
        {1, 172, 0.92, 0.67},
        // 19 × h overflows 32 bits here: the colour comes from the whole number, not a wrapped one.
        {0x7fffffff, 296, 0.94, 0.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hash);
        const Hsl hsl = UidColors::forHash(c.hash);
        EXPECT_DOUBLE_EQ(hsl.hue, c.hue);
        EXPECT_DOUBLE_EQ(hsl.saturation, c.saturation);
        EXPECT_DOUBLE_EQ(hsl.lightness, c.lightness);
    }
}

TEST(Palettes, StayInsideTheirRangesForManyIdentifiers)
{
    std::set<double> courseHues;
    for (int i = 0; i < 5000; ++i) {
        const QString id = QStringLiteral("uid-%1").arg(i);
        const Hsl course = CoursePalette::forHash(identifierHash(id));
        // Rounding to one decimal removes floating-point noise, so equal hues fall together in the
        // set and match the literals below exactly.
        courseHues.insert(std::round(course.hue * 10) / 10);
        EXPECT_TRUE(course.saturation == 0.78 || course.saturation == 0.86);
        EXPECT_TRUE(std::abs(course.lightness - 0.62) < 1e-9 || std::abs(course.lightness - 0.66) < 1e-9 ||
                    std::abs(course.lightness - 0.70) < 1e-9);

        const Hsl uid = UidColors::forHash(identifierHash(id));
        // Fatal checks stop at the first identifier out of range instead of repeating the failure
        // for thousands of them. The upper hue limit is exclusive, the others are inclusive.
        ASSERT_GE(uid.hue, 20.0);
        ASSERT_LT(uid.hue, 330.0);
        ASSERT_GE(uid.saturation, 0.80);
        ASSERT_LE(uid.saturation, 0.99);
        ASSERT_GE(uid.lightness, 0.60);
        ASSERT_LE(uid.lightness, 0.79);
    }
    // Equality of the sets demands both that no other hue occurs and that each of the five is
    // reached.
    EXPECT_EQ(courseHues, (std::set<double>{334.4, 337.4, 340.4, 343.4, 346.4}));
}

TEST(IdentifierHash, FixedValuesAndAbsentIdentifier)
{
    // FNV-1a of the UTF-8 bytes, low 31 bits: these never change between builds.
    EXPECT_EQ(identifierHash(QString()), 2166136261u & 0x7fffffffu);
    // The full hash has its top bit set, so the expected value after masking is 0x640c292c.
    EXPECT_EQ(identifierHash(QStringLiteral("a")), 0xe40c292cu & 0x7fffffffu);
    EXPECT_EQ(identifierHash(QStringLiteral("foobar")), 0xbf9cf968u & 0x7fffffffu);
    // An absent identifier gets the colour of the empty text.
    EXPECT_EQ(CoursePalette::of(QString()), CoursePalette::of(QStringLiteral("")));
    EXPECT_EQ(UidColors::colorFromUid(QString()), UidColors::colorFromUid(QStringLiteral("")));
}

TEST(IdentifierHash, SameInAnotherProcess)
{
    const QString probe = QStringLiteral(MIRAVET_HASH_PROBE);
    for (const QString& text : {QStringLiteral("数据结构 2024-2025-1"), QStringLiteral("6f1c0b9e-4a2d-4e0f-9d7a-2b1c3e4f5a6b")}) {
        QProcess process;
        // The text goes in an argument list, not through a shell, so the one with a space still
        // arrives as a single argument.
        process.start(probe, {text});
        // Also false when the program could not be started, so the exit code is read only after a
        // real run.
        ASSERT_TRUE(process.waitForFinished(stateWaitMs()));
        ASSERT_EQ(process.exitCode(), 0);
        // The probe ends its output with a line break, which is trimmed before the number is
        // parsed.
        EXPECT_EQ(process.readAllStandardOutput().trimmed().toUInt(), identifierHash(text)) << text.toStdString();
    }
}

TEST(ArrowPainter, OutlineOfTheArrowHead)
{
    const QPolygonF outline = ArrowPainter::arrowPolygon(QSizeF(8, 6));
    const QPolygonF expected({QPointF(4, 0), QPointF(8, 3), QPointF(4, 6), QPointF(0, 6), QPointF(4, 3),
                              QPointF(0, 0), QPointF(4, 0)});
    // Compares point by point, so the starting corner, the direction and the repeated closing
    // point all count. The tip is at (8, 3) and the notch at (4, 3).
    EXPECT_EQ(outline, expected);
}

TEST(PageBackground, LightDarkAndElevated)
{
    EXPECT_EQ(pageBackground(false).rgba(), 0xFFFFFFFFu);
    // Elevation makes no difference in light mode; in dark mode it turns black into a dark grey.
    EXPECT_EQ(pageBackground(false, true).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(pageBackground(true).rgba(), 0xFF000000u);
    EXPECT_EQ(pageBackground(true, true).rgba(), 0xFF1C1C1Eu);
}
