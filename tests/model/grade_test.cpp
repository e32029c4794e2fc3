/*
 * Checks the figures a Grade derives from a transcript row, its stored JSON form, and the averages
 * GpaHelper computes from such grades. Both helpers go through Grade::fromPmek, so points and
 * inclusion flags come from the real derivation and not from values set by hand. The averaging
 * tests build on that: which grades enter the divisor, and with which points, follows from the
 * rules the earlier tests fix.
 */
#include "model_test_support.h"

#include "model/format_exception.h"
#include "model/grade.h"
#include "utils/gpa_helper.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Grade transcript(const char* json)
{
    return Grade::fromPmek(Json::parse(json));
}

// Only the fields that drive the derived figures vary; the name is the same for every grade. The
// credit goes in as a number here, while TranscriptRowReading passes it as text.
Grade gradeWith(const QString& id, const QString& original, double five, double credit)
{
    Json row = {{"xkkh", u8(id)}, {"kcmc", "课程"}, {"xf", credit}, {"cj", u8(original)}, {"jd", five}};
    return Grade::fromPmek(row);
}

}  // namespace

TEST(GradeTest, DerivedFiguresFromTranscriptText)
{
    struct Case {
        std::string original;
        int hundred;
        bool credit;
        bool gpa;
    };
    // Marks are matched with their case, so "A-" gives 87 but "a-" gives 0. Digits are found
    // inside other text, as in "成绩92分", and 85.5 is cut to 85. The eleven-digit number does not
    // fit a 32-bit int and gives 0. Pass and fail marks count for credit only, the four from 缓考 to
    // 无效 for neither, and 缺考 for both with 0 points.
    const std::vector<Case> cases = {
        {"A-", 87, true, true},        {"a-", 0, true, true},      {"85.5", 85, true, true},
        {"缺考", 0, true, true},       {"合格", 75, true, false},  {"不合格", 0, true, false},
        {"缓考", 0, false, false},     {"弃修", 0, false, false},  {"待录", 0, false, false},
        {"无效", 0, false, false},     {"优秀", 90, true, true},   {"成绩92分", 92, true, true},
        {"", 0, true, true},           {"99999999999", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original);
        const Grade g = gradeWith(QStringLiteral("(2024-2025-1)-CS101-0001-1"), QString::fromStdString(c.original), 3.0, 2.0);
        EXPECT_EQ(g.hundredPoint, c.hundred);
        EXPECT_EQ(g.creditIncluded, c.credit);
        EXPECT_EQ(g.gpaIncluded, c.gpa);
    }
}

TEST(GradeTest, FourPointScales)
{
    struct Case {
        double five;
        double four;
        double legacy;
    };
    // 5.0, 4.8, 4.5 and 4.2 have four-point values of their own. 4.6, which is not among them, is
    // held at 4.0, and values up to 4.0 pass unchanged. The legacy scale caps at 4.0 throughout.
    for (const Case& c : std::vector<Case>{{5.0, 4.3, 4.0}, {4.8, 4.2, 4.0}, {4.5, 4.1, 4.0}, {4.2, 4.0, 4.0},
                                           {4.6, 4.0, 4.0}, {3.9, 3.9, 3.9}, {4.0, 4.0, 4.0}, {0.0, 0.0, 0.0}}) {
        SCOPED_TRACE(c.five);
        const Grade g = gradeWith(QStringLiteral("(2024-2025-1)-CS101-0001-1"), QStringLiteral("90"), c.five, 1.0);
        EXPECT_DOUBLE_EQ(g.fourPoint, c.four);
        EXPECT_DOUBLE_EQ(g.fourPointLegacy, c.legacy);
    }
}

