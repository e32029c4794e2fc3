import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The settings tab in the running app, over a real store: the 教务 section for every sign-in
// state, the sign-out, the brightness picker, the timetable export, the rows that open other
// pages, and the terms page.
Item {
    id: root
    width: 1500
    height: 1100

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "OptionPage"
        when: windowShown

        property var app
        property var page

        function init() {
            OptionTestEnv.setUp()
            DesignKit.animationsEnabled = false
            DesktopNav.switchTo(4)
        }
        function cleanup() {
            if (page && page.currentDialog)
                page.currentDialog.close()
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            page = null
        }

        function openApp() {
            app = createTemporaryObject(appComponent, root, { width: root.width, height: root.height })
            waitForRendering(app)
            page = findChild(app, "tabPage4")
            verify(page !== null)
            verify(page.visible)
            return page
        }
        function row(name) {
            const r = findChild(page, name)
            verify(r !== null, name)
            return r
        }
        // Scrolls the settings list so that the item lies inside the window (the page grows as
        // sections are added, and a click below the window's fold reaches nothing).
        function reveal(item) {
            const list = findChild(page, "optionList")
            verify(list !== null)
            const top = item.mapToItem(list.contentItem, 0, 0).y
            list.contentY = Math.max(0, Math.min(top - 100, list.contentHeight - list.height))
            waitForRendering(list)
            return item
        }
        function tap(item) {
            mouseClick(reveal(item), 20, item.height / 2)
        }
        function dialogAction(index) {
            const dialog = page.currentDialog
            verify(dialog !== null)
            mouseClick(findChild(dialog.contentItem, "alertAction" + index))
        }
        function shownTitles() {
            const titles = []
            const names = ["accountRow", "signInRow", "gpaStrategyRow", "hideHomeGpaRow", "courseIdMappingRow",
                           "asyncRefreshRow", "pushOnGradeChangeRow", "pushOnDdlReminderRow", "appErrorRow"]
            for (let i = 0; i < names.length; ++i) {
                const r = findChild(page, names[i])
                if (r && r.visible)
                    titles.push(r.title)
            }
            return titles
        }

        // ---- the 教务 section ----

        function test_academic_data() {
            const signedInRows = ["重修绩点计算", "隐藏绩点", "自定义课程代码映射", "异步刷新", "推送成绩变动",
                                  "推送作业截止提醒"]
            const footer = "Miravet 将不定期自动运行以刷新数据。请开启通知权限，且不要将 Miravet 从后台中移除。"
            return [
                { tag: "signed in, empty user name", signedIn: true, user: "", expired: false, grade: true, ddl: true,
                  titles: ["已登录"].concat(signedInRows), subtitle: "长按可查看各接口是否连通", value: "退出",
                  footer: footer },
                { tag: "signed in with a user name", signedIn: true, user: "3200100001", expired: false, grade: true,
                  ddl: false, titles: ["已登录: 3200100001"].concat(signedInRows),
                  subtitle: "长按可查看各接口是否连通", value: "退出", footer: footer },
                { tag: "sign-in needed", signedIn: true, user: "3200100001", expired: true, grade: false, ddl: true,
                  titles: ["登录已失效"].concat(signedInRows), subtitle: "连不上学校服务器，请点右侧重新登录",
                  value: "重新登录", footer: footer },
                { tag: "both push options off", signedIn: true, user: "3200100001", expired: false, grade: false,
                  ddl: false, titles: ["已登录: 3200100001"].concat(signedInRows),
                  subtitle: "长按可查看各接口是否连通", value: "退出", footer: "" },
                { tag: "signed out", signedIn: false, user: "", expired: false, grade: true, ddl: true,
                  titles: ["点击登录"], footer: "" },
            ]
        }

        function test_academic(data) {
            if (data.signedIn)
                OptionTestEnv.signIn(data.user, data.expired)
            OptionTestEnv.setPush(data.grade, data.ddl)
            openApp()
            compare(shownTitles(), data.titles)
            const section = row("sectionAcademic")
            compare(section.footer, data.footer)
            compare(findChild(section, "sectionFooter").visible, data.footer.length > 0)
            compare(row("reminderTilesSlot").visible, data.signedIn)
            if (data.signedIn) {
                const account = row("accountRow")
                compare(account.subtitle, data.subtitle)
                compare(findChild(account, "rowValue").text, data.value)
                compare(findChild(row("pushOnGradeChangeSwitch"), "switchKnob") !== null, true)
                compare(row("pushOnGradeChangeSwitch").checked, data.grade)
                compare(row("pushOnDdlReminderSwitch").checked, data.ddl)
            } else {
                const signIn = row("signInRow")
                verify(Qt.colorEqual(findChild(signIn, "rowTitle").color, SystemColors.systemBlue))
                compare(findChild(signIn, "rowValue"), null)
            }
        }

        function test_signInNeededTapOpensTheLoginFormNotTheSignOutDialog() {
            OptionTestEnv.signIn("3200100001", true)
            openApp()
            tap(row("accountRow"))
            compare(page.currentDialog, null)
            compare(Navigator.depth, 1)
            tryVerify(function() { return ModalKit.topModal() !== null })
            compare(ModalKit.topModal().objectName, "loginForm")
        }

        function test_signedOutTapOpensTheLoginForm() {
            openApp()
            tap(row("signInRow"))
            compare(Navigator.depth, 1)
            tryVerify(function() { return ModalKit.topModal() !== null })
            compare(ModalKit.topModal().objectName, "loginForm")
        }

        function test_pushSwitchesNeverChangeOnTap() {
            OptionTestEnv.signIn("3200100001", false)
            OptionTestEnv.setPush(true, false)
            openApp()
            for (let i = 0; i < 2; ++i) {
                mouseClick(row("pushOnGradeChangeSwitch"))
                mouseClick(row("pushOnDdlReminderSwitch"))
            }
            compare(row("pushOnGradeChangeSwitch").checked, true)
            compare(row("pushOnDdlReminderSwitch").checked, false)
            compare(page.controller.pushOnGradeChange, true)
            compare(page.controller.pushOnDdlReminder, false)
            compare(page.currentDialog, null)
            compare(Navigator.depth, 1)
        }

        function test_switchesAndGpaRuleWriteTheStore() {
            OptionTestEnv.signIn("3200100001", false)
            openApp()
            compare(row("gpaStrategyControl").current, 1)   // 取最高, the default
            mouseClick(reveal(row("segment0")))
            compare(page.controller.gpaStrategy, 1)
            compare(row("gpaStrategyControl").current, 0)
            mouseClick(reveal(row("hideHomeGpaSwitch")))
            compare(row("hideHomeGpaSwitch").checked, true)
            // The one-time migration at start turns background refresh on; the switch turns it off.
            tryVerify(function() { return OptionTestEnv.boxValue("asyncRefreshDefaultOnMigrated") === true })
            tryCompare(row("asyncRefreshSwitch"), "checked", true)
            mouseClick(reveal(row("asyncRefreshSwitch")))
            compare(row("asyncRefreshSwitch").checked, false)
            tryVerify(function() { return OptionTestEnv.boxValue("gpaStrategy") === 1 })
            tryVerify(function() { return OptionTestEnv.boxValue("hideHomeGpa") === true })
            tryVerify(function() { return OptionTestEnv.boxValue("asyncRefresh") === false })
        }

        function test_errorRowShowsTheCountAndHidesAtZero() {
            openApp()
            compare(row("appErrorRow").visible, false)
            OptionTestEnv.setAppErrorCount(3)
            compare(row("appErrorRow").visible, true)
            compare(row("appErrorRow").title, "应用错误（3）")
            compare(row("appErrorRow").subtitle, "查看最近的构建错误与重新获取数据")
            OptionTestEnv.setAppErrorCount(0)
            compare(row("appErrorRow").visible, false)
        }

        // ---- sign-out ----

        function signOutThroughTheDialog() {
            tap(row("accountRow"))
            const dialog = page.currentDialog
            compare(dialog.title, "退出登录")
            compare(dialog.message, "确定要退出当前账号吗？")
            compare(dialog.actions, ["取消", "退出"])
            dialogAction(1)
            tryVerify(function() { return row("signInRow").visible })
        }

        function test_cancelKeepsTheStudentSignedIn() {
            OptionTestEnv.signIn("3200100001", false)
            openApp()
            tap(row("accountRow"))
            dialogAction(0)
            compare(page.currentDialog, null)
            runPosted()
            verify(row("accountRow").visible)
            compare(OptionTestEnv.boxValue("mod_user_logged_out"), undefined)
        }

        function test_signOut() {
            OptionTestEnv.signIn("3200100001", false)
            OptionTestEnv.setSecureValue("synjonesAuth", "card-token")
            OptionTestEnv.setSecureValue("eCardAccount", "100200")
            openApp()
            signOutThroughTheDialog()
            compare(shownTitles(), ["点击登录"])
            compare(page.controller.pushOnGradeChange, false)
            tryVerify(function() { return OptionTestEnv.boxValue("pushOnGradeChange") === false })
            tryVerify(function() { return OptionTestEnv.secureValue("pushOnGradeChange") === "false" })
            tryVerify(function() { return OptionTestEnv.secureValue("synjonesAuth") === undefined })
            compare(OptionTestEnv.secureValue("eCardAccount"), "100200")
            compare(OptionTestEnv.boxValue("mod_user_logged_out"), true)
            compare(page.controller.username, "")
        }

        function test_signOutCompletesWhenTheMarkCannotBeWritten() {
            OptionTestEnv.signIn("3200100001", false)
            OptionTestEnv.setSecureValue("synjonesAuth", "card-token")
            openApp()
            OptionTestEnv.failLogoutMark()
            signOutThroughTheDialog()
            tryVerify(function() { return OptionTestEnv.secureValue("synjonesAuth") === undefined })
            compare(OptionTestEnv.boxValue("mod_user_logged_out"), undefined)
            tryVerify(function() { return OptionTestEnv.secureValue("pushOnGradeChange") === "false" })
        }

        // ---- the controller and its worker ----

        function test_controllerIsRegisteredAndStoresTheWholeMapping() {
            openApp()
            verify(page.controller !== null)
            compare(OptionTestEnv.registeredController(), page.controller)
            compare(OptionTestEnv.reminderMode(), 0)
            OptionTestEnv.addMapping("ABC123", "ABC456", "改号")
            OptionTestEnv.addMapping("X1", "X2", "")
            tryVerify(function() { return OptionTestEnv.storedMappingRows() === 2 })
        }

        // ---- 工具 ----

        function test_tickedBrightnessRowStoresTheSameValueAndCloses() {
            openApp()
            compare(findChild(row("brightnessRow"), "rowValue").text, "跟随系统设置")
            OptionTestEnv.removeBoxValue("brightnessMode")
            tap(row("brightnessRow"))
            const picker = page.currentDialog
            verify(picker !== null)
            compare(picker.contentItem.objectName, "brightnessPicker")
            compare(picker.contentItem.title, "外观模式")
            compare(picker.contentItem.subtitle, "跟随系统时会随手机的深浅色自动切换")
            verify(findChild(picker.contentItem, "brightnessRow0").selected)
            verify(!findChild(picker.contentItem, "brightnessRow2").selected)
            mouseClick(findChild(picker.contentItem, "brightnessRow0"))
            tryCompare(page, "currentDialog", null)
            compare(page.controller.brightnessMode, 0)
            tryVerify(function() { return OptionTestEnv.boxValue("brightnessMode") === 0 })
        }

        function test_darkModeDarkensTheWindowAtOnce() {
            openApp()
            compare(SystemColors.dark, false)
            tap(row("brightnessRow"))
            mouseClick(findChild(page.currentDialog.contentItem, "brightnessRow2"))
            tryCompare(SystemColors, "dark", true)
            compare(findChild(row("brightnessRow"), "rowValue").text, "暗色模式")
            tryVerify(function() { return OptionTestEnv.boxValue("brightnessMode") === 2 })
            // "取消" changes nothing.
            tap(row("brightnessRow"))
            mouseClick(findChild(page.currentDialog.contentItem, "brightnessCancel"))
            tryCompare(page, "currentDialog", null)
            compare(page.controller.brightnessMode, 2)
            page.controller.brightnessMode = 1
            tryCompare(SystemColors, "dark", false)
        }

        // The settings tab scrolls from the keyboard: nothing there takes these keys itself.
        function test_pagingKeysScrollTheSettings() {
            openApp()
            const list = findChild(page, "optionList")
            const top = list.contentY
            keyClick(Qt.Key_PageDown)
            verify(list.contentY > top && (list.atYEnd || list.contentY > top + list.height / 2),
                   "page down: " + list.contentY)
            keyClick(Qt.Key_End)
            tryVerify(function() { return list.atYEnd })
            keyClick(Qt.Key_Up)
            verify(!list.atYEnd)
            keyClick(Qt.Key_Home)
            tryCompare(list, "contentY", top)
        }

        function test_payCodeRowPushesTheNamedRoute() {
            openApp()
            tap(row("payCodeRow"))
            compare(Navigator.currentItem().objectName, "ecardPayPage")
        }

        // ---- 日程 ----

        function test_exportToDownloadsThenOpenTheFolder() {
            OptionTestEnv.signIn("3200100001", false)
            openApp()
            const path = OptionTestEnv.downloadsFolder() + "/miravet_schedule_1760000000000.ics"
            OptionTestEnv.setExportPath(path)
            tap(row("exportIcsRow"))
            tryVerify(function() { return page.currentDialog !== null })
            compare(page.currentDialog.title, "导出完成")
            compare(page.currentDialog.message, "课程表已保存到：" + path)
            compare(page.currentDialog.actions, ["打开所在文件夹", "好"])
            compare(page.currentDialog.defaultAction, 1)
            // Every label stays inside its own part of the alert's button row.
            const dialog = page.currentDialog
            waitForRendering(dialog.contentItem)
            for (let i = 0; i < dialog.actions.length; ++i) {
                const cell = findChild(dialog.contentItem, "alertAction" + i)
                let label = null
                for (let c = 0; c < cell.children.length; ++c)
                    if (cell.children[c].text === dialog.actions[i])
                        label = cell.children[c]
                verify(label !== null && label.contentWidth > 0, "the label of " + dialog.actions[i])
                const left = label.mapToItem(cell, (label.width - label.contentWidth) / 2, 0).x
                verify(left >= 4 && left + label.contentWidth <= cell.width - 4,
                       dialog.actions[i] + " spans " + left + "…" + (left + label.contentWidth) + " of " + cell.width)
            }
            grabImage(app).save(LoginTestEnv.screensFolder() + "/export_done_alert.png")
            dialogAction(0)
            compare(page.currentDialog, null)
            compare(OptionTestEnv.launched, ["file://" + OptionTestEnv.downloadsFolder()])
        }

        function test_exportSaysHowManyExamsItLeftOut() {
            OptionTestEnv.signIn("3200100001", false)
            openApp()
            const path = OptionTestEnv.downloadsFolder() + "/miravet_schedule_1760000000000.ics"
            OptionTestEnv.setExportPath(path, 2)
            tap(row("exportIcsRow"))
            tryVerify(function() { return page.currentDialog !== null })
            compare(page.currentDialog.title, "导出完成")
            compare(page.currentDialog.message, "课程表已保存到：" + path + "\n另有 2 场考试还没有具体日期，未导出")
            dialogAction(1)
            compare(page.currentDialog, null)
        }

        function test_aFolderThatDoesNotOpenSaysWhereTheFileIs() {
            OptionTestEnv.signIn("3200100001", false)
            openApp()
            const path = OptionTestEnv.downloadsFolder() + "/miravet_schedule_1760000000000.ics"
            OptionTestEnv.setExportPath(path)
            OptionTestEnv.failLauncher()
            tap(row("exportIcsRow"))
            tryVerify(function() { return page.currentDialog !== null })
            dialogAction(0)
            tryVerify(function() { return page.currentDialog !== null })
            compare(page.currentDialog.title, "没能打开文件夹")
            compare(page.currentDialog.message, "这台电脑上没有能打开文件夹的应用。文件在：" + path)
            compare(page.currentDialog.actions, ["好"])
            compare(OptionTestEnv.launched, ["file://" + OptionTestEnv.downloadsFolder()])
            dialogAction(0)
            compare(page.currentDialog, null)
        }

        function test_exportWithoutAFileShowsNothingMore() {
            openApp()
            OptionTestEnv.setExportPath("")
            tap(row("exportIcsRow"))
            runPosted()
            compare(page.currentDialog, null)
            compare(OptionTestEnv.launched, [])
        }

        function test_calendarSyncRowIsFaintAndInert() {
            openApp()
            const sync = row("calendarSyncRow")
            compare(page.controller.calendarSyncEnabled, false)
            const faint = findChild(sync, "rowTitle").color
            compare(faint.toString(), SystemColors.quaternaryLabel.toString())
            compare(findChild(sync, "rowValue").text, "选择学期")
            tap(sync)
            compare(Navigator.depth, 1)
            compare(page.currentDialog, null)
        }

        // ---- 诊断与测试, 关于 ----

        function test_diagnosticLogRowOpensTheDiagnosticsPage() {
            openApp()
            tap(row("diagnosticLogRow"))
            compare(Navigator.currentItem().objectName, "diagnosticLogPage")
            compare(Navigator.currentItem().appVersion, "1.5.0-miravet.1")
        }

        function test_aboutRows() {
            openApp()
            compare(findChild(row("aboutRow"), "rowValue").text, "1.5.0-miravet.1")
            compare(findChild(row("releaseRow"), "newVersionMark"), null)
            OptionTestEnv.setHasNewVersion(true)
            const mark = findChild(row("releaseRow"), "newVersionMark")
            verify(mark !== null)
            tap(row("releaseRow"))
            compare(OptionTestEnv.launched.length, 1)
            verify(OptionTestEnv.launched[0].indexOf("https://") === 0, OptionTestEnv.launched[0])
            verify(OptionTestEnv.launched[0].endsWith("/releases/latest"), OptionTestEnv.launched[0])
        }

        function test_termsPage() {
            openApp()
            tap(row("termsRow"))
            const terms = Navigator.currentItem()
            compare(terms.objectName, "customLicensePage")
            compare(findChild(terms, "licenseTitle").text, "Miravet")
            compare(findChild(terms, "licenseSubtitle").visible, false)
            compare(findChild(terms, "disclaimerParagraph").visible, false)
            compare(findChild(terms, "liabilityParagraph").visible, false)
            const headers = ["免责声明", "责任限制", "许可与源码"]
            const sections = ["licenseDisclaimer", "licenseLiability", "licenseLinks"]
            for (let i = 0; i < 3; ++i)
                compare(findChild(findChild(terms, sections[i]), "sectionHeader").text, headers[i])
            compare(findChild(findChild(terms, "licenseLinks"), "sectionFooter").visible, false)
            const links = ["gplLink", "upstreamLink", "editionLink"]
            const titles = ["查看 GPLv3 协议全文", "上游项目 Velkaro", "本改版源码（Miravet）"]
            for (let j = 0; j < 3; ++j) {
                const link = findChild(terms, links[j])
                compare(link.title, titles[j])
                tap(link)
            }
            compare(OptionTestEnv.launched.length, 3)
            compare(OptionTestEnv.launched[0], "https://www.gnu.org/licenses/gpl-3.0.html")

            // No browser: the page stays as it is and shows nothing.
            OptionTestEnv.failLauncher()
            tap(findChild(terms, "gplLink"))
            compare(OptionTestEnv.launched.length, 4)
            compare(Navigator.currentItem(), terms)
            compare(ModalKit.openCount, 0)
        }
    }
}
