// The to-do page over a real root navigator with a real store, the live list, the task
// controller and the clock on a fake clock: the card's tap and swipes, batch mode, the status
// label following the clock, the more menu's bulk deletions, the tag filter after the tag
// manager, the new-task page cancelled, pull-to-refresh and the search page; and its renders in
// light and dark (<build>/screens/task_page/).

#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "mod/database_mod_ext.h"
#include "mod/task/flow_controller.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/task_batch_edit.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "mod/task/task_tombstone_store.h"
#include "model/shared_values.h"
#include "page/desktop/home_mod_ui.h"
#include "page/todo/task_page_controller.h"
#include "page/todo/task_search_controller.h"
#include "task_screen_support.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include "root_navigator_window.h"
#include "screen_render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Passes `end` as both of the first two constructor arguments and `start` as the third. The
// callers give deadlines, reminders and memos the same moment for both. The status is left at its
// default, so a test that needs a completed task sets it before adding the task. `createdAt` falls
// a day before the start, so no task looks created after it began.
Task listedTask(const QString& uid, const QString& summary, TaskType kind, DateTime start, DateTime end)
{
    Task t(end, end, start);
    t.uid = uid;
    t.summary = summary;
    t.type = kind;
    t.createdAt = start - 24h;
    return t;
}

// Lives outside the fixture because the page function below is a plain function with no access to
// it. The count therefore survives from one test to the next, and the test that reads it sets it
// to 0 first.
int g_createCalls = 0;
// Stands in for the new-task page and answers as a cancelled one does, with an empty optional and
// without suspending. The checks are EXPECT and not ASSERT because ASSERT leaves through a plain
// `return`, which a coroutine does not allow.
QCoro::Task<std::optional<Task>> cancelledCreatePage(Task, QString title, QString action)
{
    ++g_createCalls;
    EXPECT_EQ(title, QStringLiteral("新建待办"));
    EXPECT_EQ(action, QStringLiteral("新建"));
    co_return std::nullopt;
}

