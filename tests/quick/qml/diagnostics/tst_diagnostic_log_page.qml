import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The diagnostics page over a scripted log: empty and unreadable logs, the newest card open,
// one export at a time until its message is closed, and a clear that only happens on yes.
Item {
    id: root
    width: 920
    height: 800

    Component {
        id: logComponent
        ScriptedDiagnosticLog {}
    }
    Component {
        id: pageComponent
        DiagnosticLogPage { width: 920; height: 800 }
    }

    // Three refreshes: the oldest two succeeded, the newest had a failed module.
    readonly property string threeRefreshes: [
        "2026-03-02T01:00:00.000Z | level=info | refreshId=r1 | relatedRefreshId=- | source=foreground | module=refresh | operation=start | url=- | status=- | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新开始 | stack=-",
        "2026-03-02T01:00:00.500Z | level=info | refreshId=r1 | relatedRefreshId=- | source=- | module=课表 | operation=fetch | url=- | status=200 | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | stack=-",
        "2026-03-02T01:00:01.000Z | level=info | refreshId=r1 | relatedRefreshId=- | source=- | module=refresh | operation=finish | url=- | status=- | contentType=- | location=- | durationMs=1000 | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新结束 | stack=-",
        "2026-03-02T02:00:00.000Z | level=info | refreshId=r2 | relatedRefreshId=- | source=background | module=refresh | operation=start | url=- | status=- | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新开始 | stack=-",
        "2026-03-02T02:00:01.000Z | level=info | refreshId=r2 | relatedRefreshId=- | source=- | module=refresh | operation=finish | url=- | status=- | contentType=- | location=- | durationMs=1000 | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新结束 | stack=-",
        "2026-03-02T03:00:00.000Z | level=info | refreshId=r3 | relatedRefreshId=- | source=foreground | module=refresh | operation=start | url=- | status=- | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新开始 | stack=-",
        "2026-03-02T03:00:00.400Z | level=error | refreshId=r3 | relatedRefreshId=- | source=- | module=成绩 | operation=fetch | url=- | status=500 | contentType=- | location=- | durationMs=- | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | stack=-",
        "2026-03-02T03:00:01.000Z | level=info | refreshId=r3 | relatedRefreshId=- | source=- | module=refresh | operation=finish | url=- | status=- | contentType=- | location=- | durationMs=1000 | relogged=false | retried=false | cacheUsed=false | exceptionType=- | exception=- | message=完整刷新结束 | stack=-",
    ].join("\n")

    StateTestCase {
        name: "DiagnosticLogPage"
        when: windowShown

        property var log
        property var page

        function init() {
            DesignKit.animationsEnabled = false
            log = createTemporaryObject(logComponent, root)
        }
        function cleanup() {
            DesignKit.animationsEnabled = true
        }

        function openPage() {
            page = createTemporaryObject(pageComponent, root, { access: log, appVersion: "1.5.0-miravet.1" })
            verify(page !== null)
            tryCompare(page.controller, "loading", false)
            waitForRendering(page)
        }
        function rawText() { return findChild(page, "raw-log-text").text }
        function exportRowTitle() { return findChild(findChild(page, "export-raw-log"), "rowTitle").text }
        function showRaw() {
            mouseClick(findChild(page, "mode-segment-1"))
            compare(page.controller.mode, 1)
            const pages = findChild(page, "diagnostic-mode-pages")
            tryCompare(pages, "contentX", pages.width)
            waitForRendering(page)
        }
        function closeAlert(index) {
            tryVerify(function() { return page.currentAlert !== null })
            const alert = page.currentAlert
            mouseClick(findChild(alert.contentItem, "alertAction" + index))
            // A follow-up message may already be open in its place.
            tryVerify(function() { return page.currentAlert !== alert })
        }

        function test_emptyLogShowsTheEmptyStates_data() {
            return [
                { tag: "empty", text: "" },
                { tag: "only lines outside refreshes",
                  text: "2026-03-02T01:00:01Z | refreshId=- | module=refresh | operation=lockWait\nfree text" },
            ]
        }
        function test_emptyLogShowsTheEmptyStates(data) {
            log.text = data.text
            openPage()
            verify(findChild(page, "empty-report-card").visible)
            verify(!findChild(page, "coordination-timeline").visible)
            compare(page.controller.reports.length, 0)
            compare(page.controller.openReports.length, 0)
            if (data.text === "")
                compare(rawText(), "暂无诊断日志。执行一次刷新后再试。")
            else
                compare(rawText(), data.text)
        }

        function test_newestReportIsOpenOnFirstDisplay() {
            log.text = root.threeRefreshes
            openPage()
            compare(page.controller.reports.length, 3)
            compare(page.controller.openReports, ["r3"])
            const newest = findChild(page, "toggle-report-r3")
            compare(newest.text, "收起详情")
            compare(findChild(page, "toggle-report-r1").text, "查看详情")
            verify(findChild(page, "module-成绩") !== null)
            compare(findChild(findChild(page, "module-成绩"), "moduleState").text, "失败")
            mouseClick(newest)
            compare(page.controller.openReports, [])
            compare(newest.text, "查看详情")
        }

        function test_failingReadShowsItsReason() {
            log.readFailure = "磁盘不可读"
            openPage()
            verify(findChild(page, "read-error-card").visible)
            compare(findChild(page, "readErrorText").text, "磁盘不可读")
            compare(rawText(), "无法读取日志：磁盘不可读")
            verify(!findChild(page, "readingSpinner").visible)

            log.readFailure = ""
            log.text = root.threeRefreshes
            mouseClick(findChild(page, "retry-read"))
            tryVerify(function() { return page.controller.reports.length === 3 })
            verify(!findChild(page, "read-error-card").visible)
        }

        function test_doubleExportPressStartsOneExport() {
            log.text = root.threeRefreshes
            log.holdExports = true
            openPage()
            showRaw()
            const row = findChild(page, "export-raw-log")
            mouseClick(row)
            mouseClick(row)
            page.controller.exportLog()
            compare(log.exportCount, 1)
            compare(exportRowTitle(), "正在导出…")

            log.releaseExport()
            tryCompare(log, "finishedExportCount", 1)
            tryVerify(function() { return page.currentAlert !== null })
            compare(findChild(page.currentAlert.contentItem, "alertTitle").text, "导出成功")
            compare(findChild(page.currentAlert.contentItem, "alertContent").text, "已生成 miravet-diagnostic.txt")
            // Still exporting until the message has been closed.
            compare(exportRowTitle(), "正在导出…")
            mouseClick(row)
            compare(log.exportCount, 1)
            closeAlert(0)
            compare(exportRowTitle(), "导出并分享 TXT")

            // A failed export is logged and told, and the row comes back after its message.
            log.holdExports = false
            log.exportFailure = "没有可写的文稿文件夹"
            mouseClick(row)
            compare(log.exportCount, 2)
            tryVerify(function() { return page.currentAlert !== null })
            compare(findChild(page.currentAlert.contentItem, "alertTitle").text, "导出失败")
            compare(findChild(page.currentAlert.contentItem, "alertContent").text, "无法导出日志：没有可写的文稿文件夹")
            compare(log.recordedFailures.length, 1)
            compare(exportRowTitle(), "正在导出…")
            closeAlert(0)
            compare(exportRowTitle(), "导出并分享 TXT")
        }

        function test_closingThePageLetsTheExportFinishWithoutADialog() {
            log.text = root.threeRefreshes
            log.holdExports = true
            openPage()
            page.controller.exportLog()
            compare(log.exportCount, 1)
            page.destroy()
            runPosted()
            log.releaseExport()
            tryCompare(log, "finishedExportCount", 1)
            runPosted()
            compare(log.recordedFailures.length, 0)
        }

        function test_cancelledClearChangesNothing() {
            log.text = root.threeRefreshes
            openPage()
            showRaw()
            mouseClick(findChild(page, "clear-raw-log"))
            tryVerify(function() { return page.currentAlert !== null })
            compare(findChild(page.currentAlert.contentItem, "alertTitle").text, "确定清空测试日志？")
            // An answer clears at once (see 清空 below, counted right after it), and a clear come
            // late from these refusals would make that count more than one.
            closeAlert(0)  // 取消
            compare(log.clearCount, 0)
            compare(log.text, root.threeRefreshes)
            compare(page.controller.reports.length, 3)
            compare(rawText(), root.threeRefreshes)

            // Escape closes it without an answer: nothing either.
            mouseClick(findChild(page, "clear-raw-log"))
            tryVerify(function() { return page.currentAlert !== null })
            page.currentAlert.close()
            tryVerify(function() { return page.currentAlert === null })
            compare(log.clearCount, 0)

            // Yes clears, reads again and says so; open cards survive the clear.
            mouseClick(findChild(page, "clear-raw-log"))
            closeAlert(1)  // 清空
            compare(log.clearCount, 1)
            tryVerify(function() { return page.currentAlert !== null })
            compare(findChild(page.currentAlert.contentItem, "alertTitle").text, "已清空")
            closeAlert(0)
            compare(log.readCount, 2)
            compare(rawText(), "暂无诊断日志。执行一次刷新后再试。")
            compare(page.controller.reports.length, 0)
            compare(page.controller.openReports, ["r3"])
        }

        function test_copyPutsTheRawTextOnTheClipboard() {
            log.text = root.threeRefreshes
            openPage()
            showRaw()
            mouseClick(findChild(page, "copy-raw-log"))
            tryVerify(function() { return page.currentAlert !== null })
            compare(findChild(page.currentAlert.contentItem, "alertTitle").text, "已复制")
            closeAlert(0)
        }
    }
}
