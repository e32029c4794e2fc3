// The keyboard in the whole program's window, as a student without a mouse meets it: Tab and
// Shift+Tab visit every control of the rail and the top page, sheet or alert in reading order
// and come round again, never leaving an open sheet, the same on every visit; Return and Space do
// what a click does; a page or sheet that opens takes the keys, and the focus goes back to what
// opened it when it closes; the focused control wears the kit's ring (never for the mouse), in
// light and dark. What is typed on a page is never dropped by the rail, Escape or the window's
// close without a question; a key pressed twice at once acts once; the rows of a choice sheet
// move with Up and Down; the date-time sheet keeps its buttons in reach in a short window and
// offers no day outside its range to the mouse.

#include "boot/quit_guard.h"
#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/kept_input_store.h"
#include "design/keyboard_navigation.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "design/unsaved_input.h"
#include "mod/focus/focus_suspend_store.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_reminder.h"
#include "http/mock_spider.h"
#include "model/fuse.h"
#include "model/option.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "model/task.h"
#include "model/task_attachment_path.h"
#include "page/calendar/calendar_controller.h"
#include "page/desktop/desktop_nav.h"
#include "page/focus/focus_entry.h"
#include "page/focus/focus_page_controller.h"
#include "page/scholar/course_detail/course_pages.h"
#include "page/task/task_create.h"
#include "page/task/task_detail.h"
#include "page/todo/task_page_controller.h"
#include "mod/course_mount_boxes.h"
#include "mod/course_mount_store.h"
#include "screen_render.h"
#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_store.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <quarn/value.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStyleHints>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "mod/task/recording_notifications.h"
#include "root_navigator_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const DateTime kKeysNow = DateTime::local(2025, 3, 7, 9, 0);

Task keysDeadline(const QString& uid, const QString& summary, TaskStatus status)
{
    const DateTime end = kKeysNow + 48h;
    Task t(end, end, kKeysNow - 24h);
    t.uid = uid;
    t.summary = summary;
    t.type = TaskType::deadline;
    t.status = status;
    t.createdAt = kKeysNow - 48h;
    return t;
}

// The name a control goes by in these tests: its own, or that of the nearest named item around
// it; a gesture area ("cardArea") is known by the element it belongs to, a list's row by the list
// when the list takes the Tab focus.
QString controlName(QQuickItem* item)
{
    // A row that holds the focus inside a list that takes the Tab focus itself: the list.
    for (QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem()) {
        if (i->activeFocusOnTab() && !i->objectName().isEmpty()) {
            return i->objectName();
        }
    }
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->objectName().isEmpty() && !i->objectName().endsWith(QLatin1String("Area"))) {
            return i->objectName();
        }
    }
    return QStringLiteral("<unnamed>");
}

class KeyboardWindowTest : public ::testing::Test {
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
        auto tasks = std::make_unique<TaskList>();
        tasks->add(keysDeadline(QStringLiteral("essay"), QStringLiteral("交论文"), TaskStatus::running));
        tasks->add(keysDeadline(QStringLiteral("lab"), QStringLiteral("实验报告"), TaskStatus::running));
        tasks->add(keysDeadline(QStringLiteral("done"), QStringLiteral("交过的作业"), TaskStatus::completed));
        Locator::put(std::move(tasks), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        Locator::put(run.db->getOption(), SharedTags::option);
        auto scholar = std::make_unique<ScholarHolder>();
        scholar->value().db = run.db.get();
        Locator::put(std::move(scholar), SharedTags::scholar);
        // The day's update check is done: the window's start asks no release host over the
        // network, a request that would outlive the test and end during a later one.
        auto fuse = std::make_unique<FuseHolder>();
        fuse->value().lastUpdateTime = kKeysNow;
        Locator::put(std::move(fuse), SharedTags::fuse);
        // Nothing an earlier case kept over its end is offered at this start.
        KeptInputStore::clear();
        UnsavedInput::forgetKept();
        TutorialStore::instance().resetForTesting();
        runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QString::fromLatin1(TutorialStore::kIntroPromptedKey),
                                           quarn::Value(true)));
        UiSetup::prepare(engine);
        DesktopNav::goAndPop(0);
        const QString failure = showRootApp(engine, QSize(1200, 860), window, app);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        settle();
        // A click on the rail's blank part: whatever the keyboard did before, no ring until Tab.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(100, 700));
        settle();
    }
    void TearDown() override
    {
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        app.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        KeptInputStore::clear();
        UnsavedInput::forgetKept();
        EXPECT_TRUE(TaskBoxWrites::flush(2s));
        Locator::reset();
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }
    // The keys' and clicks' work done: what they posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    // A second Return is an echo of the first when the window system stamped it within the
    // double-click interval of it; those stamps are the real clock's, so the next press comes
    // after that much real time has passed (a busy machine only makes the gap longer).
    void letTheEchoWindowPass()
    {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        settle();
    }
    // The window at this size, the app laid out for it.
    void resizeWindow(int width, int height)
    {
        window->resize(width, height);
        app->setSize(QSizeF(window->size()));
        settle();
    }
    // The 待办 tab by keys, then the essay's detail page from its card: whether the page opened.
    bool openEssayByKeys()
    {
        tabTo(QStringLiteral("railEntry1"));
        press(Qt::Key_Return);
        tabTo(QStringLiteral("taskCard_essay"));
        press(Qt::Key_Return);
        timers.advance(200ms);
        const bool opened = waitForState([] { return Navigator::instance()->depth() == 2; });
        settle();
        return opened;
    }
    // On a task's page: 新建子待办 by keys, its sheet over the page with the title focused.
    bool openNewStepSheet()
    {
        tabTo(QStringLiteral("addSubtaskRow"));
        press(Qt::Key_Return);
        tabTo(QStringLiteral("menuRow1"));
        press(Qt::Key_Return);
        return waitForState([] { return Navigator::instance()->depth() == 3; })
               && waitForState([this] { return focusedName() == QStringLiteral("titleField"); });
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window.get(), key, modifiers);
        settle();
    }
    // The title of the question on screen once it is shown (waited for as any state), else "".
    QString alertQuestion()
    {
        QQuickItem* title = nullptr;
        return waitForState([&] { return (title = find("alertTitle")) && title->isVisible(); })
                   ? title->property("text").toString()
                   : QString();
    }
    // Answers the question on screen with `key`: whether it went.
    bool answerAlertWith(Qt::Key key)
    {
        press(key);
        return waitForState([this] { return !find("alertTitle"); });
    }
    QQuickItem* focused() const { return window->activeFocusItem(); }
    QString focusedName() const { return focused() ? controlName(focused()) : QStringLiteral("<none>"); }
    // Presses Tab until the focus is back where it started (or, from a sheet as a whole, at its
    // first control again), naming every stop.
    QStringList round(int most = 80)
    {
        QStringList seen;
        QQuickItem* start = focused();
        QQuickItem* first = nullptr;
        for (int i = 0; i < most; ++i) {
            press(Qt::Key_Tab);
            seen << focusedName();
            if (focused() == start || focused() == first) {
                break;
            }
            if (!first) {
                first = focused();
            }
        }
        return seen;
    }
    void tabTo(const QString& name, int most = 80)
    {
        for (int i = 0; i < most && focusedName() != name; ++i) {
            press(Qt::Key_Tab);
        }
        ASSERT_EQ(focusedName(), name);
    }
    // The colour of the focus ring's left edge, halfway down, in a grab of the window.
    QColor ringColour() const
    {
        QQuickItem* ring = KeyboardNavigation::instance()->focusRing();
        if (!ring) {
            return {};
        }
        const QRectF r = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        return window->grabWindow().pixelColor(int(r.left()) + 1, int(r.center().y()));
    }
    static bool near(const QColor& a, QRgb b)
    {
        const QColor c = QColor::fromRgb(b);
        return std::abs(a.red() - c.red()) < 40 && std::abs(a.green() - c.green()) < 40
               && std::abs(a.blue() - c.blue()) < 40;
    }
    // Anywhere in the window, sheets and alerts included.
    QQuickItem* find(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    // On the page shown now: the top page over the home, or else the tab shown.
    QQuickItem* onPage(const char* name) const
    {
        QQuickItem* page = Navigator::instance()->currentItem();
        QList<QQuickItem*> pending{page};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item || !item->isVisible()) {
                continue;
            }
            if (item->objectName() == QLatin1String(name)) {
                return item;
            }
            pending.append(item->childItems());
        }
        return nullptr;
    }
    // A click of the mouse in the middle of the item.
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitUntilAtRest(item)) << item->objectName().toStdString() << " never came to rest";
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    void backtabTo(const QString& name, int most = 80)
    {
        for (int i = 0; i < most && focusedName() != name; ++i) {
            press(Qt::Key_Backtab);
        }
        ASSERT_EQ(focusedName(), name);
    }
    // Notches of the mouse wheel over the middle of the item, downwards for a positive count.
    void wheel(QQuickItem* item, int notches)
    {
        const QPointF pos = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QWheelEvent event(pos, window->mapToGlobal(pos), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &event);
        settle();
    }
    QStringList namesOf(const QList<QQuickItem*>& items) const
    {
        QStringList names;
        for (QQuickItem* item : items) {
            names << controlName(item);
        }
        return names;
    }
    // Signs the demo student in with the sample data: the id of a course of theirs.
    QString signInDemoStudent()
    {
        auto& holder = Locator::find<ScholarHolder>(SharedTags::scholar);
        Scholar& student = holder.value();
        student.isLoggedIn = true;
        student.username = MockSpider::demoUsername();
        student.password = QStringLiteral("any");
        student._applyFetchResult(MockSpider::sampleResult());
        holder.refresh();
        for (const Semester& semester : student.semesters) {
            if (!semester.courses.isEmpty()) {
                return semester.courses.keys().first();
            }
        }
        return {};
    }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(window.get(), c.toLatin1());
        }
        settle();
    }

    ManualClock clock{kKeysNow};
    ManualTimerSource timers{clock};
    DbRun run;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> app;
};

}  // namespace

// 待办 from the rail, its controls in order and round again, a task opened with Return as a
// click opens it, and the task's detail page; the more menu's sheet and its alert keep the
// focus to themselves, and it goes back to the more button when they close.
TEST_F(KeyboardWindowTest, TabsThroughTheToDoTabASheetAnAlertAndATask)
{
    ASSERT_EQ(KeyboardNavigation::instance()->focusRing(), nullptr);
    const QImage before = window->grabWindow();
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("railEntry0"));
    ASSERT_TRUE(KeyboardNavigation::instance()->focusRing());
    EXPECT_EQ(KeyboardNavigation::instance()->focusRing()->parentItem(), focused());
    EXPECT_NE(window->grabWindow(), before) << "the ring shows";
    EXPECT_TRUE(near(ringColour(), 0xFFFF699A)) << ringColour().name().toStdString() << ": the accent, in light";

    // The calendar tab beside the rail: its header's buttons left to right, then the coming days.
    const QStringList calendar{QStringLiteral("railEntry1"), QStringLiteral("railEntry2"), QStringLiteral("railEntry3"),
                               QStringLiteral("railEntry4"), QStringLiteral("switchRing"), QStringLiteral("scheduleToggle"),
                               QStringLiteral("upcomingHead"), QStringLiteral("upcomingRow0"), QStringLiteral("railEntry0")};
    EXPECT_EQ(round(), calendar);

    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    ASSERT_EQ(DesktopNav::instance()->index(), 1);
    EXPECT_EQ(focusedName(), QStringLiteral("railEntry1"));

    const QStringList toDo{QStringLiteral("railEntry2"), QStringLiteral("railEntry3"), QStringLiteral("railEntry4"),
                           QStringLiteral("searchButton"), QStringLiteral("addButton"), QStringLiteral("moreButton"),
                           QStringLiteral("tab0"), QStringLiteral("tab1"), QStringLiteral("tab2"), QStringLiteral("tab3"),
                           QStringLiteral("kindChip"), QStringLiteral("sortChip"), QStringLiteral("filterChip"),
                           QStringLiteral("tagManagerChip"), QStringLiteral("taskCard_essay"),
                           QStringLiteral("taskCard_lab"), QStringLiteral("railEntry0"), QStringLiteral("railEntry1")};
    EXPECT_EQ(round(), toDo);
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focusedName(), QStringLiteral("taskCard_lab")) << "Shift+Tab goes round backwards";

    // The more menu: a sheet whose rows keep the focus until it closes.
    tabTo(QStringLiteral("moreButton"));
    press(Qt::Key_Return);
    ASSERT_EQ(ModalKit::instance()->openCount(), 1);
    const QStringList menu{QStringLiteral("menuRow0"), QStringLiteral("menuRow1"), QStringLiteral("menuRow2"),
                           QStringLiteral("menuCancel"), QStringLiteral("menuRow0")};
    EXPECT_EQ(round(), menu);
    // Return on its first row asks before deleting the one completed task.
    press(Qt::Key_Return);
    QQuickItem* alertTitle = nullptr;
    ASSERT_TRUE(waitForState([&] { return (alertTitle = find("alertTitle")) && alertTitle->isVisible(); }));
    EXPECT_EQ(alertTitle->property("text").toString(), QStringLiteral("删除 1 条已完成的待办？"));
    const QStringList alert{QStringLiteral("alertAction0"), QStringLiteral("alertAction1"), QStringLiteral("alertAction0")};
    EXPECT_EQ(round(), alert);
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("keyboard")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("alert-light.png"))));
    press(Qt::Key_Return);  // 取消
    ASSERT_TRUE(waitForState([&] { return !find("alertTitle"); }));
    settle();
    EXPECT_EQ(focusedName(), QStringLiteral("moreButton"));
    EXPECT_EQ(Locator::find<TaskList>(SharedTags::taskList).items().size(), 3u) << "nothing was deleted";

    // Return on a card opens the task, as a click does.
    tabTo(QStringLiteral("taskCard_essay"));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("todo-light.png"))));
    press(Qt::Key_Return);
    timers.advance(200ms);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    QQuickItem* detail = Navigator::instance()->currentItem();
    ASSERT_EQ(detail->objectName(), QStringLiteral("taskEditPage"));
    QQuickItem* title = findItem(detail, QStringLiteral("titleField"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("交论文"));
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
    const QStringList page{
        QStringLiteral("descriptionField"), QStringLiteral("kindSegment_1"), QStringLiteral("kindSegment_0"),
        QStringLiteral("kindSegment_3"), QStringLiteral("kindSegment_4"), QStringLiteral("endChip"),
        QStringLiteral("reminderRow"), QStringLiteral("priorityRow"), QStringLiteral("priorityChip"),
        QStringLiteral("repeatRow"), QStringLiteral("repeatChip"), QStringLiteral("tagRow"),
        QStringLiteral("addSubtaskRow"), QStringLiteral("addAttachmentRow"), QStringLiteral("locationField"),
        QStringLiteral("commentInput"), QStringLiteral("sendComment"), QStringLiteral("deleteButton"),
        QStringLiteral("railEntry0"), QStringLiteral("railEntry1"), QStringLiteral("railEntry2"),
        QStringLiteral("railEntry3"), QStringLiteral("railEntry4"), QStringLiteral("exitButton"),
        QStringLiteral("moreButton"), QStringLiteral("saveButton"), QStringLiteral("completionChip"),
        QStringLiteral("focusChip"), QStringLiteral("titleField")};
    EXPECT_EQ(round(), page);
    tabTo(QStringLiteral("deleteButton"));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("task-detail-light.png"))));
    press(Qt::Key_Escape);
    EXPECT_EQ(Navigator::instance()->depth(), 1);
    settle();
    EXPECT_EQ(focusedName(), QStringLiteral("taskCard_essay")) << "back on the card the page was opened from";
    EXPECT_TRUE(KeyboardNavigation::instance()->focusRing());
}

