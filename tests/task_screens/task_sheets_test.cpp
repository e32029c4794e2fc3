// The task sheets opened the way the screens open them, over a real root navigator on a fixed
// clock: the repeat sheets with their pickers, the time panel's rows through the date-time sheet,
// the filter sheet's range and creator notice, and the renders of every sheet in light and dark
// (<build>/screens/task_sheets/).

#include "boot/ui_setup.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/repeat_sheets.h"
#include "design/system_colors.h"
#include "design/task_filter_sheets.h"
#include "design/task_sheet_kit.h"
#include "design/task_time_panel.h"
#include "mod/task/task_list_filter_mod.h"
#include "task_screen_support.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include "root_navigator_window.h"
#include "screen_render.h"

#include "utils/time_helper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <set>

namespace {

// Gives each test its own engine, window and root navigator, with the clock at 2025-03-04 09:00,
// the moment from which the sheets' proposed dates follow. Tests open a sheet, which yields a
// QCoro task, drive it by object names looked up in the top modal, and then wait on the task for
// the answer.
class TaskSheetsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock goes in before the engine is prepared and the window shown, so whatever they
        // read as now is already 09:00. Animations are off so that sheets don't spend time sliding
        // while a test looks for their parts.
        Clock::install(&clock);
        Locator::reset();
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(480, 860), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        // Modals are closed one by one until closeTop() reports none left, and while the window
        // still exists, because settle() needs it to draw a frame. The theme, locator and clock
        // are process-wide, so they are put back for the next test; the clock in particular is a
        // member of this fixture and must not stay installed after it.
        while (ModalKit::instance()->closeTop()) {
        }
        settle();
        root.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        Locator::reset();
        Clock::install(nullptr);
    }

    QObject* topModal() const { return ModalKit::instance()->topModal(); }
    // Looks only inside the top modal: a part of a sheet lying underneath is not found until the
    // one above it closes. Gives null when no modal is open or the name is absent.
    QQuickItem* part(const char* name) const
    {
        QObject* modal = topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    // A missing part reads as "<missing name>" rather than crashing on null, so a failed
    // comparison says which part was absent.
    QString text(const char* name, const char* property = "text") const
    {
        QQuickItem* item = part(name);
        return item ? item->property(property).toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    QString rowValue(const char* row) const
    {
        QQuickItem* item = part(row);
        QQuickItem* value = item ? findItem(item, QStringLiteral("rowValue")) : nullptr;
        return value ? value->property("text").toString() : QStringLiteral("<missing>");
    }
    // The assertions leave this helper, not the calling test, which records the failure and
    // carries on. Settling at the end lets handlers posted by the click run, so callers can check
    // the result on the next line.
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(clickAtRest(item)) << item->objectName().toStdString() << " never came to rest";
        settle();
    }
    void click(const char* name) { click(part(name)); }
    // Taps a day of the open date-time sheet (cells are laid out on its first polish).
    void tapDay(int month, int day)
    {
        // Cell names carry no leading zeros: April 20 is day_2025_4_20. A cell sits at 0,0 until
        // it is laid out, and a click then would land in the wrong place; the wait looks for a
        // nonzero x or y, so the chosen day must not be the one in the grid's top left corner.
        QQuickItem* cell = part(QStringLiteral("day_2025_%1_%2").arg(month).arg(day).toLatin1().constData());
        ASSERT_TRUE(cell);
        ASSERT_TRUE(waitForState([cell] { return cell->x() > 0 || cell->y() > 0; }));
        click(cell);
    }
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }

    // Members are destroyed in reverse order, so the root item goes before the window, the window
    // before the engine and the engine before the clock. Keep this order when adding members, as a
    // test that fails in SetUp may leave more to the destructors.
    ManualClock clock{at2025(3, 4, 9)};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// ---- repeat sheets ----

