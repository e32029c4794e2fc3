// The task detail page over a real root navigator, on a fixed clock, with a real store, the
// live list and a scratch Documents folder: its ways out, a refused save, the focus chip, its
// result written back by openTaskDetail (with the upkeep running while the page is open), the
// step card (plain rows, the timeline following the clock, the add menu and its three ways, a
// step edited in the new-task sheet), attachments, comments and the "更多" menu, and its renders
// in light and dark (<build>/screens/task_edit/).

#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "mod/database_mod_ext.h"
#include "mod/task/attachment_helper.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/system_alarm.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "page/focus/focus_entry.h"
#include "page/task/ai_subtasks_hook.h"
#include "page/task/task_create_controller.h"
#include "page/task/task_detail.h"
#include "page/task/task_edit_controller.h"
#include "services/file_opener.h"
#include "task_screen_support.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include "common/test_support.h"
#include "root_navigator_window.h"
#include "screen_render.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <set>

using namespace std::chrono_literals;

namespace {

// The constructor takes the end first and the start last, so this activity runs from 09:00 to
// 10:00 on 4 March and repeats daily. The fixture's clock stands at 09:59, one minute before that
// end, and tests that roll or save the task count on the gap.
Task dailyActivity()
{
    Task t(at2025(3, 4, 10), Task::endlessRepeatEnd(), at2025(3, 4, 9));
    t.uid = QStringLiteral("a");
    t.summary = QStringLiteral("晨读");
    t.type = TaskType::fixed;
    t.repeatType = TaskRepeatType::days;
    t.createdAt = at2025(3, 1, 9);
    return t;
}

// A focus page that records 65 minutes on the live task, as a finished session does.
QCoro::Task<bool> recordSixtyFiveMinutes(FocusPageRequest request)
{
    // The task is matched by uid in the shared list, because the page asking for focus works on
    // its own copy. A request without a task records nothing and still reports success.
    for (Task& t : Locator::find<TaskList>(SharedTags::taskList).items()) {
        if (request.task && t.uid == request.task->uid) {
            t.timeSpent += 65min;
        }
    }
    // Nothing is awaited here, so the time is already on the live task when the call returns. The
    // co_return is also what makes this function a coroutine.
    co_return true;
}

// Each test gets its own page stack, database, list and fake clock. The services themselves are
// process-wide singletons, so SetUp installs the fixture's members into them and TearDown takes
// them out again. Tests open a page, act on it through the lookup helpers, and finish by waiting
// for the coroutine that showed it.
class TaskEditPageTest : public ::testing::Test {
protected:
    // The fakes go in before the controller and the engine set-up, so whatever reads the time or
    // starts a timer while being built already gets the manual ones.
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        // HOME belongs to the whole process. The old value is kept first and put back in TearDown,
        // so later tests don't inherit a folder that has been deleted.
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
        TimerSource::install(&timers);
        // Anything an earlier test left registered is dropped before this test registers its own
        // list, database and controller.
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        DatabaseHelper& db = run.start();
        // The database belongs to `run`, so this shared pointer has a deleter that does nothing.
        // With the default deleter, resetting the locator would delete an object it doesn't own.
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        Locator::put<TaskController>(std::make_unique<TaskController>());
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        FileOpener::install(&opener);
        // An empty string means success, otherwise it is the reason for the failure. A fatal
        // failure here skips the test body, but TearDown still runs. The height of 900 is what the
        // picker test measures its 60% against.
        const QString shown = showRootNavigator(engine, QSize(480, 900), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    // Goes from the outside in: open modals, then pages, then pending work and writes, and only
    // then the window and the services they use.
    void TearDown() override
    {
        // closeTop() reports whether it closed something, so the loop ends once no modal is left.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        // Has to run while the window still exists, since settling waits for a frame drawn in it.
        settle();
        // Gives queued writes up to two seconds to finish while the database is still registered.
        // The locator is emptied further down.
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        setFocusPageShower(nullptr);
        // The opener, the notifications, the timers and the clock are all members of this fixture.
        // Their addresses were handed to globals, so each has to be withdrawn before the fixture
        // is destroyed.
        FileOpener::install(nullptr);
        // The root item is shown in the window, so it goes first.
        root.reset();
        window.reset();
        // The render tests can end in dark mode, and the colours are shared by the whole process.
        SystemColors::instance()->setDark(false);
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        TimerSource::install(nullptr);
        Clock::install(nullptr);
        qputenv("HOME", m_savedHome);
    }

    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    TaskController& tasks() { return *Locator::tryFind<TaskController>(); }
    // Null when no page is on top, and also when the top page has another kind of controller,
    // because the variant conversion checks the type. That is how tests tell this page from the
    // new-task sheet above it.
    TaskEditController* page() const
    {
        QQuickItem* item = Navigator::instance()->currentItem();
        return item ? item->property("controller").value<TaskEditController*>() : nullptr;
    }
    // Searches only the page on top of the navigator. While a sheet or a preview covers the task
    // page, the task page's own parts are not found.
    QQuickItem* pagePart(const char* name) const
    {
        return findItem(Navigator::instance()->currentItem(), QString::fromLatin1(name));
    }
    // Null both when no modal is open and when the open one lacks the part, so tests can poll it
    // until a dialogue appears.
    QQuickItem* modalPart(const char* name) const
    {
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    // A missing pill or text gives a marker instead of a null dereference, so the comparison fails
    // with a readable message.
    QString pillText(const char* name) const
    {
        QQuickItem* pill = pagePart(name);
        QQuickItem* text = pill ? findItem(pill, QStringLiteral("pillText")) : nullptr;
        return text ? text->property("text").toString() : QStringLiteral("<missing>");
    }
    QString modalText(const char* name) const
    {
        QQuickItem* item = modalPart(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // The labels of the open menu's rows, in order.
    QStringList menuLabels() const
    {
        // Relies on the rows being numbered from 0 without gaps, as the first missing number ends
        // the list. With no menu open the result is empty.
        QStringList out;
        for (int i = 0;; ++i) {
            // The temporary byte array lives until the end of this full expression, so the pointer
            // stays valid for the whole lookup.
            QQuickItem* row = modalPart(QStringLiteral("menuRow%1").arg(i).toLatin1().constData());
            if (!row) {
                return out;
            }
            out << row->property("label").toString();
        }
    }
    // Asserts leave only this helper. After a failed click the calling test goes on, which is why
    // tests first assert the parts they can't do without. Settling at the end lets checks after a
    // click see its direct effects; results that come through a coroutine are polled with
    // waitForState.
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(clickAtRest(item, button)) << item->objectName().toStdString() << " never came to rest";
        settle();
    }
    // Scrolls the page so that `item` is in view.
    void reveal(QQuickItem* item)
    {
        QQuickItem* scroller = pagePart("scroller");
        ASSERT_TRUE(scroller && item);
        // Mapping into the flickable's content gives a position that doesn't depend on how far the
        // page is scrolled now.
        const QPointF inContent = item->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        // The floor of 0 covers content shorter than the viewport. It also keeps the clamp below
        // valid, since that needs its lower bound not to exceed its upper one.
        const double maxY = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
        // Leaves 100 pixels above the item where the range allows it. With content of 1200 in a
        // viewport of 800 the limit is 400: an item at 450 scrolls to 350, one at 700 stops at
        // 400, and one at 60 stays at 0.
        scroller->setProperty("contentY", std::clamp(inContent.y() - 100, 0.0, maxY));
        settle();
    }
    // A part inside the page's row `row` (a step, an attachment, a comment).
    QQuickItem* rowPart(const QString& row, const char* inner) const
    {
        // Inner names such as "subtaskTitle" occur once in every row, so the row has to be found
        // first and searched on its own.
        QQuickItem* item = findItem(Navigator::instance()->currentItem(), row);
        return item ? findItem(item, QString::fromLatin1(inner)) : nullptr;
    }
    QString rowText(const QString& row, const char* inner) const
    {
        QQuickItem* item = rowPart(row, inner);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // The new-task page shown over this one, when it is.
    TaskCreateController* createSheet() const
    {
        // The counterpart of page(): null until the new-task page is on top, and null again as
        // soon as it is gone.
        QQuickItem* item = Navigator::instance()->currentItem();
        return item ? item->property("controller").value<TaskCreateController*>() : nullptr;
    }
    // Opens the add menu and chooses its row `index`.
    void chooseAddItem(int index)
    {
        QQuickItem* add = pagePart("addSubtaskRow");
        reveal(add);
        click(add);
        // The menu has three entries, so finding row 2 shows that it is open and complete. Index 0
        // picks an existing task, 1 makes a new step and 2 starts the AI flow.
        ASSERT_TRUE(modalPart("menuRow2"));
        click(modalPart(QStringLiteral("menuRow%1").arg(index).toLatin1().constData()));
    }
    // Writes a real picture into the attachment folder and returns its path, for tests that need a
    // thumbnail or a preview to load.
    QString attachmentImage(const QString& name)
    {
        QImage image(240, 180, QImage::Format_RGB32);
        image.fill(QColor(0x4a, 0x90, 0xe2));
        QPainter painter(&image);
        painter.fillRect(QRect(30, 100, 180, 60), QColor(0xf5, 0xa6, 0x23));
        // Painting has to be finished before the image is saved or the painter goes away.
        painter.end();
        const QString folder = taskAttachmentFolder();
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QStringList tombstoneUids()
    {
        QStringList out;
        // Read from the database and not from the live list, so a deletion shows up here only
        // after its write has gone through.
        for (const TaskTombstone& t : DatabaseModExt::getTombstones(*run.db)) {
            out << t.uid;
        }
        return out;
    }
    // The pointers lead into the live list. Use them before the list changes again; the tests here
    // only count them.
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
    // Null once the task has left the list. The pointer leads into the list, so tests look the
    // task up again after each upkeep pass or save instead of keeping it.
    const Task* live(const QString& uid)
    {
        for (const Task& t : list().items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the scratch folder is the last of them to go.
    ScratchDir home;
    // Declared before the timer source, which is built on this clock.
    ManualClock clock{at2025(3, 4, 9, 59)};
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    RecordingFileOpener opener;
    DbRun run;
    // Declared before the window and the root item, so that the engine outlives them even if
    // TearDown stops early.
    QQmlEngine engine;
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    QByteArray m_savedHome;
};

// Leaving with ✕ still yields a result, the task as it was opened. Both ways of editing are
// covered, through the controller's setter and directly on the working copy, and neither may leak
// into that result.
TEST_F(TaskEditPageTest, CloseButtonHandsBackTheOpeningValues)
{
    Task task = dailyActivity();
    auto shown = showTaskEditPage(task);
    settle();
    ASSERT_TRUE(page());
    page()->setSummary(QStringLiteral("改过的标题"));
    page()->workingCopy().priority = TaskPriority::urgent;
    click(pagePart("exitButton"));
    // Runs the event loop until the page's coroutine has finished.
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->summary, QStringLiteral("晨读"));
    EXPECT_EQ(outcome.result->priority, TaskPriority::normal);
    EXPECT_EQ(outcome.result->status, TaskStatus::running);
    EXPECT_EQ(Navigator::instance()->depth(), 1) << "the opener removes the page";
}

// Unlike ✕, popping the page ends the coroutine with no result at all, so the caller has nothing
// to write back.
TEST_F(TaskEditPageTest, BackHandsBackNothing)
{
    auto shown = showTaskEditPage(dailyActivity());
    settle();
    page()->setSummary(QStringLiteral("改过的标题"));
    Navigator::instance()->pop();
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    EXPECT_FALSE(outcome.result);
}

TEST_F(TaskEditPageTest, DeleteMarksDeletedAndRemembersTheHomework)
{
    // The homework's id is the part of the uid after "hw-". Deleting "hw-4711" must therefore
    // leave "4711" among the dismissed ones.
    Task homework(at2025(3, 6, 23, 59), Task::endlessRepeatEnd(), at2025(3, 6, 23, 59));
    homework.uid = QStringLiteral("hw-4711");
    homework.summary = QStringLiteral("实验报告");
    auto shown = showTaskEditPage(homework);
    settle();
    QQuickItem* remove = pagePart("deleteButton");
    ASSERT_TRUE(remove);
    // The button lies at the end of the scrolling content.
    auto* scroller = qobject_cast<QQuickItem*>(remove->parentItem()->parentItem()->parentItem());
    // The scroller is found by climbing three parents from the button, so another layer of nesting
    // in the page breaks this lookup.
    ASSERT_TRUE(scroller);
    // The largest valid offset, or 0 when everything fits without scrolling.
    scroller->setProperty("contentY", std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height()));
    settle();
    click(remove);
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->status, TaskStatus::deleted);
    EXPECT_TRUE(waitForState([] { return homeworkDismissed().contains(QStringLiteral("4711")); }));
}

TEST_F(TaskEditPageTest, RefusedSaveAlertsAndStaysOpen)
{
    Task task = dailyActivity();
    // One minute more than the 1440 of a day: from 09:00 on 4 March to 09:01 on the 5th. Repeated
    // daily, each occurrence would run into the next. A period of two days, 2880 minutes, has room
    // for it.
    task.endTime = task.startTime + 1441min;
    auto shown = showTaskEditPage(task);
    settle();
    click(pagePart("saveButton"));
    ASSERT_TRUE(modalPart("alertTitle"));
    EXPECT_EQ(modalPart("alertTitle")->property("text").toString(), QStringLiteral("这个重复日程的持续时间太长"));
    click(modalPart("alertAction0"));
    // A refusal must leave the coroutine waiting, because a finished one would hand the opener a
    // result while the page is still open.
    EXPECT_FALSE(shown.isReady());
    ASSERT_TRUE(page());
    EXPECT_TRUE(page()->isOpen());
    // Every 2 days the same length saves.
    page()->workingCopy().repeatPeriod = 2;
    click(pagePart("saveButton"));
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    // Saving stamps the task with the fixture's clock, which this test doesn't move.
    EXPECT_EQ(outcome.result->updatedAt, at2025(3, 4, 9, 59));
}

// For each kind of task, which rows of the time card are visible. A memo shows none, a reminder
// lacks both the start and the end row, a deadline lacks the start, and an activity has them all.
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
        // A fresh task for each kind, so that what applyKind() changes for one doesn't reach the
        // next. The repeat is switched off first, which keeps the expected texts those of a
        // one-time task.
        Task task = dailyActivity();
        task.repeatType = TaskRepeatType::norepeat;
        task.applyKind(c.kind);
        auto shown = showTaskEditPage(task);
        settle();
        EXPECT_EQ(pagePart("timeRows")->isVisible(), c.timeRows);
        EXPECT_EQ(pagePart("endRow")->isVisible(), c.endRow);
        EXPECT_EQ(pagePart("startRow")->isVisible(), c.startRow);
        EXPECT_EQ(pagePart("statusLine")->isVisible(), c.statusLine);
        // The reminder is at 10:00, which is the activity's end, and not at its start of 09:00.
        if (c.kind == TaskType::remind) {
            EXPECT_EQ(pagePart("reminderText")->property("text").toString(),
                      QStringLiteral("到点提醒：2025 年 3 月 4 日 10:00"));
        }
        // The page is closed and its coroutine finished before the next one opens. Otherwise the
        // pages would pile up on the navigator.
        Navigator::instance()->pop();
        QCoro::waitFor(shown);
    }
}

// Completion asks about open steps first: declined, nothing changes; confirmed, the steps are done
// and the copy completed. The priority goes through its option sheet.
TEST_F(TaskEditPageTest, CompletionAndPriority)
{
    Task task(at2025(3, 4, 18), Task::endlessRepeatEnd(), at2025(3, 4, 18));
    // A single open step is enough to make completion ask first.
    task.subtasks.append(SubTask(QStringLiteral("查资料"), {}, {}, std::nullopt, std::nullopt));
    auto shown = showTaskEditPage(task);
    settle();
    TaskEditController* controller = page();
    click(pagePart("completionChip"));
    ASSERT_TRUE(modalPart("alertTitle"));
    EXPECT_EQ(modalPart("alertTitle")->property("text").toString(), QStringLiteral("还有子待办没完成"));
    // In this alert action 0 declines and action 1 confirms.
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
    // The sheet opens with the current priority ticked. The task was made without one, so that is
    // the normal priority in row 1; row 3 is urgent.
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
    Task task(at2025(3, 4, 18), Task::endlessRepeatEnd(), at2025(3, 4, 18));
    auto shown = showTaskEditPage(task);
    settle();
    TaskEditController* controller = page();
    ASSERT_TRUE(controller);
    int edits = 0;
    int ticks = 0;
    // The controller is also the context object, so both connections end with it and can't touch
    // the local counters afterwards.
    QObject::connect(controller, &TaskEditController::changed, controller, [&edits] { ++edits; });
    QObject::connect(controller, &TaskEditController::clockTick, controller, [&ticks] { ++ticks; });
    QQuickItem* status = pagePart("statusText");
    const QString before = status->property("text").toString();
    // The page ticks once a second, so three seconds give exactly three ticks and no edit.
    timers.advance(3s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(edits, 0);
    // Moves the time from 09:59:03 to 18:59:03, past the deadline at 18:00.
    timers.advance(9h);
    EXPECT_NE(status->property("text").toString(), before);
    EXPECT_TRUE(controller->statusOverdue());
    controller->setSummary(QStringLiteral("新"));
    EXPECT_EQ(edits, 1);
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
    // Kept as a plain number, because the controller may no longer exist when it is compared.
    const int ticksAtClose = ticks;
    timers.advance(2s);
    EXPECT_EQ(ticks, ticksAtClose) << "a closed page has no clock";
}

TEST_F(TaskEditPageTest, FocusChipShowsTheRecordedTime)
{
    // The task has to be in the shared list, as that is where the fake focus page records its
    // time.
    list().add(dailyActivity());
    setFocusPageShower(&recordSixtyFiveMinutes);
    auto shown = showTaskEditPage(list().at(0));
    settle();
    EXPECT_EQ(pillText("focusChip"), QStringLiteral("开始专注"));
    click(pagePart("focusChip"));
    // The 65 minutes were added to the live task and not to the page's copy. The chip can show
    // them, as 1 hour and 5 minutes, only if the page takes them over when the focus page returns.
    EXPECT_TRUE(waitForState([this] { return pillText("focusChip") == QStringLiteral("开始专注 · 已记 1 小时 5 分"); }))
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
    settle();
    ASSERT_TRUE(page());
    // Half a minute after the activity's end. One upkeep pass now moves it to 5 March and leaves
    // one past copy of the occurrence on the 4th.
    clock.set(at2025(3, 4, 10, 0, 30));
    tasks().updateDeadlineList();
    ASSERT_EQ(pastCopies().size(), 1u);
    ASSERT_EQ(live(QStringLiteral("a"))->startTime, at2025(3, 5, 9));

    // The page was opened before the roll, so the times it started from are out of date. Saving
    // must write the new title without putting 4 March back.
    page()->setSummary(QStringLiteral("晨读英语"));
    click(pagePart("saveButton"));
    QCoro::waitFor(opened);
    const Task* a = live(QStringLiteral("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->summary, QStringLiteral("晨读英语"));
    EXPECT_EQ(a->startTime, at2025(3, 5, 9));
    EXPECT_EQ(a->endTime, at2025(3, 5, 10));
    EXPECT_EQ(a->status, TaskStatus::running);
    // Had the old times come back, the activity would be over again and this pass would leave a
    // second past copy.
    tasks().updateDeadlineList();
    EXPECT_EQ(pastCopies().size(), 1u);
}

TEST_F(TaskEditPageTest, DeletedThroughOpenTaskDetailLeavesATombstone)
{
    list().add(dailyActivity());
    auto opened = openTaskDetail(list().at(0));
    settle();
    ASSERT_TRUE(page());
    page()->removeAndExit();
    QCoro::waitFor(opened);
    EXPECT_FALSE(live(QStringLiteral("a")));
    // The task leaves the list first and its tombstone reaches the database through the write
    // queue, so the queue is emptied before the tombstone is looked for.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));
    EXPECT_TRUE(waitForState([this] { return tombstoneUids().contains(QStringLiteral("a")); }));
}

TEST_F(TaskEditPageTest, ASheetAnsweringAfterThePageClosedChangesNothing)
{
    auto shown = showTaskEditPage(dailyActivity());
    settle();
    // A guarded pointer, which turns null if the page destroys its controller.
    QPointer<TaskEditController> controller = page();
    click(pagePart("endChip"));
    ASSERT_TRUE(modalPart("hourWheel"));
    // Leaves the page while the time wheel is still open above it. The sheet's answer then has no
    // page to go to.
    controller->exitWithoutSave();
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->endTime, at2025(3, 4, 10));
    // Whatever the date sheet does now reaches no page.
    while (ModalKit::instance()->closeTop()) {
    }
    settle();
    EXPECT_EQ(Navigator::instance()->depth(), 1);
}

// ---- the step card ----

Task withSteps(QList<SubTask> steps)
{
    // An activity from 16:00 to 18:00, still ahead at the fixture's 09:59. Tests find it in the
    // list by the uid "t".
    Task task(at2025(3, 4, 18), Task::endlessRepeatEnd(), at2025(3, 4, 16));
    task.uid = QStringLiteral("t");
    task.summary = QStringLiteral("社团招新");
    task.type = TaskType::fixed;
    task.subtasks = std::move(steps);
    return task;
}

// Either time may be empty, and a step with neither is undated. Titles are read as UTF-8 since
// they are Chinese; the Latin-1 conversion used for object names would garble them.
SubTask stepOf(const char* title, std::optional<DateTime> start, std::optional<DateTime> end)
{
    return SubTask(QString::fromUtf8(title), {}, {}, start, end);
}

// Plain rows are numbered in the order of the task's own step list.
QString row(int index)
{
    return QStringLiteral("subtaskRow%1").arg(index);
}

// Timeline rows are numbered after sorting, so an index here need not match the index in the
// task's step list.
QString timelineRow(int index)
{
    return QStringLiteral("timelineRow%1").arg(index);
}

// Without a dated step the card lists the steps as plain rows: a tick counts, the text opens the
// step in the new-task sheet (its done mark stays), ✕ removes it.
TEST_F(TaskEditPageTest, PlainStepRowsTickEditAndRemove)
{
    SubTask notes = stepOf("写提纲", std::nullopt, std::nullopt);
    notes.priority = TaskPriority::high;
    notes.location = QStringLiteral("图书馆");
    auto shown = showTaskEditPage(withSteps({stepOf("查资料", std::nullopt, std::nullopt), notes}));
    settle();
    TaskEditController* controller = page();
    ASSERT_TRUE(controller);
    EXPECT_FALSE(pagePart("subtaskTimeline")->isVisible());
    EXPECT_EQ(pagePart("subtaskCount")->property("text").toString(), QStringLiteral("0/2"));
    EXPECT_TRUE(pagePart("subtaskProgress")->isVisible());
    EXPECT_EQ(rowText(row(0), "subtaskTitle"), QStringLiteral("查资料"));
    EXPECT_EQ(rowText(row(1), "subtaskTitle"), QStringLiteral("写提纲"));
    reveal(pagePart("subtaskSection"));
    click(rowPart(row(0), "subtaskCheck"));
    EXPECT_TRUE(controller->workingCopy().subtasks[0].done);
    EXPECT_EQ(pagePart("subtaskCount")->property("text").toString(), QStringLiteral("1/2"));
    // One step of two is done, so the fill is half as wide as its track.
    EXPECT_DOUBLE_EQ(pagePart("subtaskProgressFill")->width(), pagePart("subtaskProgressFill")->parentItem()->width() / 2);

    // Copied before the sheet opens, to show afterwards that the edit changed this step instead of
    // replacing it with a new one.
    const QString uid = controller->workingCopy().subtasks[0].uid;
    click(rowPart(row(0), "subtaskText"));
    ASSERT_TRUE(waitForState([this] { return createSheet() != nullptr; }));
    EXPECT_EQ(createSheet()->pageTitle(), QStringLiteral("编辑子待办"));
    EXPECT_EQ(createSheet()->actionLabel(), QStringLiteral("保存"));
    EXPECT_DOUBLE_EQ(createSheet()->heightFactor(), 0.86);
    EXPECT_EQ(createSheet()->summary(), QStringLiteral("查资料"));
    createSheet()->setSummary(QStringLiteral("查资料并做笔记"));
    ASSERT_TRUE(createSheet()->saveAndExit());
    // The save is complete only when the task page is back on top with the same controller. Until
    // then page() sees the sheet and returns null.
    ASSERT_TRUE(waitForState([this, controller] { return page() == controller; }));
    // A reference into the working copy's step list, so it must not be used once a step is removed
    // below.
    const SubTask& edited = controller->workingCopy().subtasks[0];
    EXPECT_EQ(edited.title, QStringLiteral("查资料并做笔记"));
    EXPECT_EQ(edited.uid, uid);
    EXPECT_TRUE(edited.done) << "editing keeps the done mark";
    EXPECT_TRUE(edited.endTime.has_value()) << "an undated step edited in the sheet gets its time";
    // Now dated, the step leads the card's timeline.
    EXPECT_TRUE(pagePart("subtaskTimeline")->isVisible());
    EXPECT_EQ(rowText(timelineRow(0), "subtaskTitle"), QStringLiteral("查资料并做笔记"));

    // The step that is still undated comes after the dated one, in timeline row 1.
    click(rowPart(timelineRow(1), "subtaskCheck"));
    EXPECT_TRUE(controller->workingCopy().subtasks[1].done);
    // Takes out the only dated step. The card falls back to plain rows and the remaining step
    // becomes row 0.
    controller->removeSubtask(uid);
    ASSERT_EQ(controller->workingCopy().subtasks.size(), 1);
    EXPECT_FALSE(pagePart("subtaskTimeline")->isVisible());
    click(rowPart(row(0), "removeSubtask"));
    EXPECT_TRUE(controller->workingCopy().subtasks.isEmpty());
    // With no steps left, the bar and the count are hidden instead of showing 0/0.
    EXPECT_FALSE(pagePart("subtaskProgress")->isVisible());
    EXPECT_FALSE(pagePart("subtaskCount")->isVisible());
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// Steps at 14:00, 09:00–11:00 (under way at 09:59), another day and none: the timeline orders
// them, heads the dated ones with "行程", marks the one in progress and follows the clock until
// the span is overdue; ticking it clears the marks and the reminder line.
TEST_F(TaskEditPageTest, TheTimelineFollowsTheClock)
{
    SubTask afternoon = stepOf("下午答辩", at2025(3, 4, 14), std::nullopt);
    afternoon.location = QStringLiteral("A301");
    SubTask lesson = stepOf("上课", at2025(3, 4, 9), at2025(3, 4, 11));
    lesson.description = QStringLiteral("带上实验册");
    // The steps are given out of order on purpose, so the order checked below can only come from
    // the timeline's sorting.
    auto shown = showTaskEditPage(withSteps({afternoon, stepOf("整理笔记", std::nullopt, std::nullopt), lesson,
                                             stepOf("交材料", std::nullopt, at2025(3, 6, 9, 30))}));
    settle();
    TaskEditController* controller = page();
    ASSERT_TRUE(pagePart("subtaskTimeline")->isVisible());
    QStringList titles;
    for (int i = 0; i < 4; ++i) {
        titles << rowText(timelineRow(i), "subtaskTitle");
    }
    // A step without a start is placed by its end, like the one due on 6 March at 09:30. The
    // undated step comes last.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("上课"), QStringLiteral("下午答辩"), QStringLiteral("交材料"), QStringLiteral("整理笔记")}));
    EXPECT_TRUE(rowPart(timelineRow(0), "itineraryHeading")->isVisible());
    EXPECT_FALSE(rowPart(timelineRow(1), "itineraryHeading")->isVisible());
    EXPECT_EQ(rowText(timelineRow(0), "timeLabel"), QStringLiteral("09:00-11:00"));
    // The date is left out for a step of today and shown as month and day for one on another day.
    EXPECT_FALSE(rowPart(timelineRow(0), "dateLabel")->isVisible());
    EXPECT_EQ(rowText(timelineRow(2), "dateLabel"), QStringLiteral("3-6"));
    EXPECT_EQ(rowText(timelineRow(2), "timeLabel"), QStringLiteral("09:30"));
    // The line joins a dated step to the next dated one. Row 2 is the last of those, so it has no
    // line below it.
    EXPECT_TRUE(rowPart(timelineRow(0), "railLine")->isVisible());
    EXPECT_TRUE(rowPart(timelineRow(1), "railLine")->isVisible());
    EXPECT_FALSE(rowPart(timelineRow(2), "railLine")->isVisible()) << "the undated step below is off the rail";
    EXPECT_FALSE(rowPart(timelineRow(3), "railDot")->isVisible());

    // 09:59: the lesson is under way; its reminder has passed, the defence's is ahead.
    EXPECT_TRUE(rowPart(timelineRow(0), "inProgressPill")->isVisible());
    EXPECT_EQ(rowPart(timelineRow(0), "railDot")->property("color").value<QColor>(), SystemColors::instance()->systemBlue());
    EXPECT_GT(rowPart(timelineRow(0), "stepBody")->property("color").value<QColor>().alpha(), 0);
    // These steps set no reminder time of their own and get one 30 minutes ahead: 08:30 for the
    // lesson at 09:00, already past, and 13:30 for the defence at 14:00.
    EXPECT_EQ(rowText(timelineRow(0), "hintText"), QStringLiteral("08:30 已提醒过"));
    EXPECT_EQ(rowPart(timelineRow(0), "hintBell")->property("name").toString(), QStringLiteral("bell_slash"));
    EXPECT_EQ(rowText(timelineRow(1), "hintText"), QStringLiteral("会在 13:30 提醒"));
    EXPECT_EQ(rowPart(timelineRow(1), "hintBell")->property("name").toString(), QStringLiteral("bell"));
    // Zero alpha means no tint behind a step that is neither under way nor highlighted.
    EXPECT_EQ(rowPart(timelineRow(1), "stepBody")->property("color").value<QColor>().alpha(), 0);

    // Just after 11:00 the page's clock shows it overdue, in red, until it is ticked.
    int redraws = 0;
    QObject::connect(controller, &TaskEditController::stepsRedrawn, controller, [&redraws] { ++redraws; });
    // At 09:59:30 the lesson is still under way and no reminder has come due, so the card looks
    // the same.
    timers.advance(30s);
    EXPECT_EQ(redraws, 0) << "a tick that changes nothing on the card redraws nothing";
    // Brings the clock to 11:00:30, half a minute past the lesson's end.
    timers.advance(61min);
    EXPECT_GE(redraws, 1);
    EXPECT_FALSE(rowPart(timelineRow(0), "inProgressPill")->isVisible());
    EXPECT_EQ(rowPart(timelineRow(0), "subtaskTitle")->property("color").value<QColor>(), SystemColors::instance()->systemRed());
    EXPECT_EQ(rowPart(timelineRow(0), "timeLabel")->property("color").value<QColor>(), SystemColors::instance()->systemRed());
    reveal(rowPart(timelineRow(0), "subtaskCheck"));
    click(rowPart(timelineRow(0), "subtaskCheck"));
    EXPECT_NE(rowPart(timelineRow(0), "subtaskTitle")->property("color").value<QColor>(), SystemColors::instance()->systemRed());
    EXPECT_FALSE(rowPart(timelineRow(0), "reminderHint")->isVisible()) << "a ticked step has no reminder line";
    EXPECT_EQ(rowPart(timelineRow(0), "railDot")->property("color").value<QColor>(), SystemColors::instance()->systemGreen());
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskEditPageTest, TheHighlightedStepIsTinted)
{
    // Both steps lie ahead of 09:59, so neither has the tint of a step in progress and any tint
    // found comes from the highlight.
    const Task task = withSteps({stepOf("a", at2025(3, 4, 12), std::nullopt), stepOf("b", at2025(3, 4, 13), std::nullopt)});
    // The highlighted uid and the row it should tint. The -1 for an unknown uid matches no row, so
    // in that case nothing may be tinted.
    for (const auto& [uid, tinted] : {std::pair{task.subtasks[1].uid, 1}, std::pair{QStringLiteral("no-such-step"), -1}}) {
        auto shown = showTaskEditPage(task, uid);
        settle();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rowPart(timelineRow(i), "stepBody")->property("color").value<QColor>().alpha() > 0, i == tinted) << i;
        }
        Navigator::instance()->pop();
        QCoro::waitFor(shown);
    }
}

// The add menu: its three entries, a cancel that does nothing, and the AI entry's stand-in (the
// set-up installs the AI screens' flow; the stand-in is what runs without it).
TEST_F(TaskEditPageTest, TheAddMenuAndTheAiStandIn)
{
    auto shown = showTaskEditPage(withSteps({stepOf("查资料", std::nullopt, std::nullopt)}));
    settle();
    TaskEditController* controller = page();
    QQuickItem* add = pagePart("addSubtaskRow");
    reveal(add);
    click(add);
    // The menu must have opened before its rows are read, since menuLabels() gives an empty list
    // without one.
    ASSERT_TRUE(modalPart("menuHeader"));
    EXPECT_EQ(menuLabels(), (QStringList{QStringLiteral("选择现有待办"), QStringLiteral("新建子待办"), QStringLiteral("AI 拆成子待办")}));
    EXPECT_EQ(modalPart("menuRow2")->property("icon").toString(), QStringLiteral("sparkles"));
    click(modalPart("menuCancel"));
    EXPECT_FALSE(ModalKit::instance()->topModal());

    // Without the AI screens' flow, the stand-in.
    setAiSubtasksFlow({});
    chooseAddItem(2);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"), QStringLiteral("还没配置 AI"));
    EXPECT_EQ(modalText("alertMessage"), QStringLiteral("去设置 → 智能 → AI 智能助手填自己的 DeepSeek key 后使用。"));
    EXPECT_EQ(ModalKit::instance()->topModal()->property("actions").toStringList(), QStringList{QStringLiteral("好")});
    click(modalPart("alertAction0"));
    ASSERT_EQ(controller->workingCopy().subtasks.size(), 1);
    EXPECT_EQ(controller->workingCopy().subtasks[0].title, QStringLiteral("查资料"));
    EXPECT_FALSE(controller->workingCopy().updatedAt);
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// An AI flow that adds one step at once, as an accepted preview does.
Task* g_aiTask = nullptr;
// Appends straight to the task it was given. The page can't notice that by itself, so onChanged()
// has to follow the change, or the new row would not be drawn.
QCoro::Task<void> oneAiStep(QPointer<QObject> context, Task* task, std::function<void()> onChanged)
{
    // Nothing is awaited here, so the page can't go away in the middle and the guard isn't needed.
    Q_UNUSED(context);
    g_aiTask = task;
    task->subtasks.append(SubTask(QStringLiteral("AI 的一步"), {}, {}, std::nullopt, std::nullopt));
    onChanged();
    co_return;
}

// An installed AI flow is what the entry runs, on the page's working copy.
TEST_F(TaskEditPageTest, TheAiEntryRunsTheInstalledFlow)
{
    // Installed after SetUp, so it takes the place of the flow that the UI set-up put there.
    setAiSubtasksFlow(&oneAiStep);
    auto shown = showTaskEditPage(withSteps({}));
    settle();
    chooseAddItem(2);
    ASSERT_TRUE(waitForState([this] { return page()->workingCopy().subtasks.size() == 1; }));
    // Compares addresses: the flow must work on the page's own task, since steps added to a copy
    // would be lost.
    EXPECT_EQ(g_aiTask, &page()->workingCopy());
    EXPECT_EQ(rowText(row(0), "subtaskTitle"), QStringLiteral("AI 的一步"));
    // The hook is global and the pointer leads into this page's working copy, so both are cleared
    // before the page closes.
    setAiSubtasksFlow({});
    g_aiTask = nullptr;
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskEditPageTest, NothingElseToPickSaysSo)
{
    // The list holds the page's own task and a deleted one. Neither is offered, so the picker has
    // nothing to show and an alert takes its place.
    Task gone(at2025(3, 5, 9), Task::endlessRepeatEnd(), at2025(3, 5, 9));
    gone.uid = QStringLiteral("gone");
    gone.status = TaskStatus::deleted;
    list().add(withSteps({}));
    list().add(gone);
    auto shown = showTaskEditPage(list().at(0));
    settle();
    chooseAddItem(0);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"), QStringLiteral("还没有其它待办可以选"));
    click(modalPart("alertAction0"));
    EXPECT_TRUE(page()->workingCopy().subtasks.isEmpty());
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// A picked task stays in the list as it was; the page gets a new step made from it.
TEST_F(TaskEditPageTest, APickedTaskBecomesANewStep)
{
    Task books(at2025(3, 6, 18), Task::endlessRepeatEnd(), at2025(3, 6, 18));
    books.uid = QStringLiteral("books");
    books.summary = QStringLiteral("买教材");
    books.location = QStringLiteral("书店");
    Task meeting(at2025(3, 5, 12), Task::endlessRepeatEnd(), at2025(3, 5, 12));
    meeting.uid = QStringLiteral("meeting");
    // Differs from the meeting only in its uid and type, so its type is what keeps it out of the
    // picker.
    Task copy = meeting;
    copy.uid = QStringLiteral("past");
    copy.type = TaskType::fixedlegacy;
    list().add(withSteps({}));
    list().add(books);
    list().add(meeting);
    list().add(copy);
    auto shown = showTaskEditPage(list().at(0));
    settle();
    chooseAddItem(0);
    // The picker lists the earlier task first: the meeting on 5 March is row 0 and the books on
    // the 6th are row 1, although the books were added first.
    ASSERT_TRUE(waitForState([this] { return modalPart("pickerRow1") != nullptr; }));
    EXPECT_EQ(modalText("pickerTitle"), QStringLiteral("选择现有待办"));
    // Four tasks are in the list but only two are offered. The page's own task and the past copy
    // are left out.
    EXPECT_FALSE(modalPart("pickerRow2"));
    EXPECT_NEAR(ModalKit::instance()->topModal()->property("height").toDouble(), 900 * 0.6, 1.0);
    click(modalPart("pickerRow1"));
    ASSERT_EQ(page()->workingCopy().subtasks.size(), 1);
    const SubTask& step = page()->workingCopy().subtasks[0];
    EXPECT_EQ(step.title, QStringLiteral("买教材"));
    EXPECT_EQ(step.location, QStringLiteral("书店"));
    EXPECT_EQ(step.endTime, at2025(3, 6, 18));
    // The step gets a uid of its own, so it can't be mistaken for the task it was made from.
    EXPECT_NE(step.uid, QStringLiteral("books"));
    ASSERT_TRUE(live(QStringLiteral("books")));
    EXPECT_EQ(live(QStringLiteral("books"))->status, TaskStatus::running);
    EXPECT_EQ(list().items().size(), 4u);

    // "取消" picks nothing.
    chooseAddItem(0);
    ASSERT_TRUE(waitForState([this] { return modalPart("pickerCancel") != nullptr; }));
    click(modalPart("pickerCancel"));
    EXPECT_EQ(page()->workingCopy().subtasks.size(), 1);
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskEditPageTest, ANewStepFromTheCreateSheet)
{
    auto shown = showTaskEditPage(withSteps({}));
    settle();
    TaskEditController* controller = page();
    chooseAddItem(1);
    ASSERT_TRUE(waitForState([this] { return createSheet() != nullptr; }));
    EXPECT_EQ(createSheet()->pageTitle(), QStringLiteral("新建子待办"));
    EXPECT_EQ(createSheet()->actionLabel(), QStringLiteral("新建"));
    EXPECT_DOUBLE_EQ(createSheet()->heightFactor(), 0.86);
    // Refused by returning false. The sheet stays open, which is why it can still be closed below.
    EXPECT_FALSE(createSheet()->saveAndExit()) << "not without a title";
    // Closed without a result: nothing.
    createSheet()->exitWithoutSave();
    ASSERT_TRUE(waitForState([this, controller] { return page() == controller; }));
    EXPECT_TRUE(controller->workingCopy().subtasks.isEmpty());

    chooseAddItem(1);
    ASSERT_TRUE(waitForState([this] { return createSheet() != nullptr; }));
    createSheet()->setSummary(QStringLiteral("借投影仪"));
    // The sheet proposes an end time by itself. It is noted before saving, because the sheet is
    // gone afterwards.
    const DateTime due = createSheet()->workingCopy().endTime;
    ASSERT_TRUE(createSheet()->saveAndExit());
    ASSERT_TRUE(waitForState([this, controller] { return page() == controller; }));
    ASSERT_EQ(controller->workingCopy().subtasks.size(), 1);
    EXPECT_EQ(controller->workingCopy().subtasks[0].title, QStringLiteral("借投影仪"));
    EXPECT_EQ(controller->workingCopy().subtasks[0].endTime, due);
    EXPECT_FALSE(controller->workingCopy().subtasks[0].done);
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

// ---- comments and the "更多" menu ----

TEST_F(TaskEditPageTest, CommentsAreAddedTrimmedAndRemoved)
{
    auto shown = showTaskEditPage(withSteps({}));
    settle();
    QQuickItem* input = pagePart("commentInput");
    reveal(input);
    EXPECT_TRUE(pagePart("noComments")->isVisible());
    // Spaces on both sides, to show that the comment is trimmed at each end.
    input->setProperty("text", QStringLiteral("  记得带学生证 "));
    click(pagePart("sendComment"));
    ASSERT_EQ(page()->workingCopy().comments.size(), 1);
    EXPECT_EQ(page()->workingCopy().comments[0].content, QStringLiteral("记得带学生证"));
    EXPECT_EQ(page()->workingCopy().comments[0].time, at2025(3, 4, 9, 59));
    EXPECT_EQ(input->property("text").toString(), QString());
    EXPECT_FALSE(pagePart("noComments")->isVisible());
    // The hour has no leading zero here, unlike the padded "09:00" in the timeline's labels.
    EXPECT_EQ(rowText(QStringLiteral("commentRow0"), "commentTime"), QStringLiteral("2025 年 3 月 4 日 9:59"));
    click(pagePart("removeComment0"));
    EXPECT_TRUE(page()->workingCopy().comments.isEmpty());
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskEditPageTest, TheStarEntryFlips)
{
    auto shown = showTaskEditPage(withSteps({}));
    settle();
    const QStringList unstarred{QStringLiteral("星标"), QStringLiteral("设为系统闹钟"), QStringLiteral("删除待办")};
    click(pagePart("moreButton"));
    ASSERT_TRUE(modalPart("menuRow2"));
    EXPECT_EQ(menuLabels(), unstarred);
    // The header part is there but hidden, so its visibility is checked and not its absence.
    EXPECT_FALSE(modalPart("menuHeader")->isVisible()) << "no title, no message";
    EXPECT_TRUE(modalPart("menuRow2")->property("destructive").toBool());
    click(modalPart("menuRow0"));
    EXPECT_TRUE(page()->starred());
    click(pagePart("moreButton"));
    ASSERT_TRUE(modalPart("menuRow0"));
    EXPECT_EQ(modalPart("menuRow0")->property("label").toString(), QStringLiteral("取消星标"));
    EXPECT_EQ(modalPart("menuRow0")->property("icon").toString(), QStringLiteral("star_fill"));
    click(modalPart("menuRow0"));
    EXPECT_FALSE(page()->starred());
    click(pagePart("moreButton"));
    ASSERT_TRUE(modalPart("menuRow0"));
    EXPECT_EQ(menuLabels(), unstarred);
    click(modalPart("menuCancel"));
    // After two flips the star is where it started, and the saved task must agree.
    click(pagePart("saveButton"));
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.result->starred);
}

// A separate coroutine, because its parameter is kept in its own frame. If the invoker's lambda
// were the coroutine, its captures would live in the lambda object and could be gone before the
// coroutine ends.
QCoro::Task<QVariant> answerLater(QVariant value)
{
    co_return value;
}

// "设为系统闹钟" hands the working copy (its edited time) to the system-alarm dialogue.
TEST_F(TaskEditPageTest, TheSystemAlarmEntryAsksAboutTheWorkingCopy)
{
    QList<QVariantMap> requests;
    SystemAlarm::setInvoker([&requests](QString method, QVariantMap arguments) -> QCoro::Task<QVariant> {
        // Only requests to set an alarm are recorded. Every method gets the same true answer, so
        // other calls don't upset the count.
        if (method == QStringLiteral("setSystemAlarm")) {
            requests.append(arguments);
        }
        return answerLater(QVariant(true));
    });
    Task task = withSteps({});
    task.type = TaskType::deadline;
    task.startTime = task.endTime;
    auto shown = showTaskEditPage(task);
    settle();
    // The time is moved from 18:00 to 20:15 without saving. The alert and the request show 20:15
    // only if they are made from the working copy and not from the opened task.
    page()->workingCopy().summary = QStringLiteral("交报告");
    page()->workingCopy().endTime = at2025(3, 4, 20, 15);
    page()->workingCopy().startTime = at2025(3, 4, 20, 15);
    click(pagePart("moreButton"));
    ASSERT_TRUE(modalPart("menuRow1"));
    click(modalPart("menuRow1"));
    ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"), QStringLiteral("交给系统闹钟？"));
    EXPECT_TRUE(modalText("alertMessage").contains(QStringLiteral("2025-03-04 20:15")));
    click(modalPart("alertAction1"));
    ASSERT_TRUE(waitForState([&requests] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0].value(QStringLiteral("hour")).toInt(), 20);
    EXPECT_EQ(requests[0].value(QStringLiteral("minutes")).toInt(), 15);
    EXPECT_EQ(requests[0].value(QStringLiteral("label")).toString(), QStringLiteral("Miravet · 交报告"));
    // Closes whatever the dialogue put up after the request.
    while (ModalKit::instance()->closeTop()) {
    }
    // The invoker holds a reference to the local `requests`, so it has to be removed before this
    // test returns.
    SystemAlarm::setInvoker({});
    Navigator::instance()->pop();
    QCoro::waitFor(shown);
}

TEST_F(TaskEditPageTest, DeleteFromTheMoreMenuClosesThePageAndTheOpenerRemovesTheTask)
{
    list().add(withSteps({}));
    auto opened = openTaskDetail(list().at(0));
    settle();
    ASSERT_TRUE(page());
    click(pagePart("moreButton"));
    ASSERT_TRUE(modalPart("menuRow2"));
    click(modalPart("menuRow2"));
    QCoro::waitFor(opened);
    EXPECT_EQ(Navigator::instance()->depth(), 1);
    // This delete acts at once, unlike completion, which asks when steps are open.
    EXPECT_FALSE(ModalKit::instance()->topModal()) << "no question asked";
    EXPECT_FALSE(live(QStringLiteral("t")));
}

// ---- attachments ----

// A picture that cannot be read here (gone, or stored by another device) opens the preview with
// its failure picture and no alert; any other missing file is refused with the missing-file text.
TEST_F(TaskEditPageTest, OpeningMissingAttachments)
{
    const ScratchDir outside;
    const QString foreign = outside.file(QStringLiteral("别处.png"));
    // This file really exists and can be read. It still has to count as missing, because it lies
    // outside the attachment folder.
    QImage(8, 8, QImage::Format_RGB32).save(foreign);
    const QString folder = taskAttachmentFolder();
    Task task = withSteps({});
    // In order: a picture missing from the folder, a readable picture outside it, a missing
    // document, and a picture that is really there.
    task.attachments = {TaskAttachment::make(QStringLiteral("照片.png"), folder + QStringLiteral("/1_照片.png"), 2048),
                        TaskAttachment::make(QStringLiteral("别处.png"), foreign, 100),
                        TaskAttachment::make(QStringLiteral("讲义.pdf"), folder + QStringLiteral("/2_讲义.pdf"), 100),
                        TaskAttachment::make(QStringLiteral("宿舍.png"), attachmentImage(QStringLiteral("3_宿舍.png")), 100)};
    auto shown = showTaskEditPage(task);
    settle();
    // Kept for comparison, so the test can tell when the preview has taken the page's place on
    // top.
    QQuickItem* editPage = Navigator::instance()->currentItem();
    const QVariantList rows = page()->attachments();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("thumbnail")).toString(), QString());
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("thumbnail")).toString(), QString()) << "a foreign path is never read";
    EXPECT_TRUE(rows[3].toMap().value(QStringLiteral("thumbnail")).toString().endsWith(QStringLiteral("3_宿舍.png")));
    EXPECT_EQ(rowText(QStringLiteral("attachmentRow0"), "attachmentName"), QStringLiteral("照片.png"));

    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        QQuickItem* tap = rowPart(QStringLiteral("attachmentRow%1").arg(index), "attachmentTap");
        reveal(tap);
        click(tap);
        ASSERT_TRUE(waitForState([editPage] { return Navigator::instance()->currentItem() != editPage; }));
        QQuickItem* preview = Navigator::instance()->currentItem();
        EXPECT_TRUE(Navigator::isFullscreenDialog(preview));
        // The preview gets an empty path for both pictures, so the foreign path isn't passed on
        // even though a file is there.
        EXPECT_EQ(preview->property("filePath").toString(), QString());
        EXPECT_TRUE(preview->property("failed").toBool()) << "its failure picture";
        EXPECT_FALSE(ModalKit::instance()->topModal()) << "no alert";
        Navigator::instance()->pop();
        settle();
    }
    page()->openAttachment(2);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertTitle") != nullptr; }));
    EXPECT_EQ(modalText("alertTitle"), QStringLiteral("打开附件失败：附件文件已不存在"));
    click(modalPart("alertAction0"));
    EXPECT_EQ(page()->workingCopy().attachments.size(), 4) << "the attachment stays";
    // The check for a missing file comes first, so the system's opener isn't called at all.
    EXPECT_TRUE(opener.opened.isEmpty());

