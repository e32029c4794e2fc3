// The calendar tab's page over a real root navigator with a real store, the live list, the
// student record and both controllers on a manual clock in March 2024: the faces and the switch
// ring, the schedule toggle, "今天" after paging, "+" and the new-task sheet, the fold hint, the
// day list's drags relayed to the fold gesture, paging by a swipe; the day list's cards, flags,
// check button and dialog; what a tick and a new task leave in the store; and the renders of the
// page in light and dark (<build>/screens/calendar_page/).

#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/system_colors.h"
#include "http/mock_spider.h"
#include "mod/task/recording_notifications.h"
#include "mod/task/task_box_writes.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "model/upcoming.h"
#include "page/calendar/calendar_controller.h"
#include "page/calendar/calendar_page_controller.h"
#include "page/calendar/upcoming_items.h"
#include "page/desktop/home_mod_ui.h"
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
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

DateTime at2024(int month, int day, int hour, int minute = 0)
{
    // Seconds are left at zero, so times made here compare equal to the whole minutes that the
    // page works with.
    return DateTime::local(2024, month, day, hour, minute);
}

Task task(const QString& uid, const QString& summary, TaskType kind, DateTime start, DateTime end)
{
    // The start is the third constructor argument, after two ends. All three have the same type,
    // so the compiler would accept them in the wrong order.
    Task t(end, end, start);
    t.uid = uid;
    t.summary = summary;
    t.type = kind;
    // Taken from the task's own start and not from a clock, so a task is the same whenever a test
    // makes it.
    t.createdAt = start - 24h;
    return t;
}

// The course id serves as both the period's uid and its source, so two periods of one course share
// both. The type is a parameter so that an exam can be made the same way.
Period classAt(const QString& course, const QString& name, DateTime start, int minutes, PeriodType type = PeriodType::classes)
{
    Period p;
    p.uid = course;
    p.type = type;
    p.summary = name;
    p.description = QStringLiteral("教师: 王老师");
    p.location = QStringLiteral("东1-101");
    p.startTime = start;
    // For example 95 minutes from 08:00 is 5700 seconds, which gives the 09:35 that a card shows
    // later.
    p.endTime = start.addSeconds(minutes * 60);
    p.sourceUid = course;
    return p;
}

// The new-task sheet as the tests script it: records the draft, answers with `answer`.
std::optional<Task> g_draft;
// While this is empty the sheet behaves as if the user had cancelled it. Both globals outlive a
// fixture, so SetUp clears them.
std::optional<Task> g_answer;
QCoro::Task<std::optional<Task>> scriptedCreatePage(Task draft, QString title, QString action)
{
    // These have to be EXPECT checks: an ASSERT expands to a plain return, which a coroutine may
    // not contain.
    EXPECT_EQ(title, QStringLiteral("新建待办"));
    EXPECT_EQ(action, QStringLiteral("新建"));
    g_draft = draft;
    // A copy is changed, so the global answer stays as the test wrote it and would serve a second
    // click too.
    std::optional<Task> answer = g_answer;
    if (answer) {
        // The draft's uid and times replace the scripted ones, while the summary, type and the
        // rest stay the test's. A new task therefore lands on the day the page chose, whatever
        // dates the test put in its answer.
        answer->uid = draft.uid;
        answer->startTime = draft.startTime;
        answer->endTime = draft.endTime;
        answer->repeatEndsTime = draft.repeatEndsTime;
        answer->createdAt = draft.createdAt;
        answer->updatedAt = draft.updatedAt;
    }
    co_return answer;
}