TEST_F(TaskSheetsWindowTest, RepeatSheetMarksTheCurrentRuleAndAnswersARow)
{
    // Every 3 days matches none of the preset rows, and the loop shows that no row is checked, the
    // custom row (6) included.
    auto none = showRepeatSheet(RepeatSetting(TaskRepeatType::days, 3));
    settle();
    for (int i = 0; i < 7; ++i) {
        QQuickItem* row = part(QStringLiteral("repeatRow%1").arg(i).toLatin1().constData());
        ASSERT_TRUE(row);
        EXPECT_FALSE(findItem(row, QStringLiteral("repeatCheck"))->isVisible()) << "row " << i;
    }
    click("repeatRow2");
    // Waits for the sheet's coroutine to finish. The optional holds a rule when a row was chosen
    // and is empty when the sheet was dismissed, as the second half checks.
    const std::optional<RepeatSetting> weekly = QCoro::waitFor(none);
    ASSERT_TRUE(weekly);
    EXPECT_EQ(*weekly, RepeatSetting(TaskRepeatType::days, 7));

    // Every 1 month is the preset of row 3, so that row carries the check mark.
    auto dismissed = showRepeatSheet(RepeatSetting(TaskRepeatType::month, 1));
    settle();
    EXPECT_TRUE(findItem(part("repeatRow3"), QStringLiteral("repeatCheck"))->isVisible());
    ModalKit::instance()->closeTop();
    EXPECT_FALSE(QCoro::waitFor(dismissed));
}

TEST_F(TaskSheetsWindowTest, CustomRowOpensTheCustomSheetOverTheRepeatSheet)
{
    // A 14-day period is shown in the largest unit that fits: 14 / 7 = 2, so the chip reads 2 and
    // the unit is weeks. The third argument says the rule is not endless, which makes the end date
    // count.
    const RepeatSetting current(TaskRepeatType::days, 14, false, at2025(6, 1, 0));
    auto chosen = showRepeatSheet(current);
    settle();
    QObject* repeatSheet = topModal();
    click("repeatRow6");
    ASSERT_NE(topModal(), repeatSheet);
    EXPECT_EQ(text("customTitle"), QStringLiteral("重复周期：每 2 周重复"));
    EXPECT_EQ(text("intervalChip"), QStringLiteral("2"));
    EXPECT_EQ(text("unitChip"), QStringLiteral("周"));
    EXPECT_EQ(text("endsDateText"), QStringLiteral("2025 年 6 月 1 日"));

    // Cancelled there, the repeat sheet stays open.
    click("customCancel");
    EXPECT_EQ(topModal(), repeatSheet);
    // The first coroutine is still waiting: cancelling the custom sheet is no answer to the repeat
    // sheet, so the same task can be used for the second attempt below.
    EXPECT_FALSE(chosen.isReady());

    // The unit through the option sheet keeps the interval.
    click("repeatRow6");
    click("unitChip");
    ASSERT_TRUE(part("sheetRow0"));
    // Row 0 of the unit list is days. The number 2 is kept and the unit replaced, so the period
    // drops from 14 days to 2, while the June 1 end date stays.
    click("sheetRow0");
    EXPECT_EQ(text("customTitle"), QStringLiteral("重复周期：每 2 天重复"));
    click("customConfirm");
    const std::optional<RepeatSetting> answer = QCoro::waitFor(chosen);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, RepeatSetting(TaskRepeatType::days, 2, false, at2025(6, 1, 0)));
    // Confirming the custom sheet answers the repeat sheet too, so both are gone without a further
    // tap.
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
}

// Starts from a rule that doesn't repeat, where the custom sheet proposes every 2 days with no
// end, and then sets the end date and the interval through their own pickers before confirming
// both at once.
TEST_F(TaskSheetsWindowTest, CustomSheetEndDateAndIntervalWheel)
{
    auto chosen = showCustomRepeatSheet(RepeatSetting(TaskRepeatType::norepeat));
    settle();
    EXPECT_EQ(text("customTitle"), QStringLiteral("重复周期：每 2 天重复"));
    EXPECT_FALSE(part("endsDateChip")->isVisible());
    click("endsSegment");
    // Switching the end on proposes a day one month after the clock's: March 4 gives April 4. That
    // also puts the date sheet on April, where tapDay() below finds the 20th.
    EXPECT_EQ(text("endsDateText"), QStringLiteral("2025 年 4 月 4 日"));

    // The end date through the date sheet, without wheels.
    click("endsDateChip");
    ASSERT_TRUE(part("monthGrid"));
    EXPECT_FALSE(part("hourWheel")->isVisible());
    tapDay(4, 20);
    click("sheetConfirm");
    EXPECT_EQ(text("endsDateText"), QStringLiteral("2025 年 4 月 20 日"));

    // The wheel starts on the interval and sets it as it turns.
    click("intervalChip");
    // The wheel popup is looked up as a child object of the custom sheet, which remains the top
    // modal, so text() can go on reading the sheet's chips while the wheel is open.
    QObject* wheelPopup = topModal()->findChild<QObject*>(QStringLiteral("intervalWheelPopup"));
    ASSERT_TRUE(wheelPopup);
    ASSERT_TRUE(waitForState([wheelPopup] { return wheelPopup->property("opened").toBool(); }));
    auto* wheel = wheelPopup->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(wheel);
    // The wheel counts from 0 and intervals from 1, so an interval of 2 is index 1, and its 99
    // entries run from 1 to 99. Moving to index 4 below therefore gives 5.
    EXPECT_EQ(wheel->property("currentIndex").toInt(), 1);
    EXPECT_EQ(wheel->property("count").toInt(), 99);
    wheel->setProperty("currentIndex", 4);
    EXPECT_EQ(text("intervalChip"), QStringLiteral("5"));
    EXPECT_EQ(text("customTitle"), QStringLiteral("重复周期：每 5 天重复"));
    QMetaObject::invokeMethod(wheelPopup, "close");
    settle();

    click("customConfirm");
    const std::optional<RepeatSetting> answer = QCoro::waitFor(chosen);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, TaskRepeatType::days);
    EXPECT_EQ(answer->period, 5);
    EXPECT_FALSE(answer->endless);
    EXPECT_EQ(answer->endsDate.date(), QDate(2025, 4, 20));
}

