/*
 * Drives the focus pages in a real Qt Quick window with synthesized clicks and keys, and checks
 * the shown text, the controllers and the records in a real store. Time comes from a manual clock
 * and manual timers, so a test states how long a run has lasted. One fixture shows a bare root
 * navigator and the tests push pages on it; a second shows the whole app with its rail. Starting a
 * run is a coroutine that ends when its page closes, so tests launch it detached and read the
 * answer from a shared optional. Input goes through helpers that wait for a settled window, since
 * posted work must run before anything is checked.
 */
#include "common/qt_print.h"

#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/system_colors.h"
#include "mod/focus/focus_runtime.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/course.h"
#include "model/focus_device.h"
#include "model/option.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/desktop/desktop_nav.h"
#include "page/focus/focus_dialogs.h"
#include "page/focus/focus_entry.h"
#include "page/focus/focus_home_controller.h"
#include "page/focus/focus_page_controller.h"
#include "page/focus/focus_stats_controller.h"
#include "screen_render.h"
#include "tutorial/tutorial_store.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <quarn/value.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Tuesday 7 May 2024, 20:00.
const DateTime kFocusNow = DateTime::local(2024, 5, 7, 20, 0);

// One instant serves as both of the first two times, so the deadline is 20 May 23:59. The picker
// test spells that out as "截止 5-20 23:59", so changing it here breaks that text.
Task taskWith(const QString& uid, const QString& summary, std::optional<QString> courseId = std::nullopt)
{
    const DateTime end = DateTime::local(2024, 5, 20, 23, 59);
    Task t(end, end, DateTime::local(2024, 5, 1, 9));
    t.uid = uid;
    t.summary = summary;
    t.courseId = std::move(courseId);
    return t;
}

// Builds a run that ended normally and had no rest or pause: the end is simply start plus work.
// With a start of 18:00 and 42 minutes of work it ends at 18:42. Tests that need an interrupted
// run, a rest or a course overwrite those fields afterwards.
FocusSession sessionAt(const QString& uid, const QString& label, const DateTime& start, microseconds worked,
                       std::optional<QString> taskUid = std::nullopt)
{
    FocusSession s(uid, std::move(taskUid), label, start, 25, 5, std::nullopt);
    s.focusedTime = worked;
    s.endedAt = start + worked;
    s.completed = true;
    return s;
}

// A root navigator in a window over a real store registered as "db", with the live task list,
// a stepped clock and stepped timers.
class FocusScreensTest : public ::testing::Test {
protected:
    // The clock and the timers are installed first and the locator is emptied before it is filled,
    // so nothing from the previous test is found by the pages. The store, the task list and its
    // update time are all registered before the QML is prepared and shown.
    void SetUp() override
    {
        DesignKit::instance()->setAnimationsEnabled(false);
        ModalKit::instance()->clearRightClick();
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        run.start();
        // The fixture's run object owns the database, so the locator gets a shared pointer with an
        // empty deleter. An owning pointer here would delete the database a second time when the
        // locator is reset.
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        FocusRuntime::set(FocusRunState::idle);

        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(480, 860), window, root);
        // The helper answers with an empty string on success and the reason otherwise. A fatal
        // assertion in SetUp keeps the test body from running without a window.
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
        ASSERT_TRUE(Navigator::instance()->hasStack());
    }
    void TearDown() override
    {
        // Modals are closed one by one until none is left, before the pages under them are popped.
        // The settle after the pop lets the closing work run while the window still exists; only
        // then are the root item and the window released.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        root.reset();
        window.reset();
        // Task writes are queued, so they get up to two seconds to reach the store before the
        // locator is reset and the fixture's database goes away.
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        SystemColors::instance()->setDark(false);
        FocusDialogs::setTaskPicker(nullptr);
        FocusDialogs::setTextAsker(nullptr);
        Locator::reset();
        TaskReminder::reset();
        // The installed timers and clock are members of this fixture. Passing null takes those
        // pointers out of the process-wide slots before the members are destroyed.
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    QQuickItem* top() const { return Navigator::instance()->currentItem(); }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    QQuickItem* part(const char* name) const { return findItem(top(), QString::fromLatin1(name)); }
    QString textOf(const char* name) const
    {
        QQuickItem* item = part(name);
        // A missing item gives a readable placeholder instead of a null access, so a failed
        // comparison names the item that was not found.
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }
    QQuickItem* modalPart(const char* name) const
    {
        QObject* modal = ModalKit::instance()->topModal();
        // Modals are looked up through their own content item because they are not children of the
        // current page. Only the topmost modal is searched, and the result is null when none is
        // open.
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    QString modalTitle() const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? modal->property("title").toString() : QString();
    }
    // Clicks the centre of the item through the window, so the event takes the normal delivery
    // path and an item covered by another does not get it. The item must stand still first,
    // because the point is computed once in scene coordinates. The fatal assertions leave this
    // helper only; the calling test goes on.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitUntilAtRest(item)) << item->objectName().toStdString() << " never came to rest";
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), button, {}, centre.toPoint());
        settle();
    }
    void clickModal(const char* name) { click(modalPart(name)); }
    void pressEscape()
    {
        // Key events go to the item with active focus, so the current page takes it first. Without
        // this the key could end in whatever control was clicked last.
        top()->forceActiveFocus();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        settle();
    }
    // Moves the timers forward in one jump and then lets the resulting changes reach the window.
    // The manual clock moves along with them: a pause made 5 minutes ago reads as 7 minutes ago
    // after a step of 2 minutes.
    void step(seconds d)
    {
        timers.advance(duration_cast<milliseconds>(d));
        settle();
    }
    void putOption(const char* key, quarn::Value value)
    {
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QString::fromLatin1(key), value));
    }
    // Reads the store afresh on each call and returns a copy, so it reflects what was saved and
    // not what a page holds in memory. An empty result is how the tests see that a record was
    // dropped or deleted.
    std::optional<FocusSession> stored(const QString& uid) const
    {
        for (const FocusSession& s : run.db->getFocusSessions()) {
            if (s.uid == uid) {
                return s;
            }
        }
        return std::nullopt;
    }
    // Gives null when there is no current page or its controller is of another type, so tests
    // first assert that the running page is on top. The pointer belongs to that page and should be
    // fetched again after navigating.
    FocusPageController* pageController() const
    {
        return top() ? top()->property("controller").value<FocusPageController*>() : nullptr;
    }
    // Writes the window, light and dark, as screens/focus/<name>-light.png and -dark.png.
    void render(const QString& name)
    {
        const QString dir = QDir(screenshotDir()).filePath(QStringLiteral("focus"));
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            SystemColors::instance()->setDark(dark);
            // The colours change through bindings, so a frame has to be drawn after the switch
            // before the window is grabbed.
            settle();
            const QImage image = window->grabWindow();
            const QString png = QDir(dir).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            EXPECT_FALSE(image.isNull()) << png.toStdString();
            EXPECT_TRUE(image.save(png)) << png.toStdString();
        }
        // Goes back to light so that whatever the test does next starts from the same appearance
        // as before the call.
        SystemColors::instance()->setDark(false);
        settle();
    }
    // Starts a coroutine without waiting for it; its result lands in `out`.
    template <class T>
    void launch(QCoro::Task<T> (*start)(), std::shared_ptr<std::optional<T>> out)
    {
        // The lambda shares ownership of the result slot, so the slot outlives the caller's scope
        // if the run ends later. An empty optional means the coroutine is still waiting; a value
        // means it returned.
        runDetached([start, out]() -> QCoro::Task<void> {
            QCoro::Task<T> task = start();
            *out = co_await std::move(task);
        }, QStringLiteral("test"));
        settle();
    }
    QQuickItem* pushScreen(const char* file)
    {
        Navigator::instance()->push(
            appPageRoute(QmlModule::url(QStringLiteral("page/focus/") + QString::fromLatin1(file))));
        settle();
        return top();
    }
    void addScholarWithCourse(const QString& id, const QString& name, const QString& id2 = {}, const QString& name2 = {})
    {
        Semester semester(QStringLiteral("2023-2024春夏"));
        // The second pair is optional: its key defaults to an empty string, and empty keys are
        // skipped, so a call with two arguments registers a single course. The key is what a task
        // or session carries as its course id, and the name is what the pages show for it.
        for (const auto& [key, title] : {std::pair{id, name}, std::pair{id2, name2}}) {
            if (!key.isEmpty()) {
                auto course = std::make_shared<Course>();
                course->name = title;
                semester.courses.insert(key, course);
            }
        }
        Scholar scholar;
        scholar.semesters = {semester};
        Locator::put(std::make_unique<Holder<Scholar>>(scholar), SharedTags::scholar);
    }

    // Declaration order matters here. The timers are built on the clock, so the clock comes first;
    // the engine comes before the window and the root item, so it is destroyed after them.
    ManualClock clock{kFocusNow};
    ManualTimerSource timers{clock};
    DbRun run;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