// SetUp prepares the window but not the page, so that a test can first fill the student record. A
// test then calls showPage or showCalendarFace once, and the helpers that look up parts, cards or
// controllers work only after that.
class CalendarPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock and the timers go in before the store, the list and the page are made, so that
        // those start out on the manual time.
        Clock::install(&clock);
        TimerSource::install(&timers);
        Locator::reset();
        TaskReminder::reset();
        TaskReminder::setService(&notifications);
        DatabaseHelper& db = run.start();
        // The database helper belongs to run. The deleter does nothing, so that dropping the
        // locator's entry doesn't delete an object it doesn't own.
        Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
        Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
        // The locator owns the holder and this is a plain pointer into it, valid until TearDown
        // resets the locator.
        scholar = Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
        DesignKit::instance()->setAnimationsEnabled(false);
        g_draft.reset();
        g_answer.reset();
        UiSetup::prepare(engine);
        // This replaces the sheet for the whole process, not just this fixture, which is why
        // TearDown takes it back.
        HomeModUi::setTaskCreatePage(scriptedCreatePage);
        // The helper reports failure as text: an empty string means that the window and the root
        // item are ready.
        const QString shown = showRootNavigator(engine, QSize(480, 900), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
    }
    void TearDown() override
    {
        // Closes dialogs from the top down until none is left, since a test may end with one still
        // open, as the render test does.
        while (ModalKit::instance()->closeTop()) {
        }
        Navigator::instance()->popUntilFirst();
        // Lets the work posted by the closing and popping run while the page, window and services
        // still exist.
        EXPECT_TRUE(runPostedAndAFrame(window.get()));
        // Waits for queued task writes to finish before the locator, and with it the way to the
        // database, is emptied.
        ASSERT_TRUE(TaskBoxWrites::flush(2s));
        HomeModUi::setTaskCreatePage(nullptr);
        // The page hangs visually under an item of the navigator, so it goes before the root, and
        // the root before its window.
        page.reset();
        root.reset();
        window.reset();
        // The dark setting is shared by the process, and a render whose ASSERT fails returns
        // before it switches back to light.
        SystemColors::instance()->setDark(false);
        Locator::reset();
        TaskReminder::setService(nullptr);
        TaskReminder::reset();
        // Undone in the reverse order of SetUp and while both members are still alive, so neither
        // global keeps a pointer to a destroyed object.
        TimerSource::install(nullptr);
        Clock::install(nullptr);
    }

    // Works before or after the page is shown: the record is changed in place, and the refresh at
    // the end is what makes a page already on screen follow it.
    void giveDemoStudent()
    {
        Scholar& student = scholar->value();
        student.isLoggedIn = true;
        student.username = MockSpider::demoUsername();
        student._applyFetchResult(MockSpider::sampleResult());
        // The key is midnight while the tests' clock stands at 10:20 that day, so the lookup has
        // to go by date and not by the exact time.
        student.specialDates.insert(DateTime::local(2024, 3, 8), QStringLiteral("妇女节"));
        scholar->refresh();
    }

    // The tasks are in the live list before the page is created, so the page's first state already
    // holds them.
    void showPage(const std::vector<Task>& tasks)
    {
        for (const Task& t : tasks) {
            list().add(t);
        }
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Miravet/page/calendar/CalendarPage.qml")));
        QObject* made = component.create();
        ASSERT_TRUE(made) << component.errorString().toStdString();
        // An object made by the component has no owner, so the fixture takes it over.
        page.reset(qobject_cast<QQuickItem*>(made));
        QQuickItem* first = Navigator::instance()->currentItem();
        ASSERT_TRUE(first);
        // This sets only the visual parent, and ownership stays with the fixture. The page is not
        // pushed on the navigator, so popUntilFirst leaves it in place and the depth counts only
        // what the page opens.
        page->setParentItem(first);
        page->setSize(first->size());
        // The controller may not be there yet or may still be loading, so the condition checks for
        // both before anything is read from it.
        ASSERT_TRUE(waitForState([this] { return ctl() && ctl()->ready(); }));
        settle();
    }
    // The calendar face, with the timetable periods of the day given in place of the student's.
    void showCalendarFace(const std::vector<Task>& tasks, const QList<Period>& periods = {})
    {
        showPage(tasks);
        if (!periods.isEmpty()) {
            // Needs the page's controllers, hence after showPage. The periods given replace the
            // whole timetable; an empty list leaves the student's own.
            cal().events().rebuild(periods);
        }
        click(part("switchRing"));
        // Mode 0 is the calendar face and mode 1, in the tests below, the schedule face.
        ASSERT_EQ(cal().viewModeValue(), 0);
        // The new face lays itself out before a test points at its parts.
        settle();
    }

    // What the last tap, tick or change posted has run and a frame was drawn after it, so the
    // page's bindings and layouts are done.
    void settle() { ASSERT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }

    CalendarPageController* ctl() const
    {
        // Null until the page exists, which lets showPage poll it while waiting.
        return page ? page->property("controller").value<CalendarPageController*>() : nullptr;
    }
    // The fixture puts no calendar controller in the locator itself, and the result is
    // dereferenced unchecked, so call this only once showPage has run.
    CalendarController& cal() { return *Locator::tryFind<CalendarController>(); }
    TaskList& list() { return Locator::find<TaskList>(SharedTags::taskList); }
    // Looks the part up anew on each call and gives null when the page has none by that name,
    // which is how tests check that the chip is gone. Holding on to a result across a change of
    // face risks a stale pointer.
    QQuickItem* part(const char* name) const { return findItem(page.get(), QString::fromLatin1(name)); }
    QQuickItem* dayCard(int i) const { return findItem(page.get(), QStringLiteral("dayCard_%1").arg(i)); }
    QString title() const { return part("headerTitle")->property("title").toString(); }
    // Reads the controller's model in the order of the list, so it holds even for cards that are
    // scrolled out of view.
    QStringList cardTitles() const
    {
        QStringList out;
        for (const QVariant& v : ctl()->dayCards()) {
            out << v.toMap().value(QStringLiteral("title")).toString();
        }
        return out;
    }
    // An index past the end gives an empty map, so a wrong index fails a comparison instead of
    // crashing.
    QVariantMap cardModel(int i) const { return ctl()->dayCards().value(i).toMap(); }
    // The index counts from the page's first Monday. March 2024 starts on a Friday and its page on
    // 26 February, so 8 March is cell 11. A day that is not on the shown page gives -1, for which
    // cell() finds no item, and click() then reports it.
    int cellOf(QDate day) const
    {
        const QList<CalendarMonthGrid::Cell>& cells = ctl()->grid().cells;
        for (int i = 0; i < cells.size(); ++i) {
            if (cells[i].date == day) {
                return i;
            }
        }
        return -1;
    }
    QQuickItem* cell(QDate day) const { return findItem(page.get(), QStringLiteral("gridCell_%1").arg(cellOf(day))); }
    QQuickItem* modalPart(const char* name) const
    {
        // A dialog's content is reached through the modal kit and not through the page, and only
        // the topmost dialog is searched.
        QObject* modal = ModalKit::instance()->topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), QString::fromLatin1(name)) : nullptr;
    }
    QString alertTitle() const
    {
        QQuickItem* t = modalPart("alertTitle");
        // Empty while no alert is open, so it can be polled until the expected title appears.
        return t ? t->property("text").toString() : QString();
    }
    // The label of an alert's action: the text drawn inside its button.
    QString actionText(int i) const
    {
        // The pointer into the temporary byte array is valid only until the end of this statement,
        // which covers the call.
        QQuickItem* action = modalPart(QStringLiteral("alertAction%1").arg(i).toLatin1().constData());
        // A std::function and not a plain lambda, because it has to call itself by name. It goes
        // depth first and returns the first text that isn't empty; it refers to a local, so it
        // must not leave this method.
        std::function<QString(QQuickItem*)> textIn = [&textIn](QQuickItem* item) -> QString {
            const QString own = item->property("text").toString();
            if (!own.isEmpty()) {
                return own;
            }
            for (QQuickItem* child : item->childItems()) {
                if (QString t = textIn(child); !t.isEmpty()) {
                    return t;
                }
            }
            return {};
        };
        return action ? textIn(action) : QString();
    }
    // The result points into the live list, so ask again after a change rather than keep it. Null
    // means that the task is gone, as the deletion test expects.
    const Task* live(const QString& uid)
    {
        for (const Task& t : list().items()) {
            if (t.uid == uid) {
                return &t;
            }
        }
        return nullptr;
    }
    QPoint centre(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Where to point at the item: its centre once it is at rest inside the window.
    QPoint restingCentre(QQuickItem* item) const
    {
        // The leading colons pick the shared helper, which this method would otherwise hide and
        // call itself. If the item is not at rest the failure is recorded and the plain centre is
        // used, so the test can go on.
        const std::optional<QPoint> at = ::restingCentre(item);
        EXPECT_TRUE(at) << "the item is not at rest inside the window";
        return at.value_or(centre(item));
    }
    void click(QQuickItem* item)
    {
        // An ASSERT in a helper returns from the helper only: a null item is reported, and the
        // test continues after the call.
        ASSERT_TRUE(item);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, restingCentre(item));
        settle();
    }
    // A card acts once its press window (stepped timers) is over.
    void tapCard(QQuickItem* item)
    {
        click(item);
        // The manual timers fire only when advanced, so without this step the card would wait for
        // ever. It also moves the clock on by 150 ms.
        timers.advance(150ms);
        settle();
    }
    // Drags with the mouse from the item's centre by (dx, dy) in small steps.
    void drag(QQuickItem* item, int dx, int dy)
    {
        ASSERT_TRUE(item);
        const QPoint start = restingCentre(item);
        // A press well after the last click, so it never reads as the second half of a double
        // click (the test events' own clock runs across tests).
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start, 600);
        const int steps = 16;
        for (int i = 1; i <= steps; ++i) {
            // Integer division rounds the steps between, but the last one, i = 16, gives dx and dy
            // exactly. A drag of -100 goes through -6, -12 and so on to -100.
            QTest::mouseMove(window.get(), start + QPoint(dx * i / steps, dy * i / steps));
            // Runs the event loop between moves, so the handlers see a gradual drag and not one
            // jump.
            QTest::qWait(8);
        }
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(dx, dy));
        settle();
    }
    void wheel(QQuickItem* item, int angle)
    {
        // The angle is in eighths of a degree, where a usual wheel notch is 120: -360 is three
        // notches towards the end of the list and 720 is six back. No pixel delta or scroll phase
        // is given, as for an ordinary mouse wheel.
        const QPointF pos = centre(item);
        QWheelEvent event(pos, window->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &event);
        settle();
    }

    ManualClock clock{at2024(3, 8, 10, 20)};
    // Built on the clock above, so it has to be declared after it. Advancing the timers moves the
    // clock too, while clock.set changes the time without going through the timers.
    ManualTimerSource timers{clock};
    RecordingNotifications notifications;
    DbRun run;
    ScholarHolder* scholar = nullptr;
    // Declared before the window, root and page, so that it is destroyed after them, since they
    // were made with it.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<QQuickItem> page;
};