// A repeating task's rule never ends: "终止于某一天" in the custom sheet shows the proposed end
// near the task's day (never the stored "never"), and the date sheet opens on that month with
// that day chosen.
TEST_F(TaskSheetsWindowTest, EndingARuleProposesADayNearTheTaskAndTheSheetOpensThere)
{
    // Takes the task by value and returns the changed copy, so the shared memo below is not
    // altered by the case built from it.
    auto repeating = [](Task task, TaskRepeatType type, std::int64_t period) {
        task.repeatType = type;
        task.repeatPeriod = period;
        return task;
    };
    // A memo has no day of its own for this purpose: although it is dated June 1, its proposal is
    // counted from the clock, March 4, and comes out as April 4 rather than July 1.
    Task memo(at2025(6, 1, 9), Task::endlessRepeatEnd(), at2025(6, 1, 9));
    memo.type = TaskType::memo;
    // The expected end is one month after the task's day, cut to the length of that month: March
    // 10 gives April 10, but May 31 gives June 30. The last field is the title of the month on
    // which the date sheet should open.
    const struct {
        const char* name;
        Task task;
        QDate end;
        const char* month;
    } cases[] = {
        {"weekly", repeating(Task(at2025(3, 10, 18), Task::endlessRepeatEnd(), at2025(3, 10, 18)), TaskRepeatType::days, 7),
         {2025, 4, 10}, "2025年4月"},
        {"daily", repeating(Task(at2025(3, 4, 20), Task::endlessRepeatEnd(), at2025(3, 4, 20)), TaskRepeatType::days, 1),
         {2025, 4, 4}, "2025年4月"},
        {"monthly", repeating(Task(at2025(5, 31, 8), Task::endlessRepeatEnd(), at2025(5, 31, 8)), TaskRepeatType::month, 1),
         {2025, 6, 30}, "2025年6月"},
        {"without a day", repeating(memo, TaskRepeatType::days, 7), {2025, 4, 4}, "2025年4月"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = showRepeatSheet(RepeatSetting::fromTask(c.task), repeatProposalDay(c.task));
        settle();
        click("repeatRow6");
        ASSERT_TRUE(part("customRepeatSheet"));
        click("endsSegment");
        EXPECT_EQ(text("endsDateText"), TimeHelper::chineseDate(DateTime::fromDateAndTime(c.end, QTime(0, 0))));
        click("endsDateChip");
        ASSERT_TRUE(part("monthGrid"));
        EXPECT_EQ(text("monthTitle"), QString::fromUtf8(c.month));
        QQuickItem* day = part(QStringLiteral("day_%1_%2_%3").arg(c.end.year()).arg(c.end.month()).arg(c.end.day())
                                   .toLatin1().constData());
        ASSERT_TRUE(day);
        // The proposed day is already selected when the sheet opens, so confirming without a tap
        // has to return that same day.
        EXPECT_TRUE(day->property("selected").toBool());
        click("sheetConfirm");
        click("customConfirm");
        const std::optional<RepeatSetting> answer = QCoro::waitFor(chosen);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->endless);
        EXPECT_EQ(answer->endsDate.date(), c.end);
        EXPECT_EQ(ModalKit::instance()->openCount(), 0);
    }
}

// ---- the time panel ----

