/*
 * Drives the LAN conflicts page with real mouse clicks and checks the outcome in four places: the
 * controller's records, the live task list, the database and the conflict store. Each test fills
 * the list and the store first and then opens the page, because records stored later are not on
 * show yet. The fixture lends its clock, database and task list to process-wide registries and
 * takes them back in TearDown. The last test saves pictures of the page in light and dark, with
 * and without records.
 */
#include "boot/ui_setup.h"
#include "database/db_test_env.h"
#include "design/design_kit.h"
#include "design/system_colors.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "model/shared_values.h"
#include "model/task_json.h"
#include "page/sync/lan_conflicts_controller.h"
#include "screen_render.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "root_navigator_window.h"

#include <gtest/gtest.h>

namespace {

// The manual clock stands at this moment, so a change made through the page can be recognised by
// an updatedAt of exactly kNow.
const DateTime kNow = DateTime::local(2026, 5, 6, 14, 3);
const DateTime kEnd = DateTime::local(2026, 5, 8, 18, 0);

// Both stamps lie before kNow: updatedAt is kEnd less four days, 2026-05-04 18:00. A task the page
// left alone therefore never carries kNow by accident.
Task liveTask(const QString& uid)
{
    Task t(kEnd, DateTime::local(2099, 12, 31), kEnd.addSeconds(-3600));
    t.uid = uid;
    t.summary = QStringLiteral("实验报告");
    t.location = QStringLiteral("理科楼");
    t.tags = {QStringLiteral("学习")};
    t.createdAt = kEnd.addDays(-5);
    t.updatedAt = kEnd.addDays(-4);
    return t;
}

// A record of three fields: the remote side is the live task with another title, place and tags.
LanSyncConflict recordFor(const Task& local, const DateTime& detectedAt)
{
    // Starting from a copy keeps uid, times and stamps equal, so the diff holds just the three
    // fields changed below. The emptied location makes one remote value blank, which has to be
    // treated as a real choice.
    Task remote = local;
    remote.summary = QStringLiteral("实验报告（终稿）");
    remote.location = QString();
    remote.tags = {QStringLiteral("社团"), QStringLiteral("实验")};
    LanSyncConflict r;
    r.uid = local.uid;
    r.title = remote.summary;
    r.fields = diffTasks(local, remote);
    r.detectedAt = detectedAt;
    r.local = std::make_shared<const Json>(TaskJson::taskToJson(local));
    r.remote = std::make_shared<const Json>(TaskJson::taskToJson(remote));
    return r;
}

// Owns everything the page reaches through Locator and Clock, so these objects must outlive the
// view and the engine.
class LanConflictsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A running transition could otherwise move an item between working out its centre and
        // clicking it, or end up half done in a picture.
        DesignKit::instance()->setAnimationsEnabled(false);
        Clock::install(&clock);
        Locator::reset();
        run.start();
        // The empty deleters matter: the database and the list belong to the fixture, and the
        // locator must not delete them when it is reset.
        Locator::put(std::shared_ptr<DatabaseHelper>(run.db.get(), [](DatabaseHelper*) {}), SharedTags::db);
        Locator::put(std::shared_ptr<TaskList>(&list, [](TaskList*) {}), SharedTags::taskList);
    }
    void TearDown() override
    {
        // The view goes before the engine it was built on, and both go before the services that
        // the page's objects may still use. The clock is a member too, so the global pointer to it
        // is cleared before the fixture dies.
        view.reset();
        engine.reset();
        Locator::reset();
        Clock::install(nullptr);
        SystemColors::instance()->setDark(false);
    }
    // Replaces the whole stored list, so a test that adds a record has to pass the earlier ones
    // again.
    void store(const QList<LanSyncConflict>& records) { runTask(LanSyncConflictStore::save(*run.db, records)); }
    void open()
    {
        engine = std::make_unique<QQmlEngine>();
        UiSetup::prepare(*engine);
        view = std::make_unique<QQuickView>(engine.get(), nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(420, 760);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Miravet/page/sync/LanConflictsPage.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), stateWaitMs()));
        settle();
    }
    LanConflictsController* controller()
    {
        return qvariant_cast<LanConflictsController*>(view->rootObject()->property("controller"));
    }
    // What the last tap or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(view.get())) << "the window never settled"; }
    // Taps the item and waits until the controller has shown the result.
    void tap(const QString& objectName, const QString& inCard)
    {
        // The search is narrowed to one card because row and button names repeat: two records that
        // differ in the title both have a conflictRow_标题_remote.
        QQuickItem* card = findItem(view->rootObject(), QStringLiteral("conflictCard_") + inCard);
        ASSERT_TRUE(card) << inCard.toStdString();
        QQuickItem* item = findItem(card, objectName);
        ASSERT_TRUE(item) << objectName.toStdString();
        QSignalSpy shown(controller(), &LanConflictsController::recordsChanged);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        // The stores answer at once here, so the page may be shown again before the click returns.
        ASSERT_TRUE(waitForState([&shown] { return !shown.isEmpty(); }));
        settle();
    }
    QStringList shownUids()
    {
        QStringList out;
        for (const QVariant& r : controller()->records()) {
            out.append(r.toMap().value(QStringLiteral("uid")).toString());
        }
        return out;
    }
    QStringList shownLabels(int index)
    {
        // An index past the end gives an empty QVariant and so an empty list, which fails the
        // comparison instead of crashing.
        QStringList out;
        for (const QVariant& f : controller()->records().value(index).toMap().value(QStringLiteral("fields")).toList()) {
            out.append(f.toMap().value(QStringLiteral("label")).toString());
        }
        return out;
    }
    const Task& live(const QString& uid)
    {
        for (const Task& t : list.items()) {
            if (t.uid == uid) {
                return t;
            }
        }
        // There is no task to return a reference to; the exception ends the test as failed.
        throw std::runtime_error("no such task");
    }

    // Members are destroyed in reverse order, so the view is declared after the engine, and both
    // after what they use.
    ManualClock clock{kNow};
    DbRun run;
    TaskList list;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> view;
};