// ---- the page ----

TEST_F(CalendarPageTest, StartsOnTheUpcomingFaceAndTheRingSwitchesToTheMonth)
{
    giveDemoStudent();
    showPage({task("parcel", "取快递", TaskType::deadline, at2024(3, 8, 10, 50), at2024(3, 8, 10, 50))});
    EXPECT_EQ(title(), QStringLiteral("接下来"));
    // The upcoming items are read again on every 20 s tick.
    const auto countdownOf = [this](const QString& title) {
        // Works out the text from the controller's current items at each call. A title that is no
        // longer listed gives an empty string and so fails the comparison.
        for (const UpcomingItem& item : UpcomingItems::unwrap(ctl()->upcomingItems())) {
            if (item.title() == title) {
                return upcomingCountdown(item, Clock::now());
            }
        }
        return QString();
    };
    EXPECT_EQ(countdownOf(QStringLiteral("取快递")), QStringLiteral("还有 30 分钟"));
    // Sixty seconds are three ticks and take the clock to 10:21, so 29 of the 30 minutes before
    // 10:50 remain.
    timers.advance(60s);
    settle();
    EXPECT_EQ(countdownOf(QStringLiteral("取快递")), QStringLiteral("还有 29 分钟"));
    EXPECT_FALSE(part("switchRing")->property("active").toBool());
    EXPECT_EQ(part("ringDot")->scale(), 0);
    EXPECT_FALSE(part("addButton")->isVisible());

    click(part("switchRing"));
    EXPECT_EQ(title(), QStringLiteral("2024 年 3 月"));
    EXPECT_TRUE(part("switchRing")->property("active").toBool());
    // The dot's scale is polled because it need not have reached 1 by the time the click has
    // settled.
    ASSERT_TRUE(waitForState([this] { return part("ringDot")->scale() == 1; }));
    EXPECT_TRUE(part("addButton")->isVisible());
    EXPECT_EQ(part("addButton")->property("label").toString(), QStringLiteral("Add"));
    EXPECT_TRUE(part("todayButton")->isVisible());
    EXPECT_TRUE(part("calendarFace"));

    click(part("switchRing"));
    EXPECT_EQ(title(), QStringLiteral("接下来"));
    EXPECT_TRUE(part("upcomingView"));
}