// The settings tab from the rail, every row in order; the appearance sheet keeps the focus, and
// its choice of the dark appearance leaves the ring on the row, in the dark accent. A mouse press
// takes the ring away.
TEST_F(KeyboardWindowTest, TabsThroughTheSettingsAndItsSheetInLightAndDark)
{
    tabTo(QStringLiteral("railEntry4"));
    press(Qt::Key_Space);
    ASSERT_EQ(DesktopNav::instance()->index(), 4);
    const QStringList settings{
        QStringLiteral("signInRow"), QStringLiteral("aiSettingsRow"), QStringLiteral("webDavSyncTile"),
        QStringLiteral("lanSyncRow"), QStringLiteral("exportDataRow"), QStringLiteral("importDataRow"),
        QStringLiteral("copyFeedbackRow"), QStringLiteral("importIcalRow"), QStringLiteral("campusEmergencyRow"),
        QStringLiteral("tutorialSettingsRow"), QStringLiteral("exportIcsRow"), QStringLiteral("exportDialogRow"),
        QStringLiteral("brightnessRow"), QStringLiteral("payCodeRow"), QStringLiteral("diagnosticLogRow"),
        QStringLiteral("aboutRow"), QStringLiteral("termsRow"), QStringLiteral("releaseRow"),
        QStringLiteral("railEntry0"), QStringLiteral("railEntry1"), QStringLiteral("railEntry2"),
        QStringLiteral("railEntry3"), QStringLiteral("railEntry4")};
    EXPECT_EQ(round(), settings);

    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("keyboard")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    tabTo(QStringLiteral("brightnessRow"));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("settings-light.png"))));
    press(Qt::Key_Return);
    QQuickItem* picker = nullptr;
    ASSERT_TRUE(waitForState([&] { return (picker = find("brightnessPicker")) && picker->isVisible(); }));
    const QStringList sheet{QStringLiteral("brightnessRow0"), QStringLiteral("brightnessRow1"),
                            QStringLiteral("brightnessRow2"), QStringLiteral("brightnessCancel"),
                            QStringLiteral("brightnessRow0")};
    EXPECT_EQ(round(), sheet);
    tabTo(QStringLiteral("brightnessRow2"));
    press(Qt::Key_Return);  // 暗色模式
    ASSERT_TRUE(waitForState([] { return SystemColors::instance()->dark(); }));
    settle();
    EXPECT_EQ(focusedName(), QStringLiteral("brightnessRow"));
    ASSERT_TRUE(KeyboardNavigation::instance()->focusRing());
    EXPECT_TRUE(near(ringColour(), 0xFFFF8FB3)) << ringColour().name().toStdString() << ": the light accent, in dark";
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("settings-dark.png"))));

    // The pointer takes the ring away until the next Tab.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(100, 700));
    settle();
    EXPECT_EQ(KeyboardNavigation::instance()->focusRing(), nullptr);
    press(Qt::Key_Tab);
    EXPECT_TRUE(KeyboardNavigation::instance()->focusRing());
}

// The academic tab's search box hands the keyboard to its page as it opens the search page;
// back from there, the focus is on the box again.
TEST_F(KeyboardWindowTest, ComesBackToTheControlThatOpenedAPage)
{
    tabTo(QStringLiteral("railEntry3"));
    press(Qt::Key_Return);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QQuickItem* box = focused();
    ASSERT_TRUE(box && box->inherits("QQuickMouseArea")) << focusedName().toStdString();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    settle();
    press(Qt::Key_Escape);
    ASSERT_EQ(Navigator::instance()->depth(), 1);
    settle();
    EXPECT_EQ(focused(), box);
}

// Escape closes a page while the focus is on the rail; the next page opened with the mouse still
// takes the keys: its title field has the focus, typed text lands there, and Space is a blank in
// the title instead of a click on the rail behind the page.
TEST_F(KeyboardWindowTest, APageOpenedAfterEscapeFromTheRailTakesTheKeys)
{
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    ASSERT_EQ(DesktopNav::instance()->index(), 1);
    QQuickItem* add = onPage("addButton");
    click(add);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    settle();
    backtabTo(QStringLiteral("railEntry2"));
    press(Qt::Key_Escape);
    ASSERT_EQ(Navigator::instance()->depth(), 1);
    settle();

    for (int visit = 0; visit < 2; ++visit) {
        click(add);
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
        ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }))
            << "visit " << visit << ": " << focusedName().toStdString();
        type(QStringLiteral("abc"));
        press(Qt::Key_Space);
        EXPECT_EQ(Navigator::instance()->depth(), 2) << "the draft is still open";
        QQuickItem* title = onPage("titleField");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("abc "));
        // Escape asks before the typed title goes; "放弃" closes the page.
        press(Qt::Key_Escape);
        QQuickItem* discard = nullptr;
        ASSERT_TRUE(waitForState([&] { return (discard = find("alertAction1")) && discard->isVisible(); }));
        click(discard);
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
        settle();
    }
    EXPECT_EQ(DesktopNav::instance()->index(), 1);
}

// On the new-task page opened with the mouse: a notice with one button opened with the mouse
// closes on Return, and a sheet opened with the mouse closes on Escape; after each, Tab goes on
// from the control that opened it, not from the top of the page.
TEST_F(KeyboardWindowTest, AfterAnAlertOrSheetOpenedWithTheMouseTabGoesOnFromItsOpener)
{
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    click(onPage("addButton"));
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));

    struct Opener {
        const char* control;
        bool alert;  // else a sheet
        Qt::Key close;
    };
    for (const Opener& opener : {Opener{"priorityChip", false, Qt::Key_Escape},
                                 Opener{"assigneeChip", true, Qt::Key_Return}}) {
        SCOPED_TRACE(opener.control);
        // The control after the opener in the page's own order.
        QStringList names;
        for (QQuickItem* stop : KeyboardNavigation::instance()->tabStops(window.get())) {
            names << controlName(stop);
        }
        const qsizetype at = names.indexOf(QString::fromLatin1(opener.control));
        ASSERT_GE(at, 0) << names.join(u' ').toStdString();
        const QString next = names.value(at + 1);

        click(onPage(opener.control));
        ASSERT_TRUE(waitForState([] { return ModalKit::instance()->openCount() == 1; }));
        settle();
        if (opener.alert) {
            QQuickItem* title = find("alertTitle");
            ASSERT_TRUE(title);
            EXPECT_EQ(title->property("text").toString(), QStringLiteral("本地版没有协作成员，任务默认由你执行"));
        }
        press(opener.close);
        ASSERT_TRUE(waitForState([] { return ModalKit::instance()->openCount() == 0; }));
        settle();
        EXPECT_EQ(Navigator::instance()->depth(), 2) << "the draft is still open";
        press(Qt::Key_Tab);
        EXPECT_EQ(focusedName(), next);
    }
}

// A page that a sheet's choice opens over the page below (the AI settings from "去配置" of the AI
// sheet on a new task, the sheet stepping aside) takes the keys, whether the sheet was opened
// and answered with the mouse or the keys: what is typed next lands in its key field, not on the
// page behind it.
TEST_F(KeyboardWindowTest, APageASheetOpensTakesTheKeysFromThePageBelow)
{
    for (const bool byKeys : {false, true}) {
        SCOPED_TRACE(byKeys ? "by keys" : "by the mouse");
        click(find("railEntry1"));
        click(onPage("addButton"));
        ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
        if (byKeys) {
            tabTo(QStringLiteral("aiButton"));
            press(Qt::Key_Return);
        } else {
            click(onPage("aiButton"));
        }
        QQuickItem* setUp = nullptr;
        ASSERT_TRUE(waitForState([&] { return (setUp = find("aiComposeSetupButton")) && setUp->isVisible(); }));
        settle();
        if (byKeys) {
            tabTo(QStringLiteral("aiComposeSetupButton"));
            press(Qt::Key_Return);
        } else {
            click(setUp);
        }
        timers.advance(200ms);  // a button's press feedback runs its action
        ASSERT_TRUE(waitForState([] {
            QQuickItem* page = Navigator::instance()->currentItem();
            return page && page->objectName() == QStringLiteral("aiSettingsPage");
        }));
        settle();
        EXPECT_EQ(focusedName(), QStringLiteral("aiKeyField"));
        type(QStringLiteral("sk-typed"));
        QQuickItem* key = onPage("aiKeyField");
        ASSERT_TRUE(key);
        EXPECT_EQ(key->property("text").toString(), QStringLiteral("sk-typed"));
        // Back to the home (the sheet comes back when the settings page goes; then it goes too).
        Navigator::instance()->pop();
        settle();
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1 && ModalKit::instance()->openCount() == 0; }));
        letTheEchoWindowPass();
    }
}

// A task's end chosen in the date-time sheet by keyboard alone (the month grid is one Tab stop
// moved by the arrows, each wheel one moved by Up/Down and the paging keys), then by the mouse
// wheel over the hour wheel and a click on a minute in view. Tab and Shift+Tab go round the sheet
// both ways.
TEST_F(KeyboardWindowTest, ChoosesATimeInTheDateTimeSheetByKeysAndByTheWheel)
{
    ASSERT_TRUE(openEssayByKeys());
    QQuickItem* endChip = onPage("endChip");
    ASSERT_TRUE(endChip);
    auto endText = [](int day, int hour, int minute) {
        return TimeHelper::chineseDateTime(DateTime::local(2025, 3, day, hour, minute)) + QStringLiteral(" 截止");
    };
    ASSERT_EQ(endChip->property("text").toString(), endText(9, 9, 0));

    tabTo(QStringLiteral("endChip"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") != nullptr; }));
    settle();
    const QStringList sheet{QStringLiteral("previousMonth"), QStringLiteral("nextMonth"), QStringLiteral("monthGrid"),
                            QStringLiteral("hourWheel"),     QStringLiteral("minuteWheel"), QStringLiteral("sheetCancel"),
                            QStringLiteral("sheetConfirm")};
    EXPECT_EQ(namesOf(KeyboardNavigation::instance()->tabStops(window.get())), sheet);
    tabTo(QStringLiteral("sheetConfirm"));
    QStringList back;
    for (int i = 0; i < sheet.size(); ++i) {
        press(Qt::Key_Backtab);
        back.prepend(focusedName());
    }
    EXPECT_EQ(back.mid(1) + back.mid(0, 1), sheet) << "Shift+Tab goes back through every stop, the grid included";

    tabTo(QStringLiteral("monthGrid"));
    press(Qt::Key_Right);   // the 10th
    press(Qt::Key_Down);    // the 17th
    press(Qt::Key_Up);      // the 10th again
    tabTo(QStringLiteral("hourWheel"));
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Down);  // 12
    }
    tabTo(QStringLiteral("minuteWheel"));
    press(Qt::Key_Up);        // 59, round from 0
    press(Qt::Key_PageDown);  // 4, round again
    tabTo(QStringLiteral("sheetConfirm"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
    settle();
    EXPECT_EQ(endChip->property("text").toString(), endText(10, 12, 4));
    EXPECT_EQ(focusedName(), QStringLiteral("endChip")) << "back on the chip that opened the sheet";

    // The mouse: two notches down on the hour wheel, one up, then a click on the minute under
    // the chosen one.
    click(endChip);
    QQuickItem* hours = nullptr;
    ASSERT_TRUE(waitForState([&] { return (hours = find("hourWheel")) != nullptr; }));
    settle();
    wheel(hours, 2);
    wheel(hours, -1);
    EXPECT_EQ(hours->property("currentIndex").toInt(), 13);
    QQuickItem* minutes = find("minuteWheel");
    ASSERT_TRUE(minutes);
    const QPointF below = minutes->mapToScene(QPointF(minutes->width() / 2, minutes->height() * 5 / 6));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, below.toPoint());
    settle();
    EXPECT_EQ(minutes->property("currentIndex").toInt(), 5);
    click(find("sheetConfirm"));
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
    EXPECT_EQ(endChip->property("text").toString(), endText(10, 13, 5));
}

// The attachment picker by keyboard alone, on a new task: the picker keeps the keys (Tab goes
// round its own controls, Escape closes it alone and the focus goes back to "添加附件"); the arrows
// and Return open a folder and pick a file, which the saved task keeps as its attachment.
TEST_F(KeyboardWindowTest, AddsAnAttachmentToANewTaskByKeyboardAlone)
{
    // A folder of its own in the home, gone when the case ends: the picker opens where the last
    // pick was made while that folder exists, so it starts at home on every run of the case
    // (the next one in the same process too, as with --gtest_repeat).
    const QTemporaryDir scratch(QDir::home().filePath(QStringLiteral("课程资料-XXXXXX")));
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.path();
    const QString folderRow = QStringLiteral("pickerRow_") + QFileInfo(folder).fileName();
    QFile plan(QDir(folder).filePath(QStringLiteral("plan.txt")));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("week 3");
    plan.close();

    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    tabTo(QStringLiteral("addButton"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
    type(QStringLiteral("reading"));

    auto openPicker = [this] {
        tabTo(QStringLiteral("addAttachmentRow"));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("pickerList"); }));
    };
    openPicker();
    EXPECT_EQ(round(), (QStringList{QStringLiteral("pickerCancel"), QStringLiteral("pickerUp"), QStringLiteral("pickerList")}));
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    EXPECT_EQ(Navigator::instance()->depth(), 2) << "the arrows move the picker's list, not the page behind";
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitForState([] { return ModalKit::instance()->openCount() == 0; }));
    settle();
    ASSERT_EQ(Navigator::instance()->depth(), 2) << "Escape closed the picker alone";
    EXPECT_EQ(focusedName(), QStringLiteral("addAttachmentRow"));

    openPicker();
    QQuickItem* list = find("pickerList");
    ASSERT_TRUE(list);
    auto current = [list] {
        auto* row = list->property("currentItem").value<QQuickItem*>();
        return row ? row->objectName() : QString();
    };
    ASSERT_TRUE(waitForState([&] { return !current().isEmpty(); }));
    for (int i = 0; i < 20 && current() != folderRow; ++i) {
        press(Qt::Key_Down);
    }
    ASSERT_EQ(current(), folderRow);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return current() == QStringLiteral("pickerRow_plan.txt"); }));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([] { return ModalKit::instance()->openCount() == 0; }));
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitForState([&] { return (name = onPage("attachmentName")) != nullptr; }));
    EXPECT_TRUE(name->property("text").toString().startsWith(QStringLiteral("plan.txt")));

    tabTo(QStringLiteral("saveButton"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
    const TaskList& tasks = Locator::find<TaskList>(SharedTags::taskList);
    const Task* saved = nullptr;
    for (const Task& task : tasks.items()) {
        if (task.summary == QStringLiteral("reading")) {
            saved = &task;
        }
    }
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->attachments.size(), 1);
    EXPECT_EQ(saved->attachments.first()->name, QStringLiteral("plan.txt"));
    QFile copy(saved->attachments.first()->path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("week 3"));
}