// Each test fills the list through `showPage`, acts with `click`, `swipe` or `choose`, and then
// compares what the page shows with the live list and the database. The services are process-wide,
// so `SetUp` clears and installs them and `TearDown` removes them again before the members they
// point to are destroyed.
class TaskPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake clock and timers go in before anything else is built, so that whatever reads
        // the time or starts a timer from here on gets the manual ones.
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        TaskBatchEdit::exit();
        DatabaseHelper& db = run.start();
        // The locator gets a shared pointer whose deleter does nothing, because `run` owns the
        // database. An ordinary deleter would destroy it a second time.
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        // Without animations, positions and visibility can be checked right after `settle` and
        // need no wait for a transition.
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        // Returns an error text, empty on success, and fills `window` and `root`, which the
        // fixture then owns.
        const QString shown = showRootNavigator(engine, QSize(480, 900), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        // Takes down every modal, then the pushed pages, then runs what their closing posted. A
        // test may stop at a failed check with any of these open, so nothing here assumes a tidy
        // end.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        settle();
        // Pending writes have to finish while the database is still registered and the fake clock
        // still installed. Both go away further down.
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        TaskBatchEdit::exit();
        HomeModUi::setTaskCreatePage(nullptr);
        // The innermost item goes first: the page sits inside the navigator's first page, which
        // sits in the window.
        page.reset();
        root.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        Locator::reset();
        // `notifications`, `timers` and `clock` are members of the fixture, so the global pointers
        // to them are cleared here, before the fixture is destroyed and would leave them dangling.
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // Puts the to-do page under the root navigator's first page, filling the window.
    void showPage(const std::vector<Task>& tasks)
    {
        // The tasks are in the list before the page is created, so its first build already
        // contains them.
        for (const Task& t : tasks) {
            list().add(t);
        }
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Miravet/page/todo/TaskPage.qml")));
        QObject* made = component.create();
        ASSERT_TRUE(made) << component.errorString().toStdString();
        page.reset(qobject_cast<QQuickItem*>(made));
        QQuickItem* first = Navigator::instance()->currentItem();
        ASSERT_TRUE(first);
        // This sets the visual parent only. Ownership stays with the `page` pointer, which is why
        // `TearDown` resets it separately. The size is copied once and does not follow later
        // changes of the window.
        page->setParentItem(first);
        page->setSize(first->size());
        // The controller may not be there on the first polls, so the condition tests the pointer
        // before asking whether it is ready.
        ASSERT_TRUE(waitForState([this] { return controller() && controller()->ready(); }));
        settle();
    }

    TaskPageController* controller() const
    {
        return page ? page->property("controller").value<TaskPageController*>() : nullptr;
    }
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    // Dereferences the result without a check, so the task controller must be registered by then.
    // The tests call this only after `showPage`.
    TaskController& tasks() { return *Locator::tryFind<TaskController>(); }
    // Searches below the to-do page only. Dialogs and menus are reached through `modalPart`, and
    // pushed pages through the navigator's current item.
    QQuickItem* part(const QString& name) const { return findItem(page.get(), name); }
    // Null when no card exists for the uid, which covers a task that was deleted as well as one
    // scrolled far out of view.
    QQuickItem* card(const char* uid) const { return part(QStringLiteral("taskCard_") + QString::fromLatin1(uid)); }
    QString statusOf(const char* uid) const
    {
        // The `<missing>` text keeps a card or label that is not there apart from a label whose
        // text is empty, and makes the failure message readable.
        QQuickItem* c = card(uid);
        QQuickItem* label = c ? findItem(c, QStringLiteral("statusLabel")) : nullptr;
        return label ? label->property("text").toString() : QStringLiteral("<missing>");
    }
    QQuickItem* modalPart(const char* name) const
    {
        // Looks only in the topmost modal. Null means either that no modal is open or that it
        // lacks the part, so the tests can poll this until a dialog appears.
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    QString alertTitle() const
    {
        // Empty while no alert is on top, which lets the waits compare it with the expected title
        // right away.
        QQuickItem* t = modalPart("alertTitle");
        return t ? t->property("text").toString() : QString();
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(clickAtRest(item)) << item->objectName().toStdString() << " never came to rest";
        settle();
    }
    // Drags a card sideways by `dx` pixels with the mouse.
    void swipe(QQuickItem* item, int dx)
    {
        ASSERT_TRUE(item);
        // The drag starts at the centre of the card, in scene coordinates, because the mouse
        // events are sent to the window.
        const QPoint start = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing makes the last step land exactly on `dx`: for 200 the
            // offsets run 16, 33, 50 and so on up to 200. One single jump would not look like a
            // drag, and the short real-time wait lets each move be handled before the next.
            QTest::mouseMove(window.get(), start + QPoint(dx * i / steps, 0));
            QTest::qWait(5);
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(dx, 0));
        settle();
    }
    // The pointer leads into the list's own storage, so adding or removing tasks can invalidate
    // it. The tests call this again for each check and don't keep the result.
    const Task* live(const QString& uid)
    {
        for (const Task& t : list().items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }
    QStringList tombstoneUids()
    {
        QStringList out;
        // Reads the database and not the live list, so it shows what was really recorded about a
        // deletion.
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*run.db)) {
            out << t.uid;
        }
        return out;
    }
    void choose(const char* menuRow)
    {
        click(part(QStringLiteral("moreButton")));
        // The menu opens some time after the click, so its row is awaited and then looked up
        // afresh for the second click.
        ASSERT_TRUE(waitForState([this, menuRow] { return modalPart(menuRow) != nullptr; }));
        click(modalPart(menuRow));
    }

    // Every test starts at 08:00 on 7 March 2025, and the dates in the tasks are chosen around
    // that. `timers` is built on `clock` and must stay declared after it.
    ManualClock clock{at2025(3, 7, 8, 0)};
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    DbRun run;
    QQmlEngine engine;
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    // Declared after `engine` so that they are destroyed before it. Items must not outlive the
    // engine that made them.
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<QQuickItem> page;
};

TEST_F(TaskPageTest, RightSwipeReopensADoneTaskAndAsksBeforeClosingOneWithOpenSteps)
{
    // The deadline is tomorrow, so reopening gives a running task. With a deadline already past,
    // the task would count as failed instead.
    Task done = listedTask("done", "已交的作业", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9));
    done.status = TaskStatus::completed;
    Task steps = listedTask("steps", "搬家", TaskType::fixed, at2025(3, 7, 9), at2025(3, 7, 18));
    steps.subtasks << SubTask(QStringLiteral("打包"), {}, {}, std::nullopt, std::nullopt);
    showPage({done, steps});
    // The completed task has its card in this tab, while the open one is swiped in tab 0 further
    // down.
    tasks().setCurrentTab(2);
    settle();
    swipe(card("done"), 200);
    ASSERT_TRUE(waitForState([this] { return live("done")->status == TaskStatus::running; }));
    EXPECT_EQ(ModalKit::instance()->openCount(), 0) << "reopening asks nothing";

    tasks().setCurrentTab(0);
    settle();
    swipe(card("steps"), 200);
    ASSERT_TRUE(waitForState([this] { return alertTitle() == QStringLiteral("还有子待办没完成"); }));
    click(modalPart("alertAction0"));  // 取消
    settle();
    // Cancelling must leave both the task and its open step untouched. Confirming the same
    // question after the second swipe closes the two together.
    EXPECT_EQ(live("steps")->status, TaskStatus::running);
    EXPECT_FALSE(live("steps")->subtasks[0].done);

    swipe(card("steps"), 200);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertAction1") != nullptr; }));
    click(modalPart("alertAction1"));  // 全部完成
    ASSERT_TRUE(waitForState([this] { return live("steps")->status == TaskStatus::completed; }));
    EXPECT_TRUE(live("steps")->subtasks[0].done);
}