TEST_F(CalendarPageTest, TheScheduleToggleReturnsToTheFaceItLeft)
{
    giveDemoStudent();
    showPage({});
    QQuickItem* toggle = part("scheduleToggle");
    EXPECT_EQ(toggle->property("label").toString(), QStringLiteral("查看课表"));
    click(toggle);
    EXPECT_EQ(cal().viewModeValue(), 1);
    EXPECT_EQ(title(), QStringLiteral("24-25春夏 春学期"));
    EXPECT_FALSE(part("switchRing")->isVisible()) << "no ring on the schedule face";
    EXPECT_EQ(part("scheduleToggle")->property("label").toString(), QStringLiteral("返回"));
    click(part("scheduleToggle"));
    EXPECT_EQ(title(), QStringLiteral("接下来"));

    // The second round starts from the calendar face, to show that the toggle goes back to where
    // it came from and not simply to the starting face.
    click(part("switchRing"));
    click(part("scheduleToggle"));
    EXPECT_EQ(cal().viewModeValue(), 1);
    click(part("scheduleToggle"));
    EXPECT_EQ(cal().viewModeValue(), 0);
    EXPECT_EQ(title(), QStringLiteral("2024 年 3 月"));
    EXPECT_TRUE(part("calendarFace"));
}

// The record arrives (the start-up refresh, a login) while the schedule face shows: its title
// follows at once, as the timetable under it does; a sign-out takes it back.
TEST_F(CalendarPageTest, TheScheduleTitleFollowsTheStudentRecordWhileShown)
{
    showPage({});
    click(part("scheduleToggle"));
    ASSERT_EQ(cal().viewModeValue(), 1);
    EXPECT_EQ(title(), QStringLiteral("无学期信息"));
    giveDemoStudent();
    settle();
    EXPECT_EQ(title(), QStringLiteral("24-25春夏 春学期"));
    EXPECT_EQ(cal().viewModeValue(), 1) << "the face stayed";
    // An empty record takes the place of the student's, and as with a login the refresh announces
    // the change.
    scholar->value() = Scholar();
    scholar->refresh();
    settle();
    EXPECT_EQ(title(), QStringLiteral("无学期信息"));
}

TEST_F(CalendarPageTest, ASwipePagesTheMonthAndTodayBringsItBackWithTheChip)
{
    giveDemoStudent();
    showCalendarFace({});
    EXPECT_EQ(ctl()->specialDate(), QStringLiteral("妇女节")) << "today at start";

    // A swipe to the left goes to the next month and keeps the day number, 8 March to 8 April. The
    // two swipes to the right then pass through March to February.
    drag(part("swipePager"), -100, 0);
    EXPECT_EQ(title(), QStringLiteral("2024 年 4 月"));
    EXPECT_EQ(cal().focusedDay().value().date(), QDate(2024, 4, 8));
    drag(part("swipePager"), 100, 0);
    drag(part("swipePager"), 100, 0);
    EXPECT_EQ(title(), QStringLiteral("2024 年 2 月"));

    click(cell(QDate(2024, 2, 14)));
    EXPECT_EQ(cal().selectedDay().value().date(), QDate(2024, 2, 14));
    EXPECT_EQ(ctl()->specialDate(), QString());
    EXPECT_FALSE(part("specialDateChip"));

    // The time is moved so that a selection set by the button can be told from the one made at
    // start, at 10:20.
    clock.set(at2024(3, 8, 16, 45));
    click(part("todayButton"));
    EXPECT_EQ(title(), QStringLiteral("2024 年 3 月"));
    EXPECT_EQ(cal().selectedDay().value(), at2024(3, 8, 16, 45)) << "today keeps the time of day";
    EXPECT_EQ(cal().focusedDay().value(), at2024(3, 8, 16, 45));
    // The chip belongs to the date, whatever the time of day of the selection.
    EXPECT_EQ(ctl()->specialDate(), QStringLiteral("妇女节"));
    ASSERT_TRUE(part("specialDateChip"));
    click(cell(QDate(2024, 3, 8)));
    // A tap on a cell selects midnight of the day, while the button keeps the time of day. The
    // chip has to appear for both.
    EXPECT_EQ(cal().selectedDay().value(), at2024(3, 8, 0, 0));
    EXPECT_TRUE(part("specialDateChip"));

    // A tap on a day of the previous month in month format focuses the shown month's first day.
    click(cell(QDate(2024, 2, 27)));
    // 27 February stands in the first row of March's page. The selection moves to it, but the
    // focus stays within March and so does the title.
    EXPECT_EQ(cal().selectedDay().value().date(), QDate(2024, 2, 27));
    EXPECT_EQ(cal().focusedDay().value().date(), QDate(2024, 3, 1));
    EXPECT_EQ(title(), QStringLiteral("2024 年 3 月"));
}

TEST_F(CalendarPageTest, PlusOpensANewTaskOnTheSelectedDayAtTheCurrentMinute)
{
    showCalendarFace({});
    // The 42 seconds are there to be dropped: the draft takes its date from the selected day and
    // the hour and minute from the clock, which gives 11 March 14:37:00.
    clock.set(DateTime::local(2024, 3, 8, 14, 37, 42));
    click(cell(QDate(2024, 3, 11)));
    click(part("addButton"));
    // The sheet is opened from a coroutine, so the draft is waited for and not read straight after
    // the click.
    ASSERT_TRUE(waitForState([] { return g_draft.has_value(); }));
    const DateTime expected = at2024(3, 11, 14, 37);
    EXPECT_EQ(g_draft->startTime, expected);
    EXPECT_EQ(g_draft->endTime, expected);
    EXPECT_EQ(g_draft->repeatEndsTime, expected);
    EXPECT_EQ(g_draft->status, TaskStatus::running);
    settle();
    EXPECT_EQ(list().count(), 0) << "a cancelled sheet adds nothing";

    // Clears the first draft. From here the sheet is answered, and the uid written in the answer
    // is overwritten by the draft's.
    g_draft.reset();
    Task answer = task("ignored", "交实验报告", TaskType::deadline, expected, expected);
    g_answer = answer;
    click(part("addButton"));
    ASSERT_TRUE(waitForState([this] { return list().count() == 1; }));
    // The card appears at once because the draft's times fall on 11 March, the day that is still
    // selected.
    EXPECT_EQ(cardTitles(), QStringList{QStringLiteral("交实验报告")});
}

