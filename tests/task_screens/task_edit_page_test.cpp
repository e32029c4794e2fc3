// The task detail page over a real root navigator, on a fixed clock, with a real store and the
// live list: its ways out, a refused save, the focus chip, its result written back by
// openTaskDetail (with the upkeep running while the page is open), and its renders in light and
// dark (<build>/screens/task_edit/).

#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/system_colors.h"
#include "mod/database_mod_ext.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "page/focus/focus_entry.h"
#include "page/task/task_detail.h"
#include "page/task/task_edit_controller.h"
#include "platform/navigator.h"
#include "platform/ui_setup.h"
#include "services/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include "root_navigator_window.h"
#include "screen_render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

DateTime at(int month, int day, int hour, int minute = 0, int second = 0)
{
    return DateTime::local(2025, month, day, hour, minute, second);
}

Task dailyActivity()
{
    Task t(at(3, 4, 10), Task::endlessRepeatEnd(), at(3, 4, 9));
    t.uid = QStringLiteral("a");
    t.summary = QStringLiteral("晨读");
    t.type = TaskType::fixed;
    t.repeatType = TaskRepeatType::days;
    return t;
}

// A focus page that records 65 minutes on the live task, as a finished session does.
QCoro::Task<bool> recordSixtyFiveMinutes(FocusPageRequest request)
{
    for (Task& t : Locator::find<TaskList>(SharedTags::taskList).items()) {
        if (request.task && t.uid == request.task->uid) {
            t.timeSpent += 65min;
        }
    }
    co_return true;
}

class TaskEditPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        DatabaseHelper& db = run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        Locator::put<TaskController>(std::make_unique<TaskController>());
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(480, 900), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        QTest::qWait(20);
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        setFocusPageShower(nullptr);
        root.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    TaskController& tasks() { return *Locator::tryFind<TaskController>(); }
    TaskEditController* page() const
    {
        QQuickItem* item = Navigator::instance()->currentItem();
        return item ? item->property("controller").value<TaskEditController*>() : nullptr;
    }
    QQuickItem* pagePart(const char* name) const
    {
        return findItem(Navigator::instance()->currentItem(), QString::fromLatin1(name));
    }
    QQuickItem* modalPart(const char* name) const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    QString pillText(const char* name) const
    {
        QQuickItem* pill = pagePart(name);
        QQuickItem* text = pill ? findItem(pill, QStringLiteral("pillText")) : nullptr;
        return text ? text->property("text").toString() : QStringLiteral("<missing>");
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(QTest::qWaitFor([item] { return item->width() > 0 && item->isVisible(); }));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        QTest::qWait(20);
    }
    QStringList tombstoneUids()
    {
        QStringList out;
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*run.db)) {
            out << t.uid;
        }
        return out;
    }
    std::vector<const Task*> pastCopies()
    {
        std::vector<const Task*> out;
        for (const Task& t : list().items()) {
            if (t.type == TaskType::fixedlegacy) {
                out.push_back(&t);
            }
        }
        return out;
    }
    const Task* live(const QString& uid)
    {
        for (const Task& t : list().items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }

    ManualClock clock{at(3, 4, 9, 59)};
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    DbRun run;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(TaskEditPageTest, CloseButtonHandsBackTheOpeningValues)
{
    Task task = dailyActivity();
    auto shown = showTaskEditPage(task);
    QTest::qWait(20);
    ASSERT_TRUE(page());
    page()->setSummary(QStringLiteral("改过的标题"));
    page()->workingCopy().priority = TaskPriority::urgent;
    click(pagePart("exitButton"));
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->summary, QStringLiteral("晨读"));
    EXPECT_EQ(outcome.result->priority, TaskPriority::normal);
    EXPECT_EQ(outcome.result->status, TaskStatus::running);
    EXPECT_EQ(Navigator::instance()->depth(), 1) << "the opener removes the page";
}

TEST_F(TaskEditPageTest, BackHandsBackNothing)
{
    auto shown = showTaskEditPage(dailyActivity());
    QTest::qWait(20);
    page()->setSummary(QStringLiteral("改过的标题"));
    Navigator::instance()->pop();
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    EXPECT_FALSE(outcome.result);
}

TEST_F(TaskEditPageTest, DeleteMarksDeletedAndRemembersTheHomework)
{
    Task homework(at(3, 6, 23, 59), Task::endlessRepeatEnd(), at(3, 6, 23, 59));
    homework.uid = QStringLiteral("hw-4711");
    homework.summary = QStringLiteral("实验报告");
    auto shown = showTaskEditPage(homework);
    QTest::qWait(20);
    QQuickItem* remove = pagePart("deleteButton");
    ASSERT_TRUE(remove);
    // The button lies at the end of the scrolling content.
    auto* scroller = qobject_cast<QQuickItem*>(remove->parentItem()->parentItem()->parentItem());
    ASSERT_TRUE(scroller);
    scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
    QTest::qWait(20);
    click(remove);
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->status, TaskStatus::deleted);
    EXPECT_TRUE(QTest::qWaitFor([] { return homeworkDismissed().contains(QStringLiteral("4711")); }));
}