TEST_F(TaskPageTest, LeftSwipeAsksAndCancelKeepsTheCard)
{
    Task a = listedTask("a", "周报", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9));
    // The attachment is there for the message: the question has to name how many would go with the
    // task.
    a.attachments << TaskAttachment::make(QStringLiteral("a.pdf"), QStringLiteral("/x/a.pdf"), 3);
    showPage({a});
    swipe(card("a"), -300);
    ASSERT_TRUE(waitForState([this] { return alertTitle() == QStringLiteral("删除这条待办？"); }));
    EXPECT_EQ(modalPart("alertMessage")->property("text").toString(),
              QStringLiteral("周报（含 1 个附件）\n删除后无法撤销。"));
    click(modalPart("alertAction0"));
    settle();
    ASSERT_TRUE(live("a"));
    EXPECT_EQ(live("a")->status, TaskStatus::running);
    ASSERT_TRUE(card("a"));
    // A swipe moves the face inside the card, not the card itself, so an offset of 0 shows that
    // the face slid back after the cancel.
    EXPECT_EQ(findItem(card("a"), QStringLiteral("cardFace"))->x(), 0) << "the card came back";

    swipe(card("a"), -300);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertAction1") != nullptr; }));
    click(modalPart("alertAction1"));
    ASSERT_TRUE(waitForState([this] { return live("a") == nullptr; }));
    EXPECT_TRUE(tombstoneUids().contains(QStringLiteral("a")));
    // The card goes after the task has left the list, so it needs a wait of its own before the
    // empty text is checked.
    ASSERT_TRUE(waitForState([this] { return card("a") == nullptr; }));
    EXPECT_TRUE(part(QStringLiteral("emptyText"))->isVisible());
}

TEST_F(TaskPageTest, InBatchModeATapSelectsAndASwipeDoesNothing)
{
    showPage({listedTask("a", "周报", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9))});
    choose("menuRow2");  // 批量编辑
    ASSERT_TRUE(TaskBatchEdit::active().value());
    // Kept to prove that a tap in batch mode pushes no page, and used again at the end, where the
    // same tap must raise the depth by exactly one.
    const int depth = Navigator::instance()->depth();
    click(card("a"));
    EXPECT_TRUE(TaskBatchEdit::isSelected(QStringLiteral("a")));
    EXPECT_TRUE(findItem(card("a"), QStringLiteral("selectionMark"))->isVisible());
    EXPECT_EQ(Navigator::instance()->depth(), depth) << "no detail page";
    swipe(card("a"), 300);
    swipe(card("a"), -300);
    settle();
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
    EXPECT_EQ(live("a")->status, TaskStatus::running);
    click(card("a"));
    EXPECT_FALSE(TaskBatchEdit::isSelected(QStringLiteral("a")));
    // Deselecting the only selected card does not end batch mode: the spacer keeps its batch
    // height of 190 and drops to 100 only after the exit.
    EXPECT_EQ(part(QStringLiteral("endSpacer"))->height(), 190);
    TaskBatchEdit::exit();
    settle();
    EXPECT_EQ(part(QStringLiteral("endSpacer"))->height(), 100);

    // Out of batch mode the tap opens the detail page.
    click(card("a"));
    ASSERT_TRUE(waitForState([depth] { return Navigator::instance()->depth() == depth + 1; }));
    EXPECT_EQ(Navigator::instance()->currentItem()->objectName(), QStringLiteral("taskEditPage"));
}