// The academic home of the demo student walked by Tab on three visits, the last after a refresh
// from the header's button: every tile and card is reached, in reading order, the same on each
// visit, the homework cards of the sideways strip included.
TEST_F(KeyboardWindowTest, WalksTheAcademicHomeTheSameOnEveryVisit)
{
    // The program's own window size, the page laid out for it: the list scrolls as the focus goes
    // down the page.
    window->resize(1050, 680);
    app->setSize(QSizeF(window->size()));
    settle();
    auto& holder = Locator::find<ScholarHolder>(SharedTags::scholar);
    Scholar& student = holder.value();
    student.isLoggedIn = true;
    student.username = MockSpider::demoUsername();
    student.password = QStringLiteral("any");
    student._applyFetchResult(MockSpider::sampleResult());
    student.lastUpdateTimeGrade = student.lastUpdateTimeCourse = student.lastUpdateTimeHomework = Clock::now();
    holder.refresh();
    const int semesters = int(student.semesters.size());
    const int homework = int(student.todos.size());
    ASSERT_GT(homework, 3) << "enough homework to scroll the strip";

    // Each stop by its named items up to the page (the same column name in two cards differs).
    auto stopName = [](QQuickItem* item) {
        QStringList names;
        for (QQuickItem* i = item; i && i->objectName() != QLatin1String("scholarPage"); i = i->parentItem()) {
            if (!i->objectName().isEmpty()) {
                names << i->objectName();
            }
        }
        return names.isEmpty() ? QStringLiteral("<unnamed>") : names.mid(0, 3).join(u'<');
    };
    auto visit = [&] {
        tabTo(QStringLiteral("railEntry3"));
        press(Qt::Key_Return);
        EXPECT_EQ(DesktopNav::instance()->index(), 3);
        QStringList walk;
        for (int i = 0; i < 120; ++i) {
            press(Qt::Key_Tab);
            if (focusedName() == QStringLiteral("railEntry3")) {
                break;
            }
            walk << stopName(focused());
        }
        return walk;
    };
    auto count = [](const QStringList& walk, const QString& part) {
        return int(std::count_if(walk.begin(), walk.end(), [&](const QString& n) { return n.contains(part); }));
    };

    const QStringList first = visit();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.first().startsWith(QStringLiteral("railEntry4"))) << first.join(u' ').toStdString();
    EXPECT_TRUE(first.last().startsWith(QStringLiteral("railEntry2"))) << first.join(u' ').toStdString();
    QStringList page;
    for (const QString& n : first) {
        if (!n.startsWith(QStringLiteral("railEntry"))) {
            page << n;
        }
    }
    // Reading order: the header, the chips, then the cards from the top.
    const QStringList order{QStringLiteral("scholarSearch"), QStringLiteral("scholarRefreshButton"),
                            QStringLiteral("semesterChip0"), QStringLiteral("gradeCard"),
                            QStringLiteral("semesterColumns<semesterCard"), QStringLiteral("firstHalf"),
                            QStringLiteral("secondHalf"), QStringLiteral("homeworkColumns<homeworkCard"),
                            QStringLiteral("todoCard"), QStringLiteral("practiceScoreColumns")};
    qsizetype at = -1;
    for (const QString& part : order) {
        const auto found = std::find_if(page.begin(), page.end(), [&](const QString& n) { return n.contains(part); });
        if (found == page.end()) {
            ADD_FAILURE() << part.toStdString() << " not reached: " << page.join(u' ').toStdString();
            continue;
        }
        EXPECT_GT(found - page.begin(), at) << part.toStdString() << " out of order: " << page.join(u' ').toStdString();
        at = found - page.begin();
    }
    EXPECT_EQ(count(page, QStringLiteral("semesterChip")), semesters);
    EXPECT_EQ(count(page, QStringLiteral("todoCard")), homework) << page.join(u' ').toStdString();
    EXPECT_EQ(count(page, QStringLiteral("homeworkColumns")), 3);
    EXPECT_EQ(count(page, QStringLiteral("semesterColumns")), 2) << "学分 does nothing and is no stop";

    // Where the list stands never changes the order: from the top, the middle and the end alike.
    QQuickItem* list = find("scholarList");
    ASSERT_TRUE(list);
    const qreal end = list->property("contentHeight").toReal() - list->height();
    ASSERT_GT(end, 40) << "the list scrolls in this window";
    QStringList atTop;
    for (const qreal y : {0.0, end / 2, end}) {
        list->setProperty("contentY", y);
        settle();
        QStringList names;
        for (QQuickItem* stop : KeyboardNavigation::instance()->tabStops(window.get())) {
            names << stopName(stop);
        }
        if (y == 0.0) {
            atTop = names;
        }
        EXPECT_EQ(names, atTop) << "scrolled to " << y;
    }

    tabTo(QStringLiteral("railEntry0"));
    press(Qt::Key_Return);
    EXPECT_EQ(visit(), first) << "the second visit";

    // A refresh from the header's button, by keyboard, and a third visit.
    tabTo(QStringLiteral("railEntry3"));
    for (int i = 0; i < 120 && stopName(focused()) != QStringLiteral("scholarRefreshButton"); ++i) {
        press(Qt::Key_Tab);
    }
    press(Qt::Key_Return);
    QQuickItem* scholarPage = find("tabPage3");
    ASSERT_TRUE(scholarPage);
    ASSERT_TRUE(waitForState([&] {
        timers.advance(500ms);
        return !scholarPage->property("busy").toBool();
    }));
    while (ModalKit::instance()->closeTop()) {
    }
    settle();
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    EXPECT_EQ(visit(), first) << "the visit after a refresh";
}

// The mouse wheel over a sheet opened from another sheet: the date-time sheet over the new task's
// "其他日期" panel turns its wheels as it does when it lies on the page alone, and the time chosen
// so reaches the panel.
TEST_F(KeyboardWindowTest, TheWheelTurnsTheWheelsOfASheetOverAnother)
{
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    click(onPage("addButton"));
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    settle();
    click(onPage("otherDateChip"));
    QQuickItem* endRow = nullptr;
    ASSERT_TRUE(waitForState([&] { return (endRow = find("endRow")) != nullptr; }));
    settle();
    click(endRow);
    QQuickItem* hours = nullptr;
    ASSERT_TRUE(waitForState([&] { return (hours = find("hourWheel")) != nullptr; }));
    settle();
    ASSERT_EQ(ModalKit::instance()->openCount(), 2) << "the date-time sheet lies over the panel";
    QQuickItem* minutes = find("minuteWheel");
    ASSERT_TRUE(minutes);
    ASSERT_EQ(hours->property("currentIndex").toInt(), 23);
    ASSERT_EQ(minutes->property("currentIndex").toInt(), 59);

    wheel(hours, -2);
    wheel(minutes, 1);
    EXPECT_EQ(hours->property("currentIndex").toInt(), 21);
    EXPECT_EQ(minutes->property("currentIndex").toInt(), 0) << "round from 59";
    click(find("sheetConfirm"));
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
    settle();
    QQuickItem* value = findItem(endRow, QStringLiteral("rowValue"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->property("text").toString(), TimeHelper::chineseDateTime(DateTime::local(2025, 3, 7, 21, 0)));
}

namespace {

// Answers the attachment picker with one file, as if picked.
class OneFileForKeys final : public AttachmentPicker {
public:
    explicit OneFileForKeys(QString path) : m_path(std::move(path)) {}
    QCoro::Task<PickedFiles> pickFiles() override
    {
        const QFileInfo info(m_path);
        co_return PickedFiles{{PickedFile{info.fileName(), m_path, info.size()}}, {}};
    }

private:
    QString m_path;
};

// Answers with the files given, as they are: a pipe among them stands for a file so large that
// its copy is still running when the test acts.
class FilesForKeys final : public AttachmentPicker {
public:
    explicit FilesForKeys(QStringList paths) : m_paths(std::move(paths)) {}
    QCoro::Task<PickedFiles> pickFiles() override
    {
        PickedFiles picked;
        for (const QString& path : m_paths) {
            picked.files.append(PickedFile{QFileInfo(path).fileName(), path, 0});
        }
        co_return picked;
    }

private:
    QStringList m_paths;
};

QStringList copiesInAttachmentFolder()
{
    return QDir(taskAttachmentFolder()).entryList(QDir::Files | QDir::Hidden);
}

// A file outside the program's folders, for a picker to hand over.
QString fileOutside(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

// The window watched by the quit guard for one test, the program's quit counted instead of done;
// all as before once it goes.
class QuitsCounted {
public:
    explicit QuitsCounted(QQuickWindow* window)
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QuitGuard::instance().reset();
        QuitGuard::instance().setQuit([this] { ++m_quits; });
        QuitGuard::instance().watch(window);
    }
    ~QuitsCounted()
    {
        QuitGuard::instance().watch(nullptr);
        QuitGuard::instance().setQuit(nullptr);
        QuitGuard::instance().reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    QuitsCounted(const QuitsCounted&) = delete;
    QuitsCounted& operator=(const QuitsCounted&) = delete;
    int quits() const { return m_quits; }

private:
    int m_quits = 0;
};

}  // namespace

// A new task with a typed title and an attached file is never dropped without the student's
// choice: a click on any rail entry (the tab shown included) and Tab to the rail and Return ask
// first, and keeping the draft leaves it as it was; Escape asks too; the window's close asks, and
// keeping leaves the window open. "放弃并退出" closes the window and leaves no copy behind.
TEST_F(KeyboardWindowTest, ADraftWithAnAttachmentOutlivesTheRailAndTheWindowCloseUntilDiscarded)
{
    const QuitsCounted guard(window.get());
    const QTemporaryDir outside;
    const QString source = fileOutside(outside, QStringLiteral("syllabus.pdf"), "week 1");
    OneFileForKeys picker(source);
    AttachmentPicker::install(&picker);
    const auto restore = qScopeGuard([] { AttachmentPicker::install(nullptr); });

    // Copies of earlier cases' saved tasks stay.
    const QStringList before = copiesInAttachmentFolder();
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    click(onPage("addButton"));
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
    type(QStringLiteral("reading"));
    click(onPage("addAttachmentRow"));
    ASSERT_TRUE(waitForState([this] { return onPage("attachmentName") != nullptr; }));
    ASSERT_EQ(copiesInAttachmentFolder().size(), before.size() + 1);

    auto draftIntact = [this, &before] {
        QQuickItem* title = onPage("titleField");
        return Navigator::instance()->depth() == 2 && title && title->property("text").toString() == QStringLiteral("reading")
               && onPage("attachmentName") && copiesInAttachmentFolder().size() == before.size() + 1;
    };

    // The mouse on every rail entry, the one shown included: a question, and the draft stays.
    for (int entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(entry);
        click(find(qPrintable(QStringLiteral("railEntry%1").arg(entry))));
        EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
        ASSERT_TRUE(answerAlertWith(Qt::Key_Return)) << "Return answers 继续编辑";
        EXPECT_TRUE(draftIntact());
        EXPECT_EQ(DesktopNav::instance()->index(), 1);
    }
    // The keyboard: Tab to the rail and Return, then Escape on the page itself.
    backtabTo(QStringLiteral("railEntry3"));
    press(Qt::Key_Return);
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Escape));
    EXPECT_TRUE(draftIntact());
    tabTo(QStringLiteral("titleField"));
    press(Qt::Key_Escape);
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Return));
    EXPECT_TRUE(draftIntact());

    // The window manager's close: the window stays, with the question.
    window->close();
    EXPECT_EQ(alertQuestion(), QStringLiteral("还有没保存的内容"));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(answerAlertWith(Qt::Key_Return)) << "Return answers 继续编辑";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(draftIntact());

    // "放弃并退出": the window closes, the draft and its copy are gone.
    window->close();
    EXPECT_EQ(alertQuestion(), QStringLiteral("还有没保存的内容"));
    click(find("alertAction1"));
    ASSERT_TRUE(waitForState([this] { return !window->isVisible(); }));
    EXPECT_EQ(copiesInAttachmentFolder(), before);
    EXPECT_EQ(guard.quits(), 0) << "the window's own close ends the program, not a quit of the guard";
}

