import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The academic tab in the running app: its placeholders with and without pull-to-refresh, the
// sections of an undergraduate and a graduate account, and PNG renders in <build>/screens/option.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: appComponent
        VelkaroApp {}
    }

    Component {
        id: brokenView
        SafeView {
            width: 300
            source: Qt.resolvedUrl("MissingCard.qml")
        }
    }
    Component {
        id: goodView
        SafeView {
            width: 300
            source: Qt.resolvedUrl("../../../app/page/scholar/TodoCard.qml")
            properties: ({ courseName: "数据结构", title: "实验报告", endText: "无", height: 102 })
        }
    }

    StateTestCase {
        name: "ScholarPage"
        when: windowShown

        property var app

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
            LoginTestEnv.setUp()
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            app = null
            LoginTestEnv.tearDown()
        }
        function openTab() {
            DesktopNav.switchTo(3)
            app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            waitForRendering(app)
            const page = findChild(app, "tabPage3")
            verify(page !== null)
            tryVerify(function() { return page.controller !== null })
            return page
        }

        function test_sections_data() {
            return [
                { tag: "signed out", user: "", semester: "", placeholder: "未登录", pull: false,
                  grade: false, practice: false, render: "scholar_page_signed_out" },
                { tag: "signed in, nothing fetched", user: "3200100001", semester: "", placeholder: "下拉刷新以获取数据",
                  pull: true, grade: false, practice: false, render: "" },
                { tag: "undergraduate", user: "3200100001", semester: "2024-2025春夏", placeholder: "",
                  pull: true, grade: true, practice: true, render: "scholar_page_undergraduate" },
                { tag: "graduate", user: "2200100001", semester: "2024-2025秋冬", placeholder: "",
                  pull: true, grade: false, practice: false, render: "scholar_page_graduate" },
            ]
        }
        function test_sections(data) {
            if (data.user.length > 0)
                OptionTestEnv.signIn(data.user, false)
            if (data.semester.length > 0)
                LoginTestEnv.giveSemester(data.semester)
            const page = openTab()
            compare(page.pullEnabled, data.pull)
            const placeholder = findChild(page, "scholarPlaceholder")
            compare(placeholder.visible, data.placeholder.length > 0)
            if (data.placeholder.length > 0)
                compare(findChild(page, "placeholderText").text, data.placeholder)
            compare(findChild(page, "gradeSection").visible, data.grade)
            compare(findChild(page, "practiceSection").visible, data.practice)
            compare(findChild(page, "semesterSection").visible, data.semester.length > 0)
            if (data.semester.length > 0) {
                compare(findChild(page, "semesterChip0").text, data.semester.substring(2, 5) + data.semester.substring(7, 11))
                compare(findChild(page, "todoEnd").text, "无")
            }
            if (data.render.length > 0) {
                const folder = LoginTestEnv.screensFolder()
                for (let dark = 0; dark < 2; ++dark) {
                    SystemColors.dark = dark === 1
                    // A frame even when nothing changed: waitForRendering waits for the next one.
                    app.Window.window.update()
                    waitForRendering(app)
                    grabImage(app).save(folder + "/" + data.render + (dark ? "_dark" : "") + ".png")
                }
                SystemColors.dark = false
            }
        }

    
        function card(page, name) {
            const found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function freshness(page, cardName) {
            return findChild(card(page, cardName), "freshnessText")
        }
        // The whole window, the popups' overlay included.
        function saveWindow(name) {
            const folder = LoginTestEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                app.Window.window.update()
                waitForRendering(app)
                runPosted()
                grabImage(app.Window.contentItem).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }

        function test_freshness_data() {
            return [
                { tag: "never fetched", ago: -1, text: "获取数据时遇到问题", warn: true },
                { tag: "4 minutes", ago: 4 * 60 + 5, text: "更新于 4 分钟前", warn: false },
                { tag: "5 minutes", ago: 5 * 60 + 5, text: "更新于 5 分钟前", warn: true },
            ]
        }
        function test_freshness(data) {
            OptionTestEnv.signIn("3200100001", false)
            LoginTestEnv.giveSemester("2024-2025春夏")
            const page = openTab()
            LoginTestEnv.setUpdatedAgo(data.ago, data.ago, data.ago)
            for (const name of ["gradeCard", "semesterCard", "homeworkCard"]) {
                tryCompare(freshness(page, name), "text", data.text)
                compare(findChild(card(page, name), "freshnessIcon").warn, data.warn)
            }
            // The practice card has no marker.
            compare(findChild(card(page, "practiceCard"), "freshness").visible, false)
        }

        function test_hiddenGpa() {
            OptionTestEnv.signIn("3200100001", false)
            LoginTestEnv.giveSemester("2024-2025春夏")
            LoginTestEnv.setFigures(120.5, 4.12)
            const page = openTab()
            compare(card(page, "credit").value, "120.5")
            compare(card(page, "gpa5").value, "4.12")
            // The settings tab, and with it its controller, is built just after the first frame.
            tryVerify(function() { return OptionTestEnv.registeredController() !== null })
            OptionTestEnv.registeredController().hideHomeGpa = true
            tryCompare(card(page, "credit"), "value", "****")
            compare(card(page, "gpa5").value, "***")
            compare(card(page, "gpa4").value, "***")
            compare(card(page, "gpa4").extra, "***")
            compare(card(page, "majorCredit").value, "**")
            OptionTestEnv.registeredController().hideHomeGpa = false
            tryCompare(card(page, "credit"), "value", "120.5")
        }

        function test_separators_data() {
            return [
                { tag: "undergraduate", user: "3200100001", shown: ["gradeSeparator", "semesterSeparator", "homeworkSeparator"] },
                { tag: "graduate", user: "2200100001", shown: ["semesterSeparator"] },
            ]
        }
        function test_separators(data) {
            OptionTestEnv.signIn(data.user, false)
            LoginTestEnv.giveSemester("2024-2025秋冬")
            const page = openTab()
            for (const name of ["gradeSeparator", "semesterSeparator", "homeworkSeparator"])
                compare(findChild(page, name).visible, data.shown.indexOf(name) >= 0, name)
            // 12 px from one card to the next, the line in the middle.
            const semester = findChild(page, "semesterSection")
            const homework = findChild(page, "homeworkSection")
            compare(homework.y - (semester.y + semester.height), 12)
        }

        function test_refreshDialog_data() {
            const degraded = "<<<VELKARO_DEGRADED>>>成绩  走了缓存"
            const failed = "课表获取失败\n<<<VELKARO_ERROR_DETAIL>>>\nHTTP 502"
            return [
                { tag: "all null", results: [null, null, null], title: "", lines: [] },
                { tag: "one degraded, one failed", results: [null, degraded, failed],
                  title: "刷新遇到问题：1 项降级，1 项失败", lines: ["降级：成绩 走了缓存", "失败：课表获取失败"],
                  details: "成绩  走了缓存\n\n课表获取失败\nHTTP 502", render: "refresh_result_dialog" },
                { tag: "101 characters", results: ["错".repeat(98)], title: "刷新遇到问题：0 项降级，1 项失败",
                  lines: ["失败：" + "错".repeat(97) + "…"] },
            ]
        }
        function test_refreshDialog(data) {
            OptionTestEnv.signIn("3200100001", false)
            LoginTestEnv.giveSemester("2024-2025春夏")
            const page = openTab()
            ScholarDialogKit.showRefreshResult(page, data.results)
            runPosted()
            if (data.title.length === 0) {
                compare(ModalKit.openCount, 0)
                return
            }
            tryVerify(function() { return ModalKit.topModal() !== null })
            const alert = ModalKit.topModal()
            compare(alert.title, data.title)
            compare(alert.message, data.lines.join("\n"))
            compare(alert.actions, ["查看详情", "确定"])
            if (!data.details)
                return
            saveWindow(data.render)
            // "查看详情" opens "刷新详情" in place of the first alert.
            alert.finish(0)
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal() !== alert })
            const details = ModalKit.topModal()
            compare(details.title, "刷新详情")
            compare(details.message, data.details)
            compare(details.actions, ["确定"])
            compare(ModalKit.openCount, 1)
        }

        function test_detailsScroll() {
            const page = openTab()
            const many = []
            for (let i = 0; i < 40; ++i)
                many.push("第 " + i + " 项失败\n<<<VELKARO_ERROR_DETAIL>>>\n服务器返回 502，请求 /jwxt/kbcx 超时")
            ScholarDialogKit.showRefreshResult(page, many)
            tryVerify(function() { return ModalKit.topModal() !== null })
            ModalKit.topModal().finish(0)
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal().title === "刷新详情" })
            const scroll = findChild(ModalKit.topModal().contentItem, "alertMessageScroll")
            verify(scroll.interactive)
            verify(scroll.height < scroll.contentHeight)
            verify(ModalKit.topModal().height <= app.height)
            scroll.contentY = scroll.contentHeight - scroll.height
            saveWindow("refresh_details_scrolled")
        }

        function test_errorSheet_data() {
            return [
                { tag: "none", errors: 0, title: "应用错误（0）", subtitle: "", notes: ["暂时没有记录到的错误。"],
                  render: "app_error_sheet_empty" },
                { tag: "seven", errors: 7, title: "应用错误（7）", subtitle: "下面是最近 5 条",
                  notes: ["卡片 7 构建失败", "卡片 6 构建失败", "卡片 5 构建失败", "卡片 4 构建失败", "卡片 3 构建失败"],
                  render: "app_error_sheet" },
            ]
        }
        function test_errorSheet(data) {
            const page = openTab()
            for (let i = 1; i <= data.errors; ++i)
                AppErrorLog.record("卡片 " + i + " 构建失败\nat Card.qml:" + i)
            compare(AppErrorLog.count, data.errors)
            ScholarDialogKit.showAppErrorSheet(page)
            tryVerify(function() { return ModalKit.topModal() !== null })
            const sheet = ModalKit.topModal()
            compare(sheet.title, data.title)
            compare(sheet.subtitle === null || sheet.subtitle === undefined ? "" : sheet.subtitle, data.subtitle)
            compare(sheet.body.map(function(e) { return e.note }), data.notes)
            compare(sheet.secondaryLabels, ["重新获取数据", "清空错误记录"])
            compare(sheet.primaryLabel, null)
            saveWindow(data.render)
            // "清空错误记录" empties the log and closes the sheet.
            mouseClick(findChild(sheet.contentItem, "panelPill1"))
            tryCompare(ModalKit, "openCount", 0)
            compare(AppErrorLog.count, 0)
        }

        function test_brokenViewLeavesAGap() {
            const page = openTab()
            compare(AppErrorLog.count, 0)
            const good = createTemporaryObject(goodView, root)
            verify(good.item !== null)
            compare(good.failed, false)
            compare(AppErrorLog.count, 0)
            const broken = createTemporaryObject(brokenView, root)
            compare(broken.failed, true)
            compare(broken.item, null)
            compare(broken.implicitHeight, 0)
            compare(broken.implicitWidth, 0)
            compare(AppErrorLog.count, 1)
            verify(AppErrorLog.entries[0].indexOf("MissingCard.qml") >= 0, AppErrorLog.entries[0])
            // The settings page's error row shows the count.
            DesktopNav.switchTo(4)
            const row = findChild(app, "appErrorRow")
            tryCompare(row, "visible", true)
            compare(row.title, "应用错误（1）")
        }

        function test_demoStudent_data() {
            return [
                { tag: "undergraduate", graduate: false, render: "scholar_page_demo" },
                { tag: "graduate", graduate: true, render: "scholar_page_demo_graduate" },
            ]
        }
        function test_demoStudent(data) {
            OptionTestEnv.signIn("3917253846", false)
            LoginTestEnv.giveDemoData(data.graduate)
            const page = openTab()
            compare(findChild(page, "semesterChip0").text, "24-25春夏")
            compare(findChild(page, "gradeSection").visible, !data.graduate)
            compare(findChild(page, "practiceSection").visible, !data.graduate)
            const columns = findChild(card(page, "semesterCard"), "semesterColumns")
            verify(Number(columns.values[0]) > 0, columns.values.join(","))
            verify(findChild(page, "todoStrip").count > 0)
            if (!data.graduate)
                compare(card(page, "majorGpa").value, "4.63")
            tryCompare(freshness(page, "semesterCard"), "text", "更新于 0 分钟前")
            saveWindow(data.render)
        }
    
        // As a user would: sign in with the demo account from the settings page, open 学业, and
        // refresh from the header (the demo answers within 5 s: no status line, no dialog).
        function test_demoSignInFromSettings() {
            DesktopNav.switchTo(4)
            app = createTemporaryObject(appComponent, root, { width: 1200, height: 800 })
            waitForRendering(app)
            mouseClick(findChild(app, "signInRow"))
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal().objectName === "loginForm" })
            const form = ModalKit.topModal()
            tryVerify(function() { return form.opened })
            form.usernameField.text = "3917253846"
            form.passwordField.text = "demo-pass"
            mouseClick(findChild(form.contentItem, "loginButton"))
            tryCompare(ModalKit, "openCount", 0)

            mouseClick(findChild(app, "railEntry3"))
            const page = findChild(app, "tabPage3")
            tryVerify(function() { return page.semesterNames.length > 0 })
            compare(findChild(page, "semesterChip0").text, "24-25春夏")
            verify(card(page, "gpa5").value !== "0.00")
            compare(card(page, "majorGpa").value, "4.63")
            compare(card(page, "majorCredit").value, "131.0")
            const columns = findChild(card(page, "semesterCard"), "semesterColumns")
            verify(Number(columns.values[0]) > 0)
            verify(findChild(page, "todoStrip").count > 0)
            for (const name of ["gradeCard", "semesterCard", "homeworkCard"])
                tryCompare(freshness(page, name), "text", "更新于 0 分钟前")
            saveWindow("scholar_page_demo_signed_in")

            const button = findChild(page, "scholarRefreshButton")
            mouseClick(button)
            verify(page.busy)
            verify(findChild(page, "scholarRefreshSpinner").visible)
            let statusSeen = false
            tryVerify(function() {
                statusSeen = statusSeen || findChild(page, "statusLine").shown
                return !page.busy
            })
            compare(statusSeen, false)
            runPosted()
            compare(ModalKit.openCount, 0)
        }
    }
}