TEST_F(TaskEditPageTest, RefusedSaveAlertsAndStaysOpen)
{
    Task task = dailyActivity();
    task.endTime = task.startTime + 1441min;
    auto shown = showTaskEditPage(task);
    QTest::qWait(20);
    click(pagePart("saveButton"));
    ASSERT_TRUE(modalPart("alertTitle"));
    EXPECT_EQ(modalPart("alertTitle")->property("text").toString(), QStringLiteral("这个重复日程的持续时间太长"));
    click(modalPart("alertAction0"));
    EXPECT_FALSE(shown.isReady());
    ASSERT_TRUE(page());
    EXPECT_TRUE(page()->isOpen());
    // Every 2 days the same length saves.
    page()->workingCopy().repeatPeriod = 2;
    click(pagePart("saveButton"));
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->updatedAt, at(3, 4, 9, 59));
}

TEST_F(TaskEditPageTest, TimeCardOfEachKind)
{
    struct Case {
        TaskType kind;
        bool timeRows;
        bool endRow;
        bool startRow;
        bool statusLine;
    };
    const Case cases[] = {
        {TaskType::memo, false, false, false, false},
        {TaskType::remind, true, false, false, true},
        {TaskType::deadline, true, true, false, true},
        {TaskType::fixed, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(taskTypeName(c.kind).toStdString());
        Task task = dailyActivity();
        task.repeatType = TaskRepeatType::norepeat;
        task.applyKind(c.kind);
        auto shown = showTaskEditPage(task);
        QTest::qWait(20);
        EXPECT_EQ(pagePart("timeRows")->isVisible(), c.timeRows);
        EXPECT_EQ(pagePart("endRow")->isVisible(), c.endRow);
        EXPECT_EQ(pagePart("startRow")->isVisible(), c.startRow);
        EXPECT_EQ(pagePart("statusLine")->isVisible(), c.statusLine);
        if (c.kind == TaskType::remind) {
            EXPECT_EQ(pagePart("reminderText")->property("text").toString(),
                      QStringLiteral("到点提醒：2025 年 3 月 4 日 10:00"));
        }
        Navigator::instance()->pop();
        QCoro::waitFor(shown);
    }
}

// Completion asks about open steps first: declined, nothing changes; confirmed, the steps are done
// and the copy completed. The priority goes through its option sheet.
TEST_F(TaskEditPageTest, CompletionAndPriority)
{
    Task task(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 18));
    task.subtasks.append(SubTask(QStringLiteral("查资料"), {}, {}, std::nullopt, std::nullopt));
    auto shown = showTaskEditPage(task);
    QTest::qWait(20);
    TaskEditController* controller = page();
    click(pagePart("completionChip"));
    ASSERT_TRUE(modalPart("alertTitle"));
    EXPECT_EQ(modalPart("alertTitle")->property("text").toString(), QStringLiteral("还有子待办没完成"));
    click(modalPart("alertAction0"));
    EXPECT_FALSE(controller->completed());
    EXPECT_FALSE(controller->workingCopy().subtasks[0].done);
    click(pagePart("completionChip"));
    click(modalPart("alertAction1"));
    EXPECT_TRUE(controller->completed());
    EXPECT_TRUE(controller->workingCopy().subtasks[0].done);
    EXPECT_EQ(pillText("completionChip"), QStringLiteral("已完成"));
    // Completed again: back to running, without a question.
    click(pagePart("completionChip"));
    EXPECT_FALSE(controller->completed());

    click(pagePart("priorityChip"));
    ASSERT_TRUE(modalPart("sheetRow3"));
    EXPECT_TRUE(findItem(modalPart("sheetRow1"), QStringLiteral("checkMark"))->isVisible());
    click(modalPart("sheetRow3"));
    EXPECT_EQ(controller->workingCopy().priority, TaskPriority::urgent);
    EXPECT_EQ(pillText("priorityChip"), QStringLiteral("优先级：紧急"));
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// The clock redraws the status line only; an edit redraws the page.
TEST_F(TaskEditPageTest, TheClockRedrawsOnlyTheStatusLine)
{
    Task task(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 18));
    auto shown = showTaskEditPage(task);
    QTest::qWait(20);
    TaskEditController* controller = page();
    ASSERT_TRUE(controller);
    int edits = 0;
    int ticks = 0;
    QObject::connect(controller, &TaskEditController::changed, controller, [&edits] { ++edits; });
    QObject::connect(controller, &TaskEditController::clockTick, controller, [&ticks] { ++ticks; });
    QQuickItem* status = pagePart("statusText");
    const QString before = status->property("text").toString();
    timers.advance(3s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(edits, 0);
    timers.advance(9h);
    EXPECT_NE(status->property("text").toString(), before);
    EXPECT_TRUE(controller->statusOverdue());
    controller->setSummary(QStringLiteral("新"));
    EXPECT_EQ(edits, 1);
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
    const int ticksAtClose = ticks;
    timers.advance(2s);
    EXPECT_EQ(ticks, ticksAtClose) << "a closed page has no clock";
}

TEST_F(TaskEditPageTest, FocusChipShowsTheRecordedTime)
{
    list().add(dailyActivity());
    setFocusPageShower(&recordSixtyFiveMinutes);
    auto shown = showTaskEditPage(list().at(0));
    QTest::qWait(20);
    EXPECT_EQ(pillText("focusChip"), QStringLiteral("开始专注"));
    click(pagePart("focusChip"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return pillText("focusChip") == QStringLiteral("开始专注 · 已记 1 小时 5 分"); }))
        << pillText("focusChip").toStdString();
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// The page open across an upkeep pass: the activity rolls to the next day and leaves its past
// copy; saving a new title keeps the rolled times, and the next pass makes no second copy.
TEST_F(TaskEditPageTest, SavingAfterTheUpkeepRolledTheTaskKeepsItsTimes)
{
    list().add(dailyActivity());
    auto opened = openTaskDetail(list().at(0));
    QTest::qWait(20);
    ASSERT_TRUE(page());
    clock.set(at(3, 4, 10, 0, 30));
    tasks().updateDeadlineList();
    ASSERT_EQ(pastCopies().size(), 1u);
    ASSERT_EQ(live(QStringLiteral("a"))->startTime, at(3, 5, 9));

    page()->setSummary(QStringLiteral("晨读英语"));
    click(pagePart("saveButton"));
    QCoro::waitFor(opened);
    const Task* a = live(QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->summary, QStringLiteral("晨读英语"));
    EXPECT_EQ(a->startTime, at(3, 5, 9));
    EXPECT_EQ(a->endTime, at(3, 5, 10));
    EXPECT_EQ(a->status, TaskStatus::running);
    tasks().updateDeadlineList();
    EXPECT_EQ(pastCopies().size(), 1u);
}

TEST_F(TaskEditPageTest, DeletedThroughOpenTaskDetailLeavesATombstone)
{
    list().add(dailyActivity());
    auto opened = openTaskDetail(list().at(0));
    QTest::qWait(20);
    ASSERT_TRUE(page());
    page()->removeAndExit();
    QCoro::waitFor(opened);
    EXPECT_FALSE(live(QStringLiteral("a")));
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_TRUE(QTest::qWaitFor([this] { return tombstoneUids().contains(QStringLiteral("a")); }));
}

TEST_F(TaskEditPageTest, ASheetAnsweringAfterThePageClosedChangesNothing)
{
    auto shown = showTaskEditPage(dailyActivity());
    QTest::qWait(20);
    QPointer<TaskEditController> controller = page();
    click(pagePart("endChip"));
    ASSERT_TRUE(modalPart("hourWheel"));
    controller->exitWithoutSave();
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->endTime, at(3, 4, 10));
    // Whatever the date sheet does now reaches no page.
    while (ModalKit::instance()->closeTop()) {
    }
    QTest::qWait(20);
    EXPECT_EQ(Navigator::instance()->depth(), 1);
}