TEST_F(CalendarPageTest, TheFoldHintFoldsOnAnUpwardDragAndATapUnfolds)
{
    showCalendarFace({});
    EXPECT_TRUE(part("foldBar")->isVisible());
    EXPECT_EQ(ctl()->gridRows(), 5);
    drag(part("foldHint"), 0, -30);
    // Format 2 is the folded grid of one week and 0 the whole month, as the row counts of 1 and 5
    // show.
    EXPECT_EQ(cal().calendarFormatValue(), 2);
    ASSERT_TRUE(waitForState([this] { return part("foldChevron")->isVisible() && !part("foldBar")->isVisible(); }));
    EXPECT_EQ(ctl()->gridRows(), 1);
    // The height is polled because the fold may still be running after the format has changed; a
    // single row leaves 48.
    ASSERT_TRUE(waitForState([this] { return part("foldableCalendar")->height() == 48; }));

    click(part("foldHint"));
    EXPECT_EQ(cal().calendarFormatValue(), 0);
    ASSERT_TRUE(waitForState([this] { return part("foldBar")->isVisible() && !part("foldChevron")->isVisible(); }));
    EXPECT_EQ(ctl()->gridRows(), 5);
}

TEST_F(CalendarPageTest, DraggingTheListFoldsAndUnfoldsButAWheelTurnDoesNot)
{
    std::vector<Task> many;
    for (int i = 0; i < 12; ++i) {
        // The deadlines run in half hours from 12:00 to 17:30, since i % 2 * 30 gives 0 or 30.
        // Twelve cards make the list longer than its view, which the wheel needs to scroll it at
        // all.
        many.push_back(task(QStringLiteral("d%1").arg(i), QStringLiteral("作业 %1").arg(i), TaskType::deadline,
                            at2024(3, 8, 12 + i / 2, i % 2 * 30), at2024(3, 8, 12 + i / 2, i % 2 * 30)));
    }
    showCalendarFace(many);
    QQuickItem* dayList = part("dayList");
    const auto atRest = [dayList] {
        return !dayList->property("moving").toBool() && !dayList->property("flicking").toBool();
    };
    wheel(dayList, -360);
    // Once the scroll the wheel started has ended, a fold it caused would have come.
    ASSERT_TRUE(waitForState([&] { return dayList->property("contentY").toDouble() > 0 && atRest(); }))
        << "the wheel scrolled the list";
    settle();
    EXPECT_EQ(cal().calendarFormatValue(), 0) << "a wheel turn folds nothing";
    wheel(dayList, 720);
    ASSERT_TRUE(waitForState([&] {
        // A list view's top is its originY, which need not be 0, so the position is compared with
        // that.
        return dayList->property("contentY").toDouble() <= dayList->property("originY").toDouble() && atRest();
    })) << "the wheel took the list back to its top";

    // Pushing the list past its end folds the grid.
    cal().setFolded(false);
    drag(dayList, 0, -200);
    EXPECT_EQ(cal().calendarFormatValue(), 2);
    // Pulled back to the top and past it, the grid unfolds.
    ASSERT_TRUE(waitForState([dayList] { return !dayList->property("moving").toBool(); }));
    // 600 pixels are more than the 200 pushed before, so the list passes its top, and it is the
    // pull past the top that unfolds the grid.
    drag(dayList, 0, 600);
    EXPECT_EQ(cal().calendarFormatValue(), 0);
}

TEST_F(CalendarPageTest, AShortListFoldsWhenPushedAndUnfoldsWhenPulledPastItsTop)
{
    showCalendarFace({});
    QQuickItem* dayList = part("dayList");
    // With no cards there is nothing to scroll, so both drags go straight past the list's ends.
    drag(dayList, 0, -100);
    EXPECT_EQ(cal().calendarFormatValue(), 2) << "even an empty list can be dragged";
    ASSERT_TRUE(waitForState([dayList] { return !dayList->property("moving").toBool(); }));
    drag(dayList, 0, 100);
    EXPECT_EQ(cal().calendarFormatValue(), 0);
}

// ---- the day list ----