// Gives launch a function without parameters to point at. A default argument is not part of a
// function's type, so the address of startFocusFor could not stand in for this.
QCoro::Task<bool> startPlain()
{
    return startFocusFor();
}

}  // namespace

// ---- the running page -----------------------------------------------------------------------

TEST_F(FocusScreensTest, RunningPageWithACourseAskedOnTheWayOut)
{
    // The options are stored before the run starts, because the run takes its segment lengths from
    // them. A run started without them shows 1:00:00, as the next test does.
    putOption("focusWorkMinutes", quarn::Value(std::int64_t(25)));
    putOption("focusRestMinutes", quarn::Value(std::int64_t(5)));
    addScholarWithCourse(QStringLiteral("CS101"), QStringLiteral("数据结构"));
    auto result = std::make_shared<std::optional<bool>>();
    runDetached([result]() -> QCoro::Task<void> {
        QCoro::Task<bool> run = startFocusFor(taskWith(QStringLiteral("t-1"), QStringLiteral(" 写报告 "), QStringLiteral("CS101")));
        *result = co_await std::move(run);
    }, QStringLiteral("test"));
    settle();
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    EXPECT_TRUE(focusPageOpen());
    EXPECT_EQ(textOf("clockText"), QStringLiteral("25:00"));
    EXPECT_EQ(textOf("phaseText"), QStringLiteral("进行中"));
    EXPECT_EQ(textOf("attributionLine"), QStringLiteral("本次专注会计入《数据结构》"));
    step(12min);
    render(QStringLiteral("page-working"));
    // Together with the 12 minutes before, this makes 26, one minute past the 25-minute segment,
    // so the run has moved on to its rest. The extra minute does not count as work: the question
    // below speaks of 25 minutes and one round.
    step(14min);
    EXPECT_EQ(textOf("phaseText"), QStringLiteral("休息中"));
    render(QStringLiteral("page-resting"));

    // Back asks once the work passed half a minute; "继续专注" stays.
    pressEscape();
    ASSERT_EQ(modalTitle(), QStringLiteral("结束这次专注？"));
    EXPECT_EQ(modalPart("alertMessage")->property("text").toString(),
              QStringLiteral("已经专注 25 分（1 轮），结束后会计入这条待办。"));
    render(QStringLiteral("exit-question"));
    clickModal("alertAction1");
    EXPECT_EQ(topName(), QStringLiteral("focusPage"));
    // The start coroutine ends with the page. Staying on the page must therefore leave the result
    // empty, even though a question was asked and answered.
    EXPECT_FALSE(result->has_value());

    // Paused, back leaves at once and keeps the run paused.
    click(part("pauseButton"));
    EXPECT_EQ(textOf("phaseText"), QStringLiteral("中断中"));
    pressEscape();
    EXPECT_EQ(ModalKit::instance()->topModal(), nullptr);
    EXPECT_NE(topName(), QStringLiteral("focusPage"));
    ASSERT_TRUE(result->has_value());
    // False tells the caller that the page was left without finishing the run. Finishing gives
    // true, as the next test shows. The run itself is kept: the runtime is paused and the store
    // holds the suspended entry.
    EXPECT_FALSE(**result);
    EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::paused);
    EXPECT_FALSE(focusPageOpen());
    EXPECT_TRUE(FocusSuspendStore::suspendedFocus(*run.db));
}

TEST_F(FocusScreensTest, ShortRunsLeaveSilentlyOrAreDropped)
{
    // Back under 30 s: no question, left suspended.
    auto result = std::make_shared<std::optional<bool>>();
    launch(&startPlain, result);
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    EXPECT_EQ(textOf("clockText"), QStringLiteral("1:00:00"));
    const QString first = pageController()->session().uid;
    // Twenty seconds is below the half minute from which leaving asks a question, so Escape closes
    // the page at once.
    step(20s);
    pressEscape();
    EXPECT_EQ(ModalKit::instance()->topModal(), nullptr);
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(**result);
    ASSERT_TRUE(FocusSuspendStore::suspendedFocus(*run.db));
    EXPECT_EQ(FocusSuspendStore::suspendedFocus(*run.db)->uid, first);

    // "结束" under 10 s: the record goes, the page still reports a finished run.
    auto second = std::make_shared<std::optional<bool>>();
    // The first run is still suspended at this point. A direct start does not ask about it and
    // opens its own page.
    launch(&startPlain, second);
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    const QString uid = pageController()->session().uid;
    settle();
    // Confirms that the record is written when the run starts. Without this check, the missing
    // record at the end would also fit a run that was never saved.
    ASSERT_TRUE(stored(uid));
    step(5s);
    click(part("finishButton"));
    settle();
    ASSERT_TRUE(second->has_value());
    EXPECT_TRUE(**second);
    EXPECT_FALSE(stored(uid));
}