TEST_F(TaskPageTest, StatusLabelFollowsTheClockButTheListIsNotRebuiltEverySecond)
{
    // The meeting starts three seconds after the fixture's 08:00:00. At 08:00:02 the label still
    // says not started, and at 08:00:03 it must have changed, with the build count the same as
    // before.
    showPage({listedTask("a", "晨会", TaskType::fixed, at2025(3, 7, 8, 0, 3), at2025(3, 7, 9))});
    EXPECT_EQ(statusOf("a"), QStringLiteral("未开始"));
    const int builds = controller()->buildCount();
    timers.advance(2s);
    settle();
    EXPECT_EQ(statusOf("a"), QStringLiteral("未开始"));
    timers.advance(1s);
    settle();
    EXPECT_EQ(statusOf("a"), QStringLiteral("进行中")) << "within a second of the start";
    EXPECT_EQ(controller()->buildCount(), builds);
    EXPECT_TRUE(Locator::isRegistered<FlowController>());
}

// The day windows follow the local date, not only the list and the filters: past midnight
// "今天" holds the new day's tasks, and after a wall clock that read tomorrow is set right, today's
// again; nothing else is rebuilt by the clock.
TEST_F(TaskPageTest, TheDayWindowsFollowTheLocalDate)
{
    // Set before the page is shown, so that the first build already belongs to the last two
    // seconds of 7 March.
    clock.set(at2025(3, 7, 23, 59, 58));
    // Nothing of the list changes at midnight: this evening's deadline failed already.
    showPage({listedTask("today", "今晚交", TaskType::deadline, at2025(3, 7, 20), at2025(3, 7, 20)),
              listedTask("tomorrow", "明早交", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9)),
              listedTask("later", "下周交", TaskType::deadline, at2025(3, 15, 9), at2025(3, 15, 9))});
    const auto shown = [this] {
        QStringList uids;
        for (const QVariant& c : controller()->cards()) {
            uids << c.toMap()[QStringLiteral("uid")].toString();
        }
        // Sorting takes the order of the cards out of the comparison, so the expected lists below
        // must be in alphabetical order.
        uids.sort();
        return uids;
    };
    const auto tick = [this](std::chrono::milliseconds d) {
        timers.advance(d);
        settle();
    };
    struct Window {
        const char* due;
        QStringList before;
        QStringList after;
    };
    // Each row gives a filter and the uids expected on 7 March and on 8 March. The week reaches
    // seven days past the current one: on the 7th it ends on the 14th and leaves out `later`, due
    // on the 15th, and on the 8th it takes it in. Overdue goes by the day and not the hour, so the
    // 20:00 deadline is absent until midnight although it has already failed.
    const Window windows[] = {
        {"today", {QStringLiteral("today")}, {QStringLiteral("tomorrow")}},
        {"tomorrow", {QStringLiteral("tomorrow")}, {}},
        {"week", {QStringLiteral("today"), QStringLiteral("tomorrow")}, {QStringLiteral("later"), QStringLiteral("tomorrow")}},
        {"overdue", {}, {QStringLiteral("today")}},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.due);
        // The previous round ended shortly after 23:00, so each filter starts again two seconds
        // before midnight.
        clock.set(at2025(3, 7, 23, 59, 58));
        tasks().setFilterDue(QString::fromLatin1(w.due));
        settle();
        EXPECT_EQ(shown(), w.before);
        // Read after the filter change has settled, because that change rebuilds the list too. One
        // second on it is 23:59:59, still the same day, so the count must stand. Two more seconds
        // make it 00:00:01 on the 8th.
        const int builds = controller()->buildCount();
        tick(1s);
        EXPECT_EQ(controller()->buildCount(), builds) << "the same day: no rebuild";
        // Midnight passes.
        tick(2s);
        EXPECT_EQ(shown(), w.after) << "past midnight";
        // A wall clock that read the next day is set right: today's window again.
        clock.set(at2025(3, 7, 23, 0));
        tick(1s);
        EXPECT_EQ(shown(), w.before) << "the clock set back to the evening before";
    }
}