TEST_F(TaskSheetsWindowTest, PanelRowsChangeTheTaskInPlace)
{
    // The constructor takes the end first, then the end of the repeat, then the start: this is an
    // activity from 14:00 to 16:00. The panel writes to this very object, so the task and the
    // counter must outlive it.
    Task task(at2025(3, 4, 16), Task::endlessRepeatEnd(), at2025(3, 4, 14));
    task.type = TaskType::fixed;
    int changes = 0;
    auto panel = showTaskTimePanel([&changes] { ++changes; }, task);
    settle();
    EXPECT_EQ(text("panelTitle"), QStringLiteral("其他日期"));

    // The end moved to 13:00, before the start: a deadline at 13:00.
    click("endRow");
    ASSERT_TRUE(part("hourWheel"));
    // The hour wheel's index is the hour itself. An activity can't end before it starts, so
    // choosing 13 against a 14:00 start turns it into a deadline with start and end both at 13:00,
    // reported as one change.
    EXPECT_EQ(part("hourWheel")->property("currentIndex").toInt(), 16);
    part("hourWheel")->setProperty("currentIndex", 13);
    click("sheetConfirm");
    EXPECT_EQ(task.type, TaskType::deadline);
    EXPECT_EQ(task.startTime, at2025(3, 4, 13));
    EXPECT_EQ(task.endTime, at2025(3, 4, 13));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(part("startRow")->isVisible());
    EXPECT_EQ(part("endRow")->property("label").toString(), QStringLiteral("截止时间"));
    EXPECT_EQ(part("kindControl")->property("shownKind").toInt(), int(TaskType::deadline));

    // The reminder row turns the reminder on before its sheet opens; cancelling keeps it.
    click("reminderRow");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(task.reminderEnabled);
    ASSERT_TRUE(part("hourWheel"));
    // The reminder is proposed half an hour before the deadline: 13:00 less 30 minutes is 12:30,
    // hence indexes 12 and 30. Cancelling leaves that time in the task and adds no change, so the
    // repeat row below brings the count from 2 to 3.
    EXPECT_EQ(part("hourWheel")->property("currentIndex").toInt(), 12);
    EXPECT_EQ(part("minuteWheel")->property("currentIndex").toInt(), 30);
    click("sheetCancel");
    EXPECT_EQ(task.reminderTime, at2025(3, 4, 12, 30));
    EXPECT_EQ(rowValue("reminderRow"), QStringLiteral("2025 年 3 月 4 日 12:30"));

    // The repeat row through the repeat sheet.
    click("repeatRow");
    click("repeatRow1");
    EXPECT_EQ(task.repeatType, TaskRepeatType::days);
    EXPECT_EQ(task.repeatPeriod, 1);
    EXPECT_EQ(rowValue("repeatRow"), QStringLiteral("每天重复"));
    EXPECT_EQ(changes, 3);

    click("panelDone");
    QCoro::waitFor(panel);
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
}

// The date sheet can outlast the panel that opened it. Its late answer must be dropped, because
// once the panel's coroutine has ended the caller may already have let go of the task.
TEST_F(TaskSheetsWindowTest, ASheetAnsweringAfterThePanelClosedChangesNothing)
{
    Task task(at2025(3, 4, 16), Task::endlessRepeatEnd(), at2025(3, 4, 14));
    task.type = TaskType::fixed;
    int changes = 0;
    auto panel = showTaskTimePanel([&changes] { ++changes; }, task);
    settle();
    QObject* panelPopup = topModal();
    click("startRow");
    ASSERT_NE(topModal(), panelPopup);
    // The panel is dismissed through its own pointer, since closeTop() would close the date sheet
    // lying over it. After that the panel's coroutine is ready while the date sheet is still open.
    QMetaObject::invokeMethod(panelPopup, "dismiss");
    settle();
    ASSERT_TRUE(panel.isReady());
    // 20:00 differs from the 14:00 start, so if the answer still reached the task, both the times
    // and the counter would show it.
    part("hourWheel")->setProperty("currentIndex", 20);
    click("sheetConfirm");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(task.startTime, at2025(3, 4, 14));
    EXPECT_EQ(task.endTime, at2025(3, 4, 16));
}

// ---- the filter sheet ----

