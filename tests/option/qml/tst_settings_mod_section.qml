import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest

// The sections and rows the settings page takes from the feature modules, in the running app over
// a real store: the reminder and focus rows and their option sheets, the switches, the test alert
// against a stand-in notification service, the AI and WebDAV subtitles, the feedback text on the
// clipboard, and the rows whose pages come later.
Item {
    id: root
    width: 1500
    height: 1100

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "SettingsModSection"
        when: windowShown

        property var app
        property var page

        function init() {
            OptionTestEnv.setUp()
            SettingsModTestEnv.reset()
            DesignKit.animationsEnabled = false
            DesktopNav.switchTo(4)
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            SettingsModTestEnv.reset()
            page = null
        }

        function openApp() {
            app = createTemporaryObject(appComponent, root, { width: root.width, height: root.height })
            waitForRendering(app)
            page = findChild(app, "tabPage4")
            verify(page !== null)
            return page
        }
        function openSignedIn() {
            OptionTestEnv.signIn("3200100001", false)
            return openApp()
        }
        function row(name) {
            const r = findChild(page, name)
            verify(r !== null, name)
            return r
        }
        function reveal(item) {
            const list = findChild(page, "optionList")
            const top = item.mapToItem(list.contentItem, 0, 0).y
            list.contentY = Math.max(0, Math.min(top - 100, list.contentHeight - list.height))
            waitForRendering(list)
            return item
        }
        function tap(item) {
            reveal(item)
            mouseClick(item, 20, item.height / 2)
        }
        function rowValue(item) {
            const value = findChild(item, "rowValue")
            return value ? value.text : ""
        }
        function topSheet() {
            tryVerify(function() { return ModalKit.topModal() !== null })
            return ModalKit.topModal()
        }
        function tickedLabels(sheet) {
            const ticked = []
            for (let i = 0; i < sheet.options.length; ++i)
                if (sheet.options[i].selected)
                    ticked.push(sheet.options[i].label)
            return ticked
        }
        function labels(sheet) {
            return sheet.options.map(function(o) { return o.label })
        }
        function alertShown() {
            tryVerify(function() { return ModalKit.topModal() !== null && ModalKit.topModal().objectName !== "loginForm"
                                          && ModalKit.topModal().actions !== undefined })
            return ModalKit.topModal()
        }

        // ---- the page ----

        function test_signedInPageShowsAllNineSections() {
            openSignedIn()
            const names = ["sectionAcademic", "aiSettingsSection", "dataSettingsSection", "campusSettingsSection",
                           "tutorialSettingsSection", "sectionSchedule", "sectionTools", "sectionDiagnostics",
                           "sectionAbout"]
            const headers = names.map(function(n) { return row(n).header })
            compare(headers, ["教务", "智能", "数据", "校园服务", "教程", "日程", "工具", "诊断与测试", "关于"])
            for (let i = 0; i < names.length; ++i)
                verify(row(names[i]).visible, names[i])
            // The data rows, in order.
            const data = ["webDavSyncTile", "lanSyncRow", "exportDataRow", "importDataRow", "copyFeedbackRow",
                          "importIcalRow"].map(function(n) { return row(n).title })
            compare(data, ["全平台同步", "局域网同步", "导出数据", "导入数据", "复制反馈信息", "导入 iCal 文件"])
            compare(row("reminderTilesSlot").visible, true)
            const tiles = ["reminderLeadTile", "focusParamTile", "focusRestNotifyTile", "focusCourseTile",
                           "focusStatsRow", "testAlertRow"].map(function(n) { return row(n).title })
            compare(tiles, ["默认提醒提前量", "专注时长", "休息时提醒我", "专注自动计入课程", "专注记录", "测试提醒（DING）"])
        }

        function test_signedOutHidesTheReminderRows() {
            openApp()
            compare(row("reminderTilesSlot").visible, false)
            verify(row("dataSettingsSection").visible)
        }

        // ---- reminder lead ----

        function test_lead_data() {
            return [
                { tag: "0", minutes: 0, label: "准时", ticked: ["准时"] },
                { tag: "45 is no choice", minutes: 45, label: "提前 45 分钟", ticked: [] },
                { tag: "60", minutes: 60, label: "提前 1 小时", ticked: ["提前 1 小时"] },
                { tag: "1440", minutes: 1440, label: "提前 1 天", ticked: ["提前 1 天"] },
            ]
        }
        function test_lead(data) {
            OptionTestEnv.signIn("3200100001", false)
            SettingsModTestEnv.putBoxValue("reminderLeadMinutes", data.minutes)
            openApp()
            const tile = row("reminderLeadTile")
            compare(tile.subtitle, "新建活动/截止时默认 " + data.label + " 提醒")
            compare(rowValue(tile), data.label)
            tap(tile)
            const sheet = topSheet()
            compare(sheet.title, "默认提前多久提醒")
            compare(sheet.subtitle, "活动按开始前算，截止按截止前算，提醒型不受影响。")
            compare(labels(sheet), ["准时", "提前 5 分钟", "提前 10 分钟", "提前 15 分钟", "提前 30 分钟", "提前 1 小时",
                                    "提前 2 小时", "提前 1 天"])
            compare(tickedLabels(sheet), data.ticked)
        }

        function test_leadChoiceIsStoredAndCancelChangesNothing() {
            openSignedIn()
            const tile = row("reminderLeadTile")
            compare(rowValue(tile), "提前 30 分钟")
            tap(tile)
            mouseClick(findChild(topSheet().contentItem, "sheetRow6"))
            tryCompare(tile, "subtitle", "新建活动/截止时默认 提前 2 小时 提醒")
            tryVerify(function() { return OptionTestEnv.boxValue("reminderLeadMinutes") === 120 })
            tryCompare(ModalKit, "openCount", 0)
            tap(tile)
            mouseClick(findChild(topSheet().contentItem, "sheetCancel"))
            tryCompare(ModalKit, "openCount", 0)
            compare(OptionTestEnv.boxValue("reminderLeadMinutes"), 120)
            compare(rowValue(tile), "提前 2 小时")
        }

        // ---- focus lengths and switches ----

        function test_focus_data() {
            return [
                { tag: "defaults", work: -1, rest: -1, workLabel: "1 小时", restLabel: "15 分钟" },
                { tag: "90 and no rest", work: 90, rest: 0, workLabel: "90 分钟", restLabel: "不休息" },
                { tag: "two hours", work: 120, rest: 30, workLabel: "2 小时", restLabel: "30 分钟" },
            ]
        }
        function test_focus(data) {
            OptionTestEnv.signIn("3200100001", false)
            if (data.work >= 0) {
                SettingsModTestEnv.putBoxValue("focusWorkMinutes", data.work)
                SettingsModTestEnv.putBoxValue("focusRestMinutes", data.rest)
            }
            openApp()
            compare(row("focusWorkButton").text, data.workLabel)
            compare(row("focusRestButton").text, data.restLabel)
        }

        function test_focusSheetsStoreWorkAndRest() {
            openSignedIn()
            // A tap on the row picks the work length.
            tap(row("focusParamTile"))
            let sheet = topSheet()
            compare(sheet.title, "一段专注多久")
            compare(sheet.subtitle, "默认 60 分钟。到点会自动进入休息。")
            compare(labels(sheet), ["15 分钟", "25 分钟", "30 分钟", "45 分钟", "1 小时", "90 分钟", "2 小时"])
            compare(tickedLabels(sheet), ["1 小时"])
            mouseClick(findChild(sheet.contentItem, "sheetRow5"))
            tryCompare(row("focusWorkButton"), "text", "90 分钟")
            tryVerify(function() { return OptionTestEnv.boxValue("focusWorkMinutes") === 90 })
            tryCompare(ModalKit, "openCount", 0)
            // The second button picks the rest length.
            mouseClick(reveal(row("focusRestButton")))
            sheet = topSheet()
            compare(sheet.title, "每轮休息多久")
            compare(sheet.subtitle, "默认 15 分钟。想连着干可以把休息设成不休息。")
            compare(labels(sheet), ["不休息", "5 分钟", "10 分钟", "15 分钟", "20 分钟", "30 分钟"])
            compare(tickedLabels(sheet), ["15 分钟"])
            mouseClick(findChild(sheet.contentItem, "sheetRow0"))
            tryCompare(row("focusRestButton"), "text", "不休息")
            tryVerify(function() { return OptionTestEnv.boxValue("focusRestMinutes") === 0 })
            compare(OptionTestEnv.boxValue("focusWorkMinutes"), 90)
        }

        function test_switchesStoreTheirOptions() {
            openSignedIn()
            compare(row("focusRestNotifySwitch").checked, true)
            compare(row("focusCourseSwitch").checked, true)
            mouseClick(reveal(row("focusRestNotifySwitch")))
            tryCompare(row("focusRestNotifySwitch"), "checked", false)
            tryVerify(function() { return OptionTestEnv.boxValue("focusRestNotify") === false })
            mouseClick(reveal(row("focusCourseSwitch")))
            tryCompare(row("focusCourseSwitch"), "checked", false)
            tryVerify(function() { return OptionTestEnv.boxValue("focusAttributeToCourse") === false })
        }

        function test_withoutTheDatabaseRowsShowDefaultsAndStoreNothing() {
            OptionTestEnv.signIn("3200100001", false)
            SettingsModTestEnv.putBoxValue("reminderLeadMinutes", 120)
            SettingsModTestEnv.putBoxValue("focusWorkMinutes", 90)
            SettingsModTestEnv.putBoxValue("focusRestMinutes", 0)
            SettingsModTestEnv.putBoxValue("focusRestNotify", false)
            SettingsModTestEnv.putBoxValue("focusAttributeToCourse", false)
            openApp()
            compare(rowValue(row("reminderLeadTile")), "提前 2 小时")
            SettingsModTestEnv.dropDatabase()
            // A toggle rebuilds the rows, which now find no gateway.
            mouseClick(reveal(row("focusRestNotifySwitch")))
            tryCompare(row("focusRestNotifySwitch"), "checked", true)
            compare(rowValue(row("reminderLeadTile")), "提前 30 分钟")
            compare(row("focusWorkButton").text, "1 小时")
            compare(row("focusRestButton").text, "15 分钟")
            compare(row("focusCourseSwitch").checked, true)
            tap(row("reminderLeadTile"))
            mouseClick(findChild(topSheet().contentItem, "sheetRow0"))
            tryCompare(ModalKit, "openCount", 0)
            compare(rowValue(row("reminderLeadTile")), "提前 30 分钟")
            compare(OptionTestEnv.boxValue("reminderLeadMinutes"), 120)
            compare(OptionTestEnv.boxValue("focusRestNotify"), false)
        }

        function test_focusStatsRowOpensTheStatisticsPage() {
            openSignedIn()
            compare(row("focusStatsRow").subtitle, "今天 / 本周 / 本月时长、最近七天、按任务分布")
            tap(row("focusStatsRow"))
            tryVerify(function() { return Navigator.depth === 2 })
        }

        // ---- test alert ----

        function test_testAlert_data() {
            return [
                { tag: "service answers", available: true, title: "已发出测试提醒", notices: 1 },
                { tag: "no service", available: false, title: "没能发出测试提醒", notices: 0 },
            ]
        }
        function test_testAlert(data) {
            SettingsModTestEnv.useNotifications(data.available)
            openSignedIn()
            const alertRow = row("testAlertRow")
            compare(alertRow.subtitle, "响一下 + 右下角弹窗（当前音源：系统提示音）\n长按可切换音源")
            tap(alertRow)
            const dialog = alertShown()
            compare(dialog.title, data.title)
            compare(dialog.message, "如果没听到声音、也没看到右下角弹窗，请检查系统设置里的通知与专注助手，并把 设置 → 数据 → 复制反馈信息 发给开发者。")
            compare(dialog.actions, ["好"])
            const notices = SettingsModTestEnv.notices()
            compare(notices.length, data.notices)
            if (data.notices > 0) {
                compare(notices[0].title, "Miravet 测试提醒")
                compare(notices[0].body, "看到这条就说明桌面通知是通的")
            }
        }

        function test_twoRightClicksSwitchTheSoundAndBack() {
            SettingsModTestEnv.useNotifications(true)
            openSignedIn()
            const alertRow = reveal(row("testAlertRow"))
            mouseClick(alertRow, 20, alertRow.height / 2, Qt.RightButton)
            tryCompare(alertRow, "subtitle", "响一下 + 右下角弹窗（当前音源：栖荷原声（彩蛋））\n长按可切换音源")
            compare(OptionTestEnv.boxValue("desktopAlertSound"), "voice")
            tryVerify(function() { return SettingsModTestEnv.notices().length === 1 })
            mouseClick(alertRow, 20, alertRow.height / 2, Qt.RightButton)
            tryCompare(alertRow, "subtitle", "响一下 + 右下角弹窗（当前音源：系统提示音）\n长按可切换音源")
            compare(OptionTestEnv.boxValue("desktopAlertSound"), "system")
            tryVerify(function() { return SettingsModTestEnv.notices().length === 2 })
            const notices = SettingsModTestEnv.notices()
            compare(notices[0].title, "音源已切换")
            compare(notices[0].body, "栖荷原声（彩蛋）")
            compare(notices[1].title, "音源已切换")
            compare(notices[1].body, "系统提示音")
            compare(ModalKit.openCount, 0)
        }

        // ---- 智能 ----

        function test_aiSubtitleFollowsTheSettings() {
            openApp()
            compare(row("aiSettingsRow").subtitle, "默认关闭；填自己的 DeepSeek key 后可用")
            SettingsModTestEnv.setAi(true, "sk-0123456789abcdef", "deepseek-v4-pro")
            tryCompare(row("aiSettingsRow"), "subtitle", "已启用 · deepseek-v4-pro")
            // On without a key is not ready.
            SettingsModTestEnv.setAi(true, "", "")
            tryCompare(row("aiSettingsRow"), "subtitle", "默认关闭；填自己的 DeepSeek key 后可用")
            SettingsModTestEnv.setAi(true, "sk-0123456789abcdef", "")
            tryCompare(row("aiSettingsRow"), "subtitle", "已启用 · deepseek-flash")
        }

        // ---- 数据 ----

        function test_webDav_data() {
            return [
                { tag: "not configured", url: "", user: "", password: "", provider: "", enabled: false,
                  subtitle: "手机 / 电脑之间走网盘同步，点这里三步设置好" },
                { tag: "configured, off, no provider", url: "https://dav.example.org/dav/", user: "li@example.org",
                  password: "app-pass", provider: "", enabled: false, subtitle: "网盘 · 已暂停，点这里继续" },
                { tag: "on, never synced", url: "https://dav.example.org/dav/", user: "li@example.org",
                  password: "app-pass", provider: "坚果云", enabled: true, subtitle: "坚果云 · 还没同步过" },
                { tag: "on, no password", url: "https://dav.example.org/dav/", user: "li@example.org",
                  password: "", provider: "坚果云", enabled: true,
                  subtitle: "手机 / 电脑之间走网盘同步，点这里三步设置好" },
            ]
        }
        function test_webDav(data) {
            SettingsModTestEnv.setWebDav(data.url, data.user, data.password, data.provider, data.enabled)
            openApp()
            tryCompare(row("webDavSyncTile"), "subtitle", data.subtitle)
            compare(row("webDavSyncTile").subtitleLines, 2)
        }

        function test_copyFeedbackPutsTheTextOnTheClipboard() {
            SettingsModTestEnv.setClipboardText("")
            openApp()
            tap(row("copyFeedbackRow"))
            const dialog = alertShown()
            compare(dialog.title, "已复制反馈信息")
            compare(dialog.message, "机型、系统版本、App 版本与最近 120 行已脱敏日志已保存进剪贴板。\n\n"
                    + "请粘贴到反馈渠道（QQ 群 / 论坛帖 / Gitee Issue），再补上复现步骤即可。\n\n"
                    + "日志里的密码、Cookie、学号已自动隐藏。")
            const text = SettingsModTestEnv.clipboardText()
            verify(text.indexOf("【Miravet 反馈】\n版本：1.5.0-miravet.1 (build 11)\n设备：linux\n\n【问题描述】") === 0, text)
            verify(text.indexOf("【脱敏日志（最近 120 行；密码 / Cookie / 学号已自动隐藏）】\n") > 0)
        }

        function test_pageRowsOpenTheirPages_data() {
            return [
                { tag: "AI", row: "aiSettingsRow", title: "AI 智能助手", page: "aiSettingsPage" },
                { tag: "WebDAV", row: "webDavSyncTile", title: "全平台同步", page: "webDavSettingsPage" },
                { tag: "LAN", row: "lanSyncRow", title: "局域网同步", page: "lanSyncPage" },
            ]
        }
        function test_pageRowsOpenTheirPages(data) {
            openApp()
            tap(row(data.row))
            tryVerify(function() { return Navigator.depth === 2 })
            compare(Navigator.currentItem().objectName, data.page)
            compare(Navigator.currentItem().title, data.title)
        }
    }
}