// A card made when it scrolls into view shows its task as the latest rebuild saw it; the next
// rebuild shows the task as it is, back at the top of the list.
TEST_F(TaskPageTest, CardsScrolledIntoViewShowTheLatestRebuild)
{
    std::vector<Task> all;
    for (int i = 0; i < 40; ++i) {
        // The deadlines lie a minute apart, from 09:00 to 09:39, so no two tasks tie on their
        // time.
        all.push_back(listedTask(QStringLiteral("t%1").arg(i), QStringLiteral("待办 %1").arg(i), TaskType::deadline,
                           at2025(3, 8, 9, i), at2025(3, 8, 9, i)));
    }
    showPage(all);
    QQuickItem* view = part(QStringLiteral("taskList"));
    ASSERT_TRUE(view);
    const QVariantList cards = controller()->cards();
    ASSERT_EQ(cards.size(), 40);
    // The last uid is taken from the cards themselves, so the test does not depend on the
    // direction in which the list is sorted.
    const QString lastUid = cards.last().toMap()[QStringLiteral("uid")].toString();
    const QString lastSummary = cards.last().toMap()[QStringLiteral("summary")].toString();
    // Looked up anew on each call, since the view creates and destroys cards as it scrolls and an
    // old pointer could be dead.
    const auto lastCard = [this, &lastUid] { return part(QStringLiteral("taskCard_") + lastUid); };
    EXPECT_FALSE(lastCard()) << "the last card is far below the window";

    // Changed in place, without a rebuild.
    for (Task& t : list().items()) {
        if (t.uid == lastUid) {
            t.summary = QStringLiteral("已改名");
        }
    }
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    ASSERT_TRUE(waitForState([&lastCard] { return lastCard() != nullptr; }));
    const auto title = [&lastCard] { return findItem(lastCard(), QStringLiteral("cardTitle"))->property("text").toString(); };
    // The list already holds the new summary, but the new card must still show the old one,
    // because it draws on the cards of the last build and not on the live task.
    EXPECT_EQ(title(), lastSummary);
    EXPECT_EQ(controller()->cards().last().toMap()[QStringLiteral("summary")].toString(), lastSummary);

    controller()->rebuild();
    settle();
    EXPECT_FALSE(lastCard()) << "a rebuild starts at the top";
    EXPECT_EQ(controller()->cards().last().toMap()[QStringLiteral("summary")].toString(), QStringLiteral("已改名"));
    QMetaObject::invokeMethod(view, "positionViewAtEnd");
    ASSERT_TRUE(waitForState([&lastCard] { return lastCard() != nullptr; }));
    EXPECT_EQ(title(), QStringLiteral("已改名"));
}

TEST_F(TaskPageTest, DeleteCompletedAsksWithTheCountAndLeavesNoTombstonesOfPastCopies)
{
    showPage({listedTask("open", "开着的", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9))});
    choose("menuRow0");
    settle();
    EXPECT_EQ(ModalKit::instance()->openCount(), 0) << "none completed: no question";

    for (const char* uid : {"d1", "d2", "d3"}) {
        Task t = listedTask(uid, "完成了", TaskType::deadline, at2025(3, 6, 9), at2025(3, 6, 9));
        t.status = TaskStatus::completed;
        list().add(t);
    }
    // The repeating task and its completed past copy are linked through `fromUid`. The copy is to
    // be deleted along with the completed tasks, yet it is neither counted in the question nor
    // given a tombstone: four tasks go, and the title says three.
    Task repeating = listedTask("r", "晨读", TaskType::fixed, at2025(3, 7, 9), at2025(3, 7, 10));
    repeating.repeatType = TaskRepeatType::days;
    repeating.repeatEndsTime = Task::endlessRepeatEnd();
    list().add(repeating);
    Task past = listedTask("past", "晨读（过去日程）", TaskType::fixedlegacy, at2025(3, 6, 9), at2025(3, 6, 10));
    past.fromUid = QStringLiteral("r");
    past.status = TaskStatus::completed;
    list().add(past);
    list().refresh();
    settle();

    choose("menuRow0");
    ASSERT_TRUE(waitForState([this] { return !alertTitle().isEmpty(); }));
    EXPECT_EQ(alertTitle(), QStringLiteral("删除 3 条已完成的待办？"));
    EXPECT_EQ(modalPart("alertMessage")->property("text").toString(), QStringLiteral("删除后无法撤销。"));
    click(modalPart("alertAction1"));
    ASSERT_TRUE(waitForState([this] { return live("d1") == nullptr; }));
    EXPECT_FALSE(live("d2"));
    EXPECT_FALSE(live("d3"));
    EXPECT_FALSE(live("past")) << "completed past copies go too";
    EXPECT_TRUE(live("open"));
    EXPECT_TRUE(live("r"));
    // The tombstones and the stored list are read from the database below, so the queued writes
    // have to be through first.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    const QStringList stones = tombstoneUids();
    for (const char* uid : {"d1", "d2", "d3"}) {
        EXPECT_TRUE(stones.contains(QString::fromLatin1(uid))) << uid;
    }
    EXPECT_FALSE(stones.contains(QStringLiteral("past")));
    EXPECT_EQ(run.db->getTaskList().size(), qsizetype(list().items().size())) << "the list was stored";
}