TEST_F(TaskSheetsWindowTest, FilterSheetRangeAndCreatorNotice)
{
    // The sheet edits a working copy, and the controller receives the range only on the final
    // confirm; that is why filterStart() is still empty halfway through. The controller has to
    // outlive the sheet.
    TaskListFilterMod controller;
    auto sheet = showFilterSheet(controller);
    settle();
    EXPECT_EQ(text("rangeStartText"), QStringLiteral("开始日期"));
    EXPECT_EQ(text("rangeEndText"), QStringLiteral("结束日期"));

    // The start: the date sheet without wheels at now.
    click("rangeStart");
    ASSERT_TRUE(part("monthGrid"));
    EXPECT_FALSE(part("hourWheel")->isVisible());
    // Confirming with no day tapped takes the day the sheet opened on, the clock's March 4.
    click("sheetConfirm");
    EXPECT_EQ(text("rangeStartText"), QStringLiteral("2025 年 3 月 4 日"));
    // The end: the date sheet at the start.
    click("rangeEnd");
    tapDay(3, 10);
    click("sheetConfirm");
    EXPECT_EQ(text("rangeEndText"), QStringLiteral("2025 年 3 月 10 日"));
    // A cancelled date sheet changes nothing.
    click("rangeStart");
    click("sheetCancel");
    EXPECT_EQ(text("rangeStartText"), QStringLiteral("2025 年 3 月 4 日"));
    EXPECT_FALSE(controller.filterStart()) << "nothing is written before 确定";

    click("creatorButton");
    EXPECT_EQ(text("alertTitle"), QStringLiteral("本地版没有协作成员"));
    EXPECT_EQ(text("alertMessage"), QStringLiteral("任务默认由你创建，暂不支持按创建人筛选。"));
    // The notice is a modal of its own and has to be closed first: until then part() searches the
    // notice and can't find the filter sheet's confirm button.
    click("alertAction0");

    click("filterConfirm");
    QCoro::waitFor(sheet);
    ASSERT_TRUE(controller.filterStart());
    ASSERT_TRUE(controller.filterEnd());
    EXPECT_EQ(controller.filterStart()->date(), QDate(2025, 3, 4));
    EXPECT_EQ(controller.filterEnd()->date(), QDate(2025, 3, 10));
}

// In the program's own window (1050 × 680) the sheet opens with every row in sight: the last,
// "选择创建人", whole above the buttons, not cut by the end of the scrolling part.
TEST_F(TaskSheetsWindowTest, FilterSheetShowsItsLastRowInTheProgramWindow)
{
    // The window and the root item are both set to the new size, before the sheet opens, so that
    // the sheet is laid out for 1050 × 680 from the start.
    window->resize(1050, 680);
    root->setSize(QSizeF(1050, 680));
    settle();
    TaskListFilterMod controller;
    auto sheet = showFilterSheet(controller);
    settle();
    QQuickItem* body = part("filterBody");
    QQuickItem* creator = part("creatorButton");
    QQuickItem* reset = part("filterReset");
    ASSERT_TRUE(body && creator && reset);
    // Positions are measured only after the reset button has come to rest; during layout they
    // could be compared at different stages.
    ASSERT_TRUE(restingCentre(reset));
    // The edges are mapped to scene coordinates so that items with different parents can be
    // compared. There y grows downwards, so a bottom edge at or above another means a smaller or
    // equal number.
    const qreal creatorBottom = creator->mapToScene(QPointF(0, creator->height())).y();
    const qreal bodyBottom = body->mapToScene(QPointF(0, body->height())).y();
    const qreal buttonsTop = reset->mapToScene(QPointF(0, 0)).y();
    EXPECT_LE(creatorBottom, bodyBottom) << "the row is cut by the end of the sheet's scrolling part";
    EXPECT_LE(creatorBottom, buttonsTop);
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("task_sheets")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("filter-sheet-program-window.png"))));
    ModalKit::instance()->closeTop();
    QCoro::waitFor(sheet);
}

// Calls from QML may come without a controller, and then neither sheet may open. With one given,
// tapping a sort row writes field and direction straight to the controller: sort_priority_down
// means priority, not ascending.
TEST_F(TaskSheetsWindowTest, KitOpensNothingWithoutAController)
{
    TaskSheetKit::instance()->showSortSheet();
    TaskSheetKit::instance()->showFilterSheet();
    settle();
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
    TaskListFilterMod controller;
    TaskSheetKit::instance()->showSortSheet(&controller);
    settle();
    ASSERT_TRUE(part("sortSheet"));
    click("sort_priority_down");
    EXPECT_EQ(controller.sortField(), QStringLiteral("priority"));
    EXPECT_FALSE(controller.sortAscending());
}

// ---- renders ----

struct Shot {
    // Holds a function rather than a task, because a QCoro task starts running as soon as it is
    // created: a list of tasks would open all the sheets at once.
    const char* name;
    std::function<QCoro::Task<void>()> open;
};

