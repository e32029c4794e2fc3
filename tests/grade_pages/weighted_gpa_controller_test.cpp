// The weighted GPA page's controller over the fixture student (grade_test_env.h).

#include "grade_test_env.h"

#include "page/scholar/grade_detail/weighted_gpa_controller.h"
#include "services/diagnostic_log_service.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Controllers are locals of the test bodies, so they are gone before TearDown takes the
// environment down; one kept as a member here would still exist at that point.
class WeightedGpaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log service is one instance for the whole process: without the reset, warnings from
        // earlier tests would add to the count that UnreadableWeightsOpenAtOne expects to be
        // exactly one.
        DiagnosticLogService::instance().resetForTesting();
        env.setUp();
    }
    void TearDown() override { env.tearDown(); }

    // Call it once the student and the stored data are as the test wants them, since init runs
    // here.
    std::unique_ptr<WeightedGpaController> open()
    {
        auto c = std::make_unique<WeightedGpaController>();
        c->init();
        return c;
    }
    static QStringList names(const QVariantList& cards)
    {
        QStringList out;
        for (const QVariant& card : cards) {
            out.append(card.toMap().value(QStringLiteral("name")).toString());
        }
        return out;
    }

    GradeTestEnv env;
};

TEST_F(WeightedGpaTest, WeightsMoveTheFigureByTheirShare)
{
    auto c = open();
    // At 1.0 everywhere the figure is the semester's own five-point mean.
    for (int i = 0; i < c->semesterCount(); ++i) {
        c->selectSemester(i);
        const Semester& s = c->semestersWithGrades().at(i);
        EXPECT_NEAR(c->calculateCurrentSemesterWeightedGpa().item1.at(0), s.gpa.at(0), 1e-12) << i;
        EXPECT_EQ(c->calculateCurrentSemesterWeightedGpa().item2, s.credits) << i;
    }
    // The 4-credit 5.0 grade at 1.2 among 20 counted credits: +0.20.
    c->selectSemester(0);
    const QString linear = QStringLiteral("(2024-2025-2)-061B0020-0001-1");
    // The weight multiplies the points but not the credits they are divided by: 20 credits at 3.9
    // make 78 points, the 4 × 5.0 = 20 of this grade become 24, and 82 / 20 = 4.10. The credits
    // shown stay at 20.0.
    c->setWeightStop(linear, 2);
    EXPECT_EQ(c->getWeight(linear), 1.2);  // the stop itself, not 0.8 + 2 × 0.2
    EXPECT_NEAR(c->calculateCurrentSemesterWeightedGpa().item1.at(0), 3.9 + 0.2, 1e-12);
    EXPECT_EQ(c->brief().value(QStringLiteral("gpa")).toString(), QStringLiteral("4.10"));
    EXPECT_EQ(c->brief().value(QStringLiteral("credits")).toString(), QStringLiteral("20.0"));
    c->setWeightStop(linear, 0);
    EXPECT_EQ(c->getWeight(linear), 0.8);
    EXPECT_NEAR(c->calculateCurrentSemesterWeightedGpa().item1.at(0), 3.9 - 0.2, 1e-12);

    // Weights outside the range land on the nearer end (0.5 on stop 0, 3.0 on stop 2), and 0.8 + 2
    // * 0.2, which in doubles is slightly more than 1.2, still has to find stop 2.
    const struct {
        double weight;
        int stop;
    } stops[] = {{0.8, 0}, {1.0, 1}, {1.2, 2}, {0.8 + 2 * 0.2, 2}, {0.5, 0}, {3.0, 2}};
    for (const auto& s : stops) {
        EXPECT_EQ(WeightedGpaController::stopOf(s.weight), s.stop) << s.weight;
    }
}

// The demo semester's record carries its own figures (4.47/27.0, counting both attempts of the
// retaken course) while it lists one attempt: the brief computes 4.58/24.0 from what it lists and
// the page says why the two differ. A semester whose figures come from its grades needs no note.
TEST_F(WeightedGpaTest, TheBriefSaysWhyItDiffersFromTheSemestersChip)
{
    const QString demoNote = QStringLiteral(
        "学期卡片上的 4.47/27.0 是这学期成绩记录里的绩点和学分；这里按本学期列出的成绩重新计算，"
        "权重都为 1.0 时是 4.58/24.0。两边计入的课程或学分不同，所以数字不一样。");
    // A note is expected in the first row alone: all-grades mode is not compared with one
    // semester's chip, and the fixture's 3.90/20.0 is the same on both sides.
    const struct {
        const char* student;
        bool allGrades;
        QString chip;
        QString credits;
        QString gpa;
        QString note;
    } rows[] = {
        {"demo", false, QStringLiteral("4.47/27.0"), QStringLiteral("24.0"), QStringLiteral("4.58"), demoNote},
        {"demo", true, QString(), QStringLiteral("28.0"), QStringLiteral("4.46"), QString()},
        {"fixture", false, QStringLiteral("3.90/20.0"), QStringLiteral("20.0"), QStringLiteral("3.90"), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.student) + (row.allGrades ? " all grades" : " by semester"));
        env.setStudent(QString::fromLatin1(row.student));
        auto c = open();
        c->setAllGradesMode(row.allGrades);
        if (!row.allGrades) {
            EXPECT_EQ(c->chip(0).value(QStringLiteral("value")).toString(), row.chip);
        }
        EXPECT_EQ(c->brief().value(QStringLiteral("credits")).toString(), row.credits);
        EXPECT_EQ(c->brief().value(QStringLiteral("gpa")).toString(), row.gpa);
        EXPECT_EQ(c->briefNote(), row.note);
    }
}