TEST_F(CalendarPageTest, CardsComeInTimeOrderAndAnActivityOverMidnightShowsOnBothDays)
{
    const Task activity = task("act", "社团活动", TaskType::fixed, at2024(3, 8, 9), at2024(3, 8, 11));
    const Task due = task("due", "交作业", TaskType::deadline, at2024(3, 8, 10), at2024(3, 8, 10));
    const Task night = task("night", "观星", TaskType::fixed, at2024(3, 8, 22), at2024(3, 9, 1, 30));
    // The tasks and the class come from separate sources, so the order checked below is that of
    // the merged day.
    showCalendarFace({activity, due, night}, {classAt(QStringLiteral("C1"), QStringLiteral("高等数学"), at2024(3, 8, 8), 95)});

    EXPECT_EQ(cardTitles(), (QStringList{QStringLiteral("高等数学"), QStringLiteral("社团活动"), QStringLiteral("交作业"),
                                         QStringLiteral("观星")}));
    EXPECT_EQ(cardModel(0).value(QStringLiteral("timeLine")).toString(), QStringLiteral("时间：08:00 - 09:35"));
    EXPECT_EQ(cardModel(0).value(QStringLiteral("placeLine")).toString(), QStringLiteral("地点：东1-101"));
    EXPECT_EQ(cardModel(1).value(QStringLiteral("checkUid")).toString(), QStringLiteral("act"));
    EXPECT_EQ(cardModel(0).value(QStringLiteral("checkUid")).toString(), QString()) << "no button on a class";
    EXPECT_TRUE(findItem(dayCard(1), QStringLiteral("checkButton"))->isVisible());
    EXPECT_FALSE(findItem(dayCard(0), QStringLiteral("checkButton"))->isVisible());
    // The task was due at 10:00 and the clock stands at 10:20, so its line carries the overdue
    // mark.
    EXPECT_EQ(cardModel(2).value(QStringLiteral("timeLine")).toString(), QStringLiteral("截止 2024-03-08 10:00 - 已过期"));
    // Each day shows its own part of the activity.
    EXPECT_EQ(cardModel(3).value(QStringLiteral("timeLine")).toString(), QStringLiteral("时间：22:00 - 次日 00:00"));

    // A class opens its course page (not found here: no such course), a task its own page.
    const int depth = Navigator::instance()->depth();
    // The depth is compared with the one noted before the tap, so the check holds however many
    // pages the navigator starts with.
    tapCard(dayCard(0));
    ASSERT_TRUE(waitForState([depth] { return Navigator::instance()->depth() == depth + 1; }));
    Navigator::instance()->popUntilFirst();
    settle();
    tapCard(dayCard(2));
    ASSERT_TRUE(waitForState([depth] { return Navigator::instance()->depth() == depth + 1; }));
    EXPECT_EQ(Navigator::instance()->currentItem()->objectName(), QStringLiteral("taskEditPage"));
    Navigator::instance()->popUntilFirst();
    settle();

    click(cell(QDate(2024, 3, 9)));
    // The same task, seen from 9 March, begins at midnight: the 22:00 to 01:30 activity is split
    // at the day's edge.
    EXPECT_EQ(cardTitles(), QStringList{QStringLiteral("观星")});
    EXPECT_EQ(cardModel(0).value(QStringLiteral("timeLine")).toString(), QStringLiteral("时间：00:00 - 01:30"));
}

TEST_F(CalendarPageTest, FlagsFollowThePriorityAndAnOverdueLineIsRed)
{
    Task low = task("low", "低", TaskType::deadline, at2024(3, 8, 12), at2024(3, 8, 12));
    low.priority = TaskPriority::low;
    // The empty summary is deliberate: the card must show a title for unnamed tasks. The priority
    // is left at its default, which draws no flag.
    Task normal = task("normal", "", TaskType::deadline, at2024(3, 8, 13), at2024(3, 8, 13));
    Task urgent = task("urgent", "急", TaskType::deadline, at2024(3, 8, 14), at2024(3, 8, 14));
    urgent.priority = TaskPriority::urgent;
    urgent.location = QStringLiteral("图书馆");
    urgent.subtasks << SubTask(QStringLiteral("一"), {}, {}, std::nullopt, std::nullopt)
                    << SubTask(QStringLiteral("二"), {}, {}, std::nullopt, std::nullopt);
    urgent.subtasks[0].done = true;
    Task late = task("late", "迟交", TaskType::deadline, at2024(3, 8, 9), at2024(3, 8, 9));
    late.priority = TaskPriority::high;
    Task remind = task("remind", "取快递", TaskType::remind, at2024(3, 8, 18), at2024(3, 8, 18));
    remind.reminderEnabled = true;
    // The reminder is set half an hour before the task's own time of 18:00, so the card's line
    // shows which of the two it uses.
    remind.reminderTime = at2024(3, 8, 17, 30);
    showCalendarFace({low, normal, urgent, late, remind});

    // The tasks were given in another order. The late one, due at 09:00, comes first, so neither
    // the order of adding nor the priority decides.
    ASSERT_EQ(cardTitles(), (QStringList{QStringLiteral("迟交"), QStringLiteral("低"), QStringLiteral("(未命名待办)"),
                                         QStringLiteral("急"), QStringLiteral("取快递")}));
    const auto flag = [this](int i) { return cardModel(i).value(QStringLiteral("flagColor")).value<QColor>().rgba(); };
    EXPECT_EQ(flag(0), 0xFFFF9500);
    EXPECT_EQ(flag(1), 0xFF8E8E93);
    // For a task without a flag only the alpha matters; the colour behind a fully transparent
    // value is not checked.
    EXPECT_EQ(QColor::fromRgba(flag(2)).alpha(), 0);
    EXPECT_EQ(flag(3), 0xFFFF3B30);
    EXPECT_TRUE(findItem(dayCard(1), QStringLiteral("priorityFlag"))->isVisible());
    EXPECT_FALSE(findItem(dayCard(2), QStringLiteral("priorityFlag"))->isVisible());

    EXPECT_EQ(cardModel(0).value(QStringLiteral("timeLine")).toString(), QStringLiteral("截止 2024-03-08 09:00 - 已过期"));
    EXPECT_TRUE(cardModel(0).value(QStringLiteral("timeLineRed")).toBool());
    EXPECT_EQ(findItem(dayCard(0), QStringLiteral("cardLine_0"))->property("color").value<QColor>(), QColor(0xFF3B30));
    EXPECT_FALSE(cardModel(1).value(QStringLiteral("timeLineRed")).toBool());
    EXPECT_EQ(cardModel(3).value(QStringLiteral("placeLine")).toString(), QStringLiteral("地点 图书馆"));
    // One of the two subtasks was marked done above, hence 1 of 2.
    EXPECT_EQ(cardModel(3).value(QStringLiteral("stepsLine")).toString(), QStringLiteral("子待办 1/2"));
    EXPECT_EQ(cardModel(4).value(QStringLiteral("timeLine")).toString(), QStringLiteral("提醒 2024-03-08 17:30"));
}

