import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The connectivity panel in the running app: opened from the settings account row of a
// signed-in student, its texts
// from the scripted log, "重新检查" opening it anew, and "完整日志" pushing the diagnostics page.
Item {
    id: root
    width: 1500
    height: 900

    Component {
        id: appComponent
        VelkaroApp {}
    }
    Component {
        id: logComponent
        ScriptedDiagnosticLog {}
    }

    readonly property string oneRefresh: [
        "2026-03-02T03:00:00.000Z | level=info | refreshId=r3 | relatedRefreshId=- | source=background | module=refresh | operation=start | url=- | status=- | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新开始 | stack=-",
        "2026-03-02T03:00:00.400Z | level=error | refreshId=r3 | relatedRefreshId=- | source=- | module=成绩 | operation=fetch | url=- | status=921 | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | stack=-",
        "2026-03-02T03:00:01.000Z | level=info | refreshId=r3 | relatedRefreshId=- | source=- | module=refresh | operation=finish | url=- | status=- | contentType=- | location=- | durationMs=1000 | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新结束 | stack=-",
    ].join("\n")

    StateTestCase {
        name: "LoginConnectivityPanel"
        when: windowShown

        property var app
        property var log

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            OptionTestEnv.signIn("3200100001", false)
            DesktopNav.switchTo(4)
            log = createTemporaryObject(logComponent, root)
            DiagnosticScreens.access = log
            app = createTemporaryObject(appComponent, root, { width: 1500, height: 900 })
            waitForRendering(app)
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DiagnosticScreens.access = null
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
        }

        function openFromAccountRow() {
            const row = findChild(app, "accountRow")
            verify(row !== null)
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            tryVerify(function() { return ModalKit.topModal() !== null })
            return ModalKit.topModal()
        }
        function bodyTexts(panel) {
            return panel.body.map(function(e) { return e.note !== undefined ? e.note : e.label + "=" + e.value })
        }

        function test_emptyLogOpensWithTheNoRecordSubtitle() {
            const panel = openFromAccountRow()
            compare(panel.title, "登录与接口连通性")
            compare(panel.subtitle, "还没有刷新记录， 点下面的重新检查跑一次")
            compare(panel.body.length, 2)
            compare(panel.secondaryLabels, ["重新检查", "完整日志"])
            compare(panel.primaryLabel, null)
        }

        function test_reportRowsAndRecheckOpensItAgain() {
            log.text = root.oneRefresh
            const panel = openFromAccountRow()
            verify(panel.subtitle.indexOf("（后台刷新）") > 0, panel.subtitle)
            const texts = bodyTexts(panel)
            compare(texts[0], "成功 0 · 走缓存 0 · 失败 1")
            verify(texts.indexOf("成绩=没连上") > 0, texts.join("|"))
            compare(log.readCount, 1)

            // No academic controller is registered: the re-check only reads the log again.
            mouseClick(findChild(panel.contentItem, "panelPill0"))
            tryVerify(function() { return log.readCount === 2 })
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal() !== panel })
            compare(ModalKit.openCount, 1)
        }

        function test_fullLogPushesTheDiagnosticsPage() {
            log.text = root.oneRefresh
            const panel = openFromAccountRow()
            mouseClick(findChild(panel.contentItem, "panelPill1"))
            tryCompare(ModalKit, "openCount", 0)
            compare(Navigator.depth, 2)
            const page = Navigator.currentItem()
            compare(page.objectName, "diagnosticLogPage")
            compare(page.appVersion, "1.5.0-miravet.1")
            tryCompare(page.controller, "loading", false)
            compare(page.controller.openReports, ["r3"])
        }

        function test_settingsRowOpensTheDiagnosticsPage() {
            // The row lies below the window's fold: scroll it into view first.
            const row = findChild(app, "diagnosticLogRow")
            const list = findChild(app, "optionList")
            const top = row.mapToItem(list.contentItem, 0, 0).y
            list.contentY = Math.max(0, Math.min(top - 100, list.contentHeight - list.height))
            waitForRendering(list)
            mouseClick(row)
            compare(Navigator.depth, 2)
            compare(Navigator.currentItem().objectName, "diagnosticLogPage")
        }
    }
}
