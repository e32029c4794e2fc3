/*
 * Checks how the exam list turns a semester's stored exams into day blocks, when those blocks are
 * worked out again, and how the page's anchor registers its controller. The cases share one
 * student record, placed in the service locator before each test: controllers find their semester
 * there by name, sort its exams in place and serve grouped results. Edits to the record reach a
 * controller only after the holder's refresh(), so tests that change it directly call that next,
 * or leave it out to show that old results stay.
 */
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/scholar/exam_list/exam_list_controller.h"
#include "page/scholar/exam_list/exam_list_controller_anchor.h"
#include "schedule_test_env.h"
#include "utils/locator.h"

#include "../common/qt_print.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace {

// Position 0 holds the six exams of the exam-week semester and position 1 a semester without
// exams. The tests below rely on these positions when they pass an index. The locator owns the
// holder; the raw pointer is only good until TearDown resets the locator.
class ExamListControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
        holder->value().semesters = {ScheduleTestEnv::examWeekSemester(QStringLiteral("2024-2025春夏")), Semester(QStringLiteral("2024-2025秋冬"))};
    }
    void TearDown() override { Locator::reset(); }

    static QStringList names(const QList<ExamPtr>& group)
    {
        QStringList out;
        for (const ExamPtr& e : group) {
            out.append(e->name);
        }
        return out;
    }

    ScholarHolder* holder = nullptr;
};

}  // namespace

TEST_F(ExamListControllerTest, DayKeys)
{
    // Only the start time and the label are set, since the key depends on nothing else here. Month
    // and day are not padded, so 7 April gives 2025-4-7, and a label wins over the date.
    auto key = [](DateTime start, std::optional<QString> label) {
        Exam e;
        e.time = {start, start + std::chrono::hours(2)};
        e.dateLabel = std::move(label);
        return ExamListController::_examDayKey(e);
    };
    EXPECT_EQ(key(DateTime::local(2025, 4, 7, 8, 0), std::nullopt), "date:2025-4-7");
    EXPECT_EQ(key(DateTime::local(2025, 12, 25, 8, 0), std::nullopt), "date:2025-12-25");
    EXPECT_EQ(key(DateTime::local(1970, 1, 1, 8, 0), QStringLiteral("考试周第1天")), "label:考试周第1天");
}

// Exam-week exams first, then by date; a label makes its own block even on a dated exam's day,
// and one label on two placeholder dates is one block.
TEST_F(ExamListControllerTest, DayBlocksInTimeOrder)
{
    // By start time the two placeholder exams come first (1 January 1970 14:00, then 2 January
    // 8:00) and share a block through their label. 15 April follows, then 20 June at 8:00 and
    // 10:30 as one block. The 14:00 exam of that day has a label and so stands alone, which makes
    // four blocks from six exams.
    ExamListController controller(QStringLiteral("2024-2025春夏"));
    const auto& groups = controller.exams();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(names(groups[0]), (QStringList{"微积分（甲）Ⅰ", "程序设计基础"}));
    EXPECT_EQ(names(groups[1]), (QStringList{"大学物理（甲）Ⅰ"}));
    EXPECT_EQ(names(groups[2]), (QStringList{"线性代数（甲）", "中国近现代史纲要"}));
    EXPECT_EQ(names(groups[3]), (QStringList{"体育Ⅲ"}));

    const QVariantList days = controller.examDays();
    ASSERT_EQ(days.size(), 4);
    EXPECT_EQ(days[0].toMap()["title"].toString(), "考试周第2天");
    EXPECT_EQ(days[1].toMap()["title"].toString(), "4月15日");
    EXPECT_EQ(days[3].toMap()["title"].toString(), "6月20日下午");
    // The display map marks a midterm in its name and fills in a text for the missing seat; the
    // stored exam keeps its plain name, as the groups above show.
    const QVariantMap midterm = days[1].toMap()["exams"].toList().first().toMap();
    EXPECT_EQ(midterm["name"].toString(), "大学物理（甲）Ⅰ（期中）");
    EXPECT_TRUE(midterm["midterm"].toBool());
    EXPECT_EQ(midterm["location"].toString(), "西一教-105");
    EXPECT_EQ(midterm["seat"].toString(), "未知");
    const QVariantMap finalExam = days[2].toMap()["exams"].toList().first().toMap();
    EXPECT_EQ(finalExam["name"].toString(), "线性代数（甲）");
    EXPECT_FALSE(finalExam["midterm"].toBool());
}