TEST_F(FocusScreensTest, ResumedPageOpensPausedWithTheStaleNotice)
{
    // Two runs without an end time are left over beside the suspended one. Their work, 3:30 and
    // 5:00, adds up to 8:30, which the notice shows as 8 minutes. The 20 minutes of the suspended
    // run are not part of it.
    FocusSession old1(QStringLiteral("old-1"), std::nullopt, QStringLiteral("a"), kFocusNow - 3h, 60, 15, std::nullopt);
    old1.focusedTime = 3min + 30s;
    FocusSession old2(QStringLiteral("old-2"), std::nullopt, QStringLiteral("b"), kFocusNow - 2h, 60, 15, std::nullopt);
    old2.focusedTime = 5min;
    FocusSession kept(QStringLiteral("s-1"), std::nullopt, QStringLiteral("看书"), kFocusNow - 1h, 60, 15, std::nullopt);
    kept.focusedTime = 20min;
    for (const FocusSession& s : {old1, old2, kept}) {
        runTask(run.db->saveFocusSession(s));
    }
    // The 40 minutes are what remains of the 60-minute segment after 20 minutes of work, and the
    // page's clock starts from them.
    const SuspendedFocus suspended{QStringLiteral("s-1"), 40min, false, kFocusNow - 30min};
    runTask(FocusSuspendStore::saveSuspendedFocus(*run.db, suspended));
    auto result = std::make_shared<std::optional<bool>>();
    runDetached([result, suspended]() -> QCoro::Task<void> {
        QCoro::Task<bool> run = resumeFocusFor(suspended);
        *result = co_await std::move(run);
    }, QStringLiteral("test"));
    settle();
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    EXPECT_EQ(pageController()->staleNotice(), QStringLiteral("上次专注（8 分钟）没有正常结束，已按最后记录结算"));
    EXPECT_TRUE(part("staleNotice")->isVisible());
    EXPECT_EQ(textOf("phaseText"), QStringLiteral("中断中"));
    EXPECT_EQ(textOf("clockText"), QStringLiteral("0:40:00"));  // a 60-minute segment shows hours
    // Passing time must not wake a resumed run. It stays interrupted until the pause button is
    // clicked below.
    step(5s);
    EXPECT_EQ(textOf("phaseText"), QStringLiteral("中断中"));
    render(QStringLiteral("page-paused-stale"));
    click(part("pauseButton"));
    EXPECT_EQ(textOf("phaseText"), QStringLiteral("进行中"));
}

TEST_F(FocusScreensTest, FreeFocusAsksForALabel)
{
    // Cancelled: no page.
    auto cancelled = std::make_shared<std::optional<std::optional<bool>>>();
    // Two optionals are nested here. The outer one is filled when the coroutine returns; the inner
    // one is empty if the label was refused, and otherwise holds the page's own answer. Cancelling
    // must therefore give a filled outer and an empty inner value.
    runDetached([cancelled]() -> QCoro::Task<void> {
        QCoro::Task<std::optional<bool>> run = startFreeFocus();
        *cancelled = co_await std::move(run);
    }, QStringLiteral("test"));
    settle();
    ASSERT_EQ(modalTitle(), QStringLiteral("自由专注"));
    render(QStringLiteral("free-label"));
    clickModal("cancelButton");
    ASSERT_TRUE(cancelled->has_value());
    EXPECT_FALSE(cancelled->value().has_value());
    EXPECT_NE(topName(), QStringLiteral("focusPage"));

    // Given a text: the page runs under that label.
    auto started = std::make_shared<std::optional<std::optional<bool>>>();
    runDetached([started]() -> QCoro::Task<void> {
        QCoro::Task<std::optional<bool>> run = startFreeFocus();
        *started = co_await std::move(run);
    }, QStringLiteral("test"));
    settle();
    QQuickItem* field = modalPart("labelField");
    ASSERT_TRUE(field);
    // The field has to take focus by itself, since the Return key below is sent to the window
    // without a click on the field first.
    EXPECT_TRUE(field->hasActiveFocus());
    // The blanks around the text are deliberate input: the label shown on the page has none.
    field->setProperty("text", QStringLiteral(" 看书 "));
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    EXPECT_EQ(pageController()->roundLine(), QStringLiteral("第 1 轮 · 看书"));
}

// ---- the focus tab --------------------------------------------------------------------------

