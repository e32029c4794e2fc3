// The settings page's calendar sheets over a real root navigator: "导出课程表" and its "选择学期",
// "同步日历选项" and its "选择学期", their rows and where a choice leads, and their renders in
// light and dark (<build>/screens/calendar_sheets/).
#include "boot/ui_setup.h"
#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/system_colors.h"
#include "mod/sync/calendar_to_system_manager.h"
#include "model/scholar.h"
#include "page/option/calendar_export.h"
#include "page/option/calendar_sync_sheets.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include "root_navigator_window.h"
#include "screen_render.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Each test gets its own engine, window and scholar, but the modal stack, the theme and the alert
// handler belong to the whole process. Sheets are therefore read through ModalKit's top modal, and
// TearDown has to put the shared state back.
class CalendarSheetsTest : public ::testing::Test {
protected:
    // Locator is emptied before UiSetup::prepare fills in the engine, so nothing registered by an
    // earlier test is picked up. The alert handler captures this fixture, which is why TearDown
    // replaces it before the fixture goes away.
    void SetUp() override
    {
        Locator::reset();
        DesignKit::instance()->setAnimationsEnabled(false);
        UiSetup::prepare(engine);
        const QString shown = showRootNavigator(engine, QSize(480, 860), window, root);
        ASSERT_TRUE(shown.isEmpty()) << shown.toStdString();
        // Title and message are joined with a bar, so one string comparison checks both. Alerts
        // collect in the order they are raised.
        CalendarExport::setAlertHandler([this](const QString& title, const QString& message) {
            alerts.append(title + u'|' + message);
        });
        scholar.isLoggedIn = true;
        scholar.semesters = {Semester(QStringLiteral("2024-2025春夏")), Semester(QStringLiteral("2024-2025秋冬")),
                             Semester(QStringLiteral("2023-2024春夏"))};
    }
    void TearDown() override
    {
        // The call in the condition does the work: sheets are closed from the top down until
        // closeTop() returns false. This happens while the window still exists, and settle() then
        // lets the posted closing work run.
        while (ModalKit::instance()->closeTop()) {
        }
        settle();
        CalendarExport::setAlertHandler({});
        root.reset();
        window.reset();
        SystemColors::instance()->setDark(false);
        Locator::reset();
    }

    QObject* topModal() const { return ModalKit::instance()->topModal(); }
    // Looks below the top modal's content alone, so a row of the same name in a sheet underneath
    // is not found. The result is null when no modal is open.
    QQuickItem* part(const QString& name) const
    {
        QObject* modal = topModal();
        return modal ? findItem(modal->property("contentItem").value<QQuickItem*>(), name) : nullptr;
    }
    // A row without detail gives just its label, one with detail gives "label/detail". The top
    // modal is used without a null check, so tests assert topModal() first.
    QStringList rowLabels() const
    {
        QStringList labels;
        for (const QVariant& option : topModal()->property("options").toList()) {
            const QVariantMap row = option.toMap();
            const QString detail = row.value(QStringLiteral("detail")).toString();
            labels << row.value(QStringLiteral("label")).toString() + (detail.isEmpty() ? QString() : u'/' + detail);
        }
        return labels;
    }
    // The wait ends as soon as some modal is on top, whichever it is. A sheet that was still open
    // would satisfy it at once, so the previous one has to be gone before this is called.
    void open(std::function<void()> opener)
    {
        opener();
        EXPECT_TRUE(waitForState([&] { return !(!topModal()); }));
        settle();
    }
    // Writes name-light.png, then name-dark.png, and returns to light. A failed ASSERT leaves this
    // helper early, possibly with dark still on; TearDown sets light again in that case.
    void save(const QString& name)
    {
        const QDir dir(QDir(screenshotDir()).filePath(QStringLiteral("calendar_sheets")));
        ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
        for (const bool dark : {false, true}) {
            SystemColors::instance()->setDark(dark);
            settle();
            const QImage image = window->grabWindow();
            ASSERT_FALSE(image.isNull());
            const QString png = dir.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
            EXPECT_TRUE(image.save(png)) << png.toStdString();
        }
        SystemColors::instance()->setDark(false);
    }
    // Clicks the centre of the named item in window coordinates. The item must have stopped moving
    // first, or the click could land where it no longer is. A failed ASSERT ends this helper but
    // not the calling test.
    void tap(const QString& name)
    {
        QQuickItem* item = part(name);
        ASSERT_TRUE(item) << name.toStdString();
        ASSERT_TRUE(waitUntilAtRest(item)) << name.toStdString() << " never came to rest";
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        settle();
    }
    // Waits for at least n alerts since the test began, not n new ones, because the list is not
    // cleared between steps.
    void waitForAlerts(int n)
    {
        EXPECT_TRUE(waitForState([&] { return !(alerts.size() < n); }));
    }