// Drops the answer so that sheets returning a rule fit the same Task<void> as the others. The rule
// is taken by value, which keeps it alive in the coroutine while the sheet is open, after the
// caller's temporary is gone.
QCoro::Task<void> openRepeat(RepeatSetting current)
{
    const std::optional<RepeatSetting> chosen = co_await showRepeatSheet(current);
    Q_UNUSED(chosen);
}

QCoro::Task<void> openCustom(RepeatSetting current)
{
    const std::optional<RepeatSetting> chosen = co_await showCustomRepeatSheet(current);
    Q_UNUSED(chosen);
}

TEST_F(TaskSheetsWindowTest, RendersInLightAndDark)
{
    // These tasks and controllers are captured by reference in the shots below, so they are
    // declared first and stay alive until the last sheet has closed.
    Task activity(at2025(3, 4, 16), Task::endlessRepeatEnd(), at2025(3, 4, 14));
    activity.type = TaskType::fixed;
    activity.reminderEnabled = true;
    activity.reminderTime = at2025(3, 4, 13, 30);
    activity.repeatType = TaskRepeatType::days;
    activity.repeatPeriod = 7;
    Task deadline(at2025(3, 4, 23, 59), Task::endlessRepeatEnd(), at2025(3, 4, 23, 59));
    Task remind(at2025(3, 5, 9), Task::endlessRepeatEnd(), at2025(3, 5, 9));
    remind.type = TaskType::remind;
    remind.reminderEnabled = true;
    remind.repeatType = TaskRepeatType::weekday;
    Task memo(at2025(3, 4, 9), Task::endlessRepeatEnd(), at2025(3, 4, 9));
    memo.type = TaskType::memo;
    TaskListFilterMod controller;
    controller.setFilterCompleted(false);
    controller.setFilterKinds({TaskType::fixed});
    controller.setFilterPriorities({TaskPriority::urgent, TaskPriority::high});
    controller.setFilterDue(QStringLiteral("today"));
    controller.setFilterStart(at2025(3, 4, 0));
    controller.setSortField(QStringLiteral("priority"));
    TaskListFilterMod kinds;
    kinds.setFilterKinds({TaskType::fixed, TaskType::remind});

    const Shot shots[] = {
        {"repeat-sheet", [] { return openRepeat(RepeatSetting(TaskRepeatType::days, 7)); }},
        {"custom-repeat-sheet", [] { return openCustom(RepeatSetting(TaskRepeatType::days, 14, false, at2025(6, 1, 0))); }},
        {"time-panel-activity", [&] { return showTaskTimePanel({}, activity); }},
        {"time-panel-deadline", [&] { return showTaskTimePanel({}, deadline); }},
        {"time-panel-remind", [&] { return showTaskTimePanel({}, remind); }},
        {"time-panel-memo", [&] { return showTaskTimePanel({}, memo); }},
        {"filter-sheet", [&] { return showFilterSheet(controller); }},
        {"sort-sheet", [&] { return showSortSheet(controller); }},
        {"kind-sheet", [&] { return showKindFilterSheet(kinds); }},
    };
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("task_sheets")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    // Nine sheets in two themes make 18 pictures, named like sort-sheet-dark.png.
    for (const Shot& shot : shots) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(shot.name) + (dark ? " dark" : " light"));
            // The theme is set before the sheet opens, so the sheet is built and drawn in it from
            // its first frame.
            SystemColors::instance()->setDark(dark);
            QCoro::Task<void> open = shot.open();
            settle();
            ASSERT_TRUE(topModal());
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            std::set<QRgb> colours;
            // Samples every fifth pixel in both directions and stops once 30 colours are found. A
            // blank frame has one or a few colours, while text edges and controls bring many, so
            // fewer than 20 counts as empty.
            for (int y = 0; y < image.height() && colours.size() < 30; y += 5) {
                for (int x = 0; x < image.width() && colours.size() < 30; x += 5) {
                    colours.insert(image.pixel(x, y));
                }
            }
            EXPECT_GE(colours.size(), 20u) << "looks empty";
            const QString png = dir.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(shot.name), dark ? "dark" : "light"));
            EXPECT_TRUE(image.save(png)) << png.toStdString();
            // Closing the modals is what lets the sheet's coroutine finish; waiting on it first
            // would block. Once it has finished, the next shot starts with no sheet left from this
            // one.
            while (ModalKit::instance()->closeTop()) {
            }
            QCoro::waitFor(open);
            settle();
        }
    }
}

}  // namespace