TEST_F(FocusScreensTest, TabTargetsPickerAndProject)
{
    FocusSession today = sessionAt(QStringLiteral("d-1"), QStringLiteral("看书"), kFocusNow - 2h, 42min);
    runTask(run.db->saveFocusSession(today));
    pushScreen("FocusHomePage.qml");
    ASSERT_EQ(topName(), QStringLiteral("focusHomePage"));
    settle();
    EXPECT_EQ(textOf("todayLine"), QStringLiteral("今天已专注 42 分"));
    EXPECT_EQ(textOf("targetLabel"), QStringLiteral("自由专注"));
    render(QStringLiteral("tab-total"));

    // A project, then no tasks to pick: the dialog, and the project stays.
    auto* home = top()->property("controller").value<FocusHomeController*>();
    ASSERT_TRUE(home);
    // Sets the project on the controller directly; the naming dialog has its own check further
    // down. The task list is still empty, so asking for a task ends in an alert and must not touch
    // this project.
    home->setProject(QStringLiteral("敲代码"));
    settle();
    click(part("pickTaskButton"));
    ASSERT_EQ(modalTitle(), QStringLiteral("没有可选的待办"));
    EXPECT_EQ(modalPart("alertMessage")->property("text").toString(),
              QStringLiteral("待我处理里现在是空的。先去待办页建一条，或者直接开始自由专注。"));
    render(QStringLiteral("no-task"));
    clickModal("alertAction0");
    EXPECT_EQ(textOf("targetLabel"), QStringLiteral("敲代码"));

    // With open tasks: the picker at 62 % of the window; a row picks its task and clears the project.
    auto& list = *Locator::tryFind<TaskList>(SharedTags::taskList);
    // The two tasks cover both kinds of row: one with a deadline and 65 minutes spent, shown as "1
    // 小时 5 分", and a fixed one without a summary, which gets the placeholder title.
    Task a = taskWith(QStringLiteral("t-a"), QStringLiteral("期末复习"));
    a.timeSpent = 1h + 5min;
    Task b = taskWith(QStringLiteral("t-b"), QString());
    b.type = TaskType::fixed;
    list.items() = {a, b};
    TaskController::registerController(std::make_unique<TaskController>());
    click(part("pickTaskButton"));
    QObject* sheet = ModalKit::instance()->topModal();
    ASSERT_TRUE(sheet);
    // The window is 860 high, so the sheet should be about 533.2; one pixel of tolerance allows
    // for rounding.
    EXPECT_NEAR(sheet->property("height").toDouble(), 860 * 0.62, 1);
    render(QStringLiteral("picker"));
    const QVariantList rows = sheet->property("rows").toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value("detail").toString(), QStringLiteral("截止 · 截止 5-20 23:59 · 已专注 1 小时 5 分"));
    EXPECT_EQ(rows[1].toMap().value("title").toString(), QStringLiteral("(未命名待办)"));
    clickModal("pickerRow0");
    EXPECT_EQ(textOf("targetLabel"), QStringLiteral("期末复习"));
    // Task and project exclude each other, so picking a row must empty the project as well as
    // change the shown label.
    EXPECT_EQ(home->project(), QString());

    // Naming a project clears the task; the ✕ clears both.
    click(part("nameProjectButton"));
    ASSERT_EQ(modalTitle(), QStringLiteral("命名专注项目"));
    ASSERT_TRUE(modalPart("labelField"));
    modalPart("labelField")->setProperty("text", QStringLiteral("  写论文 "));
    clickModal("confirmButton");
    EXPECT_EQ(textOf("targetLabel"), QStringLiteral("写论文"));
    render(QStringLiteral("tab-project"));
    click(part("clearTargetButton"));
    EXPECT_EQ(textOf("targetLabel"), QStringLiteral("自由专注"));
    EXPECT_FALSE(home->hasTarget());
}

// "结束并开始新的" asks once more; "取消" there, or the question dismissed, leaves everything as it
// was before the choice: no new run, the old one still waiting on the card, and the next start
// offers it again rather than reporting it interrupted. "结束" ends and books it, then the new run
// starts.
TEST_F(FocusScreensTest, TabPendingRunFinishAndStartAskedTwice)
{
    Task oldTask = taskWith(QStringLiteral("t-1"), QStringLiteral("读论文"));
    // The old run has 25 minutes of work to book. The total must stay at 120 through both refusals
    // and become 145 once the run is ended.
    oldTask.timeSpent = 120min;
    Locator::find<TaskList>(SharedTags::taskList).add(oldTask);
    FocusSession old(QStringLiteral("s-old"), QStringLiteral("t-1"), QStringLiteral("读论文"), kFocusNow - 1h, 60, 15, std::nullopt);
    old.focusedTime = 25min;
    runTask(run.db->saveFocusSession(old));
    // 35 minutes remain of 60 after 25 of work, and the pause lies 5 minutes back, which is where
    // the card's hint gets its numbers.
    const SuspendedFocus waiting{old.uid, 35min, false, kFocusNow - 5min};
    runTask(FocusSuspendStore::saveSuspendedFocus(*run.db, waiting));
    pushScreen("FocusHomePage.qml");
    settle();
    ASSERT_TRUE(part("suspendedCard")->isVisible());
    EXPECT_EQ(textOf("suspendedHint"), QStringLiteral("读论文· 已专注 25 分 · 5 分钟前暂停"));
    auto* home = top()->property("controller").value<FocusHomeController*>();
    home->setTask(taskWith(QStringLiteral("t-2"), QStringLiteral("背单词")));
    settle();
    render(QStringLiteral("tab-suspended"));

    // Walks from the start circle through the first choice to the second question and stops there,
    // so each use can answer that question differently. It checks the wording every time, but
    // takes the picture of the first alert only on request. Its fatal assertions return from the
    // lambda, not from the test.
    const auto askToFinishAndStart = [this](bool renderIt = false) {
        click(part("startCircle"));
        ASSERT_EQ(modalTitle(), QStringLiteral("上一次专注还没结束"));
        EXPECT_EQ(modalPart("alertMessage")->property("text").toString(),
                  QStringLiteral("读论文，已经专注 25 分。\n直接开始新的会把这一次结束掉，先选一个："));
        if (renderIt) {
            render(QStringLiteral("pending-choice"));
        }
        clickModal("alertAction1");  // 结束并开始新的
        ASSERT_EQ(modalTitle(), QStringLiteral("结束这次专注？"));
        EXPECT_EQ(modalPart("alertMessage")->property("text").toString(), QStringLiteral("已经专注 25 分，结束后会计入这条待办。"));
    };
    askToFinishAndStart(true);
    render(QStringLiteral("pending-finish-question"));
    clickModal("alertAction0");  // 取消
    settle();
    askToFinishAndStart();
    // The window's corner lies outside the alert, so this click dismisses the question without
    // choosing an action.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(4, 4));  // dismissed
    settle();
    // The same state is checked twice: right after the refusals, and again after a fresh tab
    // controller has opened on the same store. The second pass catches an opening step that would
    // settle or drop the waiting run.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "after the two refusals" : "at the next start");
        EXPECT_EQ(ModalKit::instance()->topModal(), nullptr);
        EXPECT_EQ(topName(), QStringLiteral("focusHomePage"));
        EXPECT_FALSE(focusPageOpen());
        EXPECT_EQ(FocusSuspendStore::suspendedFocus(*run.db), waiting);
        // Compares whole records, so this fails both if a new run was saved and if any compared
        // field of the old one changed.
        EXPECT_EQ(run.db->getFocusSessions(), QList<FocusSession>{old});
        EXPECT_EQ(Locator::find<TaskList>(SharedTags::taskList).items().front().timeSpent, 120min);
        EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::paused);
        if (i == 0) {
            EXPECT_TRUE(part("suspendedCard")->isVisible());
            // What the tab does when the program next starts.
            FocusHomeController tab;
            runTask(tab._open());
            EXPECT_TRUE(tab.hasSuspended());
            EXPECT_EQ(tab.notice(), QString());
        }
    }

    askToFinishAndStart();
    clickModal("alertAction1");  // 结束
    settle();
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    EXPECT_EQ(pageController()->label(), QStringLiteral("背单词"));
    EXPECT_FALSE(FocusSuspendStore::suspendedFocus(*run.db));
    // No time has been stepped in this test so far, so the end of the old run is exactly the
    // starting time of the clock.
    EXPECT_EQ(stored(old.uid)->endedAt, kFocusNow);
    EXPECT_TRUE(stored(old.uid)->completed);
    EXPECT_EQ(Locator::find<TaskList>(SharedTags::taskList).items().front().timeSpent, 145min);
    step(1min);
    click(part("finishButton"));
    settle();
    EXPECT_EQ(topName(), QStringLiteral("focusHomePage"));
    EXPECT_FALSE(part("suspendedCard")->isVisible());
    // The 25 minutes of the ended run and the 1 minute of the new one add up to 26, so both count
    // towards today.
    EXPECT_EQ(textOf("todayLine"), QStringLiteral("今天已专注 26 分"));
}

