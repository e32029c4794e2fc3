#include "page/option/course_id_mapping_edit_state.h"
#include "practice_student.h"

#include "common/detached_work.h"
#include "common/test_support.h"
#include "database/db_test_env.h"
#include "mod/option_controller.h"
#include "utils/locator.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Rows = QList<CourseIdMap>;

// Lets the writes and the regrouping started without waiting land.
void settleWrites()
{
    EXPECT_TRUE(settleDetachedWork()) << "the detached work never came to rest";
}

// The editor over a real settings controller, registered as the settings page registers it, on
// a gateway over real box files in a scratch folder.
class MappingEditorTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void TearDown() override { close(); }

    void open()
    {
        DatabaseHelper& db = run.start();
        option = db.getOption();
        scholar = std::make_unique<ScholarHolder>();
        scholar->value().db = &db;
        fuse = std::make_unique<FuseHolder>();
        controller = Locator::put(std::make_unique<OptionController>(*option, scholar.get(), fuse.get(), &db),
                                  OptionController::locatorTag);
        controller->onInit();
        editor = std::make_unique<CourseIdMappingEditState>();
    }
    void close()
    {
        settleWrites();
        editor.reset();
        if (controller) {
            controller->onClose();
            Locator::remove<OptionController>(OptionController::locatorTag);
            controller = nullptr;
        }
        scholar.reset();
        fuse.reset();
        option.reset();
        run.stop();
    }
    // Closes everything and opens the same files again, as a restart does.
    void reopen()
    {
        close();
        open();
    }
    Rows inMemory() const
    {
        const auto& items = option->courseIdMappingList.items();
        return Rows(items.cbegin(), items.cend());
    }

    DbRun run;
    std::unique_ptr<Option> option;
    std::unique_ptr<ScholarHolder> scholar;
    std::unique_ptr<FuseHolder> fuse;
    OptionController* controller = nullptr;
    std::unique_ptr<CourseIdMappingEditState> editor;
};

}  // namespace

// What the form and the delete button leave in the list, in memory at once and in the store
// after a restart, in the same order.
TEST_F(MappingEditorTest, EditsAndWhatComesBackAfterARestart)
{
    const QString a = QStringLiteral("KVU1001A");
    const QString b = QStringLiteral("KVU1001B");
    const QString c = QStringLiteral("KVU1001C");
    struct Step {
        // A form save (a row index < 0) or a delete of the row.
        QString id1, id2, comment;
        int deleteRow = -1;
        bool accepted = true;
    };
    struct Case {
        const char* what;
        QList<Step> steps;
        Rows expected;
    };
    const Case cases[] = {
        {"A to B, then B to C", {{a, b, QStringLiteral("一")}, {b, c, QStringLiteral("二")}},
         {CourseIdMap{b, c, QStringLiteral("二")}}},
        {"A to B, then A to C", {{a, b, QStringLiteral("一")}, {a, c, QStringLiteral("二")}},
         {CourseIdMap{a, c, QStringLiteral("二")}}},
        {"an empty field changes nothing",
         {{a, b, QStringLiteral("一")}, {QString(), c, QStringLiteral("二"), -1, false},
          {c, QString(), QStringLiteral("二"), -1, false}, {c, a, QString(), -1, false}},
         {CourseIdMap{a, b, QStringLiteral("一")}}},
        {"spaces are kept as typed", {{QStringLiteral("  "), QStringLiteral(" B "), QStringLiteral(" ")}},
         {CourseIdMap{QStringLiteral("  "), QStringLiteral(" B "), QStringLiteral(" ")}}},
        {"deleting the only mapping", {{a, b, QStringLiteral("一")}, {{}, {}, {}, 0}}, {}},
        {"three mappings keep their order",
         {{c, QStringLiteral("X1"), QStringLiteral("三")}, {a, QStringLiteral("X2"), QStringLiteral("一")},
          {b, QStringLiteral("X3"), QStringLiteral("二")}},
         {CourseIdMap{c, QStringLiteral("X1"), QStringLiteral("三")},
          CourseIdMap{a, QStringLiteral("X2"), QStringLiteral("一")},
          CourseIdMap{b, QStringLiteral("X3"), QStringLiteral("二")}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        option->courseIdMappingList.clear();
        settleWrites();
        for (const Step& step : test.steps) {
            if (step.deleteRow >= 0) {
                editor->remove(step.deleteRow);
            } else {
                EXPECT_EQ(editor->add(step.id1, step.id2, step.comment), step.accepted);
                if (step.accepted) {
                    editor->recalculate();
                }
            }
        }
        EXPECT_EQ(inMemory(), test.expected);
        reopen();
        EXPECT_EQ(run.db->getCourseIdMappingList(), test.expected);
        EXPECT_EQ(inMemory(), test.expected);
    }
}

// One course filed under two codes counts twice; mapping one code to the other groups the two
// grades as one course (3 credits instead of 6) and tells the holder; deleting the mapping splits
// them again. The regrouped student is what the store holds.
TEST_F(MappingEditorTest, MappingRegroupsTheGrades)
{
    Scholar student = loadStudent(QStringLiteral("student_one_course_two_codes.json"));
    student.db = run.db.get();
    scholar->set(std::move(student));
    EXPECT_DOUBLE_EQ(scholar->value().credit, 6.0);
    QSignalSpy notified(scholar.get(), &HolderBase::changed);

    ASSERT_TRUE(editor->add(QStringLiteral("KVU1001A"), QStringLiteral("KVU1001B"), QStringLiteral("程序设计")));
    editor->recalculate();
    settleWrites();
    EXPECT_DOUBLE_EQ(scholar->value().credit, 3.0);
    EXPECT_EQ(scholar->value().grades.keys(), QStringList{QStringLiteral("KVU1001B")});
    EXPECT_EQ(notified.count(), 1);
    EXPECT_DOUBLE_EQ(runTask(run.db->getScholar()).credit, 3.0);

    editor->remove(0);
    settleWrites();
    EXPECT_DOUBLE_EQ(scholar->value().credit, 6.0);
    EXPECT_EQ(scholar->value().grades.size(), 2);
    EXPECT_EQ(notified.count(), 2);
}

// A grade whose id is too short to hold a course code cannot be grouped: the failure is logged,
// the student and the holder stay as they were, and the mapping itself is kept.
TEST_F(MappingEditorTest, AFailedRegroupingIsLoggedNotFatal)
{
    Scholar student = loadStudent(QStringLiteral("student_one_course_two_codes.json"));
    Grade shortId = student.grades.first().first();
    shortId.id = QStringLiteral("KVU");
    student.grades[QStringLiteral("KVU")].append(shortId);
    scholar->set(std::move(student));
    QSignalSpy notified(scholar.get(), &HolderBase::changed);

    ConsoleCapture console;
    ASSERT_TRUE(editor->add(QStringLiteral("KVU1001A"), QStringLiteral("KVU1001B"), QStringLiteral("程序设计")));
    editor->recalculate();
    settleWrites();
    const QString logged = console.text();
    EXPECT_TRUE(logged.contains(QStringLiteral("课程代码映射后重算绩点失败"))) << logged.toStdString();
    EXPECT_EQ(notified.count(), 0);
    EXPECT_DOUBLE_EQ(scholar->value().credit, 6.0);
    EXPECT_EQ(inMemory().size(), 1);
}
