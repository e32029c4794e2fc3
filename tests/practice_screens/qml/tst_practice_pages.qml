import QtQuick
import QtTest
import QuickTestClock
import Miravet
import OptionTest
import PracticeTest

// The practice-score views in the running app, on fixture students: the columns of the 学业
// tab's practice card and their pass-mark line, the category pages they open (summary, both
// groups, empty groups, the no-details card) and the detail page of a record, with PNG renders
// in <build>/screens/practice, light and dark.
Item {
    id: root
    width: 1200
    height: 1600

    Component {
        id: appComponent
        VelkaroApp {}
    }

    StateTestCase {
        name: "PracticePages"
        when: windowShown

        property var app

        function init() {
            DesignKit.animationsEnabled = false
            OptionTestEnv.setUp()
        }
        function cleanup() {
            while (ModalKit.closeTop()) {}
            Navigator.popUntilFirst()
            DesktopNav.switchTo(0)
            DesignKit.animationsEnabled = true
            SystemColors.dark = false
            app = null
        }
        function openTab(fixture) {
            PracticeTestEnv.loadStudent(fixture, "3200100001")
            DesktopNav.switchTo(3)
            app = createTemporaryObject(appComponent, root, { width: root.width, height: root.height })
            waitForRendering(app)
            const page = findChild(app, "tabPage3")
            verify(page !== null)
            tryVerify(function() { return page.controller !== null })
            const card = findChild(page, "practiceCard")
            verify(card !== null)
            tryVerify(function() { return card.visible })
            return card
        }
        function child(parent, name) {
            const found = findChild(parent, name)
            verify(found !== null, name)
            return found
        }
        function render(name) {
            const folder = PracticeTestEnv.screensFolder()
            for (let dark = 0; dark < 2; ++dark) {
                SystemColors.dark = dark === 1
                // A frame even when nothing changed: waitForRendering waits for the next one.
                app.Window.window.update()
                waitForRendering(app)
                grabImage(app).save(folder + "/" + name + (dark ? "_dark" : "") + ".png")
            }
            SystemColors.dark = false
        }
        // Opens the category page through its column on the home screen.
        function openCategory(card, category) {
            mouseClick(child(card, "column" + (category - 1)))
            const page = Navigator.currentItem()
            verify(page !== null)
            compare(page.objectName, "practiceScorePage")
            compare(page.category, category)
            waitForRendering(page)
            return page
        }
        function texts(items, name) {
            const out = []
            for (let i = 0; i < items.length; ++i)
                out.push(child(items[i], name).text)
            return out
        }
        function cards(page) {
            const found = []
            const ids = ["201", "206", "207", "202", "203", "204", "205", "101", "1"]
            for (let i = 0; i < ids.length; ++i) {
                const c = findChild(page, "practice-item-" + ids[i])
                if (c !== null && c.visible)
                    found.push(c)
            }
            return found
        }

        function test_columns_and_pass_marks_data() {
            return [
                { tag: "both marks", my: true, ly: false, line: "美育：已通过 · 劳育：未通过" },
                { tag: "no marks", my: null, ly: null, line: "" },
                { tag: "only labour", my: null, ly: false, line: "劳育：未通过" },
                { tag: "only aesthetic", my: true, ly: null, line: "美育：已通过" },
            ]
        }
        function test_columns_and_pass_marks(data) {
            const card = openTab("student_practice_records.json")
            PracticeTestEnv.setPassMarks(data.my, data.ly)
            compare(child(card, "practice-score-category-1").text, "4.00")
            compare(child(card, "practice-score-category-2").text, "12.50")
            compare(child(card, "practice-score-category-3").text, "0.75")
            const line = child(card, "practice-passed-status")
            compare(line.visible, data.line.length > 0)
            if (data.line.length > 0)
                compare(line.text, data.line)
            if (data.tag === "both marks")
                render("practice_card_home")
        }

        function test_columns_open_their_pages_data() {
            return [
                { tag: "第二课堂", category: 1, title: "第二课堂项目" },
                { tag: "第三课堂", category: 2, title: "第三课堂项目" },
                { tag: "第四课堂", category: 3, title: "第四课堂项目" },
            ]
        }
        function test_columns_open_their_pages(data) {
            const card = openTab("student_practice_records.json")
            const page = openCategory(card, data.category)
            compare(page.title, data.title)
            compare(child(page, "headerTitle").text, data.title)
            child(page, "backButton")
            mouseClick(child(page, "backButton"))
            compare(Navigator.depth, 1)
        }

        // Category 2: the summary with the stored total (not the 5.00 its counted records add up
        // to), both stale lines, the two groups in order, the score and status texts and colours.
        function test_category_page_with_both_groups() {
            const card = openTab("student_practice_records.json")
            const page = openCategory(card, 2)
            compare(child(page, "practiceSummaryTitle").text, "第三课堂")
            compare(child(page, "practiceSummaryTotal").text, "12.50")
            compare(child(page, "practiceSummaryCounts").text, "已计入 4 项 · 未计入 3 项")
            compare(child(page, "practiceSummarySource").text, "记点来源：素拓 getMyInfo 缓存汇总")
            compare(child(page, "practiceDataSource").text, "项目明细来源：素质拓展平台缓存")
            compare(child(page, "practiceUpdatedAt").text, "更新时间：2024-03-08 21:30")
            verify(child(page, "practiceSummaryStale").visible)
            compare(child(page, "practiceSummaryStale").text, "当前记点使用缓存或项目合计，请在网络恢复后刷新。")
            verify(child(page, "practiceDetailsStale").visible)
            compare(child(page, "practiceDetailsStale").text, "项目明细为缓存或上一次结果。")
            verify(!child(page, "practiceNoDetailsCard").visible)

            compare(child(page, "practiceCountedTitle").text, "已计入总分（4）")
            compare(child(page, "practiceOthersTitle").text, "审核中或未计入（3）")
            verify(!child(page, "practiceCountedEmpty").visible)
            verify(!child(page, "practiceOthersEmpty").visible)

            // Both groups newest first, the counted group above the other one.
            const shown = cards(page)
            compare(shown.length, 7)
            const ordered = shown.slice().sort(function(a, b) {
                return a.mapToItem(page, 0, 0).y - b.mapToItem(page, 0, 0).y
            })
            compare(ordered.map(function(c) { return c.objectName }),
                    ["practice-item-201", "practice-item-206", "practice-item-207", "practice-item-202",
                     "practice-item-203", "practice-item-204", "practice-item-205"])
            compare(texts(ordered, "itemScore"), ["+2.50", "+1.50", "+1.00", "+0.00", "—", "1.00", "0.50"])
            compare(texts(ordered, "itemStatus"), ["审核通过", "审核通过", "审核通过", "审核通过",
                                                   "审核通过 · 未计入总分", "待审核 · 未计入总分", "已驳回 · 未计入总分"])
            compare(child(ordered[0], "itemUpdated").text, "更新于 2024-03-07 09:05")
            compare(child(ordered[5], "itemUpdated").text, "更新于 未知")
            compare(child(ordered[0], "itemType").text, "志愿服务 · 社会责任")
            // Project names are plain text, whatever they hold.
            compare(child(ordered[6], "itemName").text, "<b>社团招新</b>")
            compare(child(ordered[6], "itemName").textFormat, Text.PlainText)
            // +0.00 in green; "—" never counts and stays in the label colour.
            compare(child(ordered[3], "itemScore").color, SystemColors.systemGreen)
            compare(child(ordered[3], "itemStatus").color, SystemColors.systemGreen)
            compare(child(ordered[4], "itemScore").color, SystemColors.label)
            compare(child(ordered[4], "itemStatus").color, SystemColors.systemOrange)
            // The category-0 record is on no page.
            compare(findChild(page, "practice-item-1"), null)
            render("practice_category_both_groups")
        }

        function test_no_counted_items() {
            const card = openTab("student_practice_records.json")
            PracticeTestEnv.disapproveAll()
            const page = openCategory(card, 2)
            compare(child(page, "practiceCountedTitle").text, "已计入总分（0）")
            verify(child(page, "practiceCountedEmpty").visible)
            compare(child(page, "practiceCountedEmpty").text, "暂无已计入总分的项目")
            compare(child(page, "practiceOthersTitle").text, "审核中或未计入（7）")
            compare(child(page, "practiceSummaryTotal").text, "12.50")
            Navigator.pop()
            const fourth = openCategory(card, 3)
            compare(child(fourth, "practiceCountedTitle").text, "已计入总分（0）")
            verify(child(fourth, "practiceOthersEmpty").visible)
            compare(child(fourth, "practiceOthersEmpty").text, "暂无审核中或未计入的项目")
        }

        // Without record details and with the old academic system's cached summary: the summary
        // card, the text about the older summary, no section titles.
        function test_category_page_without_details() {
            const card = openTab("student_practice_summary_only.json")
            verify(!child(card, "practice-passed-status").visible)
            const page = openCategory(card, 1)
            compare(child(page, "practiceSummaryTotal").text, "3.50")
            compare(child(page, "practiceSummaryCounts").text, "已计入 0 项 · 未计入 0 项")
            compare(child(page, "practiceSummarySource").text, "记点来源：旧版本地汇总")
            compare(child(page, "practiceDataSource").text, "项目明细来源：教务网旧实践分缓存")
            compare(child(page, "practiceUpdatedAt").text, "更新时间：未知")
            verify(!child(page, "practiceSummaryStale").visible)
            verify(!child(page, "practiceDetailsStale").visible)
            verify(child(page, "practiceNoDetailsCard").visible)
            compare(child(page, "practice-no-details").text, "当前仅获取到旧实践汇总，暂无 getSqjl 项目明细。")
            verify(!child(page, "practiceGroups").visible)
            render("practice_category_no_details")
        }

        function test_detail_page_data() {
            return [
                { tag: "counted, nothing missing", id: "201", note: false,
                  values: ["社区义诊志愿服务", "2.50", "第三课堂", "审核通过", "志愿服务", "社会责任", "志愿者", "全程参与",
                           "2024-03-02 08:30", "2024-03-02 17:00", "2024-03-07 09:05"], render: "practice_detail_counted" },
                { tag: "score missing", id: "203", note: true,
                  values: ["校园跑活动", "—", "第三课堂", "审核通过", "体育活动", "身心健康", "参与者", "未填写",
                           "未知", "未知", "2024-03-06 12:00"], render: "practice_detail_not_counted" },
            ]
        }
        function test_detail_page(data) {
            const card = openTab("student_practice_records.json")
            const page = openCategory(card, 2)
            const item = child(page, "practice-item-" + data.id)
            mouseClick(item)
            const detail = Navigator.currentItem()
            compare(detail.objectName, "practiceScoreDetailPage")
            waitForRendering(detail)
            compare(child(detail, "headerTitle").text, "实践项目详情")
            const labels = ["项目名称", "获得记点", "课堂类别", "审核状态", "项目类别", "素质类别", "参与身份或得分原因",
                            "情况说明", "活动开始时间", "活动结束时间", "最近更新时间"]
            for (let i = 0; i < labels.length; ++i) {
                const row = child(detail, "detailRow" + i)
                compare(child(row, "detailLabel").text, labels[i])
                compare(child(row, "detailValue").text, data.values[i])
            }
            compare(findChild(detail, "detailRow11"), null)
            const note = child(detail, "practiceNotCountedNote")
            compare(note.visible, data.note)
            if (data.note)
                compare(note.text, "该项目当前未计入总分。")
            render(data.render)
        }
    }
}