TEST_F(ExamListControllerTest, NoExamsNoSemesterNoBlocks)
{
    ExamListController empty(QStringLiteral("2024-2025秋冬"));
    EXPECT_TRUE(empty.exams().isEmpty());
    // A name that matches no semester gives position -1 and empty results instead of a failure,
    // and the controller can still be moved to a real position afterwards.
    ExamListController unknown(QStringLiteral("2030-2031秋冬"));
    EXPECT_EQ(unknown.semesterIndex(), -1);
    EXPECT_TRUE(unknown.examDays().isEmpty());
    unknown.setSemesterIndex(0);
    EXPECT_EQ(unknown.exams().size(), 4);
    holder->value().semesters.removeLast();
    holder->value().semesters.removeLast();
    holder->refresh();
    EXPECT_TRUE(unknown.exams().isEmpty());  // the kept position names no semester now
}

// The groups are worked out once per change: reads in between neither sort again nor see a
// change made without a refresh; a chip or a refresh brings the semester's sorted exams.
TEST_F(ExamListControllerTest, WorkedOutOncePerChange)
{
    ExamListController controller(QStringLiteral("2024-2025秋冬"));
    int changes = 0;
    QObject::connect(&controller, &ExamListController::revisionChanged, [&changes] { ++changes; });
    EXPECT_TRUE(controller.exams().isEmpty());
    controller.setSemesterIndex(0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller.exams().size(), 4);
    // This refers into the holder's own list, so it shows what the controller's sorting did to the
    // record. Replacing or resizing the semester list during the test would leave it dangling.
    QList<ExamPtr>& stored = holder->value().semesters[0].exams;
    EXPECT_EQ(stored.first()->name, "微积分（甲）Ⅰ");  // sorted in place
    EXPECT_EQ(stored.last()->name, "体育Ⅲ");

    std::reverse(stored.begin(), stored.end());
    const QList<QList<ExamPtr>>* before = &controller.exams();
    EXPECT_EQ(&controller.exams(), before);
    // The unchanged address alone would not rule out a second sort. The stored order does: sorting
    // works in place and would have put 微积分 first again.
    EXPECT_EQ(stored.first()->name, "体育Ⅲ") << "a read sorted again";

    holder->refresh();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(names(controller.exams().first()), (QStringList{"微积分（甲）Ⅰ", "程序设计基础"}));
    EXPECT_EQ(stored.first()->name, "微积分（甲）Ⅰ");
}

// The page's anchor replaces an earlier registration and removes only its own.
TEST_F(ExamListControllerTest, AnchorRegistersAndRemovesOnlyItsOwn)
{
    auto first = std::make_unique<ExamListControllerAnchor>();
    // The name comes before componentComplete(), the order in which QML sets properties and then
    // completes an object.
    first->setSemesterName(QStringLiteral("2024-2025春夏"));
    first->componentComplete();
    EXPECT_EQ(Locator::tryFind<ExamListController>(), first->controller());
    EXPECT_EQ(first->controller()->semesterIndex(), 0);

    auto second = std::make_unique<ExamListControllerAnchor>();
    second->setSemesterName(QStringLiteral("2024-2025秋冬"));
    second->componentComplete();
    EXPECT_EQ(Locator::tryFind<ExamListController>(), second->controller());
    // The older anchor goes while the newer one's controller is registered. Removing by type alone
    // would take away the wrong controller here.
    first.reset();
    EXPECT_EQ(Locator::tryFind<ExamListController>(), second->controller());
    second.reset();
    EXPECT_EQ(Locator::tryFind<ExamListController>(), nullptr);
}