// A run started from a task while another waits suspended (the task page offers no choice) is
// finished: the waiting run keeps waiting on the card and is resumed later, never reported as
// interrupted.
TEST_F(FocusScreensTest, FinishingARunStartedMeanwhileKeepsTheWaitingOne)
{
    FocusSession old(QStringLiteral("s-old"), std::nullopt, QStringLiteral("读论文"), kFocusNow - 1h, 60, 15, std::nullopt);
    old.focusedTime = 25min;
    runTask(run.db->saveFocusSession(old));
    const SuspendedFocus waiting{old.uid, 35min, false, kFocusNow - 5min};
    runTask(FocusSuspendStore::saveSuspendedFocus(*run.db, waiting));
    auto result = std::make_shared<std::optional<bool>>();
    runDetached([result]() -> QCoro::Task<void> {
        QCoro::Task<bool> started = startFocusFor(taskWith(QStringLiteral("t-2"), QStringLiteral("背单词")));
        *result = co_await std::move(started);
    }, QStringLiteral("test"));
    settle();
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    // The waiting run has no end time either, but it is the suspended one, so starting another run
    // must not settle it as an interrupted leftover.
    EXPECT_EQ(pageController()->staleNotice(), QString());
    step(2min);
    click(part("finishButton"));
    settle();
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(**result);
    EXPECT_EQ(FocusSuspendStore::suspendedFocus(*run.db), waiting);
    // Finishing the new run must leave the old record open. An end time here would mean the
    // waiting run had been closed along with it.
    EXPECT_FALSE(stored(old.uid)->endedAt);

    settle();
    run.restart();
    // The locator holds a plain borrowed pointer and does not follow the fixture's database, so
    // the pointer that is current after the restart is registered again before a page looks it up.
    Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    pushScreen("FocusHomePage.qml");
    settle();
    ASSERT_TRUE(part("suspendedCard")->isVisible());
    // The pause was 5 minutes old at the start and the other run took 2 more, hence 7. The worked
    // time stays at 25 minutes, since the meantime belongs to the other run.
    EXPECT_EQ(textOf("suspendedHint"), QStringLiteral("读论文· 已专注 25 分 · 7 分钟前暂停"));
    auto* home = top()->property("controller").value<FocusHomeController*>();
    EXPECT_EQ(home->notice(), QString());
    click(part("resumeButton"));
    settle();
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    EXPECT_EQ(pageController()->session().uid, old.uid);
}

// ---- the kit's alert with many or long actions ------------------------------------------------

namespace {

// The smallest window the alerts are checked in: the program sets no minimum, so this stands for
// a window shrunk as far as anyone would (the alert itself is 270 wide).
const QSize kSmallestWindow(360, 480);

}  // namespace

// Every alert of the kit with three actions, and one whose two labels do not fit side by side,
// drawn in the smallest window: each label is whole inside its own action, the actions inside the
// alert and the alert inside the window, and no label lies on another. Also rendered for review.
TEST_F(FocusScreensTest, AlertActionsAreNeverOverlappedOrCut)
{
    window->resize(kSmallestWindow);
    // The root item is resized together with the window, so that the pages are laid out for the
    // small size too.
    root->setSize(QSizeF(kSmallestWindow));
    settle();
    const QRectF windowRect(QPointF(0, 0), QSizeF(kSmallestWindow));
    const auto sceneRect = [](QQuickItem* item, QRectF local) { return item->mapRectToScene(local); };
    // Checks the topmost alert in scene coordinates, so that window, alert, actions and labels can
    // be compared directly. Each action is found by its index, and its label is looked up inside
    // that action because the labels share one name. A fatal assertion leaves only this lambda.
    const auto checkActions = [&](const QString& what, int count, bool stackedExpected) {
        SCOPED_TRACE(what.toStdString());
        QObject* modal = ModalKit::instance()->topModal();
        ASSERT_TRUE(modal);
        EXPECT_EQ(modal->property("stacked").toBool(), stackedExpected);
        auto* content = modal->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(content);
        const QRectF alertRect = sceneRect(content, QRectF(0, 0, content->width(), content->height()));
        EXPECT_TRUE(windowRect.contains(alertRect)) << "alert outside the window";
        QList<QRectF> labels;
        QList<QRectF> cells;
        for (int i = 0; i < count; ++i) {
            QQuickItem* cell = findItem(content, QStringLiteral("alertAction%1").arg(i));
            ASSERT_TRUE(cell) << i;
            QQuickItem* label = findItem(cell, QStringLiteral("alertActionLabel"));
            ASSERT_TRUE(label) << i;
            const QRectF cellRect = sceneRect(cell, QRectF(0, 0, cell->width(), cell->height()));
            // Where the glyphs are drawn: the text's own size, centred in the label.
            const qreal w = label->property("contentWidth").toReal();
            const qreal h = label->property("contentHeight").toReal();
            // The label can be larger than its text, so its own rectangle would report overlaps
            // where nothing is drawn. For a label of 100 by 44 with a text of 40 by 20, the
            // rectangle used starts at 30, 12.
            const QRectF glyphs = sceneRect(label, QRectF((label->width() - w) / 2, (label->height() - h) / 2, w, h));
            EXPECT_FALSE(label->property("truncated").toBool()) << i;
            EXPECT_LE(w, label->width() + 0.5) << i << " is wider than its room";
            EXPECT_TRUE(cellRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(glyphs)) << i << " sticks out of its action";
            EXPECT_TRUE(alertRect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(cellRect)) << i << " sticks out of the alert";
            // Each action is compared with those before it, which covers every pair once. Cells
            // are shrunk by half a pixel before the test, so neighbours that share an edge or a
            // rounded boundary do not count as overlapping.
            for (int j = 0; j < labels.size(); ++j) {
                EXPECT_FALSE(labels[j].intersects(glyphs)) << i << " lies on " << j;
                EXPECT_FALSE(cells[j].adjusted(0.5, 0.5, -0.5, -0.5).intersects(cellRect)) << i << " shares room with " << j;
            }
            labels.append(glyphs);
            cells.append(cellRect);
        }
    };

    // The running page's exit question; "结束" in red.
    auto result = std::make_shared<std::optional<bool>>();
    launch(&startPlain, result);
    ASSERT_EQ(topName(), QStringLiteral("focusPage"));
    // Forty seconds is past the half minute, so Escape brings up the question instead of leaving
    // silently.
    step(40s);
    pressEscape();
    ASSERT_EQ(modalTitle(), QStringLiteral("结束这次专注？"));
    checkActions(QStringLiteral("exit question"), 3, true);
    EXPECT_EQ(findItem(modalPart("alertAction2"), QStringLiteral("alertActionLabel"))->property("color").value<QColor>(),
              SystemColors::instance()->systemRed());
    render(QStringLiteral("small-exit-question"));
    clickModal("alertAction2");  // 结束
    settle();
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE(**result);

    // The tab's question about a pending run.
    FocusSession old(QStringLiteral("s-old"), std::nullopt, QStringLiteral("读论文"), kFocusNow - 1h, 60, 15, std::nullopt);
    old.focusedTime = 25min;
    runTask(run.db->saveFocusSession(old));
    runTask(FocusSuspendStore::saveSuspendedFocus(*run.db, SuspendedFocus{old.uid, 35min, false, kFocusNow - 5min}));
    pushScreen("FocusHomePage.qml");
    click(part("startCircle"));
    ASSERT_EQ(modalTitle(), QStringLiteral("上一次专注还没结束"));
    checkActions(QStringLiteral("pending run"), 3, true);
    render(QStringLiteral("small-pending-choice"));
    clickModal("alertAction2");  // 取消
    EXPECT_EQ(ModalKit::instance()->topModal(), nullptr);
    EXPECT_EQ(topName(), QStringLiteral("focusHomePage"));

    // Two actions stand side by side while they fit, and one per row when a label does not.
    for (const auto& [actions, stacked] : {std::pair{QStringList{QStringLiteral("取消"), QStringLiteral("结束")}, false},
                                           std::pair{QStringList{QStringLiteral("打开所在文件夹"), QStringLiteral("好")}, true}}) {
        // The outer optional tells that the alert has closed, the inner one holds the index of the
        // chosen action. Both are needed to tell an open alert from one closed without a choice.
        auto answer = std::make_shared<std::optional<std::optional<int>>>();
        runDetached([answer, actions]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<int>> shown = showKitAlert(QStringLiteral("导出完成"), QStringLiteral("文件已经保存。"), actions, 1, true);
            *answer = co_await std::move(shown);
        }, QStringLiteral("test"));
        settle();
        checkActions(actions.join(QLatin1Char('/')), 2, stacked);
        if (stacked) {
            render(QStringLiteral("small-long-action"));
        }
        clickModal("alertAction0");
        ASSERT_TRUE(answer->has_value());
        EXPECT_EQ(**answer, 0);
    }
}