    // A picture in the folder shows itself.
    page()->openAttachment(3);
    ASSERT_TRUE(waitForState([editPage] { return Navigator::instance()->currentItem() != editPage; }));
    EXPECT_TRUE(Navigator::instance()->currentItem()->property("filePath").toString().endsWith(QStringLiteral("3_宿舍.png")));
    Navigator::instance()->pop();
    settle();
    page()->exitWithoutSave();
    QCoro::waitFor(shown);
}

// The actions menu renames the record the page shares with the task it was opened on: the new
// name shows there at once and stays when the page is left with ✕. "删除" and ✕ only take the
// record out of the working copy.
TEST_F(TaskEditPageTest, RenameStaysAfterCloseAndRemovalDoesNot)
{
    Task task = withSteps({});
    // The attachments are shared records: the task and the page's working copy have separate lists
    // that point to the same objects. A rename therefore shows on both sides, and a removal only
    // in the list it was made in.
    task.attachments = {TaskAttachment::make(QStringLiteral("report.pdf"), taskAttachmentFolder() + QStringLiteral("/1_report.pdf"), 3),
                        TaskAttachment::make(QStringLiteral("photo.tar.gz"), taskAttachmentFolder() + QStringLiteral("/2_photo.tar.gz"), 3)};
    auto shown = showTaskEditPage(task);
    settle();
    QQuickItem* tap = rowPart(QStringLiteral("attachmentRow0"), "attachmentTap");
    reveal(tap);
    click(tap, Qt::RightButton);
    ASSERT_TRUE(modalPart("menuRow2"));
    EXPECT_EQ(menuLabels(), (QStringList{QStringLiteral("重命名"), QStringLiteral("打开"), QStringLiteral("删除")}));
    click(modalPart("menuRow0"));
    ASSERT_TRUE(waitForState([this] { return modalPart("alertField") != nullptr; }));
    EXPECT_EQ(modalText("alertField"), QStringLiteral("report"));
    EXPECT_EQ(modalText("alertNote"), QStringLiteral("后缀 .pdf 会保留"));
    // The kept suffix is added to whatever is typed, even if that already looks like a file name:
    // "notes.txt" becomes "notes.txt.pdf".
    modalPart("alertField")->setProperty("text", QStringLiteral("notes.txt"));
    click(modalPart("alertAction1"));
    EXPECT_EQ(task.attachments[0]->name, QStringLiteral("notes.txt.pdf")) << "the shared record";
    EXPECT_EQ(rowText(QStringLiteral("attachmentRow0"), "attachmentName"), QStringLiteral("notes.txt.pdf"));
    page()->renameAttachment(1);
    ASSERT_TRUE(waitForState([this] { return modalPart("alertField") != nullptr; }));
    // Only the last suffix is held back, so "photo.tar.gz" offers "photo.tar" for editing.
    EXPECT_EQ(modalText("alertField"), QStringLiteral("photo.tar"));
    click(modalPart("alertAction0"));

    click(findItem(pagePart("attachmentRow1"), QStringLiteral("attachmentTap")), Qt::RightButton);
    ASSERT_TRUE(modalPart("menuRow2"));
    click(modalPart("menuRow2"));
    // The working copy's list is one shorter now, while the task the page was opened on still has
    // both records.
    ASSERT_EQ(page()->workingCopy().attachments.size(), 1);
    click(pagePart("exitButton"));
    const TaskEditOutcome outcome = QCoro::waitFor(shown);
    ASSERT_TRUE(outcome.result);
    ASSERT_EQ(outcome.result->attachments.size(), 2) << "✕ drops the removal";
    EXPECT_EQ(outcome.result->attachments[0]->name, QStringLiteral("notes.txt.pdf")) << "✕ keeps the rename";
}

TEST_F(TaskEditPageTest, RendersInLightAndDark)
{
    Task deadline(at2025(3, 4, 18), Task::endlessRepeatEnd(), at2025(3, 4, 18));
    deadline.summary = QStringLiteral("提交线性代数作业");
    deadline.description = QStringLiteral("第三章习题 1–12，拍照上传到学习平台");
    deadline.priority = TaskPriority::high;
    deadline.tags = {QStringLiteral("作业"), QStringLiteral("线代")};
    Task activity = dailyActivity();
    activity.startTime = at2025(3, 4, 14);
    activity.endTime = at2025(3, 4, 16);
    activity.summary = QStringLiteral("社团招新");
    activity.location = QStringLiteral("东区体育馆");
    activity.reminderEnabled = true;
    activity.reminderTime = at2025(3, 4, 13, 30);
    // Every 7 days, with the reminder at 13:30, half an hour before the start at 14:00.
    activity.repeatType = TaskRepeatType::days;
    activity.repeatPeriod = 7;
    activity.timeSpent = 65min;
    Task memo(at2025(3, 4, 9), Task::endlessRepeatEnd(), at2025(3, 4, 9));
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
            // Waits until nothing on the page moves any more, so the picture isn't taken halfway
            // through its layout.
            ASSERT_TRUE(waitUntilAtRest(Navigator::instance()->currentItem())) << "the page never came to rest";
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            std::set<QRgb> colours;
            // Takes every fifth pixel in both directions and stops at 30 different colours. A
            // blank or broken page has only a few, so fewer than 20 counts as empty.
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

// The step card as a timeline (a step done, one under way, one overdue, one on another day, one
// undated), a picture and a document, comments, and the add menu, in light and dark.
TEST_F(TaskEditPageTest, RendersTheTimelineAttachmentsCommentsAndTheAddMenu)
{
    // At the fixture's 09:59 this step is past but done, the stand from 09:30 to 11:00 is under
    // way, the posters due at 09:15 are overdue, and the rest are ahead or undated.
    SubTask checkIn = stepOf("签到", std::nullopt, at2025(3, 4, 8, 30));
    checkIn.done = true;
    SubTask lesson = stepOf("布置展台", at2025(3, 4, 9, 30), at2025(3, 4, 11));
    lesson.description = QStringLiteral("桌布、海报和报名表");
    lesson.location = QStringLiteral("东区体育馆");
    SubTask posters = stepOf("取海报", std::nullopt, at2025(3, 4, 9, 15));
    SubTask defence = stepOf("面试新成员", at2025(3, 4, 14), at2025(3, 4, 16));
    defence.location = QStringLiteral("活动室 203");
    SubTask report = stepOf("交总结", std::nullopt, at2025(3, 6, 18));
    // A reminder an hour ahead, in place of the 30 minutes the other steps get.
    report.reminderMinutes = 60;
    Task task = withSteps({checkIn, lesson, posters, defence, report, stepOf("发招新推送", std::nullopt, std::nullopt)});
    task.startTime = at2025(3, 4, 8);
    task.endTime = at2025(3, 4, 17);
    task.description = QStringLiteral("春季社团招新，物料在器材室");
    // Only the picture is written to disk, for its thumbnail. The document's row is drawn from its
    // record alone.
    task.attachments = {TaskAttachment::make(QStringLiteral("展台布置.png"), attachmentImage(QStringLiteral("1_展台布置.png")), 48211),
                        TaskAttachment::make(QStringLiteral("报名表（终版）.docx"), taskAttachmentFolder() + QStringLiteral("/2_报名表.docx"), 183500)};
    task.comments = {TaskComment(QStringLiteral("器材室钥匙在小林那里"), at2025(3, 3, 21, 40)),
                     TaskComment(QStringLiteral("海报多印 20 张"), at2025(3, 4, 8, 5))};
    const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("task_edit")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    // The assertion leaves only this lambda, so a picture that failed to grab is reported and the
    // remaining ones are still taken.
    auto save = [&dir](const QImage& image, const QString& name) {
        ASSERT_FALSE(image.isNull());
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 30; y += 5) {
            for (int x = 0; x < image.width() && colours.size() < 30; x += 5) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GE(colours.size(), 20u) << "looks empty";
        EXPECT_TRUE(image.save(dir.filePath(name + QStringLiteral(".png"))));
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        SystemColors::instance()->setDark(dark);
        // Highlights the interview step by its uid, so its tint is in the picture together with
        // that of the step under way.
        auto shown = showTaskEditPage(task, task.subtasks[3].uid);
        ASSERT_TRUE(waitUntilAtRest(Navigator::instance()->currentItem())) << "the page never came to rest";
        settle();
        reveal(pagePart("subtaskSection"));
        settle();
        save(window->grabWindow(), QStringLiteral("timeline-") + theme);
        reveal(pagePart("attachmentSection"));
        settle();
        save(window->grabWindow(), QStringLiteral("attachments-comments-") + theme);
        reveal(pagePart("addSubtaskRow"));
        click(pagePart("addSubtaskRow"));
        // The menu gets its own wait, because the one above covered only the page.
        ASSERT_TRUE(waitUntilAtRest(modalPart("menuRow2"))) << "the menu never came to rest";
        settle();
        save(window->grabWindow(), QStringLiteral("add-menu-") + theme);
        // The menu is a modal above the page, so it is closed first; otherwise it would still be
        // open when the next theme's page comes up.
        click(modalPart("menuCancel"));
        Navigator::instance()->pop();
        QCoro::waitFor(shown);
    }
}

}  // namespace