    // Declared before the window and the root item, so it is destroyed after both even if TearDown
    // did not reset them.
    QQmlEngine engine;
    // What the last tap, key or change posted has run and a frame was drawn after it.
    void settle() { EXPECT_TRUE(runPostedAndAFrame(window.get())) << "the window never settled"; }
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    // As a fixture member it outlives the CalendarToSystemManager that a test builds on it as a
    // local variable.
    Scholar scholar;
    QStringList alerts;
};

}  // namespace

// Follows the export path from the first sheet to the semester choice and leaves by cancelling, so
// no export is started and no alert may appear.
TEST_F(CalendarSheetsTest, ExportSheets)
{
    open([&] { CalendarExport::showExportDialog(scholar); });
    ASSERT_TRUE(topModal());
    EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("导出课程表"));
    EXPECT_EQ(topModal()->property("subtitle").toString(),
              QStringLiteral("选择导出方式；导出的 .ics 可以导入系统日历或其它日历应用"));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("导出当前学期"),
                                        QStringLiteral("选择学期导出/可以指定某一学期，或把所有学期一起导出")}));
    save(QStringLiteral("export-sheet"));

    // "选择学期导出" leads to the semester choice.
    tap(QStringLiteral("sheetRow1"));
    // Waiting for just any modal would succeed on the first sheet while it is still on top, so the
    // title has to change as well.
    EXPECT_TRUE(waitForState([&] { return !((!topModal() || topModal()->property("title").toString() != QStringLiteral("选择学期"))); }));
    ASSERT_TRUE(topModal());
    EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("选择学期"));
    EXPECT_EQ(topModal()->property("subtitle").toString(), QStringLiteral("选一个学期单独导出，或把所有学期一起导出"));
    // The semesters keep the scholar's order and the row for all of them comes last: three
    // semesters take rows 0 to 2, and "导出所有学期" is row 3.
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("2024-2025春夏"), QStringLiteral("2024-2025秋冬"),
                                        QStringLiteral("2023-2024春夏"), QStringLiteral("导出所有学期")}));
    save(QStringLiteral("export-semester-sheet"));
    tap(QStringLiteral("sheetCancel"));
    EXPECT_TRUE(alerts.isEmpty());
}

// Takes both branches of the sync sheet to their end. Each one raises the same permission alert,
// so the tests tell them apart by the number of alerts.
TEST_F(CalendarSheetsTest, SyncSheets)
{
    CalendarToSystemManager manager(scholar);
    open([&] { CalendarSyncSheets::showCalendarSyncDialog(manager); });
    ASSERT_TRUE(topModal());
    EXPECT_EQ(topModal()->property("title").toString(), QStringLiteral("同步日历选项"));
    EXPECT_EQ(topModal()->property("subtitle").toString(), QStringLiteral("把课表写进系统日历，或指定学期同步"));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("更新当前课表/按当前学期重新写入，已同步的事件会更新"),
                                        QStringLiteral("选择学期同步/可以只同步某一学期，或所有学期一起")}));
    save(QStringLiteral("sync-sheet"));

    // This desktop has no system calendar: the current semester ends in the permission alert.
    tap(QStringLiteral("sheetRow0"));
    waitForAlerts(1);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("权限获取失败|请在系统设置中手动开启日历权限")});

    open([&] { CalendarSyncSheets::showCalendarSyncDialog(manager); });
    tap(QStringLiteral("sheetRow1"));
    EXPECT_TRUE(waitForState([&] { return !((!topModal() || topModal()->property("title").toString() != QStringLiteral("选择学期"))); }));
    ASSERT_TRUE(topModal());
    EXPECT_EQ(topModal()->property("subtitle").toString(), QStringLiteral("选一个学期单独同步，或把所有学期一起同步"));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("2024-2025春夏"), QStringLiteral("2024-2025秋冬"),
                                        QStringLiteral("2023-2024春夏"), QStringLiteral("同步所有学期")}));
    save(QStringLiteral("sync-semester-sheet"));
    // Row 3 follows the three semesters in rows 0 to 2, so this asks for all of them together.
    tap(QStringLiteral("sheetRow3"));
    waitForAlerts(2);
    // value(1) gives an empty string when the second alert never came, so the test fails on the
    // comparison instead of indexing past the end.
    EXPECT_EQ(alerts.value(1), QStringLiteral("权限获取失败|请在系统设置中手动开启日历权限"));
}

// The semesters are cleared before the manager is built. The coroutine is run to its end by
// waitFor, so the alert can be checked without polling, and the open count shows that no empty
// sheet was put up.
TEST_F(CalendarSheetsTest, NoSemestersToSync)
{
    scholar.semesters.clear();
    CalendarToSystemManager manager(scholar);
    QCoro::waitFor(CalendarSyncSheets::_showSemesterSelectionDialog(&manager));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("提示|没有可同步的学期数据，请先登录")});
    EXPECT_EQ(ModalKit::instance()->openCount(), 0);
}