// ---- the statistics page --------------------------------------------------------------------

TEST_F(FocusScreensTest, StatsEmptyViewStartsAFreeRun)
{
    pushScreen("FocusStatsPage.qml");
    ASSERT_EQ(topName(), QStringLiteral("focusStatsPage"));
    EXPECT_TRUE(part("statsEmpty")->isVisible());
    render(QStringLiteral("stats-empty"));
    click(part("startFreeFocusButton"));
    EXPECT_EQ(modalTitle(), QStringLiteral("自由专注"));
}

TEST_F(FocusScreensTest, StatsFullMonth)
{
    // The window is made tall enough for the long page, so that the picture shows far more than
    // the first cards.
    window->resize(480, 3000);
    root->setSize(QSizeF(480, 3000));
    // Monday 20 May: the month's first days are out of the seven-day chart.
    clock.set(DateTime::local(2024, 5, 20, 20, 0));
    // Taken after the clock was moved, so the sessions below are placed relative to 20 May and not
    // to the fixture's usual start.
    const DateTime now = clock.current();
    addScholarWithCourse(QStringLiteral("CS101"), QStringLiteral("数据结构"), QStringLiteral("MA001"), QStringLiteral("高等数学"));
    // 61 real sessions this month under eight labels, and one without work.
    QMap<QString, QString> devices;
    // The sessions start on 1 to 5 May and last from 10 to 70 minutes. They fill the month's list
    // and cards while staying out of the chart, which covers 14 to 20 May.
    for (int i = 0; i < 61; ++i) {
        FocusSession s = sessionAt(QStringLiteral("m-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("对象%1").arg(i % 8),
                                   DateTime::local(2024, 5, 1, 8).addDays(i % 5).addSeconds(i * 60), 10min + minutes(i));
        if (i % 3 == 0) {
            s.courseId = QStringLiteral("CS101");
        } else if (i % 3 == 1) {
            // This id is not in the timetable registered above, so its time must appear under the
            // label for courses no longer there. Every third session keeps no course at all.
            s.courseId = QStringLiteral("GONE");
        }
        runTask(run.db->saveFocusSession(s));
        devices.insert(s.uid, i % 2 ? QStringLiteral("手机") : QStringLiteral("电脑"));
    }
    // The newest: 25 min, 5 min rest, a round, on the phone, not ended normally.
    FocusSession last = sessionAt(QStringLiteral("z-last"), QStringLiteral("对象0"), now - 30min, 25min);
    // Starting at 19:30, this is the latest start of all and so becomes the first entry. The rest,
    // the round, the device and the abnormal end each add one part to its details line.
    last.restTime = 5min;
    last.rounds = 1;
    last.completed = false;
    runTask(run.db->saveFocusSession(last));
    devices.insert(last.uid, QStringLiteral("手机"));
    // The chart: 45 s two days ago, 12 min yesterday, 90 min today (with the one above).
    FocusSession tiny = sessionAt(QStringLiteral("c-1"), QStringLiteral("对象3"), now.addDays(-2), 45s);
    tiny.courseId = QStringLiteral("MA001");
    runTask(run.db->saveFocusSession(tiny));
    runTask(run.db->saveFocusSession(sessionAt(QStringLiteral("c-2"), QStringLiteral("对象1"), now.addDays(-1), 12min)));
    runTask(run.db->saveFocusSession(sessionAt(QStringLiteral("c-3"), QStringLiteral("对象2"), now - 3h, 65min)));
    runTask(run.db->saveFocusSession(sessionAt(QStringLiteral("zero"), QStringLiteral("没开始"), now - 1h, 0s)));
    // Devices are not part of the session record here; they are stored as one option that maps
    // session ids to names. It has to be written before the page is opened.
    putOption(FocusDevice::kLabelsKey, quarn::Value(FocusDevice::labelsToText(devices).toStdString()));

    pushScreen("FocusStatsPage.qml");
    settle();
    auto* stats = top()->property("controller").value<FocusStatsController*>();
    ASSERT_TRUE(stats);
    const FocusStatsView& view = stats->view();
    EXPECT_FALSE(view.empty);
    // There are 65 sessions with work, 61 from the loop and four added after it, so the list is
    // cut at 60 and says so.
    ASSERT_EQ(view.entries.size(), 60);
    EXPECT_EQ(textOf("moreLine"), QStringLiteral("只显示最近 60 次"));
    EXPECT_EQ(view.entries[0].title, QStringLiteral("对象0"));
    EXPECT_EQ(view.entries[0].details, QStringLiteral("25 分 · 休息 5 分 · 1 轮 · 手机 · 未正常结束"));
    EXPECT_EQ(view.entries[0].date, QStringLiteral("5-20"));
    EXPECT_EQ(view.entries[0].time, QStringLiteral("19:30"));

    // Chart labels and heights: 45s (but 0 whole minutes, so 6 high), 12m, 1.5h at the full 80.
    ASSERT_EQ(view.week.size(), 7);
    // The last bar is today, so index 4 is two days ago and index 5 is yesterday. Today's 25 and
    // 65 minutes make 90, shown as 1.5h, and the tallest day takes the full height.
    EXPECT_EQ(view.week[4].label, QStringLiteral("45s"));
    EXPECT_EQ(view.week[4].height, 6);
    EXPECT_TRUE(view.week[4].positive);
    EXPECT_EQ(view.week[5].label, QStringLiteral("12m"));
    EXPECT_EQ(view.week[6].label, QStringLiteral("1.5h"));
    EXPECT_EQ(view.week[6].height, 80);
    EXPECT_EQ(view.week[6].weekday, QStringLiteral("一"));
    EXPECT_FALSE(view.week[0].positive);
    EXPECT_EQ(findItem(top(), QStringLiteral("weekBar6"))->property("barHeight").toDouble(), 80);

    // Eight targets: six rows and the overflow line.
    ASSERT_GE(view.cards.size(), 4);
    const auto& targets = view.cards[0];
    EXPECT_EQ(targets.title, QStringLiteral("本月专注对象"));
    EXPECT_EQ(targets.rows.size(), 6);
    // The sessions with work use eight labels, so six rows leave two. The session without work has
    // a ninth label; if it were counted, the line would say three.
    EXPECT_EQ(targets.overflow, QStringLiteral("……还有 2 个对象，看下面的记录明细"));
    const auto& courses = view.cards[1];
    EXPECT_EQ(courses.title, QStringLiteral("本月按课程"));
    QStringList courseLabels;
    for (const auto& r : courses.rows) {
        courseLabels << r.label;
    }
    EXPECT_TRUE(courseLabels.contains(QStringLiteral("数据结构")));
    // The three rows are the known course, the missing one and the one with 45 seconds. Sessions
    // without a course get no row of their own.
    EXPECT_EQ(courseLabels.size(), 3);
    EXPECT_TRUE(courseLabels.contains(QStringLiteral("已不在课表里的课程")));
    EXPECT_EQ(courses.rows[2].label, QStringLiteral("高等数学"));
    // The first course has 840 minutes, so the true share of 45 seconds is below 0.1 percent. The
    // value is a lower limit that keeps such a row visible.
    EXPECT_EQ(courses.rows[2].fill, 0.02);
    const auto& devicesCard = view.cards[2];
    EXPECT_EQ(devicesCard.title, QStringLiteral("本月按设备"));
    EXPECT_TRUE(devicesCard.line.startsWith(QStringLiteral("同一条记录只会算在一台设备上；合计 ")));
    EXPECT_EQ(view.cards[3].title, QStringLiteral("本月按标签"));
    EXPECT_EQ(view.cards[3].rows[0].label, QStringLiteral("#未打标签"));
    render(QStringLiteral("stats-full"));

    // A tiny row's bar is still drawn.
    QQuickItem* tinyRow = findItem(findItem(top(), QStringLiteral("splitCard1")), QStringLiteral("splitRow2"));
    ASSERT_TRUE(tinyRow);
    QQuickItem* tinyBar = findItem(tinyRow, QStringLiteral("splitBar"));
    ASSERT_TRUE(tinyBar);
    EXPECT_GT(tinyBar->width(), 0);
    EXPECT_TRUE(tinyBar->isVisible());
}

TEST_F(FocusScreensTest, StatsDeleteGivesTheTaskItsTimeBack)
{
    auto& list = *Locator::tryFind<TaskList>(SharedTags::taskList);
    Task t = taskWith(QStringLiteral("t-del"), QStringLiteral("复习高数"));
    // The task has less time than the session that will be deleted: 20 minutes against 30. The
    // plain difference would be minus 10, so this checks that the total stops at zero.
    t.timeSpent = 20min;
    list.items() = {t};
    // The task is put in the live list and in the store, because the checks after the refusal read
    // the list and those after the deletion read the store.
    runTask(run.db->setTaskList({t}));
    TaskController::registerController(std::make_unique<TaskController>());
    FocusSession s = sessionAt(QStringLiteral("del-1"), QStringLiteral("复习高数"), kFocusNow - 2h, 30min, t.uid);
    runTask(run.db->saveFocusSession(s));
    FocusSession other = sessionAt(QStringLiteral("keep-1"), QStringLiteral("看书"), kFocusNow - 5h, 10min);
    other.completed = false;
    runTask(run.db->saveFocusSession(other));
    putOption(FocusDevice::kLabelsKey, quarn::Value(FocusDevice::labelsToText({{QStringLiteral("keep-1"), QStringLiteral("手机")}}).toStdString()));

    window->resize(480, 1400);
    root->setSize(QSizeF(480, 1400));
    pushScreen("FocusStatsPage.qml");
    settle();
    render(QStringLiteral("stats-interrupted"));
    // Newest comes first: this session started two hours ago and the other one five, so row 0 is
    // the one tied to the task.
    QQuickItem* row = part("sessionRow0");
    ASSERT_TRUE(row);
    click(row, Qt::RightButton);
    ASSERT_EQ(modalTitle(), QStringLiteral("删除这条记录？"));
    EXPECT_EQ(modalPart("alertMessage")->property("text").toString(),
              QStringLiteral("复习高数 · 30 分\n对应待办已累计的时长会一起减掉。"));
    render(QStringLiteral("stats-delete"));
    clickModal("alertAction0");  // 取消
    settle();
    EXPECT_TRUE(stored(s.uid));
    EXPECT_EQ(list.items()[0].timeSpent, 20min);

    click(part("sessionRow0"), Qt::RightButton);
    clickModal("alertAction1");  // 删除
    settle();
    // The task's new total is written through the queue, so the queue has to be empty before the
    // stored task is read.
    EXPECT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_FALSE(stored(s.uid));
    // Deleting does more than remove the record: its uid is also kept in a list of deleted ones.
    EXPECT_TRUE(FocusDevice::deletedUids(*run.db).contains(s.uid));
    const QList<Task> storedTasks = run.db->getTaskList();
    ASSERT_EQ(storedTasks.size(), 1);
    EXPECT_EQ(storedTasks[0].timeSpent, 0us);
    auto* stats = top()->property("controller").value<FocusStatsController*>();
    ASSERT_EQ(stats->view().entries.size(), 1);
    EXPECT_EQ(stats->view().entries[0].uid, other.uid);
}

// ---- in the whole program's window ----------------------------------------------------------

namespace {

// Shows the whole app, where the focus tab sits behind the rail, instead of pushing single pages
// on a navigator. It therefore also needs the options object and an answered tutorial invitation,
// and shares the other fixture's rules about set-up order and borrowed pointers.
class FocusRootAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DesignKit::instance()->setAnimationsEnabled(false);
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        run.start();
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        Locator::put<Option>(std::make_unique<Option>(), SharedTags::option);
        FocusRuntime::set(FocusRunState::idle);
        // A student who has answered the tutorial invitation.
        TutorialStore::instance().resetForTesting();
        // Stored before the app is shown, so that the invitation does not come up over the pages
        // and take the clicks meant for them.
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QString::fromLatin1(TutorialStore::kIntroPromptedKey),
                                           quarn::Value(true)));
        UiSetup::prepare(engine);
        // The selected tab belongs to a process-wide object, so a test that ended on the focus tab
        // would otherwise hand that choice to the next one.
        DesktopNav::goAndPop(0);
        const QString failure = showRootApp(engine, QSize(1200, 860), window, app);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        settle();
    }
    void TearDown() override
    {
        Navigator::instance()->popUntilFirst();
        settle();
        app.reset();
        window.reset();
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        Locator::reset();
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    QQuickItem* find(const char* name) const { return findItem(app.get(), QString::fromLatin1(name)); }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitUntilAtRest(item)) << item->objectName().toStdString() << " never came to rest";
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    QQuickItem* top() const { return Navigator::instance()->currentItem(); }

    ManualClock clock{kFocusNow};
    ManualTimerSource timers{clock};
    DbRun run;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> app;
};

}  // namespace