// Files chosen for a new task whose copies still run when the program is asked to end: the
// window's close asks first, as for anything typed, though nothing was typed; the end without a
// question (the termination signals') and "放弃并退出" stop the copy still running at once and
// leave none of the pick's copies behind, without waiting for the copy to finish.
TEST_F(KeyboardWindowTest, AnEndInTheMiddleOfAPickLeavesNoCopyBehind)
{
    const QuitsCounted guard(window.get());
    const QTemporaryDir outside;
    const QString notes = fileOutside(outside, QStringLiteral("notes.txt"), "chapter 1");
    const QString lecture = outside.filePath(QStringLiteral("lecture.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(lecture).constData(), 0600), 0);
    FilesForKeys picker({notes, lecture});
    AttachmentPicker::install(&picker);
    int writer = -1;
    const auto restore = qScopeGuard([&writer] {
        if (writer >= 0) {
            ::close(writer);
        }
        AttachmentPicker::install(nullptr);
    });
    const QStringList before = copiesInAttachmentFolder();
    // A read of the copy returns once a whole block has come through the pipe. A copy that
    // stopped has closed its end: the rest of the block goes nowhere.
    const QByteArray block(64 * 1024, 'v');
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction pipeWas {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignored, &pipeWas), 0);
    const auto restorePipe = qScopeGuard([&pipeWas] { ::sigaction(SIGPIPE, &pipeWas, nullptr); });
    auto send = [&writer, &block] {
        for (qsizetype sent = 0; sent < block.size();) {
            const ssize_t n = ::write(writer, block.constData() + sent, size_t(block.size() - sent));
            if (n > 0) {
                sent += n;
            } else if (errno == EAGAIN) {
                QTest::qWait(5);
            } else {
                return errno == EPIPE;
            }
        }
        return true;
    };

    enum class End { signal, close };
    for (const End end : {End::signal, End::close}) {
        SCOPED_TRACE(end == End::signal ? "the end without a question" : "the window's close");
        QuitGuard::instance().reset();
        tabTo(QStringLiteral("railEntry1"));
        press(Qt::Key_Return);
        click(onPage("addButton"));
        ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
        click(onPage("addAttachmentRow"));
        // The pipe's other end opens once the copy reads it, after the first file was copied.
        ASSERT_TRUE(waitForState([&] {
            writer = ::open(QFile::encodeName(lecture).constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0;
        }));
        ASSERT_TRUE(send());
        ASSERT_TRUE(waitForState([&] { return copiesInAttachmentFolder().size() == before.size() + 2; }));

        if (end == End::signal) {
            QuitGuard::instance().endWithoutQuestion();
            EXPECT_EQ(guard.quits(), 1);
        } else {
            window->close();
            QQuickItem* title = nullptr;
            ASSERT_TRUE(waitForState([&] { return (title = find("alertTitle")) && title->isVisible(); }))
                << "a pick still being copied is unsaved input";
            EXPECT_EQ(title->property("text").toString(), QStringLiteral("还有没保存的内容"));
            click(find("alertAction1"));
            ASSERT_TRUE(waitForState([this] { return !window->isVisible(); }));
        }
        // More of the file arrives: the copy that was running stops at it, without reading on.
        ASSERT_TRUE(send());
        EXPECT_TRUE(waitForState([&] { return copiesInAttachmentFolder() == before; }))
            << "left behind: " << copiesInAttachmentFolder().join(u' ').toStdString();
        ::close(writer);
        writer = -1;
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
        ASSERT_TRUE(waitForState([&] { return copiesInAttachmentFolder() == before; }));
        settle();
    }
}

// Every page with typed input holds the rail back until the student chooses: a task's detail page
// with a typed description, and a new step's sheet over it with a typed title. A detail page
// nothing was typed on lets the rail go at once.
TEST_F(KeyboardWindowTest, TheRailAsksForADetailPageWithTypedTextAndANewStepsSheet)
{
    auto openEssay = [this] {
        ASSERT_TRUE(openEssayByKeys());
    };

    // Opened and left as it was: the rail switches at once.
    openEssay();
    click(find("railEntry2"));
    EXPECT_EQ(find("alertTitle"), nullptr);
    EXPECT_EQ(Navigator::instance()->depth(), 1);
    EXPECT_EQ(DesktopNav::instance()->index(), 2);

    openEssay();
    tabTo(QStringLiteral("descriptionField"));
    type(QStringLiteral("draft"));
    click(find("railEntry2"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    press(Qt::Key_Return);  // 继续编辑
    ASSERT_TRUE(waitForState([this] { return !find("alertTitle"); }));
    ASSERT_EQ(Navigator::instance()->depth(), 2);
    EXPECT_EQ(onPage("descriptionField")->property("text").toString(), QStringLiteral("draft"));

    // A new step: its sheet over the page, a typed title, the rail.
    ASSERT_TRUE(openNewStepSheet());
    type(QStringLiteral("step"));
    click(find("railEntry0"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    press(Qt::Key_Escape);  // closes the question alone
    ASSERT_TRUE(waitForState([this] { return !find("alertTitle"); }));
    ASSERT_EQ(Navigator::instance()->depth(), 3);
    EXPECT_EQ(onPage("titleField")->property("text").toString(), QStringLiteral("step"));

    // "放弃": both pages go, and the tab switches.
    click(find("railEntry0"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    click(find("alertAction1"));
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
    EXPECT_EQ(DesktopNav::instance()->index(), 0);
    const TaskList& tasks = Locator::find<TaskList>(SharedTags::taskList);
    for (const Task& task : tasks.items()) {
        EXPECT_NE(task.description, QStringLiteral("draft")) << "nothing reached the list";
    }
}

// A comment typed on a course's page and not sent yet is the student's text as much as a task's:
// the rail asks before the page goes and keeping it leaves the text in its field; Escape and the
// window's close ask too; "放弃" lets the page go without storing anything. A sent comment is
// stored and leaves nothing to ask about.
TEST_F(KeyboardWindowTest, ACommentTypedOnACoursePageOutlivesTheRailUntilDiscarded)
{
    const QuitsCounted guard(window.get());
    const QString courseId = signInDemoStudent();
    ASSERT_FALSE(courseId.isEmpty());
    tabTo(QStringLiteral("railEntry3"));
    press(Qt::Key_Return);

    auto openCourse = [&] {
        CoursePages::openCourse(courseId);
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
        settle();
        QQuickItem* field = onPage("commentField");
        ASSERT_TRUE(field);
        field->forceActiveFocus(Qt::TabFocusReason);
        settle();
    };
    auto fieldText = [this] {
        QQuickItem* field = onPage("commentField");
        return field ? field->property("text").toString() : QStringLiteral("<no field>");
    };
    auto storedComments = [&] {
        QStringList texts;
        for (const TaskComment& c : CourseMountStore(CourseMountBoxes::registered()->courseMountBox()).courseMount(courseId).comments) {
            texts << c.content;
        }
        return texts;
    };

    openCourse();
    type(QStringLiteral("room 204"));
    ASSERT_EQ(fieldText(), QStringLiteral("room 204"));

    click(find("railEntry0"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Return)) << "Return answers 继续编辑";
    EXPECT_EQ(Navigator::instance()->depth(), 2);
    EXPECT_EQ(DesktopNav::instance()->index(), 3);
    EXPECT_EQ(fieldText(), QStringLiteral("room 204"));

    onPage("commentField")->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Escape);
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Return));
    EXPECT_EQ(Navigator::instance()->depth(), 2);
    EXPECT_EQ(fieldText(), QStringLiteral("room 204"));

    window->close();
    EXPECT_EQ(alertQuestion(), QStringLiteral("还有没保存的内容"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Return));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fieldText(), QStringLiteral("room 204"));

    click(find("railEntry0"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    click(find("alertAction1"));
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
    EXPECT_EQ(DesktopNav::instance()->index(), 0);
    EXPECT_EQ(storedComments(), QStringList());

    // Sent with Return: stored, and the rail goes at once.
    tabTo(QStringLiteral("railEntry3"));
    press(Qt::Key_Return);
    openCourse();
    type(QStringLiteral("quiz friday"));
    // Past the time in which a second Return counts as the rail's Return pressed twice.
    letTheEchoWindowPass();
    press(Qt::Key_Return);
    EXPECT_EQ(fieldText(), QString());
    click(find("railEntry0"));
    // Nothing is left to ask about: the rail goes, and no question came before it went.
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
    EXPECT_EQ(find("alertTitle"), nullptr);
    ASSERT_TRUE(waitForState([&] { return storedComments() == QStringList{QStringLiteral("quiz friday")}; }))
        << storedComments().join(u'|').toStdString();
    EXPECT_EQ(guard.quits(), 0);
}

// A file attached on a new step's sheet and kept by saving the step belongs to the task's page
// under it: leaving that page without saving (its ✕, or the rail and "放弃") leaves no copy of it
// behind, and saving the page keeps the copy with the step.
TEST_F(KeyboardWindowTest, AStepsAttachmentGoesWithTheDetailPageItWasAddedOn)
{
    const QTemporaryDir outside;
    const QString source = fileOutside(outside, QStringLiteral("handout.pdf"), "step notes");
    OneFileForKeys picker(source);
    AttachmentPicker::install(&picker);
    const auto restore = qScopeGuard([] { AttachmentPicker::install(nullptr); });
    const QStringList before = copiesInAttachmentFolder();
    auto question = [this] {
        QQuickItem* title = nullptr;
        return waitForState([&] { return (title = find("alertTitle")) && title->isVisible(); });
    };
    enum class Leave { cross, rail, save };
    const struct {
        const char* way;
        Leave leave;
    } ways[] = {{"the page's ✕", Leave::cross}, {"the rail and 放弃", Leave::rail}, {"saving the page", Leave::save}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_TRUE(openEssayByKeys());
        ASSERT_TRUE(openNewStepSheet());
        type(QStringLiteral("print"));
        click(onPage("addAttachmentRow"));
        ASSERT_TRUE(waitForState([this] { return onPage("attachmentName") != nullptr; }));
        click(onPage("saveButton"));
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
        settle();
        ASSERT_EQ(copiesInAttachmentFolder().size(), before.size() + 1) << "the step holds its copy";

        if (w.leave == Leave::cross) {
            click(onPage("exitButton"));
        } else if (w.leave == Leave::rail) {
            click(find("railEntry0"));
            ASSERT_TRUE(question());
            click(find("alertAction1"));
        } else {
            click(onPage("saveButton"));
        }
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
        settle();
        const TaskList& tasks = Locator::find<TaskList>(SharedTags::taskList);
        const Task* essay = nullptr;
        for (const Task& task : tasks.items()) {
            if (task.uid == QStringLiteral("essay")) {
                essay = &task;
            }
        }
        ASSERT_TRUE(essay);
        if (w.leave == Leave::save) {
            ASSERT_EQ(essay->subtasks.size(), 1);
            ASSERT_EQ(essay->subtasks.first().attachments.size(), 1);
            const QString copy = QFileInfo(essay->subtasks.first().attachments.first()->path).fileName();
            EXPECT_EQ(copiesInAttachmentFolder(), before + QStringList{copy});
        } else {
            EXPECT_TRUE(essay->subtasks.isEmpty());
            EXPECT_EQ(copiesInAttachmentFolder(), before) << "no copy outlives the discarded page";
        }
    }
}

// Return pressed twice at once on a task card, or held down, opens the task once and leaves its
// title as it was; so does Space; a Return typed into the title afterwards is the student's and
// goes in. The same on the new-task button.
TEST_F(KeyboardWindowTest, AKeyPressedTwiceOnACardOpensTheTaskOnceAndLeavesItsTitle)
{
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    const struct {
        const char* what;
        const char* control;
        Qt::Key key;
        bool held;
        const char* title;
    } cases[] = {
        {"Return twice on a card", "taskCard_essay", Qt::Key_Return, false, "交论文"},
        {"Space twice on a card", "taskCard_essay", Qt::Key_Space, false, "交论文"},
        {"Return held on a card", "taskCard_lab", Qt::Key_Return, true, "实验报告"},
        {"Return twice on 新建", "addButton", Qt::Key_Return, false, ""},
    };
    // The keys carry the times the window system would stamp on them: the second press comes
    // 100 ms after the first however long the page takes to open here.
    const auto stamped = [this](QEvent::Type type, Qt::Key key, quint64 at, bool autoRepeat = false) {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString(), autoRepeat);
        event.setTimestamp(at);
        QCoreApplication::sendEvent(window.get(), &event);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tabTo(QString::fromLatin1(c.control));
        stamped(QEvent::KeyPress, c.key, 1);
        if (c.held) {
            timers.advance(200ms);
            ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
            for (int i = 0; i < 3; ++i) {
                stamped(QEvent::KeyPress, c.key, 31 + 30 * i);
                stamped(QEvent::KeyPress, c.key, 46 + 30 * i, true);
            }
            stamped(QEvent::KeyRelease, c.key, 140);
        } else {
            stamped(QEvent::KeyRelease, c.key, 40);
            timers.advance(200ms);
            ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
            ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
            stamped(QEvent::KeyPress, c.key, 100);
            stamped(QEvent::KeyRelease, c.key, 140);
        }
        settle();
        timers.advance(200ms);
        settle();
        EXPECT_EQ(Navigator::instance()->depth(), 2) << "opened once";
        QQuickItem* title = onPage("titleField");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.title));
        // Later, the same key is typing.
        if (focusedName() == QStringLiteral("titleField") && c.key == Qt::Key_Space) {
            const quint64 later = 140 + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
            stamped(QEvent::KeyPress, c.key, later);
            stamped(QEvent::KeyRelease, c.key, later + 40);
            settle();
            EXPECT_EQ(title->property("text").toString().size(), QString::fromUtf8(c.title).size() + 1);
        }
        Navigator::instance()->pop();
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
        settle();
    }
}

// The kit's choice sheets move with Up and Down as lists do: 待办 → 全部类型 and the option sheet of
// 设置 → 专注时长; the ends stay where they are.
TEST_F(KeyboardWindowTest, UpAndDownMoveThroughTheRowsOfAChoiceSheet)
{
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    tabTo(QStringLiteral("kindChip"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("kindSheet") != nullptr; }));
    settle();
    const QList<QQuickItem*> stops = KeyboardNavigation::instance()->tabStops(window.get());
    ASSERT_GE(stops.size(), 3);
    press(Qt::Key_Tab);
    const QString first = focusedName();
    press(Qt::Key_Down);
    const QString second = focusedName();
    EXPECT_NE(second, first) << "Down moved";
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    EXPECT_EQ(focusedName(), second) << "Up moved back";
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(focusedName(), first) << "the first row stays at the top";
    EXPECT_TRUE(KeyboardNavigation::instance()->focusRing());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitForState([] { return ModalKit::instance()->openCount() == 0; }));

    // The option sheet.
    QCoro::Task<QVariant> asking = showBriselSheet(
        {BriselSheetOption{QStringLiteral("25 分钟"), {}, {}, 25}, BriselSheetOption{QStringLiteral("45 分钟"), {}, {}, 45},
         BriselSheetOption{QStringLiteral("60 分钟"), {}, {}, 60}},
        QStringLiteral("专注时长"), 25);
    ASSERT_TRUE(waitForState([this] { return find("sheetRow0") != nullptr; }));
    settle();
    press(Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("sheetRow0"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focusedName(), QStringLiteral("sheetRow2"));
    press(Qt::Key_Up);
    EXPECT_EQ(focusedName(), QStringLiteral("sheetRow1"));
    press(Qt::Key_Return);
    EXPECT_EQ(QCoro::waitFor(std::move(asking)).toInt(), 45);
}

// In a window too short for the date-time sheet (480 px), the keys still reach "取消" and "确定":
// the sheet scrolls to them, and Return confirms.
TEST_F(KeyboardWindowTest, TheDateTimeSheetInAShortWindowKeepsItsButtonsInReach)
{
    window->resize(1050, 480);
    app->setSize(QSizeF(window->size()));
    settle();
    ASSERT_TRUE(openEssayByKeys());
    tabTo(QStringLiteral("endChip"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") != nullptr; }));
    settle();
    tabTo(QStringLiteral("minuteWheel"));
    press(Qt::Key_Down);  // 9:01
    tabTo(QStringLiteral("sheetConfirm"));
    QQuickItem* confirm = find("sheetConfirm");
    ASSERT_TRUE(confirm);
    const QRectF shown = confirm->mapRectToScene(QRectF(0, 0, confirm->width(), confirm->height()));
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(window->size())).contains(shown))
        << shown.top() << ".." << shown.bottom() << " in a window " << window->height() << " high";
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
    EXPECT_EQ(onPage("endChip")->property("text").toString(),
              TimeHelper::chineseDateTime(DateTime::local(2025, 3, 9, 9, 1)) + QStringLiteral(" 截止"));
}

// At 2035年12月, the last month the sheet offers, a click on a greyed day of January 2036 selects
// nothing, as the keys refuse to go there; the day chosen before stays.
TEST_F(KeyboardWindowTest, AGreyedDayAfterTheLastMonthIsNoChoice)
{
    ASSERT_TRUE(openEssayByKeys());
    tabTo(QStringLiteral("endChip"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") != nullptr; }));
    settle();
    tabTo(QStringLiteral("monthGrid"));
    // March 2025 to December 2035.
    for (int i = 0; i < 129; ++i) {
        QTest::keyClick(window.get(), Qt::Key_PageDown);
    }
    settle();
    ASSERT_TRUE(find("day_2035_12_9")) << "December 2035 is shown";
    QQuickItem* greyed = find("day_2036_1_1");
    ASSERT_TRUE(greyed) << "its last row shows January's first days";
    click(greyed);
    EXPECT_FALSE(find("dayPopup") && find("dayPopup")->isVisible());
    click(find("sheetConfirm"));
    ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
    EXPECT_EQ(onPage("endChip")->property("text").toString(),
              TimeHelper::chineseDateTime(DateTime::local(2035, 12, 9, 9, 0)) + QStringLiteral(" 截止"));
}

// The calendar face walked by keys alone, a year back and forth: the month grid is one Tab stop
// whose arrows move the selected day past the month's edges and whose Page Up and Page Down page
// it; ‹ and › beside the month's title are Tab stops in reach of the mouse too; the fold hint
// folds the grid to a week, which the same keys then page a week at a time.
TEST_F(KeyboardWindowTest, TheCalendarIsPagedAYearBackAndForthByKeysAlone)
{
    auto& calendar = Locator::find<CalendarController>();
    auto title = [this] {
        QQuickItem* row = onPage("headerTitle");
        return row ? row->property("title").toString() : QStringLiteral("<no title>");
    };
    auto monthTitle = [](QDate d) { return QStringLiteral("%1 年 %2 月").arg(d.year()).arg(d.month()); };
    auto selected = [&] { return calendar.selectedDay().value().date(); };
    auto focusedDay = [&] { return calendar.focusedDay().value().date(); };
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("keyboard")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));

    // From the upcoming face to the month by the switch ring.
    tabTo(QStringLiteral("switchRing"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([&] { return calendar.viewModeValue() == 0; }));
    settle();
    ASSERT_EQ(title(), QStringLiteral("2025 年 3 月"));

    // The face's Tab cycle: the arrows, the grid as one stop and the fold hint, no single day.
    const QStringList cycle = round();
    for (const char* stop : {"previousPage", "nextPage", "addButton", "todayButton", "calendarGrid", "foldHint"}) {
        EXPECT_TRUE(cycle.contains(QLatin1String(stop))) << stop << " in " << cycle.join(u' ').toStdString();
    }
    for (const QString& stop : cycle) {
        EXPECT_FALSE(stop.startsWith(QLatin1String("gridCell"))) << stop.toStdString();
    }
    EXPECT_LT(cycle.indexOf(QStringLiteral("nextPage")), cycle.indexOf(QStringLiteral("calendarGrid")));

    // Page Up twelve times, the title following month by month; the day is kept.
    tabTo(QStringLiteral("calendarGrid"));
    ASSERT_TRUE(KeyboardNavigation::instance()->focusRing());
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("calendar-grid-light.png"))));
    const QDate start = selected();
    ASSERT_EQ(start, QDate(2025, 3, 7));
    for (int i = 1; i <= 12; ++i) {
        press(Qt::Key_PageUp);
        ASSERT_EQ(title(), monthTitle(start.addMonths(-i))) << i;
    }
    EXPECT_EQ(selected(), QDate(2024, 3, 7));
    EXPECT_EQ(focusedDay(), QDate(2024, 3, 7));
    EXPECT_EQ(focusedName(), QStringLiteral("calendarGrid")) << "the grid keeps the keys while it pages";
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("calendar-year-back-light.png"))));
    for (int i = 1; i <= 12; ++i) {
        press(Qt::Key_PageDown);
    }
    EXPECT_EQ(title(), QStringLiteral("2025 年 3 月"));
    EXPECT_EQ(selected(), start);

    // The arrows past the month's edges: down four weeks into April, left back over its first day.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Down);
    }
    EXPECT_EQ(selected(), QDate(2025, 4, 4));
    EXPECT_EQ(title(), QStringLiteral("2025 年 4 月"));
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Left);
    }
    EXPECT_EQ(selected(), QDate(2025, 3, 31));
    EXPECT_EQ(title(), QStringLiteral("2025 年 3 月"));
    press(Qt::Key_Right);
    press(Qt::Key_Up);
    EXPECT_EQ(selected(), QDate(2025, 3, 25));

    // ‹ a year back and › a year forward, with Return and Space; the ring on the arrow.
    tabTo(QStringLiteral("previousPage"));
    ASSERT_TRUE(KeyboardNavigation::instance()->focusRing());
    EXPECT_EQ(KeyboardNavigation::instance()->focusRing()->parentItem(), focused());
    for (int i = 1; i <= 12; ++i) {
        press(i % 2 ? Qt::Key_Return : Qt::Key_Space);
        ASSERT_EQ(title(), monthTitle(QDate(2025, 3, 1).addMonths(-i))) << i;
    }
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("calendar-previous-light.png"))));
    tabTo(QStringLiteral("nextPage"));
    for (int i = 1; i <= 12; ++i) {
        press(Qt::Key_Return);
    }
    EXPECT_EQ(title(), QStringLiteral("2025 年 3 月"));
    // The arrows answer the mouse as well.
    click(onPage("nextPage"));
    EXPECT_EQ(title(), QStringLiteral("2025 年 4 月"));
    click(onPage("previousPage"));
    EXPECT_EQ(title(), QStringLiteral("2025 年 3 月"));

    // Folded to a week by the hint, the grid and the arrows page weeks.
    tabTo(QStringLiteral("foldHint"));
    press(Qt::Key_Return);
    ASSERT_EQ(calendar.calendarFormatValue(), 2);
    tabTo(QStringLiteral("calendarGrid"));
    const QDate weekStart = selected();
    for (int i = 1; i <= 52; ++i) {
        press(Qt::Key_PageUp);
    }
    EXPECT_EQ(selected(), weekStart.addDays(-7 * 52));
    EXPECT_EQ(title(), monthTitle(weekStart.addDays(-7 * 52)));
    press(Qt::Key_Right);
    EXPECT_EQ(selected(), weekStart.addDays(-7 * 52 + 1));
    EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("calendar-week-light.png"))));
    tabTo(QStringLiteral("nextPage"));
    for (int i = 1; i <= 52; ++i) {
        press(Qt::Key_Return);
    }
    EXPECT_EQ(focusedDay(), weekStart.addDays(1));
    EXPECT_EQ(calendar.calendarFormatValue(), 2) << "paging keeps the fold";
    tabTo(QStringLiteral("foldHint"));
    press(Qt::Key_Space);
    EXPECT_EQ(calendar.calendarFormatValue(), 0);

    // The header's controls never lie over each other, whatever the width: the ring stays
    // centred where there is room and else stands between the arrows and the buttons, the title
    // eliding first.
    auto box = [this](const char* name) {
        QQuickItem* item = onPage(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    for (const int width : {640, 760, 900, 1050, 1400}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 680);
        const QRectF header = box("header");
        const QRectF ring = box("switchRing");
        QQuickItem* titleRow = onPage("headerTitle");
        ASSERT_TRUE(titleRow);
        QQuickItem* title = titleRow->childItems().value(0);
        ASSERT_TRUE(title && title->inherits("QQuickText"));
        const QRectF text = title->mapRectToScene(
            QRectF(0, 0, std::min(title->width(), title->property("paintedWidth").toReal()), title->height()));
        EXPECT_LE(text.right(), box("previousPage").left() + 1) << "the title ends before ‹";
        EXPECT_FALSE(box("nextPage").intersects(ring));
        EXPECT_FALSE(box("addButton").intersects(ring));
        EXPECT_GE(ring.left(), header.left());
        EXPECT_LE(box("scheduleToggle").right(), header.right() + 1);
        if (width >= 1050) {
            EXPECT_NEAR(ring.center().x(), header.center().x(), 1) << "centred where there is room";
        }
    }
}