TEST(GradeTest, PassFailFreeCodeCountsCreditsButNotGpa)
{
    // A failed course earns no credit but stays in the average, where its zero pulls the result
    // down.
    const Grade failed = gradeWith(QStringLiteral("(2024-2025-1)-CS101-0001-1"), QStringLiteral("F"), 0.0, 3.0);
    EXPECT_EQ(failed.earnedCredit(), 0.0);
    EXPECT_TRUE(failed.gpaIncluded);

    // The same F under the code xtwkc earns its full 3 credits and stays out of the average; the
    // code alone makes the difference.
    const Grade free = gradeWith(QStringLiteral("(2024-2025-1)-xtwkc-0001-1"), QStringLiteral("F"), 0.0, 3.0);
    EXPECT_EQ(free.earnedCredit(), 3.0);
    EXPECT_FALSE(free.gpaIncluded);

    // Five points of 4.0 do not earn the credit here, because 缓考 is excluded from the credits.
    const Grade deferred = gradeWith(QStringLiteral("(2024-2025-1)-CS101-0001-1"), QStringLiteral("缓考"), 4.0, 3.0);
    EXPECT_EQ(deferred.earnedCredit(), 0.0);
}

TEST(GradeTest, TranscriptRowReading)
{
    // The delimiter j is needed: the name ends in a bracket followed by a quote, which would close
    // a plain raw string early.
    const Grade g = transcript(R"j({"xkkh": "(2024-2025-1)-CS101-0001-1", "kcmc": "数据结构(双语)", "xf": "3.5",
                                   "cj": "A", "jd": 4.8})j");
    EXPECT_EQ(u8(g.name), "数据结构（双语）");
    EXPECT_EQ(g.credit, 3.5);
    EXPECT_EQ(g.hundredPoint, 90);
    EXPECT_FALSE(g.major);
    EXPECT_FALSE(g.online);

    // A numeric code is accepted and becomes text, and every field other than the code may be
    // missing.
    const Grade bare = transcript(R"({"xkkh": 12345})");
    EXPECT_EQ(u8(bare.id), "12345");
    EXPECT_EQ(u8(bare.name), "未知课程");
    EXPECT_EQ(bare.credit, 0.0);

    // A null or a list in place of the code is refused just like a missing or empty one.
    for (const char* row : {R"({"kcmc": "x"})", R"({"xkkh": ""})", R"({"xkkh": null})", R"({"xkkh": [1]})"}) {
        SCOPED_TRACE(row);
        try {
            transcript(row);
            ADD_FAILURE() << "expected a format error";
        } catch (const FormatException& e) {
            EXPECT_EQ(u8(e.message()), "成绩缺少选课课号 xkkh");
        }
    }
}

TEST(GradeTest, RealIdAndSemesterId)
{
    Grade g;
    g.id = QStringLiteral("(2024-2025-1)-CS101-0001-1");
    EXPECT_EQ(u8(g.realId()), "(2024-2025-1)-CS101");
    EXPECT_EQ(u8(g.semesterId()), "2024-2025-1");

    // With no term in front, the first 22 of the 30 characters are kept. With a term, as above,
    // the cut falls at the dash after the course code, and the 8 characters of SHORT-ID stay
    // whole.
    g.id = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");  // 30 characters, no term
    EXPECT_EQ(u8(g.realId()), "ABCDEFGHIJKLMNOPQRSTUV");
    g.id = QStringLiteral("SHORT-ID");
    EXPECT_EQ(u8(g.realId()), "SHORT-ID");

    // The term itself is complete here, yet the code is refused: 13 characters, closing bracket
    // included, is the shortest that is accepted.
    g.id = QStringLiteral("(2024-2025-1");  // 12 characters
    EXPECT_EQ(u8(g.semesterId()), "研究生请勿使用此函数");
    g.id = QStringLiteral("(2024-2025-1)");  // 13 characters
    EXPECT_EQ(u8(g.semesterId()), "2024-2025-1");
}