TEST_F(WeightedGpaTest, ListShowsCountedGradesByNameAndAllGradesMode)
{
    auto c = open();
    // The pass/fail grade of 2024-2025春夏 is not counted: no slider for it.
    EXPECT_EQ(names(c->gradeCards()), (QStringList{QStringLiteral("大学物理"), QStringLiteral("程序设计"), QStringLiteral("线性代数")}));
    // The line shows the id without its last two parts: (2024-2025-2)-821T0150-0001-1 is cut after
    // 821T0150.
    const QVariantMap first = c->gradeCards().at(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("line")).toString(), QStringLiteral("(2024-2025-2)-821T0150 / 10.0 学分"));
    EXPECT_EQ(first.value(QStringLiteral("score")).toString(), QStringLiteral("92 / 4.0"));

    c->setAllGradesMode(true);
    // Four grades of the newest semester and one from each of three older ones make seven; the
    // pass/fail one gets no card, which leaves six.
    EXPECT_EQ(c->getCurrentSemesterGrades().size(), 7);
    EXPECT_EQ(c->gradeCards().size(), 6);
    EXPECT_EQ(c->chip(0).value(QStringLiteral("title")).toString(), QStringLiteral("24-25春夏"));

    // A refresh leaves the index alone: past the end the list is empty.
    c->setAllGradesMode(false);
    c->selectSemester(3);
    env.keepSemesters(2);
    EXPECT_EQ(c->selectedIndex(), 3);
    EXPECT_TRUE(c->gradeCards().isEmpty());
    EXPECT_EQ(c->brief().value(QStringLiteral("gpa")).toString(), QStringLiteral("0.00"));
}

TEST_F(WeightedGpaTest, WeightsAndResetSurviveReopeningTheGateway)
{
    const QString physics = QStringLiteral("(2024-2025-2)-821T0150-0001-1");
    const QString linear = QStringLiteral("(2024-2025-2)-061B0020-0001-1");
    {
        auto c = open();
        // Both weights differ from the default 1.0, so a lost entry cannot pass for a stored one.
        c->setWeightStop(physics, 2);
        c->setWeightStop(linear, 0);
        env.settle();
    }
    // The first controller is gone and its writes are settled by now, so the next one has to get
    // the weights from the reopened files.
    env.reopen();
    {
        auto c = open();
        EXPECT_EQ(c->getWeight(physics), 1.2);
        EXPECT_EQ(c->getWeight(linear), 0.8);
        EXPECT_EQ(c->selectedIndex(), 0);
        EXPECT_FALSE(c->allGradesMode());
        c->resetWeights();
        env.settle();
    }
    env.reopen();
    auto c = open();
    EXPECT_EQ(c->getWeight(physics), 1.0);
    EXPECT_EQ(c->getWeight(linear), 1.0);
    // The reset removes the entries instead of storing 1.0 for each, so the 1.0 above is what a
    // grade without an entry gets.
    EXPECT_TRUE(env.storedWeights().toMap().isEmpty());
}

TEST_F(WeightedGpaTest, UnreadableWeightsOpenAtOne)
{
    env.storeRaw(QStringLiteral("weightedGpa"), QStringLiteral("garbage"));
    env.reopen();
    auto c = open();
    EXPECT_TRUE(c->weights().isEmpty());
    EXPECT_EQ(DiagnosticLogService::instance().currentText().count(QStringLiteral("level=warning")), 1);
    // The gateway still throws for the bad value; it is the controller that turns this into an
    // empty set of weights and one warning.
    EXPECT_THROW(env.db()->getWeightedGpa(), DatabaseError);
    // Saving a weight replaces the unreadable value, after which the gateway can read the key
    // again.
    c->setWeight(QStringLiteral("x"), 1.2);
    env.settle();
    EXPECT_EQ(env.db()->getWeightedGpa().value(QStringLiteral("x")), 1.2);
}

TEST_F(WeightedGpaTest, NoSemesterWithGrades)
{
    env.setStudent(QStringLiteral("none"));
    auto c = open();
    EXPECT_EQ(c->semesterCount(), 0);
    EXPECT_TRUE(c->gradeCards().isEmpty());
    EXPECT_EQ(c->brief().value(QStringLiteral("credits")).toString(), QStringLiteral("0.0"));
}

}  // namespace