TEST_F(TaskEditPageTest, RendersInLightAndDark)
{
    Task deadline(at(3, 4, 18), Task::endlessRepeatEnd(), at(3, 4, 18));
    deadline.summary = QStringLiteral("提交线性代数作业");
    deadline.description = QStringLiteral("第三章习题 1–12，拍照上传到学习平台");
    deadline.priority = TaskPriority::high;
    deadline.tags = {QStringLiteral("作业"), QStringLiteral("线代")};
    Task activity = dailyActivity();
    activity.startTime = at(3, 4, 14);
    activity.endTime = at(3, 4, 16);
    activity.summary = QStringLiteral("社团招新");
    activity.location = QStringLiteral("东区体育馆");
    activity.reminderEnabled = true;
    activity.reminderTime = at(3, 4, 13, 30);
    activity.repeatType = TaskRepeatType::days;
    activity.repeatPeriod = 7;
    activity.timeSpent = 65min;
    Task memo(at(3, 4, 9), Task::endlessRepeatEnd(), at(3, 4, 9));
    memo.type = TaskType::memo;
    memo.summary = QStringLiteral("借书清单");
    memo.description = QStringLiteral("《数值分析》《概率论与数理统计》");
    const std::pair<const char*, Task*> shots[] = {{"deadline", &deadline}, {"activity-reminder", &activity}, {"memo", &memo}};
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("task_edit")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    for (const auto& [name, task] : shots) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(name) + (dark ? " dark" : " light"));
            SystemColors::instance()->setDark(dark);
            auto shown = showTaskEditPage(*task);
            QTest::qWait(150);
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            std::set<QRgb> colours;
            for (int y = 0; y < image.height() && colours.size() < 30; y += 5) {
                for (int x = 0; x < image.width() && colours.size() < 30; x += 5) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 20u) << "looks empty";
            EXPECT_TRUE(image.save(dir.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(name), dark ? "dark" : "light"))));
            Navigator::instance()->pop();
            QCoro::waitFor(shown);
        }
    }
}

}  // namespace