TEST_F(TaskPageTest, DeleteFailedRemovesFailedDeadlinesOnly)
{
    Task failed = listedTask("f", "错过的", TaskType::deadline, at2025(3, 6, 9), at2025(3, 6, 9));
    Task done = listedTask("d", "完成的", TaskType::deadline, at2025(3, 6, 9), at2025(3, 6, 9));
    done.status = TaskStatus::completed;
    // This event ended yesterday, but it is of the fixed kind and so does not count as failed. It
    // must survive the deletion, as must the completed deadline of the same day.
    Task over = listedTask("o", "开过的会", TaskType::fixed, at2025(3, 6, 9), at2025(3, 6, 10));
    showPage({failed, done, over, listedTask("open", "开着的", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9))});
    // The task was added without a status of its own, so the failed state was worked out from its
    // past deadline by the time the page was ready.
    ASSERT_EQ(live("f")->status, TaskStatus::failed);
    choose("menuRow1");
    ASSERT_TRUE(waitForState([this] { return !alertTitle().isEmpty(); }));
    EXPECT_EQ(alertTitle(), QStringLiteral("删除 1 条已过期的待办？"));
    click(modalPart("alertAction1"));
    ASSERT_TRUE(waitForState([this] { return live("f") == nullptr; }));
    EXPECT_TRUE(live("d"));
    EXPECT_TRUE(live("o"));
    EXPECT_TRUE(live("open"));
}

TEST_F(TaskPageTest, TagDeletedInTheManagerLeavesTheFilter)
{
    // The library is stored before the page exists, so that both tag chips are there from the
    // first build.
    runTask(DatabaseModExt::setTagLibrary(*run.db, {QStringLiteral("A"), QStringLiteral("B")}));
    Task a = listedTask("a", "带 A", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9));
    a.tags << QStringLiteral("A") << QStringLiteral("B");
    showPage({a});
    EXPECT_FALSE(part(QStringLiteral("clearTagsChip"))->isVisible());
    click(part(QStringLiteral("tagChip_A")));
    click(part(QStringLiteral("tagChip_B")));
    EXPECT_EQ(tasks().selectedTags(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(part(QStringLiteral("clearTagsChip"))->isVisible());

    click(part(QStringLiteral("tagManagerChip")));
    ASSERT_TRUE(waitForState([this] { return modalPart("tagRemove_B") != nullptr; }));
    click(modalPart("tagRemove_B"));
    // Only the deleted tag may leave the filter. The other one stays selected, although the task
    // carries both.
    ASSERT_TRUE(waitForState([this] { return tasks().selectedTags() == QStringList{QStringLiteral("A")}; }));
    EXPECT_EQ(controller()->tags().size(), 1);
    ModalKit::instance()->closeTop();
    settle();
    EXPECT_FALSE(part(QStringLiteral("tagChip_B")));

    click(part(QStringLiteral("clearTagsChip")));
    EXPECT_TRUE(tasks().selectedTags().isEmpty());
}

TEST_F(TaskPageTest, EmptyFiltersShowNoTasksText)
{
    showPage({listedTask("a", "周报", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9))});
    EXPECT_FALSE(part(QStringLiteral("emptyText"))->isVisible());
    // The list holds one deadline and no memo, so this filter leaves no card, while the badge of
    // the first tab still counts 1.
    tasks().setFilterKinds({TaskType::memo});
    settle();
    EXPECT_TRUE(part(QStringLiteral("emptyText"))->isVisible());
    EXPECT_EQ(part(QStringLiteral("tabBadge0"))->property("shownCount").toInt(), 1) << "tab counts ignore filters";
}