// Every text of a task card stays inside the card, elided at its edge, whatever the window's
// width: the next step's line ("下一步 <time> <step>") with a long step title too, on the to-do
// tab's card and on the calendar's day card. Widths drawn from a seeded generator, 900 px among
// them (the render of that one is kept).
TEST_F(KeyboardWindowTest, EveryLineOfATaskCardStaysInsideTheCardAtEveryWidth)
{
    const QString longStep = QStringLiteral("整理第五章全部实验数据并写出完整的误差分析与结论报告，附上每一组测量的原始记录和三张对照图表");
    Task task = keysDeadline(QStringLiteral("longlines"),
                             QStringLiteral("期末大作业：分布式系统课程设计报告与答辩材料的最终版本提交"), TaskStatus::running);
    task.location = QStringLiteral("东二教学楼四层东侧走廊尽头的计算机系统结构综合实验室 D-4127 室");
    task.priority = TaskPriority::high;
    task.subtasks.append(SubTask(longStep, {}, {}, kKeysNow + 3h, kKeysNow + 4h));
    task.subtasks.append(SubTask(QStringLiteral("交初稿"), {}, {}, std::nullopt, std::nullopt));
    Locator::find<TaskList>(SharedTags::taskList).add(task);
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    ASSERT_EQ(DesktopNav::instance()->index(), 1);

    // Each shown text of the card, with its drawn extent in the face's coordinates: none may pass
    // the face's inner edge (14 px of padding) nor draw wider than its box.
    auto overflows = [](QQuickItem* face, qreal padding) {
        QStringList out;
        QList<QQuickItem*> pending{face};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible()) {
                continue;
            }
            pending.append(item->childItems());
            if (!item->inherits("QQuickText") || item->property("text").toString().isEmpty()) {
                continue;
            }
            const qreal drawn = std::min(item->width(), item->property("paintedWidth").toReal());
            const QRectF r = item->mapRectToItem(face, QRectF(0, 0, drawn, item->height()));
            if (r.right() > face->width() - padding + 0.5 || r.left() < padding - 0.5
                || item->property("paintedWidth").toReal() > item->width() + 0.5) {
                out << QStringLiteral("%1 [%2, %3] in %4: %5")
                           .arg(item->objectName())
                           .arg(r.left())
                           .arg(item->mapRectToItem(face, QRectF(0, 0, item->property("paintedWidth").toReal(), 1)).right())
                           .arg(face->width())
                           .arg(item->property("text").toString());
            }
        }
        return out;
    };
    auto stepLine = [](QQuickItem* face) {
        QQuickItem* steps = findItem(face, QStringLiteral("stepsText"));
        return steps ? steps->property("text").toString() : QString();
    };

    std::mt19937 draw(121);
    std::vector<int> widths{900, 480, 1800};
    for (int i = 0; i < 12; ++i) {
        widths.push_back(std::uniform_int_distribution<int>(420, 1900)(draw));
    }
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("keyboard")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    for (const int width : widths) {
        SCOPED_TRACE(width);
        resizeWindow(width, 680);
        QQuickItem* card = onPage("taskCard_longlines");
        ASSERT_TRUE(card);
        QQuickItem* face = findItem(card, QStringLiteral("cardFace"));
        ASSERT_TRUE(face);
        ASSERT_TRUE(stepLine(face).startsWith(QStringLiteral(" 下一步 12:00 整理第五章"))) << stepLine(face).toStdString();
        const QStringList out = overflows(face, 14);
        EXPECT_TRUE(out.isEmpty()) << out.join(u'\n').toStdString();
        if (width == 900) {
            EXPECT_TRUE(window->grabWindow().save(dir.filePath(QStringLiteral("todo-long-card-900-light.png"))));
        }
    }

    // The same task's card in the calendar's list of its day.
    tabTo(QStringLiteral("railEntry0"));
    press(Qt::Key_Return);
    auto& calendar = Locator::find<CalendarController>();
    calendar.toggleUpcoming();
    ASSERT_TRUE(waitForState([&] { return calendar.viewModeValue() == 0; }));
    calendar.focusedDay().set(task.endTime);
    calendar.selectedDay().set(task.endTime);
    for (const int width : {900, 480, 1500}) {
        SCOPED_TRACE(width);
        resizeWindow(width, 680);
        QQuickItem* list = onPage("dayList");
        ASSERT_TRUE(list);
        QQuickItem* face = nullptr;
        for (int i = 0; i < 6 && !face; ++i) {
            QQuickItem* entry = findItem(list, QStringLiteral("dayCard_%1").arg(i));
            QQuickItem* title = entry ? findItem(entry, QStringLiteral("cardTitle")) : nullptr;
            if (title && title->property("text").toString() == task.summary) {
                face = entry->childItems().value(0);
            }
        }
        ASSERT_TRUE(face);
        const QStringList out = overflows(face, 12);
        EXPECT_TRUE(out.isEmpty()) << out.join(u'\n').toStdString();
    }
}