// A run started from the tab and left by a tap on the rail ("暂停并离开" when its page asks) is
// kept, paused, on the tab's card, and "继续" takes up that same session.
TEST_F(FocusRootAppTest, ARunLeftThroughTheRailWaitsOnTheCard)
{
    click(find("railEntry2"));
    // This pointer is used again after the run's page has come and gone, so the test relies on the
    // tab staying alive behind other pages and other tabs.
    QQuickItem* tab = find("tabPage2");
    ASSERT_TRUE(tab);
    ASSERT_TRUE(tab->isVisible());
    click(findItem(tab, QStringLiteral("startCircle")));
    ASSERT_TRUE(top());
    ASSERT_EQ(top()->objectName(), QStringLiteral("focusPage"));
    const QString uid = top()->property("controller").value<FocusPageController*>()->session().uid;
    // Two minutes is past the half minute, so leaving has to ask. It is also the worked time
    // expected on the card and on the resumed page.
    timers.advance(2min);
    settle();

    click(find("railEntry0"));  // 日程: the run's page asks first, as its ‹ does
    // The question lies over the window, not in the app's item.
    auto overWindow = [this](const char* name) { return findItem(window->contentItem(), QString::fromLatin1(name)); };
    QQuickItem* question = nullptr;
    // The condition looks the title up again on each try and stores it, so the pointer is set once
    // the wait succeeds. The question can appear later than the settle that follows the click.
    ASSERT_TRUE(waitForState([&] { return (question = overWindow("alertTitle")) && question->isVisible(); }));
    EXPECT_EQ(question->property("text").toString(), QStringLiteral("结束这次专注？"));
    click(overWindow("alertAction0"));  // 暂停并离开: the pages over the home close
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
    // The tap on the rail is held back by the question, not lost: once the page agrees to close,
    // the tab that was tapped is the selected one.
    EXPECT_EQ(DesktopNav::instance()->index(), 0);
    EXPECT_FALSE(focusPageOpen());
    EXPECT_EQ(FocusRuntime::state().value(), FocusRunState::paused);
    click(find("railEntry2"));
    QQuickItem* card = findItem(tab, QStringLiteral("suspendedCard"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    // This run had neither a task nor a label, so the hint uses the general word. The clock has
    // not moved since the pause, hence "刚刚".
    EXPECT_EQ(findItem(tab, QStringLiteral("suspendedHint"))->property("text").toString(),
              QStringLiteral("专注· 已专注 2 分 · 刚刚暂停"));

    click(findItem(tab, QStringLiteral("resumeButton")));
    ASSERT_EQ(top()->objectName(), QStringLiteral("focusPage"));
    auto* page = top()->property("controller").value<FocusPageController*>();
    // The same uid shows that the stored session was taken up again and no second one created. It
    // opens interrupted, with its 2 minutes kept, until the user continues.
    EXPECT_EQ(page->session().uid, uid);
    EXPECT_EQ(page->focusedText(), QStringLiteral("2 分"));
    EXPECT_EQ(page->phaseText(), QStringLiteral("中断中"));
}

// The tab is the first page of its own: its header offers no way back, since there is none.
TEST_F(FocusRootAppTest, TabHeaderHasNoBackButton)
{
    click(find("railEntry2"));
    QQuickItem* tab = find("tabPage2");
    ASSERT_TRUE(tab);
    ASSERT_TRUE(findItem(tab, QStringLiteral("startCircle")));
    QQuickItem* back = findItem(tab, QStringLiteral("backButton"));
    // The button exists in the header but is hidden, so its place can still be computed for the
    // click below.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isVisible());
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("focus")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("tab-in-window.png"))));
    // A click where the arrow was leaves the tab where it is.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, back->mapToScene(QPointF(22, 24)).toPoint());
    settle();
    EXPECT_TRUE(tab->isVisible());
    // A depth of 1 means that only the home page is on the navigator, so the click neither popped
    // nor pushed anything.
    EXPECT_EQ(Navigator::instance()->depth(), 1);
}