TEST_F(TaskPageTest, CancelledNewTaskWritesNothingAndPullToRefreshStoresTheList)
{
    HomeModUi::setTaskCreatePage(cancelledCreatePage);
    g_createCalls = 0;
    showPage({listedTask("a", "周报", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9))});
    // Writes caused by showing the page are finished before the time stamp is read, so a later
    // difference could come only from the cancelled page.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    const auto stamp = Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate).value();
    click(part(QStringLiteral("addButton")));
    ASSERT_TRUE(waitForState([] { return g_createCalls == 1; }));
    settle();
    EXPECT_EQ(list().count(), 1);
    EXPECT_EQ(Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate).value(), stamp);
    // The task was put into the live list alone, so an empty database shows that neither opening
    // nor cancelling the new-task page stored the list.
    EXPECT_TRUE(run.db->getTaskList().isEmpty()) << "nothing was stored";

    // Moves the time to 08:00:05, so that a stamp set by the refresh can be told from any earlier
    // one.
    clock.advance(5s);
    controller()->pullRefresh();
    ASSERT_TRUE(waitForState([this] { return !controller()->refreshing(); }));
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_EQ(Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate).value(), clock.current());
    EXPECT_EQ(run.db->getTaskList().size(), 1);
    EXPECT_EQ(run.db->getTaskListUpdateTime(), clock.current());
}