// The window goes no smaller than a size the screens fit in: there, on each tab and on the pages
// a student types on, every control Tab reaches lies inside the window and inside what clips it
// (a row of chips, a header), none covers another, and the rail's entries all show. The same
// holds at the window's first size.
TEST_F(KeyboardWindowTest, EveryControlFitsTheWindowDownToItsLeastSize)
{
    const QSize least = window->minimumSize();
    ASSERT_GT(least.width(), 1) << "the window has a least size";
    ASSERT_GT(least.height(), 1);
    EXPECT_LE(least.width(), 1050);
    EXPECT_LE(least.height(), 680);

    // What does not fit: a control cut by the window or by an item that clips it, or two
    // controls over each other.
    auto misfits = [this]() {
        QStringList out;
        const QList<QQuickItem*> stops = KeyboardNavigation::instance()->tabStops(window.get());
        QList<QRectF> rects;
        for (QQuickItem* stop : stops) {
            const QRectF r = stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height()));
            rects << r;
            // The edges of the window and of every item around the control that clips it.
            qreal left = 0, top = 0, right = window->width(), bottom = window->height();
            QQuickItem* scroller = nullptr;
            for (QQuickItem* up = stop->parentItem(); up; up = up->parentItem()) {
                if (up->clip()) {
                    const QRectF c = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
                    left = std::max(left, c.left());
                    right = std::min(right, c.right());
                    top = std::max(top, c.top());
                    bottom = std::min(bottom, c.bottom());
                }
                if (!scroller && up->inherits("QQuickFlickable")) {
                    scroller = up;
                }
            }
            // A scrolling view brings its rows into view: only across does it have to hold them.
            const bool across = r.left() < left - 0.5 || r.right() > right + 0.5;
            const bool down = !scroller && (r.top() < top - 0.5 || r.bottom() > bottom + 0.5);
            if (across || down) {
                out << QStringLiteral("%1 at [%2, %3 – %4, %5] outside [%6, %7 – %8, %9]")
                           .arg(controlName(stop))
                           .arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom())
                           .arg(left).arg(top).arg(right).arg(bottom);
            }
        }
        for (qsizetype i = 0; i < stops.size(); ++i) {
            for (qsizetype j = i + 1; j < stops.size(); ++j) {
                // A control inside another (a chip on its row) is no misfit.
                if (stops[i]->isAncestorOf(stops[j]) || stops[j]->isAncestorOf(stops[i])
                    || rects[i].contains(rects[j]) || rects[j].contains(rects[i])) {
                    continue;
                }
                const QRectF both = rects[i].adjusted(1, 1, -1, -1) & rects[j].adjusted(1, 1, -1, -1);
                if (!both.isEmpty()) {
                    out << controlName(stops[i]) + QStringLiteral(" over ") + controlName(stops[j]);
                }
            }
        }
        return out;
    };
    auto toTab = [this](int index) {
        click(find(QStringLiteral("railEntry%1").arg(index).toLatin1().constData()));
        settle();
    };
    auto waitForPage = [](const char* name) {
        return waitForState([name] {
            QQuickItem* page = Navigator::instance()->currentItem();
            return page && page->objectName() == QLatin1String(name);
        });
    };
    struct Screen {
        const char* name;
        std::function<void()> open;
    };
    const QList<Screen> screens{
        {"日程", [&] { toTab(0); }},
        {"待办", [&] { toTab(1); }},
        {"专注", [&] { toTab(2); }},
        {"学业", [&] { toTab(3); }},
        {"设置", [&] { toTab(4); }},
        {"a new task",
         [&] {
             toTab(1);
             click(onPage("addButton"));
             ASSERT_TRUE(waitForPage("taskCreatePage"));
         }},
        {"a task's page",
         [&] {
             toTab(1);
             click(onPage("taskCard_essay"));
             timers.advance(200ms);
             ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
         }},
        {"the LAN page",
         [&] {
             toTab(4);
             click(onPage("lanSyncRow"));
             timers.advance(200ms);
             ASSERT_TRUE(waitForPage("lanSyncPage"));
             click(onPage("connectEntry"));
             timers.advance(200ms);
         }},
        {"the WebDAV page",
         [&] {
             toTab(4);
             click(onPage("webDavSyncTile"));
             timers.advance(200ms);
             ASSERT_TRUE(waitForPage("webDavSettingsPage"));
         }},
        {"the AI page",
         [&] {
             toTab(4);
             click(onPage("aiSettingsRow"));
             timers.advance(200ms);
             ASSERT_TRUE(waitForPage("aiSettingsPage"));
         }},
    };
    for (const QSize size : {QSize(1050, 680), least}) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(size.width()).arg(size.height()).toStdString());
        resizeWindow(size.width(), size.height());
        for (const Screen& screen : screens) {
            SCOPED_TRACE(screen.name);
            screen.open();
            settle();
            const QStringList out = misfits();
            EXPECT_TRUE(out.isEmpty()) << out.join(u'\n').toStdString();
            for (int i = 0; i < 5; ++i) {
                QQuickItem* entry = find(QStringLiteral("railEntry%1").arg(i).toLatin1().constData());
                ASSERT_TRUE(entry);
                const QRectF r = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
                EXPECT_LE(r.bottom(), window->height()) << "rail entry " << i;
            }
            Navigator::instance()->popUntilFirst();
            ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
            letTheEchoWindowPass();
        }
    }
}

namespace {

// The ways a student leaves a place that holds typed text without choosing to discard it.
enum class WayOut { rail, escape, backArrow, pressOutside, windowClose };

const char* leaveName(WayOut way)
{
    switch (way) {
    case WayOut::rail: return "the rail";
    case WayOut::escape: return "Escape";
    case WayOut::backArrow: return "the back arrow";
    case WayOut::pressOutside: return "a press outside";
    case WayOut::windowClose: return "the window's close";
    }
    return "";
}

}  // namespace

// Every place that takes typed text, and every way of leaving it that the place has: the typed
// text is never dropped without a question. For each (place, way) the question is on screen;
// "继续编辑" (Return) leaves the place open with the text as it was typed. Pages (a new task, a
// task's detail page with its description or an unsent comment, a course's comment, the WebDAV
// account form, the AI key, the LAN page's address and pairing code), a page shown as a sheet
// (a new step), and sheets and alerts (the sign-in sheet, the tag picker, "命名专注项目"). One
// program start serves every row.
TEST_F(KeyboardWindowTest, TypedTextOutlivesEveryWayOfLeavingItsPlaceUntilTheStudentChooses)
{
    const QuitsCounted guard(window.get());
    // A field of the page or sheet on top: the text typed there, or a mark when it is gone.
    auto textOf = [this](const char* name) {
        QQuickItem* field = ModalKit::instance()->openCount() > 0 ? find(name) : onPage(name);
        return field ? field->property("text").toString() : QStringLiteral("<gone>");
    };
    auto focusAndType = [this](QQuickItem* field, const QString& text) {
        ASSERT_TRUE(field);
        field->forceActiveFocus(Qt::TabFocusReason);
        settle();
        type(text);
    };
    auto waitForPage = [](const char* name) {
        return waitForState([name] {
            QQuickItem* page = Navigator::instance()->currentItem();
            return page && page->objectName() == QLatin1String(name);
        });
    };
    auto toSettings = [this] {
        click(find("railEntry4"));
        settle();
    };

    struct Place {
        const char* name;
        std::function<void()> open;
        std::function<QString()> text;
        QString typed;
        QList<WayOut> ways;
        bool popup = false;
    };
    const QList<WayOut> pageWays{WayOut::rail, WayOut::escape, WayOut::windowClose};
    const QList<WayOut> headerPageWays{WayOut::rail, WayOut::escape, WayOut::backArrow, WayOut::windowClose};
    const QList<WayOut> sheetWays{WayOut::rail, WayOut::escape, WayOut::pressOutside, WayOut::windowClose};
    const QList<Place> places{
        {"a new task",
         [&] {
             click(find("railEntry1"));
             click(onPage("addButton"));
             ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
             type(QStringLiteral("lecture notes draft"));
         },
         [&] { return textOf("titleField"); }, QStringLiteral("lecture notes draft"), pageWays},
        {"a task's description",
         [&] {
             ASSERT_TRUE(openEssayByKeys());
             focusAndType(onPage("descriptionField"), QStringLiteral("chapter five summary"));
         },
         [&] { return textOf("descriptionField"); }, QStringLiteral("chapter five summary"), pageWays},
        {"a task's unsent comment",
         [&] {
             ASSERT_TRUE(openEssayByKeys());
             focusAndType(onPage("commentInput"), QStringLiteral("bring calculator 42"));
         },
         [&] { return textOf("commentInput"); }, QStringLiteral("bring calculator 42"), pageWays},
        {"a new step's sheet over a task",
         [&] {
             ASSERT_TRUE(openEssayByKeys());
             ASSERT_TRUE(openNewStepSheet());
             type(QStringLiteral("stepdraft review limits"));
         },
         [&] { return textOf("titleField"); }, QStringLiteral("stepdraft review limits"), sheetWays},
        {"the sign-in sheet",
         [&] {
             toSettings();
             tabTo(QStringLiteral("signInRow"));
             press(Qt::Key_Return);
             ASSERT_TRUE(waitForState([this] { return find("usernameField") && find("usernameField")->hasActiveFocus(); }));
             type(QStringLiteral("3917253846"));
             focusAndType(find("passwordField"), QStringLiteral("pw-typed"));
         },
         [&] { return textOf("usernameField") + u'|' + textOf("passwordField"); }, QStringLiteral("3917253846|pw-typed"),
         sheetWays, true},
        {"a course's unsent comment",
         [&] {
             const QString courseId = signInDemoStudent();
             ASSERT_FALSE(courseId.isEmpty());
             click(find("railEntry3"));
             CoursePages::openCourse(courseId);
             ASSERT_TRUE(waitForPage("courseDetailPage"));
             focusAndType(onPage("commentField"), QStringLiteral("room 204"));
         },
         [&] { return textOf("commentField"); }, QStringLiteral("room 204"), headerPageWays},
        {"the WebDAV account form",
         [&] {
             toSettings();
             tabTo(QStringLiteral("webDavSyncTile"));
             press(Qt::Key_Return);
             ASSERT_TRUE(waitForPage("webDavSettingsPage"));
             click(onPage("webDavCustomRow"));
             ASSERT_TRUE(waitForState([&] { return onPage("webDavAccountSection") != nullptr; }));
             auto input = [this](const char* row) { return findItem(onPage(row), QStringLiteral("fieldInput")); };
             focusAndType(input("webDavUrlField"), QStringLiteral("https://dav.example.org/"));
             focusAndType(input("webDavUsernameField"), QStringLiteral("student"));
             focusAndType(input("webDavPasswordField"), QStringLiteral("app-pass-123"));
         },
         [&] {
             QQuickItem* section = onPage("webDavAccountSection");
             if (!section) {
                 return QStringLiteral("<gone>");
             }
             QStringList texts;
             for (const char* row : {"webDavUrlField", "webDavUsernameField", "webDavPasswordField"}) {
                 QQuickItem* input = findItem(findItem(section, QString::fromLatin1(row)), QStringLiteral("fieldInput"));
                 texts << (input ? input->property("text").toString() : QString());
             }
             return texts.join(u'|');
         },
         QStringLiteral("https://dav.example.org/|student|app-pass-123"), headerPageWays},
        {"the AI key",
         [&] {
             toSettings();
             tabTo(QStringLiteral("aiSettingsRow"));
             press(Qt::Key_Return);
             ASSERT_TRUE(waitForPage("aiSettingsPage"));
             focusAndType(onPage("aiKeyField"), QStringLiteral("sk-typed-key-7"));
         },
         [&] { return textOf("aiKeyField"); }, QStringLiteral("sk-typed-key-7"), headerPageWays},
        {"the LAN page's address and pairing code",
         [&] {
             toSettings();
             tabTo(QStringLiteral("lanSyncRow"));
             press(Qt::Key_Return);
             ASSERT_TRUE(waitForPage("lanSyncPage"));
             tabTo(QStringLiteral("connectEntry"));
             press(Qt::Key_Return);
             timers.advance(200ms);  // the card's press feedback runs its action
             // The keys go on into the address the step shows, not to the card it hid.
             ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("addressField"); }));
             type(QStringLiteral("192.168.1.5:8686"));
             press(Qt::Key_Tab);
             ASSERT_EQ(focusedName(), QStringLiteral("codeField"));
             type(QStringLiteral("482913"));
         },
         [&] { return textOf("addressField") + u'|' + textOf("codeField"); }, QStringLiteral("192.168.1.5:8686|482913"),
         headerPageWays},
        {"the tag picker",
         [&] {
             ASSERT_TRUE(openEssayByKeys());
             click(onPage("tagRow"));
             ASSERT_TRUE(waitForState([this] { return find("tagPickerInput") && find("tagPickerInput")->isVisible(); }));
             focusAndType(find("tagPickerInput"), QStringLiteral("lab week"));
         },
         [&] { return textOf("tagPickerInput"); }, QStringLiteral("lab week"), sheetWays, true},
        {"命名专注项目",
         [&] {
             click(find("railEntry2"));
             click(onPage("nameProjectButton"));
             ASSERT_TRUE(waitForState([this] { return find("labelField") && find("labelField")->hasActiveFocus(); }));
             type(QStringLiteral("thesis"));
         },
         [&] { return textOf("labelField"); }, QStringLiteral("thesis"), sheetWays, true},
    };

    // Back to the home with nothing open (what a row left behind goes unasked: a test's own tidying).
    auto home = [this] {
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1 && ModalKit::instance()->openCount() == 0; }));
        letTheEchoWindowPass();
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        for (const WayOut way : place.ways) {
            SCOPED_TRACE(leaveName(way));
            // A row that left the place before lets the next one open it again.
            if (place.text() != place.typed) {
                home();
                place.open();
                ASSERT_EQ(place.text(), place.typed);
            }
            const int depth = Navigator::instance()->depth();
            QString question = QStringLiteral("放弃没保存的内容？");
            switch (way) {
            case WayOut::rail: click(find("railEntry0")); break;
            case WayOut::escape: press(Qt::Key_Escape); break;
            case WayOut::backArrow: click(onPage("backButton")); break;
            // The dimmed strip above a sheet, away from the rail.
            case WayOut::pressOutside: QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(700, 20)); settle(); break;
            case WayOut::windowClose:
                window->close();
                question = QStringLiteral("还有没保存的内容");
                break;
            }
            const QString asked = alertQuestion();
            EXPECT_EQ(asked, question);
            if (!asked.isEmpty()) {
                ASSERT_TRUE(answerAlertWith(Qt::Key_Return)) << "Return answers 继续编辑";
            }
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(Navigator::instance()->depth(), depth);
            EXPECT_EQ(place.text(), place.typed) << "the place is still open with what was typed";
        }
        // The student's own choice, "放弃", lets it go.
        if (place.text() == place.typed) {
            if (place.popup) {
                press(Qt::Key_Escape);
            } else {
                click(find("railEntry0"));
            }
            EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
            click(find("alertAction1"));
            EXPECT_TRUE(waitForState([&] {
                return place.popup ? ModalKit::instance()->openCount() == 0 : Navigator::instance()->depth() == 1;
            }));
        }
        home();
    }
    EXPECT_EQ(guard.quits(), 0);
}