TEST_F(CalendarPageTest, TickingATaskWithOpenStepsAsksAndCancelKeepsItOpen)
{
    Task steps = task("steps", "搬家", TaskType::deadline, at2024(3, 8, 18), at2024(3, 8, 18));
    steps.subtasks << SubTask(QStringLiteral("打包"), {}, {}, std::nullopt, std::nullopt);
    showCalendarFace({steps});
    click(findItem(dayCard(0), QStringLiteral("checkButton")));
    ASSERT_TRUE(waitForState([this] { return alertTitle() == QStringLiteral("还有子待办没完成"); }));
    // The first action is the cancel button and the second one confirms.
    click(modalPart("alertAction0"));  // 取消
    EXPECT_EQ(live("steps")->status, TaskStatus::running);
    EXPECT_EQ(cardTitles(), QStringList{QStringLiteral("搬家")});

    click(findItem(dayCard(0), QStringLiteral("checkButton")));
    ASSERT_TRUE(waitForState([this] { return modalPart("alertAction1") != nullptr; }));
    click(modalPart("alertAction1"));
    ASSERT_TRUE(waitForState([this] { return live("steps")->status == TaskStatus::completed; }));
    // Confirming completes the open subtasks along with the task.
    EXPECT_TRUE(live("steps")->subtasks[0].done);
    // A plain click doesn't advance the timers, so the clock still shows the time at which the
    // change was made.
    EXPECT_EQ(live("steps")->updatedAt, clock.current());
    EXPECT_TRUE(cardTitles().isEmpty()) << "a completed task leaves the day";
}

TEST_F(CalendarPageTest, TheCardDialogOffersEditForAnActivityAndDeleteForAPastCopy)
{
    Task weekly = task("weekly", "组会", TaskType::fixed, at2024(3, 15, 9), at2024(3, 15, 10));
    weekly.repeatType = TaskRepeatType::days;
    weekly.repeatPeriod = 7;
    weekly.repeatEndsTime = Task::endlessRepeatEnd();
    weekly.location = QStringLiteral("实验室");
    // The repeating activity itself has moved on to 15 March, and this is the record of its time
    // on the 8th, tied to it by fromUid. On 8 March only the copy and the lecture show.
    Task copy = task("copy", "组会", TaskType::fixedlegacy, at2024(3, 8, 9), at2024(3, 8, 10));
    copy.fromUid = QStringLiteral("weekly");
    Task once = task("once", "讲座", TaskType::fixed, at2024(3, 8, 14), at2024(3, 8, 16));
    once.description = QStringLiteral("带学生证");
    showCalendarFace({weekly, copy, once});
    ASSERT_EQ(cardTitles(), (QStringList{QStringLiteral("组会"), QStringLiteral("讲座")}));

    tapCard(dayCard(1));
    ASSERT_TRUE(waitForState([this] { return alertTitle() == QStringLiteral("讲座"); }));
    EXPECT_EQ(modalPart("alertMessage")->property("text").toString(),
              QStringLiteral("开始于 2024-03-08 14:00\n结束于 2024-03-08 16:00\n说明：带学生证"));
    EXPECT_EQ(actionText(0), QStringLiteral("返回"));
    EXPECT_EQ(actionText(1), QStringLiteral("编辑"));
    // Together with the two actions above this fixes the number of buttons at two.
    EXPECT_FALSE(modalPart("alertAction2"));
    click(modalPart("alertAction0"));

    tapCard(dayCard(0));
    ASSERT_TRUE(waitForState([this] { return modalPart("alertAction1") != nullptr; }));
    EXPECT_EQ(actionText(1), QStringLiteral("删除"));
    click(modalPart("alertAction1"));
    ASSERT_TRUE(waitForState([this] { return live("copy") == nullptr; }));
    EXPECT_EQ(cardTitles(), QStringList{QStringLiteral("讲座")}) << "the past copy's card goes at once";

    // The repeating activity's own dialog names its repetition.
    click(cell(QDate(2024, 3, 15)));
    tapCard(dayCard(0));
    ASSERT_TRUE(waitForState([this] { return alertTitle() == QStringLiteral("组会"); }));
    // Only the beginning is compared, as the times listed after it depend on the repetition.
    EXPECT_TRUE(modalPart("alertMessage")->property("text").toString().startsWith(QStringLiteral("重复日程，接下来的时段：\n")));
}

TEST_F(CalendarPageTest, ATickAndANewTaskAreInTheStoredListAfterReopeningIt)
{
    showCalendarFace({task("hw", "作业", TaskType::deadline, at2024(3, 8, 20), at2024(3, 8, 20))});
    // The tick happens at a time other than the start, so the stored update time shows when the
    // tick was made.
    clock.set(at2024(3, 8, 11, 5));
    click(findItem(dayCard(0), QStringLiteral("checkButton")));
    ASSERT_TRUE(waitForState([this] { return live("hw")->status == TaskStatus::completed; }));
    g_answer = task("x", "新任务", TaskType::deadline, at2024(3, 8, 11), at2024(3, 8, 11));
    click(part("addButton"));
    ASSERT_TRUE(waitForState([this] { return list().count() == 2; }));
    // The writes are queued, so they have to reach the store before it is closed and opened again.
    ASSERT_TRUE(TaskBoxWrites::flush(2s));

    // The page and the locator's entry go before the restart, so that nothing reached through them
    // uses the helper that is being replaced.
    page.reset();
    Locator::remove<DatabaseHelper>(SharedTags::db);
    DatabaseHelper& reopened = run.restart();
    const QList<Task> stored = reopened.getTaskList();
    ASSERT_EQ(stored.size(), 2);
    for (const Task& t : stored) {
        // The new task got its uid from the draft, so the test recognises it as the one that isn't
        // "hw". No order of the stored list is assumed.
        if (t.uid == QLatin1String("hw")) {
            EXPECT_EQ(t.status, TaskStatus::completed);
            EXPECT_EQ(t.updatedAt, at2024(3, 8, 11, 5));
        } else {
            EXPECT_EQ(t.summary, QStringLiteral("新任务"));
            EXPECT_TRUE(t.updatedAt.has_value());
        }
    }
    // TearDown still flushes and pops pages, so the locator gets a helper again, the reopened one,
    // once more without owning it.
    Locator::put(std::shared_ptr<DatabaseHelper>(&reopened, [](DatabaseHelper*) {}), SharedTags::db);
}