TEST_F(TaskPageTest, SearchFindsOpensAndRebuildsAfterAnEdit)
{
    // Completed and past its deadline, to show that the search also covers tasks that are no
    // longer open.
    Task a = listedTask("a", "物理实验报告", TaskType::deadline, at2025(3, 6, 9), at2025(3, 6, 9));
    a.status = TaskStatus::completed;
    showPage({a, listedTask("b", "买菜", TaskType::deadline, at2025(3, 8, 9), at2025(3, 8, 9))});
    click(part(QStringLiteral("searchButton")));
    ASSERT_TRUE(waitForState(
        [] { return Navigator::instance()->currentItem()->objectName() == QStringLiteral("taskSearchPage"); }));
    QQuickItem* searchPage = Navigator::instance()->currentItem();
    auto* search = searchPage->property("controller").value<TaskSearchController*>();
    ASSERT_TRUE(search);
    EXPECT_EQ(findItem(searchPage, QStringLiteral("searchHint"))->property("text").toString(),
              QStringLiteral("输入几个字就能找到那条待办（标题、描述、标签都能搜）"));
    QQuickItem* field = findItem(searchPage, QStringLiteral("searchField"));
    ASSERT_TRUE(field);
    // Goes through the text field, which checks that typing reaches the controller. The next query
    // is set on the controller directly.
    field->setProperty("text", QStringLiteral("zzz"));
    settle();
    EXPECT_EQ(search->hint(), QStringLiteral("没有找到匹配的待办"));
    search->setQuery(QStringLiteral("实验"));
    settle();
    ASSERT_EQ(search->rows().size(), 1);
    QQuickItem* row = findItem(searchPage, QStringLiteral("hitRow0"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("rowSubtitle").toString(), QStringLiteral("截止 · 已完成 · 3 月 6 日"));

    // An edit through the detail page shows at once.
    list().items()[0].summary = QStringLiteral("化学实验报告");
    // The new title was written straight into the list, so the search has not seen it yet. It can
    // appear only if the search rebuilds once the detail page closes. The query still matches the
    // new title, so the row stays among the hits.
    click(row);
    ASSERT_TRUE(waitForState(
        [] { return Navigator::instance()->currentItem()->objectName() == QStringLiteral("taskEditPage"); }));
    click(findItem(Navigator::instance()->currentItem(), QStringLiteral("exitButton")));
    ASSERT_TRUE(waitForState([searchPage] { return Navigator::instance()->currentItem() == searchPage; }));
    ASSERT_TRUE(waitForState([search] {
        return !search->rows().isEmpty()
               && search->rows()[0].toMap()[QStringLiteral("title")].toString() == QStringLiteral("化学实验报告");
    }));
}

// The search waits for its page to close, and ends then: nothing of it outlives the page.
TEST_F(TaskPageTest, TheSearchEndsWhenItsPageCloses)
{
    showPage({listedTask("a", "物理实验报告", TaskType::deadline, at2025(3, 6, 9), at2025(3, 6, 9))});
    // The task is kept in a variable because its state is the subject of the test: unfinished
    // while the page is open, finished soon after the page is popped.
    QCoro::Task<void> search = openTaskSearch();
    ASSERT_TRUE(waitForState(
        [] { return Navigator::instance()->currentItem()->objectName() == QStringLiteral("taskSearchPage"); }));
    settle();
    EXPECT_FALSE(search.isReady());
    ASSERT_TRUE(Navigator::instance()->pop());
    EXPECT_TRUE(waitForState([&search] { return search.isReady(); }));
}

// The page in each tab, filtered, in batch mode and empty, with cards of every kind, and the
// search page, light and dark.
TEST_F(TaskPageTest, Renders)
{
    std::vector<Task> all;
    Task d = listedTask("deadline-1", "提交物理实验报告", TaskType::deadline, at2025(3, 8, 23, 59), at2025(3, 8, 23, 59));
    d.priority = TaskPriority::urgent;
    d.reminderEnabled = true;
    d.tags << QStringLiteral("作业");
    all.push_back(d);
    Task late = listedTask("deadline-2", "图书馆还书", TaskType::deadline, at2025(3, 5, 17), at2025(3, 5, 17));
    all.push_back(late);
    // Runs from 07:00 to 09:30 and is therefore in progress at 08:00. Two of its five steps are
    // done, and the fourth gets its own title and a start time, so that one card shows progress
    // and a timed step together.
    Task act = listedTask("fixed-1", "社团例会", TaskType::fixed, at2025(3, 7, 7), at2025(3, 7, 9, 30));
    act.location = QStringLiteral("学生活动中心 204");
    act.priority = TaskPriority::high;
    act.starred = true;
    for (int i = 0; i < 5; ++i) {
        SubTask s(QStringLiteral("第%1项").arg(i + 1), {}, {}, std::nullopt, std::nullopt);
        s.done = i < 2;
        act.subtasks << s;
    }
    act.subtasks[3].title = QStringLiteral("取快递");
    act.subtasks[3].startTime = at2025(3, 7, 9, 5);
    all.push_back(act);
    Task rem = listedTask("remind-1", "给妈妈打电话", TaskType::remind, at2025(3, 7, 20), at2025(3, 7, 20));
    rem.reminderEnabled = true;
    all.push_back(rem);
    Task memo = listedTask("memo-1", "想读的书：《平凡的世界》", TaskType::memo, at2025(3, 7, 8), at2025(3, 7, 8));
    memo.priority = TaskPriority::low;
    all.push_back(memo);
    Task done = listedTask("done-1", "体检", TaskType::deadline, at2025(3, 6, 9), at2025(3, 6, 9));
    done.status = TaskStatus::completed;
    all.push_back(done);
    runTask(DatabaseModExt::setTagLibrary(*run.db, {QStringLiteral("作业"), QStringLiteral("生活")}));
    showPage(all);

    const QString dir = screenshotDir() + QStringLiteral("/task_page");
    QDir().mkpath(dir);
    // Saves the window as it stands, once light and once dark, and goes back to light so that the
    // next state starts from the same look. The caller must have settled its own changes first.
    const auto shoot = [&](const QString& name) {
        for (const bool dark : {false, true}) {
            SystemColors::instance()->setDark(dark);
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"))));
        }
        SystemColors::instance()->setDark(false);
    };
    for (int tab = 0; tab < 4; ++tab) {
        tasks().setCurrentTab(tab);
        settle();
        shoot(QStringLiteral("tab%1").arg(tab));
    }
    // The three filters apply together. Only `deadline-1` has the tag, the kind and the priority,
    // so a single card remains.
    tasks().setCurrentTab(0);
    tasks().setSelectedTags({QStringLiteral("作业")});
    tasks().setFilterKinds({TaskType::deadline});
    tasks().setFilterPriorities({TaskPriority::urgent});
    settle();
    shoot(QStringLiteral("filtered"));
    // The filters are cleared before batch mode, because the card selected next is a fixed one and
    // the deadline filter would hide it.
    tasks().setSelectedTags({});
    tasks().setFilterKinds({});
    tasks().setFilterPriorities({});
    TaskBatchEdit::enter();
    TaskBatchEdit::toggle(QStringLiteral("fixed-1"));
    settle();
    shoot(QStringLiteral("batch"));
    TaskBatchEdit::exit();
    // The one memo is not completed, so the two filters together leave nothing to show.
    tasks().setFilterKinds({TaskType::memo});
    tasks().setFilterCompleted(true);
    settle();
    shoot(QStringLiteral("empty"));
    tasks().resetFilters();

    click(part(QStringLiteral("searchButton")));
    ASSERT_TRUE(waitForState(
        [] { return Navigator::instance()->currentItem()->objectName() == QStringLiteral("taskSearchPage"); }));
    auto* search = Navigator::instance()->currentItem()->property("controller").value<TaskSearchController*>();
    shoot(QStringLiteral("search_hint"));
    // Two words are searched first, without a picture. The saved image belongs to the second
    // query, which is found in the titles of `deadline-2` and `memo-1`.
    search->setQuery(QStringLiteral("实验 报告"));
    settle();
    search->setQuery(QStringLiteral("书"));
    settle();
    shoot(QStringLiteral("search_hits"));
}

}  // namespace