// The check mark of a task's page with a comment typed and not sent: the comment goes with the
// save, also after "完成待办".
TEST_F(KeyboardWindowTest, TheCheckMarkSendsATypedCommentWithTheSave)
{
    for (const bool completeFirst : {false, true}) {
        SCOPED_TRACE(completeFirst ? "after 完成待办" : "at once");
        ASSERT_TRUE(openEssayByKeys());
        QQuickItem* input = onPage("commentInput");
        ASSERT_TRUE(input);
        input->forceActiveFocus(Qt::TabFocusReason);
        type(QStringLiteral("bring calculator 42"));
        if (completeFirst) {
            click(onPage("completionChip"));
        }
        click(onPage("saveButton"));
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
        EXPECT_EQ(find("alertTitle"), nullptr);
        const TaskList& tasks = Locator::find<TaskList>(SharedTags::taskList);
        QStringList comments;
        for (const Task& task : tasks.items()) {
            if (task.uid == QStringLiteral("essay")) {
                for (const TaskComment& c : task.comments) {
                    comments << c.content;
                }
            }
        }
        EXPECT_EQ(comments.count(QStringLiteral("bring calculator 42")), completeFirst ? 2 : 1) << comments.join(u'|').toStdString();
    }
}

namespace {

// A new task's page opened as the to-do tab opens it, its result added to the list.
QCoro::Task<void> createTaskFrom(Task draft)
{
    QCoro::Task<std::optional<Task>> shown = openTaskCreatePage(draft, QStringLiteral("新建待办"), QStringLiteral("新建"));
    const std::optional<Task> saved = co_await std::move(shown);
    addCreatedTask(saved);
}

QByteArray keptFileBytes()
{
    QFile file(KeptInputStore::path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// A logout or shutdown with drafts open: the termination signal keeps what the new task's page,
// a task's page and a course's comment hold (the attachment copy of the new task too) in one
// file, never a typed password or key; the next start offers it once, and "继续编辑" opens every
// place again as it was. The start after that offers nothing. A draft kept again and then
// discarded at the start after is gone with its copy.
TEST_F(KeyboardWindowTest, ALogoutKeepsWhatWasTypedAndTheNextStartOffersItOnce)
{
    const QTemporaryDir outside;
    const QString source = fileOutside(outside, QStringLiteral("slides.pdf"), "week 5");
    OneFileForKeys picker(source);
    AttachmentPicker::install(&picker);
    const auto restore = qScopeGuard([] { AttachmentPicker::install(nullptr); });
    const QString courseId = signInDemoStudent();
    ASSERT_FALSE(courseId.isEmpty());
    const QStringList before = copiesInAttachmentFolder();
    auto quits = std::make_unique<QuitsCounted>(window.get());

    // The program ends on a real signal, as at a logout; then it starts again on the same store.
    auto endBy = [&](int signal) {
        QuitGuard::instance().catchTerminationSignals();
        ::raise(signal);
        ASSERT_TRUE(waitForState([&] { return quits->quits() == 1; }));
        settle();
        quits.reset();
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        app.reset();
        window.reset();
        settle();
        const QString failure = showRootApp(engine, QSize(1200, 860), window, app);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        quits = std::make_unique<QuitsCounted>(window.get());
        settle();
    };
    auto field = [this](const char* name) {
        QQuickItem* item = onPage(name);
        return item ? item->property("text").toString() : QStringLiteral("<gone>");
    };
    auto type_into = [this](QQuickItem* item, const QString& text) {
        ASSERT_TRUE(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        settle();
        type(text);
    };

    // A course's comment, a task's page and, on top, a new task with a file.
    click(find("railEntry3"));
    CoursePages::openCourse(courseId);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    type_into(onPage("commentField"), QStringLiteral("room 204"));
    {
        const TaskList& tasks = Locator::find<TaskList>(SharedTags::taskList);
        Task essay = tasks.items().front();
        for (const Task& t : tasks.items()) {
            if (t.uid == QStringLiteral("essay")) {
                essay = t;
            }
        }
        runDetached([essay] { return openTaskDetail(essay); });
    }
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 3; }));
    type_into(onPage("descriptionField"), QStringLiteral("chapter five summary"));
    type_into(onPage("commentInput"), QStringLiteral("bring calculator 42"));
    {
        Task draft(kKeysNow, kKeysNow, kKeysNow);
        draft.reset();
        runDetached([draft] { return createTaskFrom(draft); });
    }
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 4; }));
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
    type(QStringLiteral("lecture notes draft"));
    click(onPage("addAttachmentRow"));
    ASSERT_TRUE(waitForState([this] { return onPage("attachmentName") != nullptr; }));
    const QStringList withCopy = copiesInAttachmentFolder();
    ASSERT_EQ(withCopy.size(), before.size() + 1);

    endBy(SIGTERM);
    // Kept whole, with the copy; no page is open at the start.
    const QByteArray kept = keptFileBytes();
    EXPECT_TRUE(kept.contains("lecture notes draft"));
    EXPECT_TRUE(kept.contains("chapter five summary"));
    EXPECT_TRUE(kept.contains("bring calculator 42"));
    EXPECT_TRUE(kept.contains("room 204"));
    EXPECT_EQ(copiesInAttachmentFolder(), withCopy);
    EXPECT_EQ(alertQuestion(), QStringLiteral("上次退出时有没保存的内容"));
    click(find("alertAction1"));  // 继续编辑, by the mouse
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 4; }));
    EXPECT_FALSE(QFile::exists(KeptInputStore::path())) << "answered: never offered again";
    EXPECT_EQ(field("titleField"), QStringLiteral("lecture notes draft"));
    EXPECT_TRUE(onPage("attachmentName"));
    // Under it, the task's page as it was left, and the course page with its comment.
    QQuickItem* stack = Navigator::instance()->stackView();
    ASSERT_TRUE(stack);
    auto pageAt = [stack](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(stack, "get", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    EXPECT_EQ(findItem(pageAt(2), QStringLiteral("descriptionField"))->property("text").toString(), QStringLiteral("chapter five summary"));
    EXPECT_EQ(findItem(pageAt(2), QStringLiteral("commentInput"))->property("text").toString(), QStringLiteral("bring calculator 42"));
    EXPECT_EQ(findItem(pageAt(1), QStringLiteral("commentField"))->property("text").toString(), QStringLiteral("room 204"));
    // Given back, it is unsaved input again: the rail asks.
    click(find("railEntry1"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("放弃没保存的内容？"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Return));

    // Ended again (a hang-up): kept again; "放弃" at the next start removes it and its copy, and
    // the start after that offers nothing.
    endBy(SIGHUP);
    EXPECT_TRUE(keptFileBytes().contains("lecture notes draft"));
    EXPECT_EQ(alertQuestion(), QStringLiteral("上次退出时有没保存的内容"));
    click(find("alertAction0"));
    ASSERT_TRUE(waitForState([this] { return !find("alertTitle"); }));
    settle();
    EXPECT_EQ(Navigator::instance()->depth(), 1);
    EXPECT_FALSE(QFile::exists(KeptInputStore::path()));
    EXPECT_EQ(copiesInAttachmentFolder(), before) << "the kept draft's copy went with it";
    endBy(SIGTERM);
    settle();
    EXPECT_EQ(find("alertTitle"), nullptr) << "nothing is offered twice";
    EXPECT_FALSE(QFile::exists(KeptInputStore::path()));

    // Secrets typed into the account forms are never written by the keeping.
    click(find("railEntry4"));
    tabTo(QStringLiteral("aiSettingsRow"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    type_into(onPage("aiKeyField"), QStringLiteral("sk-secret-key-9"));
    endBy(SIGTERM);
    EXPECT_FALSE(keptFileBytes().contains("sk-secret-key-9"));
    EXPECT_EQ(find("alertTitle"), nullptr);
}

namespace {

// The ways the task pages offer to choose a task's day and hours.
enum class DayWay {
    tomorrowChip,   // the new-task page's "明天"
    panelStart,     // "其他日期" → 开始时间, the date-time sheet by keys
    panelEnd,       // "其他日期" → 结束/截止时间
    panelReminder,  // "其他日期" → 提醒我 (a `remind` task)
    detailStart,    // a task's page: 开始于
    detailEnd,      // a task's page: the end chip
    detailMoment,   // a task's page: 到点提醒 (a `remind` task)
};

struct DayChoiceRow {
    const char* name;
    TaskType kind;
    DayWay way;
};

}  // namespace

// Whatever way a task's pages offer to put it on another day (the quick dates, the time panel's
// rows and the detail page's, each sheet answered by its keys), the saved task is the one the
// quick dates would give: open, in 待我处理, and its reminder scheduled, for every kind with a
// time, new and existing alike. (An activity moved by the pickers once kept the repeat end of the
// day the page opened on, and so was saved as already over.)
TEST_F(KeyboardWindowTest, ADayChosenAnyWayGivesTheTaskTheQuickDatesWould)
{
    RecordingNotifications notifications;
    TaskReminder::setService(&notifications);
    const auto restore = qScopeGuard([] { TaskReminder::setService(nullptr); });
    TaskList& live = Locator::find<TaskList>(SharedTags::taskList);
    const QDate tomorrow = kKeysNow.date().addDays(1);

    // The date-time sheet on screen by keys: the next day, the wheels as they stand, 确定.
    auto nextDayBySheetKeys = [this] {
        ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") != nullptr; }));
        tabTo(QStringLiteral("monthGrid"));
        press(Qt::Key_Right);
        tabTo(QStringLiteral("sheetConfirm"));
        press(Qt::Key_Return);
        ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
    };
    auto inPanel = [this](const char* name) {
        QQuickItem* panel = find("taskTimePanel");
        return panel ? findItem(panel, QString::fromLatin1(name)) : nullptr;
    };
    auto openPanel = [&] {
        click(onPage("otherDateChip"));
        ASSERT_TRUE(waitForState([&] { return inPanel("panelDone") != nullptr; }));
    };
    auto closePanel = [&] {
        click(inPanel("panelDone"));
        ASSERT_TRUE(waitForState([this] { return find("taskTimePanel") == nullptr; }));
    };
    auto pageShown = [](const char* name) {
        return waitForState([name] {
            QQuickItem* page = Navigator::instance()->currentItem();
            return page && page->objectName() == QLatin1String(name);
        });
    };
    auto taskNamed = [&live](const QString& summary) -> const Task* {
        for (int i = 0; i < live.count(); ++i) {
            if (live.at(i).summary == summary && live.at(i).status != TaskStatus::deleted) {
                return &live.at(i);
            }
        }
        return nullptr;
    };
    // An existing task of the kind, today, with its reminder on.
    auto existing = [&](const QString& summary, TaskType kind) {
        const DateTime start = kKeysNow.startOfDay() + (kind == TaskType::fixed ? 14h : 18h);
        const DateTime end = kind == TaskType::fixed ? start + 1h : start;
        Task t(end, kKeysNow.startOfDay(), start);
        t.uid = QStringLiteral("day-") + summary;
        t.summary = summary;
        t.type = kind;
        t.status = TaskStatus::running;
        t.reminderEnabled = true;
        if (kind != TaskType::remind) {
            t.reminderTime = t.reminderAnchor() - 30min;
        }
        t.createdAt = kKeysNow - 24h;
        live.add(t);
        live.refresh();
        return t;
    };

    const QList<DayChoiceRow> rows{
        {"new activity, 明天", TaskType::fixed, DayWay::tomorrowChip},
        {"new activity, its start", TaskType::fixed, DayWay::panelStart},
        {"new activity, its end", TaskType::fixed, DayWay::panelEnd},
        {"new deadline, 明天", TaskType::deadline, DayWay::tomorrowChip},
        {"new deadline, its end", TaskType::deadline, DayWay::panelEnd},
        {"new reminder, 明天", TaskType::remind, DayWay::tomorrowChip},
        {"new reminder, its moment", TaskType::remind, DayWay::panelReminder},
        {"an activity's start", TaskType::fixed, DayWay::detailStart},
        {"an activity's end", TaskType::fixed, DayWay::detailEnd},
        {"a deadline's end", TaskType::deadline, DayWay::detailEnd},
        {"a reminder's moment", TaskType::remind, DayWay::detailMoment},
    };
    int n = 0;
    for (const DayChoiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        const QString summary = QStringLiteral("day%1").arg(++n);
        const bool onNewPage = row.way == DayWay::tomorrowChip || row.way == DayWay::panelStart
                               || row.way == DayWay::panelEnd || row.way == DayWay::panelReminder;
        if (onNewPage) {
            click(find("railEntry1"));
            click(onPage("addButton"));
            ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
            type(summary);
            click(findItem(onPage("kindControl"), QStringLiteral("kindSegment_%1").arg(int(row.kind))));
            switch (row.way) {
            case DayWay::tomorrowChip: click(onPage("tomorrowChip")); break;
            case DayWay::panelStart:
            case DayWay::panelEnd:
            case DayWay::panelReminder:
                openPanel();
                click(inPanel(row.way == DayWay::panelStart ? "startRow"
                              : row.way == DayWay::panelEnd ? "endRow"
                                                            : "reminderRow"));
                nextDayBySheetKeys();
                closePanel();
                break;
            default: break;
            }
            if (row.kind != TaskType::remind) {
                // The reminder on at its default time, from the day chosen: the sheet left alone.
                openPanel();
                click(inPanel("reminderRow"));
                ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") != nullptr; }));
                press(Qt::Key_Escape);
                ASSERT_TRUE(waitForState([this] { return find("dateTimeSheet") == nullptr; }));
                closePanel();
            }
            click(onPage("saveButton"));
        } else {
            const Task opened = existing(summary, row.kind);
            runDetached([opened] { return openTaskDetail(opened); }, QStringLiteral("[test]"));
            ASSERT_TRUE(pageShown("taskEditPage"));
            click(onPage(row.way == DayWay::detailStart ? "startRow"
                         : row.way == DayWay::detailEnd ? "endChip"
                                                        : "reminderText"));
            nextDayBySheetKeys();
            click(onPage("saveButton"));
        }
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));

        const Task* saved = taskNamed(summary);
        ASSERT_TRUE(saved);
        const QString uid = saved->uid;
        const DateTime chosen = row.way == DayWay::panelStart || row.way == DayWay::detailStart ? saved->startTime
                                : row.way == DayWay::panelReminder                              ? saved->reminderTargetTime()
                                                                                                : saved->endTime;
        EXPECT_EQ(chosen.date(), tomorrow) << "the day chosen";
        EXPECT_EQ(saved->status, TaskStatus::running);
        EXPECT_TRUE(saved->reminderEnabled);
        const DateTime fires = saved->reminderTargetTime();
        EXPECT_GT(fires, kKeysNow);
        // Listed where the student looks for what is open.
        click(find("railEntry1"));
        QQuickItem* todoTab = find("tabPage1");
        ASSERT_TRUE(todoTab);
        auto* todo = todoTab->property("controller").value<TaskPageController*>();
        ASSERT_TRUE(todo);
        ASSERT_EQ(todo->taskController()->currentTab(), 0) << "待我处理";
        EXPECT_TRUE(waitForState([todo, uid] {
            const QVariantList cards = todo->cards();
            return std::any_of(cards.cbegin(), cards.cend(),
                               [&uid](const QVariant& c) { return c.toMap().value(QStringLiteral("uid")) == uid; });
        })) << "in 待我处理";
        // Reminded at the moment the pages show.
        const int id = TaskReminder::_idOf(uid);
        timers.advance(1s);
        EXPECT_TRUE(waitForState([&] {
            return std::any_of(notifications.calls.cbegin(), notifications.calls.cend(), [&](const auto& c) {
                return c.id == id && (c.op == QStringLiteral("exact") || c.op == QStringLiteral("inexact"))
                       && c.moment == fires;
            });
        })) << "reminded at " << fires.toQDateTime().toString(Qt::ISODate).toStdString();
    }
}

namespace {

// The ways a running focus page can be left from the window.
enum class FocusWayOut { railEntry, backArrow, escape, windowClose };

struct FocusWayOutRow {
    const char* name;
    FocusWayOut way;
    int entry = -1;  // the rail's entry
};

}  // namespace

// A focus run counts until the student chooses: every way of leaving its page (each entry of the
// rail, ‹, Escape, the window's close) runs the page's own way out. Under 30 s of work it pauses
// and leaves at once; past that it asks "结束这次专注？", the run counting on while the question
// is up, "继续专注" keeping the student on the page (tab, window and all) with the run going,
// and "暂停并离开" leaving it paused by the way chosen. (The rail once paused the run and
// switched without a question.)
TEST_F(KeyboardWindowTest, AFocusRunCountsUntilTheStudentChoosesWhicheverWayThePageIsLeft)
{
    const QuitsCounted guard(window.get());
    auto focusRun = []() -> FocusPageController* {
        QQuickItem* page = Navigator::instance()->currentItem();
        return page && page->objectName() == QLatin1String("focusPage")
                   ? page->property("controller").value<FocusPageController*>()
                   : nullptr;
    };
    auto startRun = [&] {
        click(find("railEntry2"));
        click(onPage("startCircle"));
        ASSERT_TRUE(waitForState([&] { return focusRun() && focusRun()->engine(); }));
    };
    auto work = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            timers.advance(1s);
        }
    };
    auto focused = [&] { return focusRun() ? focusRun()->engine()->focused() : std::chrono::microseconds(-1); };
    auto leaveBy = [&](const FocusWayOutRow& row) {
        switch (row.way) {
        case FocusWayOut::railEntry: click(find(qPrintable(QStringLiteral("railEntry%1").arg(row.entry)))); break;
        case FocusWayOut::backArrow: click(onPage("backButton")); break;
        case FocusWayOut::escape: press(Qt::Key_Escape); break;
        case FocusWayOut::windowClose: window->close(); break;
        }
    };
    auto suspendedUid = [this]() -> QString {
        const std::optional<SuspendedFocus> waiting = FocusSuspendStore::suspendedFocus(*run.db);
        return waiting ? waiting->uid : QString();
    };

    QList<FocusWayOutRow> rows;
    for (int entry = 0; entry < 5; ++entry) {
        rows.append({"a rail entry", FocusWayOut::railEntry, entry});
    }
    rows.append({"‹", FocusWayOut::backArrow});
    rows.append({"Escape", FocusWayOut::escape});
    // Last: once allowed, the window closes.
    rows.append({"the window's close", FocusWayOut::windowClose});
    for (const FocusWayOutRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.entry));
        runTask(FocusSuspendStore::clearSuspendedFocus(*run.db));

        // Under 30 s of work: paused and left at once, by the way chosen.
        if (row.way != FocusWayOut::windowClose) {
            startRun();
            const QString shortRun = focusRun()->session().uid;
            work(10);
            leaveBy(row);
            ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
            EXPECT_EQ(find("alertTitle"), nullptr) << "no question under 30 s";
            EXPECT_EQ(suspendedUid(), shortRun) << "left paused, to be taken up again";
            if (row.way == FocusWayOut::railEntry) {
                EXPECT_EQ(DesktopNav::instance()->index(), row.entry);
            }
            runTask(FocusSuspendStore::clearSuspendedFocus(*run.db));
        }

        startRun();
        FocusPageController* page = focusRun();
        const QString uid = page->session().uid;
        work(40);
        const auto before = focused();
        EXPECT_GE(before, 40s);
        leaveBy(row);
        EXPECT_EQ(alertQuestion(), QStringLiteral("结束这次专注？"));
        work(5);
        EXPECT_EQ(focused(), before + 5s) << "the run counts while the question is up";
        click(find("alertAction1"));  // 继续专注
        ASSERT_TRUE(waitForState([this] { return !find("alertTitle"); }));
        EXPECT_EQ(focusRun(), page) << "still on the run's page";
        EXPECT_EQ(DesktopNav::instance()->index(), 2);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(page->paused());
        work(5);
        EXPECT_EQ(focused(), before + 10s) << "and it goes on counting";
        EXPECT_TRUE(suspendedUid().isEmpty());

        leaveBy(row);
        EXPECT_EQ(alertQuestion(), QStringLiteral("结束这次专注？"));
        click(find("alertAction0"));  // 暂停并离开
        if (row.way == FocusWayOut::windowClose) {
            ASSERT_TRUE(waitForState([this] { return !window->isVisible(); }));
        } else {
            ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
            EXPECT_EQ(DesktopNav::instance()->index(), row.way == FocusWayOut::railEntry ? row.entry : 2);
        }
        EXPECT_EQ(suspendedUid(), uid) << "left paused, by the student's choice";
        EXPECT_EQ(guard.quits(), 0);
    }
}