// ---- renders ----

TEST_F(CalendarPageTest, RendersInLightAndDark)
{
    giveDemoStudent();
    std::vector<Task> all;
    Task report = task("report", "操作系统实验报告", TaskType::deadline, at2024(3, 8, 23, 59), at2024(3, 8, 23, 59));
    report.priority = TaskPriority::high;
    report.subtasks << SubTask(QStringLiteral("写代码"), {}, {}, std::nullopt, std::nullopt)
                    << SubTask(QStringLiteral("写报告"), {}, {}, std::nullopt, std::nullopt);
    report.subtasks[0].done = true;
    all.push_back(report);
    Task late = task("late", "交体测表", TaskType::deadline, at2024(3, 8, 9), at2024(3, 8, 9));
    late.priority = TaskPriority::urgent;
    late.location = QStringLiteral("体育馆");
    all.push_back(late);
    Task parcel = task("parcel", "取快递", TaskType::remind, at2024(3, 8, 17, 30), at2024(3, 8, 17, 30));
    parcel.reminderEnabled = true;
    all.push_back(parcel);
    Task club = task("club", "摄影社例会", TaskType::fixed, at2024(3, 15, 19), at2024(3, 15, 20, 30));
    club.repeatType = TaskRepeatType::days;
    club.repeatPeriod = 7;
    club.repeatEndsTime = Task::endlessRepeatEnd();
    club.location = QStringLiteral("学生活动中心 204");
    all.push_back(club);
    Task clubCopy = task("club-0308", "摄影社例会", TaskType::fixedlegacy, at2024(3, 8, 19), at2024(3, 8, 20, 30));
    clubCopy.fromUid = QStringLiteral("club");
    clubCopy.location = club.location;
    all.push_back(clubCopy);
    Task talk = task("talk", "就业讲座", TaskType::fixed, at2024(3, 8, 14), at2024(3, 8, 15, 30));
    talk.location = QStringLiteral("大礼堂");
    all.push_back(talk);
    // Adds nine deadlines, on the 4th, 7th and so on to the 28th, so that the grid has markers in
    // many weeks. None falls on the 8th, whose list stays as set up above.
    for (int d = 4; d <= 29; d += 3) {
        all.push_back(task(QStringLiteral("hw%1").arg(d), QStringLiteral("习题 %1").arg(d), TaskType::deadline,
                           at2024(3, d, 22), at2024(3, d, 22)));
    }
    showPage(all);
    // An exam beside the timetable (the demo's exams fall in June).
    QList<Period> periods = scholar->value().periods();
    // The exam is added to the student's own periods, because rebuild replaces the whole
    // timetable. From 10:00 to 12:00, it is under way at 10:20.
    periods.append(classAt(QStringLiteral("211G0280"), QStringLiteral("线性代数期中考试"), at2024(3, 8, 10), 120, PeriodType::test));
    cal().events().rebuild(periods);

    const QString dir = screenshotDir() + QStringLiteral("/calendar_page");
    QDir().mkpath(dir);
    // Takes one picture in light and one in dark of whatever the page shows at the moment, so the
    // steps between the calls decide what is drawn. An ASSERT in here leaves only this lambda.
    const auto shoot = [&](const QString& name) {
        for (const bool dark : {false, true}) {
            SystemColors::instance()->setDark(dark);
            // The new colours have to be drawn before the window is grabbed, or the picture would
            // show the previous scheme.
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + (dark ? QStringLiteral("_dark.png") : QStringLiteral("_light.png"))));
        }
        SystemColors::instance()->setDark(false);
    };
    shoot(QStringLiteral("upcoming"));
    click(part("scheduleToggle"));
    shoot(QStringLiteral("schedule"));
    click(part("scheduleToggle"));
    click(part("switchRing"));
    shoot(QStringLiteral("calendar"));
    drag(part("foldHint"), 0, -30);
    ASSERT_TRUE(waitForState([this] { return part("foldChevron")->isVisible() && !part("foldBar")->isVisible(); }));
    // The list's place depends on the height of the grid above it, so the picture waits until it
    // has stopped moving.
    ASSERT_TRUE(waitUntilAtRest(part("dayList")));
    shoot(QStringLiteral("folded"));
    click(part("foldHint"));
    ASSERT_TRUE(waitForState([this] { return part("foldBar")->isVisible() && !part("foldChevron")->isVisible(); }));
    ASSERT_TRUE(waitUntilAtRest(part("dayList")));
    int copyCard = cardTitles().indexOf(QStringLiteral("摄影社例会"));
    // indexOf gives -1 when the copy isn't listed, and no card could be looked up with that.
    ASSERT_GE(copyCard, 0);
    QQuickItem* list = part("dayList");
    // The copy is at 19:00, late in the day, so its card may lie below the visible part. Scrolling
    // as far as the content's whole height is sure to reach the end.
    list->setProperty("contentY", list->property("contentHeight").toDouble());
    // Past its end, the list returns to its bounds as it lays out again (a frame), so the card
    // comes to rest in view.
    ASSERT_TRUE(waitUntilAtRest(dayCard(copyCard)));
    tapCard(dayCard(copyCard));
    ASSERT_TRUE(waitForState([this] { return alertTitle() == QStringLiteral("摄影社例会"); }));
    // The title appears in the model before the dialog has finished arriving, so the picture waits
    // until it stands still.
    ASSERT_TRUE(waitUntilAtRest(modalPart("alertTitle")));
    shoot(QStringLiteral("card_dialog"));
}

}  // namespace