TEST_F(LanConflictsPageTest, ThreeFieldsSettledOneByOne)
{
    const Task a = liveTask(QStringLiteral("a"));
    const Task b = liveTask(QStringLiteral("b"));
    list.assign({a, b});
    // Record a was detected 30 seconds before b and is expected first.
    store({recordFor(a, kNow.addSeconds(-60)), recordFor(b, kNow.addSeconds(-30))});
    open();
    ASSERT_EQ(shownUids(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(shownLabels(0), (QStringList{QStringLiteral("标题"), QStringLiteral("地点"), QStringLiteral("标签")}));

    tap(QStringLiteral("conflictRow_标题_remote"), QStringLiteral("a"));
    EXPECT_EQ(live(QStringLiteral("a")).summary, QStringLiteral("实验报告（终稿）"));
    EXPECT_EQ(live(QStringLiteral("a")).updatedAt, kNow);
    // The test put the tasks in the live list only; finding both uids here shows that settling one
    // field saves the full list.
    EXPECT_EQ(uidsOf(run.db->getTaskList()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(run.db->getTaskList()[0].summary, QStringLiteral("实验报告（终稿）"));
    EXPECT_EQ(shownUids(), (QStringList{QStringLiteral("b"), QStringLiteral("a")})) << "the card moves to the end";
    // Card a now sits at index 1, and the settled title is no longer offered.
    EXPECT_EQ(shownLabels(1), (QStringList{QStringLiteral("地点"), QStringLiteral("标签")}));

    // Choosing the local side leaves the value as it was but still settles the field, so its row
    // goes.
    tap(QStringLiteral("conflictRow_地点_local"), QStringLiteral("a"));
    EXPECT_EQ(live(QStringLiteral("a")).location, QStringLiteral("理科楼"));
    EXPECT_EQ(shownLabels(1), QStringList{QStringLiteral("标签")});

    tap(QStringLiteral("conflictRow_标签_remote"), QStringLiteral("a"));
    EXPECT_EQ(live(QStringLiteral("a")).tags, (QStringList{QStringLiteral("社团"), QStringLiteral("实验")}));
    EXPECT_EQ(shownUids(), QStringList{QStringLiteral("b")});
    // Settling the last field removes the record from the store as well; b's is the one left.
    EXPECT_EQ(LanSyncConflictStore::load(*run.db).size(), 1);
}

TEST_F(LanConflictsPageTest, UseAllRemoteInOneTap)
{
    const Task a = liveTask(QStringLiteral("a"));
    list.assign({a});
    store({recordFor(a, kNow)});
    open();
    tap(QStringLiteral("useAllRemote"), QStringLiteral("a"));
    EXPECT_EQ(live(QStringLiteral("a")).summary, QStringLiteral("实验报告（终稿）"));
    // The remote place is empty, and it overwrites 理科楼 like any other value.
    EXPECT_EQ(live(QStringLiteral("a")).location, QString());
    EXPECT_EQ(live(QStringLiteral("a")).tags, (QStringList{QStringLiteral("社团"), QStringLiteral("实验")}));
    EXPECT_TRUE(shownUids().isEmpty());
    EXPECT_TRUE(LanSyncConflictStore::load(*run.db).isEmpty());
    QQuickItem* empty = findItem(view->rootObject(), QStringLiteral("conflictsEmpty"));
    ASSERT_TRUE(empty);
    // Finding the item is not enough, as it may exist while hidden.
    EXPECT_TRUE(empty->isVisible());
}

TEST_F(LanConflictsPageTest, ARecordWhoseTaskIsGoneDisappearsAndChangesNothing)
{
    const Task a = liveTask(QStringLiteral("a"));
    // Has the same texts as a, so a remote title written to the wrong task would show up.
    const Task other = liveTask(QStringLiteral("other"));
    list.assign({other});
    // The database is filled as well, so the last check has a row to read even if the tap writes
    // nothing.
    runTask(run.db->setTaskList({other}));
    store({recordFor(a, kNow)});
    open();
    tap(QStringLiteral("conflictRow_标题_remote"), QStringLiteral("a"));
    EXPECT_TRUE(shownUids().isEmpty());
    EXPECT_EQ(live(QStringLiteral("other")).summary, QStringLiteral("实验报告"));
    EXPECT_EQ(live(QStringLiteral("other")).updatedAt, kEnd.addDays(-4));
    EXPECT_EQ(run.db->getTaskList()[0].summary, QStringLiteral("实验报告"));
}

TEST_F(LanConflictsPageTest, ARecordStoredWhileThePageIsOpenSurvivesTheNextTap)
{
    const Task a = liveTask(QStringLiteral("a"));
    const Task late = liveTask(QStringLiteral("late"));
    list.assign({a, late});
    store({recordFor(a, kNow)});
    open();
    // A merge stores a record of its own meanwhile.
    store({recordFor(a, kNow), recordFor(late, kNow.addSeconds(5))});
    tap(QStringLiteral("useAllLocal"), QStringLiteral("a"));
    EXPECT_EQ(shownUids(), QStringList{QStringLiteral("late")});
    const QList<LanSyncConflict> stored = LanSyncConflictStore::load(*run.db);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].uid, QStringLiteral("late"));
}

TEST_F(LanConflictsPageTest, Renders)
{
    const Task a = liveTask(QStringLiteral("a"));
    Task b = liveTask(QStringLiteral("b"));
    b.summary = QString();
    list.assign({a, b});
    for (const bool dark : {false, true}) {
        for (const bool empty : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark" : "light") + (empty ? " empty" : " two records"));
            SystemColors::instance()->setDark(dark);
            LanSyncConflict untitled = recordFor(b, kNow);
            // recordFor copies the remote title, so it is blanked by hand to bring out the
            // placeholder for a task without a name.
            untitled.title = QString();
            store(empty ? QList<LanSyncConflict>() : QList<LanSyncConflict>{recordFor(a, kNow), untitled});
            open();
            settle();
            const QImage image = view->grabWindow();
            ASSERT_FALSE(image.isNull());
            const QString png = QDir(screenshotDir())
                                    .filePath(QStringLiteral("sync/conflicts-%1-%2.png")
                                                  .arg(empty ? QStringLiteral("empty") : QStringLiteral("two"),
                                                       dark ? QStringLiteral("dark") : QStringLiteral("light")));
            // QImage::save does not create missing folders.
            QDir().mkpath(QFileInfo(png).absolutePath());
            EXPECT_TRUE(image.save(png)) << png.toStdString();
            if (!empty) {
                EXPECT_EQ(controller()->records().value(1).toMap().value(QStringLiteral("title")).toString(),
                          QStringLiteral("（未命名待办）"));
            }
            // Needed before the next pass: open() assigns the engine first, which would destroy
            // the old one while the old view still used it.
            view.reset();
            engine.reset();
        }
    }
}

}  // namespace