// The keyboard goes on where the student was once a sheet's answer changed the page under it:
// a tag added in "添加待办标签" by Return leaves the focus on the tag row, so Tab goes on through
// the row's controls (the tag's ✕, ＋ for the next tag) and the page's, not to the rail; a step made with "新建" in
// the step's sheet leaves it on "添加子待办" that opened the sheet, not on the task's title.
TEST_F(KeyboardWindowTest, TheFocusComesBackWhereTheStudentWasAfterATagOrAStepIsAdded)
{
    tabTo(QStringLiteral("railEntry1"));
    press(Qt::Key_Return);
    click(onPage("addButton"));
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("titleField"); }));
    type(QStringLiteral("lab"));
    tabTo(QStringLiteral("tagRow"));
    // Opened with Space: a Return at once after the Return that opened a sheet would be its echo.
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("tagPickerInput"); }));
    type(QStringLiteral("physics"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([this] { return find("tagPicker") == nullptr && onPage("tagChip0") != nullptr; }));
    EXPECT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("tagRow"); }))
        << "on " << focusedName().toStdString();
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("removeTag0")) << "on into the row, not to the rail";
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("addTagButton"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("addAttachmentRow"));
    click(onPage("exitButton"));
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));

    ASSERT_TRUE(openEssayByKeys());
    ASSERT_TRUE(openNewStepSheet());
    type(QStringLiteral("outline"));
    tabTo(QStringLiteral("saveButton"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 2; }));
    EXPECT_TRUE(waitForState([this] { return focusedName() == QStringLiteral("addSubtaskRow"); }))
        << "on " << focusedName().toStdString();
}

// Escape answers the first start's question "先花两分钟看下教程？" as "以后再说" does, as it answers
// other alerts: the question goes, no tutorial opens, and it is not asked again.
TEST_F(KeyboardWindowTest, EscapeAnswersTheFirstStartsTutorialQuestionAsLater)
{
    runTask(DatabaseHelper::putAndWait(run.db->optionsBox(), QString::fromLatin1(TutorialStore::kIntroPromptedKey),
                                       quarn::Value(false)));
    TutorialStore::instance().resetForTesting();
    QPointer<QObject> context(app.get());
    runDetached([context] { return promptTutorialIntroOnce(context); }, QStringLiteral("[test]"));
    ASSERT_EQ(alertQuestion(), QStringLiteral("先花两分钟看下教程？"));
    ASSERT_TRUE(answerAlertWith(Qt::Key_Escape));
    EXPECT_EQ(Navigator::instance()->depth(), 1) << "no tutorial opened";
    EXPECT_TRUE(TutorialStore::instance().hasPromptedIntro());
}

// A logout ends the program without a question, so it is no choice of the student's: a run going
// at that moment counts on, and the next start takes it up on its page with the time away
// (the same start of the machine), as after any end the page could not see coming. A run the
// student had paused waits paused on the focus tab's card and gains nothing. (The end of the
// program once paused a running run and left it on the card, the time away lost.)
TEST_F(KeyboardWindowTest, ALogoutNeitherPausesNorStopsARunningFocusRun)
{
    auto focusRun = []() -> FocusPageController* {
        QQuickItem* page = Navigator::instance()->currentItem();
        return page && page->objectName() == QLatin1String("focusPage")
                   ? page->property("controller").value<FocusPageController*>()
                   : nullptr;
    };
    struct Row {
        const char* name;
        bool paused;
    };
    for (const Row& row : {Row{"running", false}, Row{"paused", true}}) {
        SCOPED_TRACE(row.name);
        auto quits = std::make_unique<QuitsCounted>(window.get());
        click(find("railEntry2"));
        click(onPage("startCircle"));
        ASSERT_TRUE(waitForState([&] { return focusRun() && focusRun()->engine(); }));
        const QString uid = focusRun()->session().uid;
        for (int i = 0; i < 40; ++i) {
            timers.advance(1s);
        }
        if (row.paused) {
            click(onPage("pauseButton"));
            ASSERT_TRUE(focusRun()->paused());
        }
        const auto worked = focusRun()->engine()->focused();

        // The logout: a real signal, then the program's end takes its pages down.
        QuitGuard::instance().catchTerminationSignals();
        ::raise(SIGTERM);
        ASSERT_TRUE(waitForState([&] { return quits->quits() == 1; }));
        quits.reset();
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        app.reset();
        window.reset();
        settle();
        clock.advance(5min);

        // The next start, on the same store, and its automatic resume.
        DesktopNav::goAndPop(0);
        const QString failure = showRootApp(engine, QSize(1200, 860), window, app);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        settle();
        runDetached([]() -> QCoro::Task<void> { co_await autoResumeInterruptedFocus(); }, QStringLiteral("[test]"));
        if (row.paused) {
            settle();
            EXPECT_EQ(focusRun(), nullptr) << "a paused run is not brought up by itself";
            const std::optional<SuspendedFocus> waiting = FocusSuspendStore::suspendedFocus(*run.db);
            ASSERT_TRUE(waiting);
            EXPECT_EQ(waiting->uid, uid) << "it waits on the card";
            click(find("railEntry2"));
            ASSERT_TRUE(waitForState([this] { return onPage("resumeButton") != nullptr; }));
            click(onPage("resumeButton"));
        }
        ASSERT_TRUE(waitForState([&] { return focusRun() && focusRun()->engine(); }));
        FocusPageController* page = focusRun();
        EXPECT_EQ(page->session().uid, uid);
        if (row.paused) {
            EXPECT_EQ(page->engine()->focused(), worked) << "nothing counted while it was paused";
        } else {
            EXPECT_FALSE(page->paused()) << "the run goes on";
            EXPECT_EQ(page->engine()->focused(), worked + 5min) << "the time away counted";
        }
        runTask(FocusSuspendStore::clearSuspendedFocus(*run.db));
        page->finish();
        ASSERT_TRUE(waitForState([] { return Navigator::instance()->depth() == 1; }));
    }
}

// The window's close over a focus run that its page leaves at once (under 30 s of work, or
// paused) leaves it paused and then closes the window: the close the student asked for is not
// lost on the way. (The window once stayed open, its close swallowed while the page went.)
TEST_F(KeyboardWindowTest, TheWindowsCloseOverARunLeftAtOnceClosesTheWindow)
{
    auto focusRun = []() -> FocusPageController* {
        QQuickItem* page = Navigator::instance()->currentItem();
        return page && page->objectName() == QLatin1String("focusPage")
                   ? page->property("controller").value<FocusPageController*>()
                   : nullptr;
    };
    struct Row {
        const char* name;
        int seconds;
        bool paused;
    };
    for (const Row& row : {Row{"under 30 s", 10, false}, Row{"paused", 40, true}}) {
        SCOPED_TRACE(row.name);
        const QuitsCounted guard(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), stateWaitMs()));
        runTask(FocusSuspendStore::clearSuspendedFocus(*run.db));
        click(find("railEntry2"));
        click(onPage("startCircle"));
        ASSERT_TRUE(waitForState([&] { return focusRun() && focusRun()->engine(); }));
        const QString uid = focusRun()->session().uid;
        for (int i = 0; i < row.seconds; ++i) {
            timers.advance(1s);
        }
        if (row.paused) {
            click(onPage("pauseButton"));
        }
        window->close();
        EXPECT_TRUE(waitForState([this] { return !window->isVisible(); })) << "the window closes";
        EXPECT_EQ(find("alertTitle"), nullptr) << "nothing to ask";
        const std::optional<SuspendedFocus> waiting = FocusSuspendStore::suspendedFocus(*run.db);
        EXPECT_TRUE(waiting && waiting->uid == uid) << "left paused";
        EXPECT_EQ(guard.quits(), 0);
    }
}
