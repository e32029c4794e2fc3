// The grade page's controller over the fixture student (grade_test_env.h): its figures as
// tables, the selection on real box files reopened as after a restart, an unreadable stored
// selection, and a refresh that takes the chosen semester away.

#include "grade_test_env.h"

#include "page/scholar/grade_detail/grade_detail_controller.h"
#include "services/diagnostic_log_service.h"
#include "utils/locator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GradeDetailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DiagnosticLogService::instance().resetForTesting();
        env.setUp();
    }
    void TearDown() override { env.tearDown(); }

    // A controller as the page builds it: found "scholar" and "db", initialised.
    std::unique_ptr<GradeDetailController> open()
    {
        auto c = std::make_unique<GradeDetailController>();
        c->init();
        return c;
    }
    int warnings() const
    {
        return static_cast<int>(DiagnosticLogService::instance().currentText().count(QStringLiteral("level=warning")));
    }

    GradeTestEnv env;
};

TEST(GradeDetailNames, ChipTitlesAndYearTags)
{
    const struct {
        const char* name;
        const char* chip;
        const char* tag;
    } rows[] = {
        {"2024-2025秋冬", "24-25秋冬", "24-"},
        {"2023-2024春夏", "23-24春夏", "23-"},
        {"2024-2025秋", "2024-2025秋", "24-"},  // 10 characters: whole
        {"未刷新", "未刷新", "未刷新"},        // shorter than 5: whole tag
        {"2024", "2024", "2024"},
        {"20245", "20245", "245"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(GradeDetailController::_semesterChipTitle(QString::fromUtf8(r.name)), QString::fromUtf8(r.chip)) << r.name;
        EXPECT_EQ(GradeDetailController::_semesterYearTag(QString::fromUtf8(r.name)), QString::fromUtf8(r.tag)) << r.name;
    }
}

TEST(GradeDetailNames, BarLengths)
{
    const struct {
        double fivePoint;
        double length;
    } rows[] = {{5.0, 1000}, {3.2, 500}, {1.4, 0}, {0, 0}, {1.0, 0}};
    for (const auto& r : rows) {
        EXPECT_NEAR(GradeDetailController::barLength(1060, r.fivePoint), r.length, 1e-9) << r.fivePoint;
    }
}

TEST_F(GradeDetailTest, PairingAndYearFigures)
{
    auto c = open();
    ASSERT_EQ(c->semesterCount(), 4);  // the semester without grades is left out
    const struct {
        int index;
        int paired;
        double five;
        double credits;
    } rows[] = {
        {0, 0, 3.9, 20},    // 2024-2025春夏 alone in its year: its own figures
        {1, 2, 3.25, 40},   // 2023-2024春夏 (30 at 3.00) with 2023-2024秋冬 (10 at 4.00)
        {2, 1, 3.25, 40},
        {3, 3, 3.6, 2},
        {4, 4, 0, 0},       // past the end
        {-1, -1, 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(c->getPairedSemesterIndex(r.index), r.paired) << r.index;
        const GpaResult y = c->getYearStats(r.index);
        ASSERT_EQ(y.item1.size(), 3) << r.index;
        EXPECT_NEAR(y.item1.at(0), r.five, 1e-9) << r.index;
        EXPECT_NEAR(y.item2, r.credits, 1e-9) << r.index;
    }
    // The four-point figures are weighted the same way.
    EXPECT_NEAR(c->getYearStats(1).item1.at(1), (30 * 2.4 + 10 * 3.2) / 40, 1e-9);

    c->selectSemester(1);
    const QList<GradeBriefFigure> brief = c->gradeBrief();
    ASSERT_EQ(brief.size(), 6);
    EXPECT_EQ(brief[0].caption, QStringLiteral("学年学分"));
    EXPECT_EQ(brief[0].value, QStringLiteral("40.0"));
    EXPECT_EQ(brief[1].value, QStringLiteral("3.25"));
    EXPECT_EQ(brief[2].caption, QStringLiteral("学年四分制"));
    EXPECT_EQ(brief[2].value, QStringLiteral("2.60"));
    EXPECT_EQ(brief[2].extra, QStringLiteral("2.60"));
    // Only the spring grade of 2023-2024 is a major course.
    EXPECT_EQ(brief[3].caption, QStringLiteral("学年主修学分"));
    EXPECT_EQ(brief[3].value, QStringLiteral("30.0"));
    EXPECT_EQ(brief[4].value, QStringLiteral("3.00"));
    EXPECT_EQ(brief[5].caption, QStringLiteral("学年主修四分制"));
}

TEST_F(GradeDetailTest, NoCreditsInTheYearGivesZeros)
{
    Scholar s;
    Semester a(QStringLiteral("2023-2024春夏"));
    Semester b(QStringLiteral("2023-2024秋冬"));
    Grade failed = GradeTestEnv::grade(QStringLiteral("(2023-2024-2)-X-1"), QStringLiteral("甲"), 3, 0);
    a.grades = {failed};
    b.grades = {failed};
    a.calculateGPA();
    b.calculateGPA();
    s.semesters = {a, b};
    env.scholar()->value() = s;
    env.scholar()->refresh();
    auto c = open();
    const GpaResult y = c->getYearStats(0);
    EXPECT_EQ(y.item1, (QList<double>{0, 0, 0}));
    EXPECT_EQ(y.item2, 0.0);
    EXPECT_EQ(c->gradeBrief()[1].value, QStringLiteral("0.00"));
}

TEST_F(GradeDetailTest, MajorFigures)
{
    const auto majorOf = [&](const QList<Grade>& grades, const QString& semester) {
        Scholar s;
        Semester sem(semester);
        sem.grades = grades;
        sem.calculateGPA();
        s.semesters = {sem};
        for (const Grade& g : grades) {
            s.grades[g.id].append(g);
        }
        env.scholar()->value() = s;
        env.scholar()->refresh();
        return open()->getYearMajorGpa(0);
    };
    const QString term = QStringLiteral("2024-2025春夏");
    // Ids shorter than 13 characters never match a year.
    EXPECT_EQ(majorOf({GradeTestEnv::grade(QStringLiteral("MAJ-001"), QStringLiteral("短"), 4, 5, true)}, term).item2, 0.0);
    // No major flag.
    EXPECT_EQ(majorOf({GradeTestEnv::grade(QStringLiteral("(2024-2025-2)-A-1"), QStringLiteral("甲"), 4, 5)}, term).item2, 0.0);
    // Only another year's majors.
    EXPECT_EQ(majorOf({GradeTestEnv::grade(QStringLiteral("(2023-2024-2)-A-1"), QStringLiteral("甲"), 4, 5, true)}, term).item2,
              0.0);
    const GpaResult own =
        majorOf({GradeTestEnv::grade(QStringLiteral("(2024-2025-1)-A-1"), QStringLiteral("甲"), 4, 5, true),
                 GradeTestEnv::grade(QStringLiteral("(2024-2025-2)-B-1"), QStringLiteral("乙"), 2, 2, true),
                 GradeTestEnv::grade(QStringLiteral("(2024-2025-2)-C-1"), QStringLiteral("丙"), 2, 2)},
                term);
    EXPECT_EQ(own.item2, 6.0);
    EXPECT_NEAR(own.item1.at(0), 4.0, 1e-9);
}

TEST_F(GradeDetailTest, CustomBriefAndChips)
{
    auto c = open();
    EXPECT_EQ(c->chip(0).value(QStringLiteral("title")).toString(), QStringLiteral("24-25春夏"));
    EXPECT_EQ(c->chip(0).value(QStringLiteral("value")).toString(), QStringLiteral("3.90/20.0"));
    EXPECT_TRUE(c->chip(9).isEmpty());

    c->setCustomMode(true);
    const QStringList ids = env.gradeIds(0);
    c->setTicked(ids.at(0), true);  // one of the four grades of 2024-2025春夏
    EXPECT_EQ(c->chip(0).value(QStringLiteral("value")).toString(), QStringLiteral("1 / 4"));
    c->selectAllGradesInSemester(2);
    const QList<GradeBriefFigure> brief = c->customGpaBrief();
    const GpaResult selected = c->customSelectedStats();
    EXPECT_EQ(brief[0].caption, QStringLiteral("已选学分"));
    EXPECT_EQ(brief[0].value, QString::number(selected.item2, 'f', 1));
    EXPECT_EQ(brief[3].caption, QStringLiteral("已选百分制"));
    EXPECT_EQ(brief[4].caption, QStringLiteral("未选五分制"));
    // Ticked and unticked together cover every grade of the listed semesters.
    EXPECT_NEAR(selected.item2 + c->customUnselectedStats().item2, 20 + 30 + 10 + 2, 1e-9);
    // Nothing ticked: the ticked figures are zeros.
    c->clearSelection();
    EXPECT_EQ(c->customGpaBrief()[1].value, QStringLiteral("0.00"));
    EXPECT_EQ(c->customGpaBrief()[0].value, QStringLiteral("0.0"));
}

// Every way to tick reaches the box; a reopened gateway (a restart) and a new page read it back,
// while custom mode and the chosen semester start afresh.
TEST_F(GradeDetailTest, SelectionSurvivesReopeningTheGateway)
{
    const QStringList spring25 = env.gradeIds(0);
    const QString autumn23 = env.gradeIds(2).at(0);
    {
        auto c = open();
        c->setCustomMode(true);
        c->setTicked(spring25.at(0), true);  // the check box
        c->flipTick(spring25.at(1));         // a press on the card body
        c->selectAndToggleSemester(2);       // a chip's right click: all ticked
        EXPECT_EQ(c->selectedIndex(), 2);
        EXPECT_TRUE(c->isSemesterAllSelected(2));
        env.settle();
    }
    env.reopen();
    {
        auto c = open();
        EXPECT_FALSE(c->customMode());
        EXPECT_EQ(c->selectedIndex(), 0);
        EXPECT_TRUE(c->isTicked(spring25.at(0)));
        EXPECT_TRUE(c->isTicked(spring25.at(1)));
        EXPECT_FALSE(c->isTicked(spring25.at(2)));
        EXPECT_TRUE(c->isTicked(autumn23));
        // A second right click on a semester that is all ticked clears it.
        c->selectAndToggleSemester(2);
        EXPECT_FALSE(c->isTicked(autumn23));
        // One unticked grade: the right click ticks them all.
        c->setTicked(spring25.at(3), true);
        c->selectAndToggleSemester(0);
        EXPECT_TRUE(c->isSemesterAllSelected(0));
        env.settle();
    }
    env.reopen();
    {
        auto c = open();
        EXPECT_TRUE(c->isSemesterAllSelected(0));
        EXPECT_FALSE(c->isTicked(autumn23));
        c->clearSelection();  // "长按清空": every semester
        env.settle();
    }
    env.reopen();
    auto c = open();
    for (int i = 0; i < c->semesterCount(); ++i) {
        EXPECT_EQ(c->getSelectedGradeCount(c->semestersWithGrades().at(i)), 0) << i;
    }
    EXPECT_EQ(env.storedSelection().toMap().size(), 0);
}

// Out-of-range semester operations change nothing and save nothing.
TEST_F(GradeDetailTest, OperationsOutsideTheListAreIgnored)
{
    auto c = open();
    for (int i : {-1, 4, 99}) {
        EXPECT_FALSE(c->isSemesterAllSelected(i));
        c->selectAllGradesInSemester(i);
        c->clearGradesInSemester(i);
        c->toggleSemesterSelection(i);
    }
    env.settle();
    EXPECT_TRUE(c->selection().isEmpty());
    EXPECT_FALSE(env.storedSelection().isValid());
}

// A stored selection of another kind: the page opens with nothing ticked and one warning; the
// entry stays as it was until the first save replaces it.
TEST_F(GradeDetailTest, UnreadableSelectionOpensEmpty)
{
    env.storeRaw(QStringLiteral("selectList"), QStringLiteral("not a map"));
    env.reopen();
    auto c = open();
    EXPECT_TRUE(c->selection().isEmpty());
    EXPECT_EQ(warnings(), 1);
    EXPECT_TRUE(DiagnosticLogService::instance().currentText().contains(QStringLiteral("operation=readCustomGpa")));
    env.reopen();
    EXPECT_THROW(env.db()->getCustomGpa(), DatabaseError);

    auto again = open();
    again->setTicked(env.gradeIds(0).at(0), true);
    env.settle();
    EXPECT_EQ(env.db()->getCustomGpa().size(), 1);
}

// A refresh that takes the chosen semester away while the page is open.
TEST_F(GradeDetailTest, RefreshDroppingTheChosenSemester)
{
    auto c = open();
    int changes = 0;
    QObject::connect(c.get(), &GradeDetailController::semestersChanged, [&] { ++changes; });
    c->selectSemester(3);
    env.keepSemesters(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(c->semesterCount(), 2);
    EXPECT_EQ(c->selectedIndex(), 0);
    EXPECT_EQ(c->gradeCards().size(), 4);
    // No semester left: nothing to read, nothing reset, no crash.
    c->selectSemester(1);
    env.keepSemesters(0);
    EXPECT_FALSE(c->hasGrades());
    EXPECT_EQ(c->safeIndex(), 0);
    EXPECT_TRUE(c->gradeCards().isEmpty());
    EXPECT_EQ(c->gradeBrief()[0].value, QStringLiteral("0.0"));
    EXPECT_TRUE(c->chip(0).isEmpty());
    // After close the page no longer follows the record.
    c->onClose();
    env.keepSemesters(4);
    EXPECT_EQ(c->semesterCount(), 0);
}

}  // namespace