TEST(GradeTest, StoredFormRoundTripAndDefaults)
{
    Grade g = gradeWith(QStringLiteral("(2024-2025-1)-CS101-0001-1"), QStringLiteral("合格"), 3.0, 2.0);
    // These two flags are set to show that they are not stored: the key list below lacks them, and
    // they read back as false.
    g.major = true;
    g.online = true;
    const Json j = g.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "credit", "original", "fivePoint", "fourPoint",
                                              "fourPointLegacy", "hundredPoint", "gpaIncluded", "creditIncluded"}));
    const Grade back = Grade::fromJson(j);
    EXPECT_EQ(back.toJson(), j);
    EXPECT_FALSE(back.major);
    EXPECT_FALSE(back.online);

    // Figures are taken as stored, not derived again; a missing flag reads as false.
    const Grade stored = Grade::fromJson(Json::parse(R"({"id": "x", "original": "A", "hundredPoint": "61",
                                                       "creditIncluded": true})"));
    // The text "61" is read as a number and kept, although deriving from the mark "A" would give
    // 90.
    EXPECT_EQ(stored.hundredPoint, 61);
    EXPECT_FALSE(stored.gpaIncluded);
    EXPECT_TRUE(stored.creditIncluded);
    EXPECT_EQ(u8(stored.name), "未知课程");
}

TEST(GpaHelperTest, Averages)
{
    const Grade a = gradeWith(QStringLiteral("(2024-2025-1)-A-1"), QStringLiteral("80"), 4.0, 3.0);
    const Grade b = gradeWith(QStringLiteral("(2024-2025-1)-B-1"), QStringLiteral("A+"), 5.0, 1.0);
    const Grade pass = gradeWith(QStringLiteral("(2024-2025-1)-C-1"), QStringLiteral("合格"), 3.0, 2.0);
    const Grade zeroCredit = gradeWith(QStringLiteral("(2024-2025-1)-D-1"), QStringLiteral("90"), 4.0, 0.0);

    const GpaResult none = GpaHelper::calculateGpa({});
    // item1 holds the averages on the five-point, four-point, legacy and hundred-point scales, in
    // that order; item2 holds the credits.
    EXPECT_EQ(none.item1, (QList<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(none.item2, 0.0);

    // No credit enters the divisor here, so the averages are 0 and not the result of 0 / 0, while
    // the 2 credits still count in item2.
    const GpaResult onlyPass = GpaHelper::calculateGpa({pass});
    EXPECT_EQ(onlyPass.item1, (QList<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(onlyPass.item2, 2.0);

    EXPECT_EQ(GpaHelper::calculateGpa({zeroCredit}).item1, (QList<double>{0.0, 0.0, 0.0, 0.0}));

    const GpaResult two = GpaHelper::calculateGpa({a, b, pass});
    ASSERT_EQ(two.item1.size(), 4);
    // (4.0 × 3 + 5.0 × 1) / 4 = 4.25. The pass grade's 2 credits are missing from this divisor but
    // present in item2, 3 + 1 + 2 = 6.
    EXPECT_DOUBLE_EQ(two.item1[0], 4.25);
    EXPECT_DOUBLE_EQ(two.item1[1], 4.075);  // (4.0 × 3 + 4.3) / 4
    EXPECT_DOUBLE_EQ(two.item1[2], 4.0);
    EXPECT_DOUBLE_EQ(two.item1[3], 83.75);  // (80 × 3 + 95) / 4
    EXPECT_EQ(two.item2, 6.0);
}

TEST(GpaHelperTest, WeightsMultiplyNumeratorsOnly)
{
    const Grade a = gradeWith(QStringLiteral("(2024-2025-1)-A-1"), QStringLiteral("80"), 4.0, 3.0);
    const Grade b = gradeWith(QStringLiteral("(2024-2025-1)-B-1"), QStringLiteral("A+"), 5.0, 1.0);

    // (4.0 × 3 + 5.0 × 1 × 2) / 4 = 5.5, so a weighted average can exceed the top of its scale.
    // The credits stay at 4, unweighted.
    const GpaResult weighted = GpaHelper::calculateWeightedGpa({a, b}, {{b.id, 2.0}});
    EXPECT_DOUBLE_EQ(weighted.item1[0], 5.5);
    EXPECT_EQ(weighted.item2, 4.0);

    const GpaResult zero = GpaHelper::calculateWeightedGpa({a, b}, {{b.id, 0.0}});
    EXPECT_DOUBLE_EQ(zero.item1[0], 3.0);  // the credit stays in the divisor

    // A grade without an entry in the map weighs 1, so an empty map has to give the plain result
    // in every field.
    EXPECT_EQ(GpaHelper::calculateWeightedGpa({a, b}, {}), GpaHelper::calculateGpa({a, b}));
}
